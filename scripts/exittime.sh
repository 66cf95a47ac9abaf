#!/bin/bash
# How long zemserver takes to end once its window has closed, on a desktop as a new user's
# is: Xvfb with openbox, a session bus, the accessibility bus with the toolkit's bridge on,
# the window's accessibility tree read as a screen reader reads it, and connections served
# before the close. Prints one line per run and the median; a measurement, not a test.
#
#   scripts/exittime.sh [BUILD] [RUNS] [CLOSE]
#
# BUILD is the build folder (build), RUNS the number of runs (10), CLOSE how the window is
# closed: "escape" (the key) or "wm" (the window manager's close). Before the close,
# ZEM_EXITTIME_IDLE=SECONDS waits that long, ZEM_EXITTIME_HOVER=1 rests the pointer on the
# status picture until its tooltip shows, ZEM_EXITTIME_BADSAVE=1 saves a port that is no
# number first (the message box, and the field's text selected), ZEM_EXITTIME_SELECT=1
# selects the port field's text (the primary selection) and ZEM_EXITTIME_COPY=1 copies it
# too.
#
# What else the desktop runs, each a stand-in that answers, answers late or never:
#   ZEM_EXITTIME_CLIPBOARD="keep [DELAY_MS]" | "silent"  a clipboard manager (the tests'
#       own, from the build) that keeps the copied text and answers DELAY_MS late, or never
#   ZEM_EXITTIME_IBUS=LATE_MS | silent-keys  an input method (exittime/ibus.py) whose every
#       reply comes LATE_MS late, or that never answers a key
#   ZEM_EXITTIME_SESSION=answer | stalled  a session manager (exittime/sessionmanager.c,
#       built here) that registers the program, then answers or reads nothing more
#   ZEM_EXITTIME_SILENT="NAME..."  services on the session bus that never reply
#       (exittime/silentnames.py: the portal, a global menu's registrar, ...)
#   ZEM_EXITTIME_LISTENER="PROGRAM [ARGS]"  a program given the accessibility bus's address
#       as its last argument (a screen reader of one's own, exittime/keylistener.py)
# Each prints what the stand-in was asked after the runs.
#
# Needs xvfb, openbox, dbus-daemon, at-spi2-core, xdotool, x11-utils, libglib2.0-bin
# (gdbus), python3-dbus and python3-gi, and for the session manager a C compiler and
# libsm-dev.
set -euo pipefail

build=$(realpath "${1:-build}")
runs=${2:-10}
close=${3:-escape}
work=$(mktemp -d)
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null; rm -rf "$work"' EXIT

now() { date +%s%N; }

# A display of its own, and the window manager on it.
exec 5>"$work/display"
Xvfb -displayfd 5 -screen 0 1280x800x24 -nolisten tcp >/dev/null 2>&1 &
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
openbox >/dev/null 2>&1 &

