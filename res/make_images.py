#!/usr/bin/env python3
"""Draws the program's pictures and writes them beside this script.

    running.bmp   50x23   the status picture while the server runs (green)
    stopped.bmp   50x23   the status picture while it is stopped (red)
    banner.bmp   222x40   the banner across the bottom of the window
    zemserver.ico         the program's icon, 32x32 and 48x48

The bitmaps are uncompressed 24-bit BMP files; the icon holds 32-bit images with an
alpha channel. Only the standard library is used, so the pictures can be drawn again on
any machine: python3 res/make_images.py
"""

import math
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))

# Every shape is sampled SUPER x SUPER times per pixel, which smooths its edges.
SUPER = 4


class Canvas:
    """RGBA pixels as floats from 0 to 1, drawn with coverage-weighted blending."""

    def __init__(self, width, height, rgba=(0.0, 0.0, 0.0, 0.0)):
        self.width = width
        self.height = height
        self.px = [[list(rgba) for _ in range(width)] for _ in range(height)]

    def blend(self, x, y, rgb, coverage, alpha=1.0):
        a = coverage * alpha
        if a <= 0.0:
            return
        p = self.px[y][x]
        out_a = a + p[3] * (1.0 - a)
        if out_a <= 0.0:
            return
        for i in range(3):
            p[i] = (rgb[i] * a + p[i] * p[3] * (1.0 - a)) / out_a
        p[3] = out_a

    def fill(self, inside, colour, alpha=1.0, box=None):
        """Blends colour(x, y) over every pixel whose samples fall inside(x, y)."""
        x0, y0, x1, y1 = box if box else (0, 0, self.width, self.height)
        x0, y0 = max(0, int(x0)), max(0, int(y0))
        x1, y1 = min(self.width, int(math.ceil(x1))), min(self.height, int(math.ceil(y1)))
        step = 1.0 / SUPER
        for y in range(y0, y1):
            for x in range(x0, x1):
                hits = 0
                for sy in range(SUPER):
                    for sx in range(SUPER):
                        if inside(x + (sx + 0.5) * step, y + (sy + 0.5) * step):
                            hits += 1
                if hits:
                    self.blend(x, y, colour(x + 0.5, y + 0.5), hits / (SUPER * SUPER), alpha)


def mix(a, b, t):
    t = max(0.0, min(1.0, t))
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(3))


def hex_rgb(value):
    return tuple(((value >> shift) & 0xFF) / 255.0 for shift in (16, 8, 0))


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def disc(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, r_outer, r_inner):
    return lambda x, y: r_inner * r_inner <= (x - cx) ** 2 + (y - cy) ** 2 <= r_outer * r_outer


# --- The status pictures -------------------------------------------------------------

def status_picture(top, bottom, edge, glyph):
    w, h = 50, 23
    c = Canvas(w, h, (0.93, 0.93, 0.93, 1.0))
    body = rounded_rect(0.5, 0.5, w - 0.5, h - 0.5, 4.0)
    c.fill(body, lambda x, y: edge)
    inner = rounded_rect(1.5, 1.5, w - 1.5, h - 1.5, 3.0)
    c.fill(inner, lambda x, y: mix(top, bottom, (y - 1.5) / (h - 3.0)))
    # A soft gloss over the upper half, fading downwards.
    gloss = rounded_rect(3.0, 2.0, w - 3.0, h * 0.5, 2.5)
    c.fill(gloss, lambda x, y: (1.0, 1.0, 1.0), alpha=0.28)
    glyph(c, w / 2.0, h / 2.0)
    return c


def play_glyph(c, cx, cy):
    """A right-pointing triangle: running."""
    def inside(x, y):
        dx, dy = x - (cx - 4.0), y - cy
        return 0.0 <= dx <= 9.0 and abs(dy) <= 5.5 * (1.0 - dx / 9.0)
    c.fill(inside, lambda x, y: (0.0, 0.25, 0.0), alpha=0.35, box=(cx - 5, cy - 7, cx + 7, cy + 8))
    c.fill(lambda x, y: inside(x + 0.6, y + 0.6), lambda x, y: (1.0, 1.0, 1.0), box=(cx - 6, cy - 8, cx + 7, cy + 7))


def stop_glyph(c, cx, cy):
    """A square: stopped."""
    square = rounded_rect(cx - 4.5, cy - 4.5, cx + 4.5, cy + 4.5, 1.2)
    c.fill(lambda x, y: square(x - 0.6, y - 0.6), lambda x, y: (0.3, 0.0, 0.0), alpha=0.35)
    c.fill(square, lambda x, y: (1.0, 1.0, 1.0))


# --- The emblem: a small server rack in a disc ---------------------------------------

