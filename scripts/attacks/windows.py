"""Attacks on the Windows build, run under Wine. An attack of this family registers itself
with @attack, as the others do, and finds the cross-built programs beside the Linux build
(common.ROOT's build-windows)."""
