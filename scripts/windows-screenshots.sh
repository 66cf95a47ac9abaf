#!/usr/bin/env bash
# Takes the pictures of the Windows program's windows for the documentation: zemserver.exe
# under Wine on an Xvfb of its own with a window manager (openbox), so that the title bar
# shows: the "Server" window running and stopped, and the Connections window with three
# loopback peers connected, opened with Ctrl+L as a user opens it.
# Usage: scripts/windows-screenshots.sh BUILD_DIR OUTPUT_DIR
# Writes OUTPUT_DIR/windows-running.png, windows-connections.png and windows-stopped.png.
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
# The pictures show the port a new installation listens on (server/portsetting.h), whatever
# this prefix has stored.
port=$(sed -n 's/.*kDefaultPort = "\([0-9]*\)".*/\1/p' "$(dirname "$0")/../server/portsetting.h")
wine "$build/zemserver.exe" --port "$port" >/dev/null 2>&1 &
pids+=($!)

# The window whose title matches $1 as the X server has it, with the window manager's title
# bar and frame, written to OUTPUT_DIR/$2.
grab() {
  local id
  id=$(frame_of "$(xdotool search --onlyvisible --name "$1" | head -n 1)")
  xwd -silent -id "$id" >"$work/screen.xwd"
  python3 - "$work/screen.xwd" "$out/$2" <<'PY'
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

# The "Server" window, once the program has painted it.
rect="$build/tests/windows/serverwindowrect.exe"
shoot() {
  local name=$1
  shift
  wine "$rect" "$@" >/dev/null
  grab '^Server$' "$name"
}
shoot windows-running.png

# Three peers that send different amounts and stay connected until the picture is taken.
python3 - "$port" "$work/peers-ready" <<'PY' &
import socket, sys, time
peers = []
for amount in (3, 4000, 90000):
    peer = socket.create_connection(("127.0.0.1", int(sys.argv[1])))
    peer.sendall(b"x" * amount)
    peers.append(peer)
open(sys.argv[2], "w").close()
time.sleep(60)
PY
pids+=($!)
for _ in $(seq 100); do
  [ -e "$work/peers-ready" ] && break
  sleep 0.1
done
xdotool search --onlyvisible --name '^Server$' windowactivate --sync key ctrl+l
xdotool search --sync --onlyvisible --name '^Connections \(3\)$' >/dev/null
# Painted once the program waits for input again, which shows nowhere outside it.
sleep 2
grab '^Connections \(3\)$' windows-connections.png
xdotool key Escape

shoot windows-stopped.png stop
echo "wrote $out/windows-running.png, $out/windows-connections.png and $out/windows-stopped.png"