def emblem(c, cx, cy, r, light=(1.0, 1.0, 1.0)):
    c.fill(disc(cx + r * 0.06, cy + r * 0.08, r), lambda x, y: (0.0, 0.0, 0.0), alpha=0.30)
    c.fill(disc(cx, cy, r), lambda x, y: mix(hex_rgb(0x3FA9F5), hex_rgb(0x0B4F8A), (y - (cy - r)) / (2 * r)))
    c.fill(ring(cx, cy, r, r - max(1.0, r * 0.07)), lambda x, y: (1.0, 1.0, 1.0), alpha=0.55)
    unit_h = r * 0.36
    gap = r * 0.12
    left, right = cx - r * 0.55, cx + r * 0.55
    top = cy - (3 * unit_h + 2 * gap) / 2.0
    for i in range(3):
        y0 = top + i * (unit_h + gap)
        c.fill(rounded_rect(left, y0, right, y0 + unit_h, unit_h * 0.25), lambda x, y: light, alpha=0.95)
        led_r = unit_h * 0.18
        led = disc(right - unit_h * 0.45, y0 + unit_h / 2.0, led_r)
        c.fill(led, lambda x, y: hex_rgb(0x2ECC40) if i < 2 else hex_rgb(0xFFB000))
        slot = rounded_rect(left + unit_h * 0.35, y0 + unit_h * 0.42, left + (right - left) * 0.55,
                            y0 + unit_h * 0.58, unit_h * 0.08)
        c.fill(slot, lambda x, y: hex_rgb(0x7A8CA0))


# --- A small typeface for "ZemServer" ------------------------------------------------
# Each glyph is a set of strokes (polylines) in a 0..6 by 0..10 box, the baseline at 10;
# strokes are drawn with a round pen, so the letters come out smooth at any size.

GLYPHS = {
    "Z": ([[(0.4, 1.0), (5.6, 1.0), (0.4, 10.0), (5.6, 10.0)]], 6.0),
    "S": ([[(5.4, 2.2), (4.4, 1.2), (2.9, 0.9), (1.4, 1.3), (0.7, 2.4), (0.9, 3.9), (2.2, 4.9),
            (3.9, 5.6), (5.2, 6.6), (5.4, 8.2), (4.6, 9.5), (3.0, 10.0), (1.4, 9.6), (0.4, 8.6)]], 6.0),
    "e": ([[(0.6, 6.6), (5.2, 6.6), (5.0, 5.2), (4.0, 4.2), (2.8, 4.0), (1.5, 4.4), (0.7, 5.6),
            (0.6, 7.4), (1.3, 9.3), (2.8, 10.0), (4.2, 9.8), (5.2, 9.0)]], 5.8),
    "m": ([[(0.6, 10.0), (0.6, 4.2)], [(0.6, 5.6), (1.5, 4.3), (2.6, 4.1), (3.3, 5.0), (3.4, 10.0)],
           [(3.4, 5.6), (4.3, 4.3), (5.4, 4.1), (6.1, 5.0), (6.2, 10.0)]], 6.8),
    "r": ([[(0.7, 10.0), (0.7, 4.2)], [(0.7, 6.0), (1.6, 4.6), (2.8, 4.1), (3.8, 4.3)]], 4.2),
    "v": ([[(0.3, 4.2), (2.5, 10.0), (4.7, 4.2)]], 5.0),
}


def segment_distance(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    length = dx * dx + dy * dy
    t = 0.0 if length == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / length))
    qx, qy = ax + t * dx - px, ay + t * dy - py
    return math.sqrt(qx * qx + qy * qy)


def text_width(text, scale, spacing):
    return sum(GLYPHS[ch][1] * scale + spacing for ch in text) - spacing


def draw_text(c, text, x, baseline, scale, pen, colour, alpha=1.0, spacing=1.0):
    for ch in text:
        strokes, advance = GLYPHS[ch]
        segments = []
        for stroke in strokes:
            pts = [(x + sx * scale, baseline - (10.0 - sy) * scale) for sx, sy in stroke]
            segments.extend(zip(pts, pts[1:]))

        def inside(px, py, segs=segments):
            return any(segment_distance(px, py, a[0], a[1], b[0], b[1]) <= pen for a, b in segs)

        box = (x - pen - 1, baseline - 10 * scale - pen - 1, x + advance * scale + pen + 1, baseline + pen + 1)
        c.fill(inside, colour, alpha=alpha, box=box)
        x += advance * scale + spacing


# --- The banner and the icon ---------------------------------------------------------

