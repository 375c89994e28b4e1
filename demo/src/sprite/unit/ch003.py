#!/usr/bin/env python3
"""Paints the demo's floor item sprite set sheet (sprite/unit/ch003.png):
two 32 x 32 frames of a small round flask with a cork, the second with a
brighter glint (the item's "STAND" loop)."""
import struct, sys, zlib

FW, FH, N = 32, 32, 2
W, H = FW * N, FH
px = [[(0, 0, 0, 0)] * W for _ in range(H)]

def put(x, y, c):
    if 0 <= x < W and 0 <= y < H:
        px[y][x] = c

def disc(ox, cx, cy, r, c):
    for y in range(FH):
        for x in range(FW):
            if (x + 0.5 - cx) ** 2 + (y + 0.5 - cy) ** 2 <= r * r:
                put(ox + x, y, c)

for f in range(N):
    ox = f * FW
    # Shadow, glass bulb, liquid, neck, cork.
    for x in range(8, 24):
        put(ox + x, 29, (30, 30, 30, 160))
    disc(ox, 16, 20, 9, (200, 230, 240, 255))
    disc(ox, 16, 21, 7.5, (60, 190, 90, 255))
    for y in range(6, 12):
        for x in range(13, 19):
            put(ox + x, y, (200, 230, 240, 255))
    for y in range(3, 6):
        for x in range(13, 19):
            put(ox + x, y, (150, 100, 50, 255))
    # The glint.
    glint = (255, 255, 255, 255) if f == 1 else (230, 250, 255, 255)
    for d in range(3 + f):
        put(ox + 11 + d // 2, 16 + d, glint)

raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in px)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) + \
      chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
open(sys.argv[1] if len(sys.argv) > 1 else "ch003.png", "wb").write(png)
