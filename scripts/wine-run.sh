#!/usr/bin/env bash
# The Windows tests' way into Wine (the toolchain's emulator): runs a Windows program under
# wine with its arguments, its status and its output passed through.
#
# Under load a Wine process now and then ends before the program in it has started: a
# failing status within a moment, and not one byte written (every test program writes a
# line before anything else). Such a start, and only such, is tried again, twice at most;
# a program that started and then failed is never run again.
set -u
out=$(mktemp)
trap 'rm -f "$out"' EXIT
for attempt in 1 2 3; do
  : >"$out"
  wine "$@" | tee "$out"
  status=${PIPESTATUS[0]}
  if [ "$status" -eq 0 ] || [ -s "$out" ] || [ "$attempt" -eq 3 ]; then
    exit "$status"
  fi
  echo "wine-run: $1 ended with status $status before writing anything; starting it again" >&2
done