def banner():
    w, h = 222, 40
    c = Canvas(w, h, (0.0, 0.0, 0.0, 1.0))
    left, right = hex_rgb(0x0B2E59), hex_rgb(0x1B7BC4)
    c.fill(lambda x, y: True, lambda x, y: mix(mix(left, right, x / w), hex_rgb(0x06182F), (y / h) ** 2 * 0.5))
    # Faint circles spreading from the emblem, like a signal.
    for k, radius in enumerate((26.0, 38.0, 50.0, 62.0)):
        c.fill(ring(20.0, 20.0, radius, radius - 1.2), lambda x, y: (1.0, 1.0, 1.0), alpha=0.10 - k * 0.02)
    c.fill(lambda x, y: y < 1.0, lambda x, y: (1.0, 1.0, 1.0), alpha=0.25)
    emblem(c, 20.0, 20.0, 14.0)
    scale, pen, spacing = 2.05, 1.35, 1.6
    x = 44.0
    baseline = 28.5
    draw_text(c, "ZemServer", x + 1.0, baseline + 1.0, scale, pen, lambda px, py: (0.0, 0.0, 0.0), 0.45, spacing)
    draw_text(c, "ZemServer", x, baseline, scale, pen,
              lambda px, py: mix((1.0, 1.0, 1.0), hex_rgb(0xBFE3FF), (py - (baseline - 20.0)) / 20.0), 1.0, spacing)
    end = x + text_width("ZemServer", scale, spacing)
    c.fill(rounded_rect(x, baseline + 4.0, end, baseline + 5.4, 0.7), lambda px, py: hex_rgb(0x2ECC40), alpha=0.9)
    return c


def icon(size):
    c = Canvas(size, size)
    s = size / 32.0
    c.fill(rounded_rect(1.0 * s, 1.5 * s, size - 0.5 * s, size - 0.2 * s, 6.0 * s),
           lambda x, y: (0.0, 0.0, 0.0), alpha=0.35)
    c.fill(rounded_rect(0.5 * s, 0.5 * s, size - 1.0 * s, size - 1.0 * s, 6.0 * s),
           lambda x, y: mix(hex_rgb(0x1B7BC4), hex_rgb(0x0B2E59), y / size))
    c.fill(rounded_rect(1.5 * s, 1.5 * s, size - 2.0 * s, size * 0.45, 5.0 * s),
           lambda x, y: (1.0, 1.0, 1.0), alpha=0.15)
    emblem(c, size / 2.0 - 0.25 * s, size / 2.0 - 0.25 * s, 11.5 * s)
    return c


# --- File formats --------------------------------------------------------------------

def to_byte(v):
    return max(0, min(255, int(round(v * 255.0))))


def write_bmp(path, c):
    """An uncompressed 24-bit BMP: bottom-up rows of BGR, each padded to four bytes."""
    row_size = (c.width * 3 + 3) & ~3
    pixels = bytearray()
    for y in range(c.height - 1, -1, -1):
        row = bytearray()
        for x in range(c.width):
            r, g, b, a = c.px[y][x]
            row += bytes((to_byte(b * a), to_byte(g * a), to_byte(r * a)))
        row += b"\0" * (row_size - len(row))
        pixels += row
    header_size = 14 + 40
    file_header = struct.pack("<2sIHHI", b"BM", header_size + len(pixels), 0, 0, header_size)
    info_header = struct.pack("<IiiHHIIiiII", 40, c.width, c.height, 1, 24, 0, len(pixels), 2835, 2835, 0, 0)
    with open(path, "wb") as f:
        f.write(file_header + info_header + pixels)


def dib_32(c):
    """An icon image: BITMAPINFOHEADER (twice the height), BGRA rows bottom-up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, c.width, c.height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = bytearray()
    for y in range(c.height - 1, -1, -1):
        for x in range(c.width):
            r, g, b, a = c.px[y][x]
            pixels += bytes((to_byte(b), to_byte(g), to_byte(r), to_byte(a)))
    mask_row = ((c.width + 31) // 32) * 4
    mask = bytearray()
    for y in range(c.height - 1, -1, -1):
        row = bytearray(mask_row)
        for x in range(c.width):
            if c.px[y][x][3] < 0.5:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    return header + pixels + mask


def write_ico(path, images):
    entries = bytearray()
    data = bytearray()
    offset = 6 + 16 * len(images)
    for c in images:
        dib = dib_32(c)
        entries += struct.pack("<BBBBHHII", c.width % 256, c.height % 256, 0, 0, 1, 32, len(dib), offset + len(data))
        data += dib
    with open(path, "wb") as f:
        f.write(struct.pack("<HHH", 0, 1, len(images)) + entries + data)


def main():
    write_bmp(os.path.join(HERE, "running.bmp"),
              status_picture(hex_rgb(0x7BE06E), hex_rgb(0x1E8E2A), hex_rgb(0x14601C), play_glyph))
    write_bmp(os.path.join(HERE, "stopped.bmp"),
              status_picture(hex_rgb(0xF27A6E), hex_rgb(0xB3201A), hex_rgb(0x7A1410), stop_glyph))
    write_bmp(os.path.join(HERE, "banner.bmp"), banner())
    write_ico(os.path.join(HERE, "zemserver.ico"), [icon(32), icon(48)])


if __name__ == "__main__":
    main()
