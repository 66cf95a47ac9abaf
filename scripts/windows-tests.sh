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
#
# Run without ctest arguments (the whole suite), it then runs the window's layout and
# picture tests again at each of the other desktop scales that the window must hold, in a
# prefix of that scale's own: the scale is a setting of the prefix, and the prefix's server
# is shared by every process run in it.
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

# Only this run's prefixes' servers are ended, and only this run's Xvfb: other prefixes'
# servers and other displays are not this run's.
stop_server() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
}
start_server() {
  stop_server
  wineserver -p
  wine cmd /c exit >/dev/null 2>&1
}
end_run() {
  stop_server
  if [ -n "$xvfb_pid" ]; then
    kill "$xvfb_pid" 2>/dev/null || true
    wait "$xvfb_pid" 2>/dev/null || true
  fi
}
trap end_run EXIT
start_server

status=0
ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" "${@:3}" || status=$?
if [ $# -gt 2 ]; then
  exit "$status"
fi

# The other scales. A scale's prefix is made afresh from the main one for each run: its
# files are hard links to the main one's, as the tests only read them, while the registry
# files and the .ini files, which the server and Wine rewrite, are copies of its own. Wine
# 8 reads the scale, in dots per inch, from LogPixels under HKEY_CURRENT_USER\Control
# Panel\Desktop when a process starts.
main_prefix=$WINEPREFIX
stop_server
for dpi in 120 144 192; do
  export WINEPREFIX="$build/wine-${dpi}dpi"
  if [ -d "$WINEPREFIX" ]; then
    stop_server
    rm -rf "$WINEPREFIX"
  fi
  cp -al "$main_prefix" "$WINEPREFIX"
  for file in "$main_prefix"/*.reg "$main_prefix"/drive_c/windows/*.ini; do
    cp --remove-destination "$file" "$WINEPREFIX/${file#"$main_prefix"/}"
  done
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD /d "$dpi" /f >/dev/null 2>&1
  start_server
  echo "The window's layout and pictures at $dpi dots per inch (prefix $WINEPREFIX)"
  # The picture test names its pictures by the scale it ran at: one of this scale's proves
  # that the setting took.
  rm -f "$build"/window-*-"${dpi}"dpi.png
  ctest --test-dir "$build" --output-on-failure --timeout 600 -j "$jobs" -R '^PictureTest\.' || status=$?
  if [ ! -f "$build/window-running-${dpi}dpi.png" ]; then
    echo "The window's pictures were not taken at $dpi dots per inch" >&2
    status=1
  fi
  stop_server
done
exit "$status"
