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

source "$(dirname "$0")/desktop.sh"
work=$(mktemp -d)
pids=()
trap 'end_started "$work"' EXIT
start_desktop "$work"

# A store and data folder of its own, on the port the program starts with.
export ZEMSERVER_REGISTRY="$work/registry.db" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
export DBUS_SESSION_BUS_ADDRESS=disabled:
"$build/zemserver" >/dev/null 2>&1 &
pids+=($!)
# The window with the window manager's title bar and frame.
id=$(frame_of "$(xdotool search --sync --onlyvisible --name '^Server$' | head -n 1)")
# Once the program has painted the window (the picture's first refresh comes within a second).
sleep 1
xwd -silent -id "$id" >"$work/window.xwd"
convert "xwd:$work/window.xwd" "png:$out/window-running.png"
echo "wrote $out/window-running.png"
