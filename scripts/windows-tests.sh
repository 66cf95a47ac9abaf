#!/usr/bin/env bash
# Runs the Windows build's tests under Wine, in a Wine prefix of the build's own.
# Usage: scripts/windows-tests.sh BUILD_DIR JOBS [CTEST ARGUMENTS...]
#
# The prefix (BUILD_DIR/wine, 64-bit whatever the build's architecture: a 32-bit program
# runs in it through WoW64) is made on first use, with Wine's TrueType fonts copied in, and
# made again when it no longer starts a program of the build's architecture, as a prefix
# made before the 32-bit Wine was installed does ("could not load kernel32.dll").
# One wineserver serves the whole run (without it each test process waits about three
# seconds for an idle server to end), and it is ended with every process it ran, whatever
# the tests' outcome.
set -euo pipefail
build=$(cd "$1" && pwd)
jobs=${2:-4}

export WINEPREFIX="$build/wine"
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko installer prompts, and no desktop entries written into the host's
# folders at wineboot.
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"

make_prefix() {
  echo "Creating the Wine prefix $WINEPREFIX"
  wine wineboot --init >/dev/null 2>&1
  wineserver -w
  mkdir -p "$WINEPREFIX/drive_c/windows/Fonts"
  cp /usr/share/wine/fonts/*.ttf "$WINEPREFIX/drive_c/windows/Fonts/" 2>/dev/null || true
}
# The shell of the build's own architecture, as a program that any working prefix starts.
if grep -qs 'CMAKE_CXX_SIZEOF_DATA_PTR "4"' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake; then
  shell='C:\windows\syswow64\cmd.exe'
else
  shell='C:\windows\system32\cmd.exe'
fi
starts_a_program() {
  wine "$shell" /c exit >/dev/null 2>&1
}

if [ -f "$WINEPREFIX/system.reg" ] && ! starts_a_program; then
  echo "The Wine prefix $WINEPREFIX starts no program under this Wine: making it again"
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  rm -rf "$WINEPREFIX"
fi
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  make_prefix
  if ! starts_a_program; then
    echo "The new Wine prefix $WINEPREFIX starts no program ($shell): is this architecture's Wine installed?" >&2
    exit 1
  fi
fi

# The window tests need a display: an Xvfb of this run's own, on a display number it picks
# itself, started before the wineserver so that every Wine process of the run uses it.
xvfb_pid=""
display_file=$(mktemp)
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
  [ -s "$display_file" ] && break
  sleep 0.1
done
export DISPLAY=":$(cat "$display_file")"
rm -f "$display_file"

# Only this prefix's server is ended, and only this run's Xvfb: other prefixes' servers and
# other displays are not this run's.
stop_server() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p
wine cmd /c exit >/dev/null 2>&1

ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" "${@:3}"
