#!/usr/bin/env python3
"""Writes the demo's widget pictures (simple procedural art) into
demo/src/pak/bmp/: the frame skin frame0..frame5, the image-font sheet
"numfont", the icons, the gauge bar, the speech balloon "balloon" and the list
menu's buttons "listbtn". Run it again after changing it."""
import math
import os
import struct
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "bmp")


def png(name, w, h, f):
    rows = b""
    for y in range(h):
        rows += b"\x00" + b"".join(struct.pack(">I", f(x, y) & 0xFFFFFFFF)[1:] +
                                   bytes([(f(x, y) >> 24) & 0xFF]) for x in range(w))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    with open(os.path.join(OUT, name + ".png"), "wb") as out:
        out.write(data)


def argb(a, r, g, b):
    return (a << 24) | (r << 16) | (g << 8) | b


GOLD, DARK = argb(255, 230, 190, 90), argb(255, 60, 40, 20)


def background(x, y):
    shade = 24 + 10 * (((x + y) // 4) % 2)
    return argb(224, shade, shade + 12, shade + 40)


def border(t):
    """Colour across a 16-pixel border, t = 0 outside .. 15 inside."""
    if t < 2:
        return DARK
    if t < 5:
        return GOLD
    if t < 7:
        return DARK
    return argb(max(0, 200 - t * 14), 20, 30, 60)


def sides(x, y):
    return border(x if x < 16 else 31 - x)


def strips(x, y):
    return border(y if y < 16 else 31 - y)


def corners(x, y):
    cx = 15.5 if x < 16 else 16.5
    cy = 15.5 if y < 16 else 16.5
    d = 16 - math.hypot(x - cx, y - cy) if math.hypot(x - cx, y - cy) <= 16 else -1
    if d < 0:
        return 0
    return border(int(d))


def thumbs(x, y):
    if y < 16:
        return argb(255, 200, 170, 90) if 4 <= x < 28 and 2 <= y < 14 else 0
    up = y < 24
    row = (y - 16) if up else (31 - y)
    return GOLD if abs(x - 15.5) <= row + 0.5 and row < 7 else 0


def arrows(x, y):
    col = x if x < 8 else 15 - x
    return GOLD if abs(y - 7.5) <= col and col < 7 else 0


# Seven-segment digits 0..9 and a "+" (glyph 10), 16 x 24 cells.
SEGMENTS = ["abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"]


def segment_on(seg, x, y):
    return {
        "a": 3 <= x <= 12 and 1 <= y <= 3,
        "b": 11 <= x <= 13 and 2 <= y <= 11,
        "c": 11 <= x <= 13 and 12 <= y <= 21,
        "d": 3 <= x <= 12 and 20 <= y <= 22,
        "e": 2 <= x <= 4 and 12 <= y <= 21,
        "f": 2 <= x <= 4 and 2 <= y <= 11,
        "g": 3 <= x <= 12 and 10 <= y <= 12,
    }[seg]


def numfont(x, y):
    cell, cx = divmod(x, 16)
    if cell == 10:
        on = (6 <= cx <= 9 and 5 <= y <= 18) or (1 <= cx <= 14 and 10 <= y <= 13)
    else:
        on = any(segment_on(s, cx, y) for s in SEGMENTS[cell])
    if on:
        return argb(255, 255, 240 - y * 4, 120)
    near = any(0 <= cx + dx < 16 and 0 <= y + dy < 24 and
               (any(segment_on(s, cx + dx, y + dy) for s in SEGMENTS[cell]) if cell < 10 else False)
               for dx in (-1, 0, 1) for dy in (-1, 0, 1))
    return argb(255, 40, 20, 0) if near else 0


def icons(x, y):
    if x < 32:
        d = math.hypot(x - 15.5, y - 15.5)
        return argb(255, 80, 200, 120) if d < 13 else argb(255, 20, 60, 30) if d < 15 else 0
    dx, dy = abs(x - 47.5), abs(y - 15.5)
    return argb(255, 120, 160, 255) if dx + dy < 13 else argb(255, 20, 30, 90) if dx + dy < 15 else 0


CREAM, INK = argb(255, 250, 244, 224), argb(255, 70, 50, 40)


def balloon(x, y):
    """The speech balloon: a 4 x 4 sheet of 16-pixel cells; columns 0..2 of
    rows 0..2 are the nine parts of a rounded box, column 3 of rows 0 and 1
    the tail pointing down (its top half lies over the box's bottom edge)."""
    if x >= 48:
        if y >= 32:
            return 0
        tx, ty = x - 48 - 7.5, y
        half = 6.5 * (1 - ty / 31.0)
        if abs(tx) > half + 1.5:
            return 0
        if ty < 14:
            return CREAM if abs(tx) <= half + 1.5 else 0
        return INK if abs(tx) > half - 0.5 or ty > 29 else CREAM
    if y >= 48:
        return 0
    # Distance to the box's outside, with round corners of radius 12.
    px = min(x, 47 - x)
    py = min(y, 47 - y)
    if px < 12 and py < 12:
        d = 12 - math.hypot(11.5 - px, 11.5 - py)
    else:
        d = min(px, py)
    if d < 0:
        return 0
    return INK if d < 2 else CREAM


def gaugebar(x, y):
    edge = y in (0, 15)
    return argb(255, 40, 20, 10) if edge else argb(255, 255 - x, 60 + x, 40 + (y * 8))


def listbtn(x, y):
    """The list menu's buttons, 24 x 24 cells in a row: close, left arrow and
    right arrow, each normal, hover and pressed (drawn one pixel lower)."""
    cell, cx = divmod(x, 24)
    kind, state = divmod(cell, 3)
    cy = y - (1 if state == 2 else 0)
    d = math.hypot(cx - 11.5, cy - 11.5)
    if d > 11.5:
        return 0
    rim = d > 9.5
    base = [(150, 40, 40), (200, 70, 60), (110, 25, 25)][state] if kind == 0 else \
        [(40, 60, 130), (70, 100, 190), (25, 40, 100)][state]
    if rim:
        return GOLD
    u, v = cx - 11.5, cy - 11.5
    if kind == 0:
        mark = abs(abs(u) - abs(v)) < 1.6 and abs(u) < 5.5
    else:
        s = -u if kind == 1 else u
        mark = -4.5 <= s <= 4.5 and abs(v) <= (4.5 - s) * 0.9 + 0.5 and s >= -4.5
    if mark:
        return CREAM
    return argb(255, *base)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    png("frame0", 32, 32, background)
    png("frame1", 32, 32, sides)
    png("frame2", 32, 32, strips)
    png("frame3", 32, 32, corners)
    png("frame4", 32, 32, thumbs)
    png("frame5", 16, 16, arrows)
    png("numfont", 176, 24, numfont)
    png("icons", 64, 32, icons)
    png("gaugebar", 128, 16, gaugebar)
    png("balloon", 64, 64, balloon)
    png("listbtn", 216, 24, listbtn)
