#!/usr/bin/env bash
# Takes the pictures of the Windows program's window for the documentation: zemserver.exe
# under Wine on an Xvfb of its own with a window manager (openbox), so that the title bar
# shows, once running and once stopped.
# Usage: scripts/windows-screenshots.sh BUILD_DIR OUTPUT_DIR
# Writes OUTPUT_DIR/windows-running.png and OUTPUT_DIR/windows-stopped.png.
set -euo pipefail
build=$(cd "$1" && pwd)
out=$(mkdir -p "$2" && cd "$2" && pwd)

export WINEPREFIX="$build/wine"
export WINEARCH=win64
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
[ -f "$WINEPREFIX/system.reg" ] || { echo "run make test-windows first (it makes the Wine prefix)" >&2; exit 1; }
"$(dirname "$0")/deps.sh" x11-apps xdotool openbox xvfb

source "$(dirname "$0")/desktop.sh"
work=$(mktemp -d)
pids=()
finish() {
  wineserver -k 2>/dev/null || true
  wineserver -w 2>/dev/null || true
  end_started "$work"
}
trap finish EXIT
start_desktop "$work"

wineserver -k 2>/dev/null || true
wineserver -w 2>/dev/null || true
wineserver -p
wine "$build/zemserver.exe" >/dev/null 2>&1 &
pids+=($!)

# The window as the X server has it, with the window manager's title bar and frame (xwd
# -frame), once the program has painted it.
rect="$build/tests/windows/serverwindowrect.exe"
shoot() {
  local name=$1
  shift
  wine "$rect" "$@" >/dev/null
  local id
  id=$(frame_of "$(xdotool search --onlyvisible --name '^Server$' | head -n 1)")
  xwd -silent -id "$id" >"$work/screen.xwd"
  python3 - "$work/screen.xwd" "$out/$name" <<'PY'
import struct, sys, zlib
data = open(sys.argv[1], "rb").read()
header = struct.unpack_from(">25I", data, 0)
header_size, width, height = header[0], header[4], header[5]
byte_order, bytes_per_line, colours = header[7], header[12], header[19]
step = header[11] // 8
# Under Wine the visual can be DirectColor: each channel's value is an index into the
# colour map that follows the header.
direct = header[13] == 5
cmap = [struct.unpack_from(">IHHHBx", data, header_size + i * 12) for i in range(colours)]
pixels = header_size + colours * 12
left, top, right, bottom = 0, 0, width, height
rows = []
for y in range(top, bottom):
    line = data[pixels + y * bytes_per_line:pixels + (y + 1) * bytes_per_line]
    row = bytearray(b"\0")
    for x in range(left, right):
        pixel = line[x * step:x * step + step]
        b, g, r = pixel[:3] if byte_order == 0 else pixel[::-1][:3]
        if direct:
            r, g, b = cmap[r][1] >> 8, cmap[g][2] >> 8, cmap[b][3] >> 8
        row += bytes((r, g, b))
    rows.append(bytes(row))
def chunk(kind, body):
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", zlib.crc32(kind + body))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", right - left, bottom - top, 8, 2, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b"")
open(sys.argv[2], "wb").write(png)
PY
}
shoot windows-running.png
shoot windows-stopped.png stop
echo "wrote $out/windows-running.png and $out/windows-stopped.png"
