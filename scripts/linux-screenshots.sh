#!/usr/bin/env bash
# Takes the picture of the Linux program's window for the documentation: the built
# zemserver on an Xvfb of its own with a window manager (openbox), so that the title bar
# shows, while its server runs.
# Usage: scripts/linux-screenshots.sh BUILD_DIR OUTPUT_DIR
# Writes OUTPUT_DIR/window-running.png. Needs xvfb, openbox, xdotool, x11-utils and
# ImageMagick's convert.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)

work=$(mktemp -d)
pids=()
finish() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap finish EXIT

Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
export DISPLAY=":$(cat "$work/display")"
openbox >/dev/null 2>&1 &
pids+=($!)

# A store and data folder of its own, on the port the program starts with.
export ZEMSERVER_REGISTRY="$work/registry.db" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export DBUS_SESSION_BUS_ADDRESS=disabled:
"$build/zemserver" >/dev/null 2>&1 &
pids+=($!)
id=$(xdotool search --sync --onlyvisible --name '^Server$' | head -n 1)
# Up from the program's window to the window manager's frame, the root's child.
for _ in $(seq 10); do
  tree=$(xwininfo -tree -id "$id")
  parent=$(sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$tree")
  root=$(sed -n 's/^ *Root window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$tree")
  [ "$parent" = "$root" ] && break
  id=$parent
done
# Once the program has painted the window (the picture's first refresh comes within a second).
sleep 1
xwd -silent -id "$id" >"$work/window.xwd"
convert "xwd:$work/window.xwd" "png:$out/window-running.png"
echo "wrote $out/window-running.png"
