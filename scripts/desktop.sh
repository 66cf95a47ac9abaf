# Sourced by the scripts that take pictures of a window: a desktop of their own, and the
# window manager's frame of a window.

# Starts Xvfb (800x600) with openbox on it, keeping their ids in the caller's pids array and
# the display's number in $1/display; exports DISPLAY.
start_desktop() {
  local work=$1
  Xvfb -displayfd 3 -screen 0 800x600x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    [ -s "$work/display" ] && break
    sleep 0.1
  done
  export DISPLAY=":$(cat "$work/display")"
  openbox >/dev/null 2>&1 &
  pids+=($!)
}

# Prints the window manager's frame of window $1: the root's child above it.
frame_of() {
  local id=$1 tree parent root
  for _ in $(seq 10); do
    tree=$(xwininfo -tree -id "$id")
    parent=$(sed -n 's/^ *Parent window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$tree")
    root=$(sed -n 's/^ *Root window id: \(0x[0-9a-f]*\).*/\1/p' <<<"$tree")
    [ "$parent" = "$root" ] && break
    id=$parent
  done
  echo "$id"
}

# Ends what the caller started (its pids array) and removes its folder $1.
end_started() {
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$1"
}
