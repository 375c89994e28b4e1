#!/usr/bin/env python3
"""Paints the demo's imp sprite set sheet (sprite/unit/ch002.png): three
32 x 48 frames of a small horned figure, symmetric about its middle:
standing, then two running frames (arms up, arms down)."""
import struct, sys, zlib

FW, FH, N = 32, 48, 3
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
    body = (130, 50, 150, 255) if f == 0 else (170, 60, 110, 255)
    bob = 0 if f == 0 else (-2 if f == 1 else 1)
    # Feet, body, head, eyes.
    for fx in (11, 20):
        disc(ox, fx + 0.5, 44 + (0 if f != 2 else -1), 3, (40, 40, 40, 255))
    disc(ox, 16, 31 + bob, 10, body)
    disc(ox, 16, 14 + bob, 8, (150, 200, 110, 255))
    # Horns.
    for hy in range(3, 8):
        for hx in (9 - (7 - hy) // 2, 22 + (7 - hy) // 2):
            put(ox + hx, hy + bob, (240, 230, 200, 255))
    for ex in (13, 19):
        put(ox + ex, 13 + bob, (20, 20, 20, 255))
        put(ox + 31 - ex, 13 + bob, (20, 20, 20, 255))
    # Arms: level when standing, up or down while running.
    ay = 28 + bob + (0 if f == 0 else (-5 if f == 1 else 4))
    for ax in list(range(2, 7)) + list(range(25, 30)):
        for dy in (0, 1):
            put(ox + ax, ay + dy, body)

raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in px)
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0)) + \
      chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
open(sys.argv[1] if len(sys.argv) > 1 else "ch002.png", "wb").write(png)
