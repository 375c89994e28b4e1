#!/usr/bin/env python3
"""Paints the demo sprites' sheet (sheet.png): row 0 a bouncing slime in
eight frames, row 1 a turning star in eight frames, 32 x 32 each."""
import math, struct, sys, zlib

W, H = 256, 64
px = [[(0, 0, 0, 0)] * W for _ in range(H)]

def put(x, y, c):
    if 0 <= x < W and 0 <= y < H:
        px[y][x] = c

for f in range(8):
    ox = f * 32
    # Slime: an ellipse squashed and stretched by the bounce.
    t = f / 8 * 2 * math.pi
    rx, ry = 11 + 3 * math.cos(t), 9 - 3 * math.cos(t)
    cy = 30 - ry - 4 * max(0, math.sin(t))
    for y in range(32):
        for x in range(32):
            dx, dy = (x + 0.5 - 16) / rx, (y + 0.5 - cy) / ry
            d = dx * dx + dy * dy
            if d <= 1:
                shade = int(255 * (0.55 + 0.45 * (1 - d)))
                put(ox + x, y, (40, shade, 90, 255))
    for ex in (12, 19):
        put(ox + ex, int(cy) - 1, (10, 10, 10, 255))
        put(ox + ex, int(cy), (10, 10, 10, 255))
    # Star: five points turning.
    a0 = f / 8 * 2 * math.pi / 5
    for y in range(32):
        for x in range(32):
            dx, dy = x + 0.5 - 16, y + 0.5 - 16
            r = math.hypot(dx, dy)
            a = math.atan2(dy, dx) - a0
            edge = 6 + 8 * (0.5 + 0.5 * math.cos(5 * a))
            if r <= edge:
                put(ox + x, 32 + y, (255, 200 + int(55 * (1 - r / 14)) if r < 14 else 200, 60, 255))

raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in px)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) + \
      chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
open(sys.argv[1] if len(sys.argv) > 1 else "sheet.png", "wb").write(png)