inner=$(cat <<'EOF'
set -euo pipefail
build=$1 runs=$2 close=$3 work=$4 here=$5
trap 'kill $(jobs -p) 2>/dev/null; wait 2>/dev/null' EXIT
now() { date +%s%N; }
# Waits for a stand-in's first words in the file $1; $2 names it when none come.
started() {
  for _ in $(seq 100); do [ -s "$1" ] && return 0; sleep 0.05; done
  echo "exittime: $2 did not start" >&2
  exit 1
}
/usr/libexec/at-spi-bus-launcher --launch-immediately >/dev/null 2>&1 &
for _ in $(seq 100); do
  gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
    --method org.a11y.Bus.GetAddress >/dev/null 2>&1 && break
  sleep 0.05
done
# What a screen reader does as it starts: the bridges of the programs come on.
gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus \
  --method org.freedesktop.DBus.Properties.Set org.a11y.Status ScreenReaderEnabled '<true>' >/dev/null
a11y=$(gdbus call --session --dest org.a11y.Bus --object-path /org/a11y/bus --method org.a11y.Bus.GetAddress |
  sed -e "s/^('//" -e "s/',)$//")

if [ -n "${ZEM_EXITTIME_CLIPBOARD:-}" ]; then
  # shellcheck disable=SC2086
  "$build/tests/zemtest_clipboardmanager" $ZEM_EXITTIME_CLIPBOARD >"$work/clipboard" &
  started "$work/clipboard" "the clipboard manager"
fi
if [ -n "${ZEM_EXITTIME_IBUS:-}" ]; then
  "$here/exittime/ibus.py" "$work/ibus-address" "$work/ibus.log" "$ZEM_EXITTIME_IBUS" &
  started "$work/ibus-address" "the input method"
  # The toolkit takes an input method for present only where ibus-daemon is installed.
  mkdir -p "$work/bin" && printf '#!/bin/sh\n' >"$work/bin/ibus-daemon" && chmod +x "$work/bin/ibus-daemon"
  export IBUS_ADDRESS_FILE="$work/ibus-address" QT_IM_MODULE=ibus PATH="$work/bin:$PATH"
fi
if [ -n "${ZEM_EXITTIME_SILENT:-}" ]; then
  # shellcheck disable=SC2086
  "$here/exittime/silentnames.py" $ZEM_EXITTIME_SILENT >"$work/silent" 2>"$work/silent.log" &
  started "$work/silent" "the silent services"
fi
if [ -n "${ZEM_EXITTIME_SESSION:-}" ]; then
  cc -O2 -o "$work/sessionmanager" "$here/exittime/sessionmanager.c" -lSM -lICE
  # shellcheck disable=SC2086
  "$work/sessionmanager" $ZEM_EXITTIME_SESSION >"$work/session" 2>"$work/session.log" &
  started "$work/session" "the session manager"
  SESSION_MANAGER=$(cat "$work/session")
  export SESSION_MANAGER
fi
if [ -n "${ZEM_EXITTIME_LISTENER:-}" ]; then
  $ZEM_EXITTIME_LISTENER "$a11y" 2>"$work/listener" &
  sleep 1
fi
export ZEMSERVER_REGISTRY="$work/registry.db" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config"
port=$(( (RANDOM % 5000) + 10000 ))
"$build/zemreg" add ZEMSERVER /v PORT_ID /d "$port" /f >/dev/null

# The window's tree as a screen reader walks it: every object's name and description.
read_tree() {
  local name=$1 path=$2 depth=$3
  gdbus call --address "$a11y" --dest "$name" --object-path "$path" \
    --method org.freedesktop.DBus.Properties.Get org.a11y.atspi.Accessible Description >/dev/null 2>&1 || true
  [ "$depth" -gt 0 ] || return 0
  local child
  for child in $(gdbus call --address "$a11y" --dest "$name" --object-path "$path" \
      --method org.a11y.atspi.Accessible.GetChildren 2>/dev/null | grep -o "'/org/a11y/atspi/accessible/[^']*'" | tr -d "'"); do
    read_tree "$name" "$child" $((depth - 1))
  done
}

results=()
for run in $(seq "$runs"); do
  "$build/zemserver" 2>"$work/stderr.$run" &
  pid=$!
  for _ in $(seq 200); do ss -ltn "sport = :$port" | grep -q LISTEN && break; sleep 0.05; done
  wid=$(xdotool search --sync --onlyvisible --pid "$pid" --name '^Server$' | tail -n1)
  for i in $(seq 5); do
    exec 3<>"/dev/tcp/127.0.0.1/$port"
    printf 'hello %s\n' "$i" >&3
    exec 3>&-
  done
  exec 4<>"/dev/tcp/127.0.0.1/$port"
  trees=0
  for app in $(gdbus call --address "$a11y" --dest org.a11y.atspi.Registry \
      --object-path /org/a11y/atspi/accessible/root --method org.a11y.atspi.Accessible.GetChildren 2>/dev/null |
      grep -o "':[0-9.]*'" | tr -d "'"); do
    read_tree "$app" /org/a11y/atspi/accessible/root 4
    trees=$((trees + 1))
  done
  xdotool windowactivate --sync "$wid"
  if [ -n "${ZEM_EXITTIME_BADSAVE:-}" ]; then
    # A port that is no number, saved: the message box, and the field's text selected.
    xdotool key alt+p ctrl+a && xdotool type abc && xdotool key alt+a
    sleep 0.5
    xdotool key Return
    sleep 0.5
    xdotool windowactivate --sync "$wid"
  fi
  if [ -n "${ZEM_EXITTIME_SELECT:-}${ZEM_EXITTIME_COPY:-}" ]; then
    # The port's text selected in its field, and copied.
    xdotool key alt+p ctrl+a
    [ -z "${ZEM_EXITTIME_COPY:-}" ] || xdotool key ctrl+c
  fi
  if [ -n "${ZEM_EXITTIME_HOVER:-}" ]; then
    # The pointer rests on the status picture until its tooltip shows.
    xdotool mousemove --window "$wid" 115 20
    sleep 1.5
  fi
  sleep "${ZEM_EXITTIME_IDLE:-0}"
  start=$(now)
  if [ "$close" = wm ]; then xdotool key alt+F4; else xdotool key Escape; fi
  gone=""
  while kill -0 "$pid" 2>/dev/null; do
    if [ -z "$gone" ] && ! xwininfo -id "$wid" >/dev/null 2>&1; then gone=$(now); fi
    sleep 0.002
  done
  ended=$(now)
  [ -n "$gone" ] || gone=$ended
  wait "$pid" || true
  exec 4>&-
  ms=$(( (ended - start) / 1000000 ))
  printf 'run %d: %d accessibility trees read; window gone after %d ms, process ended after %d ms\n' \
    "$run" "$trees" $(( (gone - start) / 1000000 )) "$ms"
  results+=("$ms")
  if [ -n "${ZEM_EXITTIME_IBUS:-}" ]; then
    awk -v t=$((start / 1000000)) '{ all++ } $1 >= t { after = after " " $2 }
      END { printf "  the input method took %d calls, after the close:%s\n", all, after }' "$work/ibus.log"
    : >"$work/ibus.log"
  fi
done
if [ -n "${ZEM_EXITTIME_CLIPBOARD:-}" ]; then
  printf 'the clipboard manager was asked %d times and kept %d texts\n' \
    "$(grep -c '^asked' "$work/clipboard")" "$(grep -c '^kept' "$work/clipboard")"
fi
if [ -n "${ZEM_EXITTIME_SILENT:-}" ]; then
  printf 'the silent services were called: %s\n' "$(cut -d' ' -f2- "$work/silent.log" | sort | uniq -c | tr -s ' \n' ' ')"
fi
if [ -n "${ZEM_EXITTIME_SESSION:-}" ]; then
  printf 'the session manager saw: %s\n' "$(cut -d' ' -f1 "$work/session.log" | sort | uniq -c | tr -s ' \n' ' ')"
fi
if [ -n "${ZEM_EXITTIME_LISTENER:-}" ]; then
  printf 'the listener said: %s\n' "$(sort "$work/listener" | uniq -c | tr -s ' \n' ' ')"
fi
printf '%s\n' "${results[@]}" | sort -n |
  awk -v how="$close" '{ a[NR] = $1 } END { printf "median %d ms of %d runs (closed by %s)\n", a[int((NR + 1) / 2)], NR, how }'
EOF
)
dbus-run-session -- bash -c "$inner" inner "$build" "$runs" "$close" "$work" "$(dirname "$(realpath "$0")")"
