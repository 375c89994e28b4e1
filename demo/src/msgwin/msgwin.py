#!/usr/bin/env python3
"""Paints the message window's sheet (msgwin.png) and Mika's face
(face_mika.png, for bmp/face/mika.png), and writes the sprpack
sources of the frame sprite "message" (its FRAME, the user points of the
layout and the eight buttons in four states) and of the click-wait
indicator "EnterCursor" (its seven animations).
Usage: msgwin.py <folder>  (writes msgwin.png, face_mika.png, message.spd,
EnterCursor.spd)"""
import math, os, struct, sys, zlib

W, H = 512, 256
px = [[(0, 0, 0, 0)] * W for _ in range(H)]

def put(x, y, c):
    if 0 <= x < W and 0 <= y < H:
        px[y][x] = c

def rect(x0, y0, w, h, c):
    for y in range(y0, y0 + h):
        for x in range(x0, x0 + w):
            put(x, y, c)

# 5 x 7 letters of the button labels.
FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "G": ["01111", "10000", "10000", "10111", "10001", "10001", "01111"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
}

def text(x0, y0, s, c):
    for i, ch in enumerate(s):
        for y, row in enumerate(FONT[ch]):
            for x, bit in enumerate(row):
                if bit == "1":
                    put(x0 + i * 6 + x, y0 + y, c)

GOLD = (230, 190, 90, 255)
# The frame's top edge: a gold rule over a soft shadow, 256 x 12 (tiled).
for x in range(256):
    rect(x, 0, 1, 4, (0, 0, 0, 60))
    rect(x, 4, 1, 2, GOLD)
    rect(x, 6, 1, 6, (20, 10, 40, 120 - 10 * 0))
# The name plate: 200 x 36 at (0, 16), a dark plate with a gold border.
rect(0, 16, 200, 32, GOLD)
rect(2, 18, 196, 28, (40, 20, 70, 230))
# The buttons: 56 x 24 each, a row per state (ENABLE, OVER, DOWN, DISABLE)
# from y = 64, a column per button.
NAMES = ["SKIP", "AUTO", "LOG", "MENU", "SAVE", "QSAVE", "LOAD", "QLOAD"]
STATES = [((60, 40, 90, 230), (255, 255, 255, 255)), ((120, 80, 170, 240), (255, 240, 160, 255)),
          ((230, 190, 90, 250), (40, 20, 60, 255)), ((50, 50, 50, 160), (120, 120, 120, 255))]
for s, (fill, ink) in enumerate(STATES):
    for b, name in enumerate(NAMES):
        x0, y0 = b * 56, 64 + s * 24
        rect(x0 + 1, y0 + 1, 54, 22, GOLD if s != 3 else (90, 90, 90, 200))
        rect(x0 + 2, y0 + 2, 52, 20, fill)
        text(x0 + 28 - len(name) * 3, y0 + 8, name, ink)
# The indicator: 24 x 24 frames from y = 176: 0-3 a bobbing triangle
# (standard), 4-7 a turning ring (auto), 8-9 a double arrow (skip).
for f in range(10):
    x0, y0 = f * 24, 176
    for y in range(24):
        for x in range(24):
            cx, cy = x + 0.5 - 12, y + 0.5 - 12
            on = False
            if f < 4:
                dy = f if f < 3 else 1
                on = -6 + dy <= cy <= 6 + dy and abs(cx) <= (6 + dy - cy) * 0.6
            elif f < 8:
                r, a = math.hypot(cx, cy), math.atan2(cy, cx)
                on = 6 <= r <= 9 and math.sin(a * 3 + (f - 4) * math.pi / 6) > -0.2
            else:
                for ox in (-5, 4):
                    if abs(cy) <= 7 and 0 <= cx - ox + 5 <= (7 - abs(cy)) * 0.9:
                        on = True
                on = on and (f == 8 or abs(cy) <= 5)
            if on:
                put(x0 + x, y0 + y, (255, 255, 255, 255) if f < 8 else (255, 220, 120, 255))

out = sys.argv[1] if len(sys.argv) > 1 else "."
def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xffffffff)
def save(name, rows, w, h):
    raw = b"".join(b"\0" + bytes(c for p in row for c in p) for row in rows)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) + \
          chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    open(os.path.join(out, name), "wb").write(png)
save("msgwin.png", px, W, H)

# Mika's face, 160 x 220: hair, a face and shoulders, looking left (the
# right-hand place mirrors it).
FW, FH = 160, 220
face = [[(0, 0, 0, 0)] * FW for _ in range(FH)]
for y in range(FH):
    for x in range(FW):
        c = None
        dx, dy = (x - 80) / 52, (y - 90) / 62
        if ((x - 80) / 78) ** 2 + ((y - 250) / 70) ** 2 <= 1:
            c = (90, 60, 140, 255)  # shoulders
        if abs(x - 80) < 16 and 140 <= y < 185:
            c = (250, 215, 190, 255)  # neck
        if ((x - 80) / 62) ** 2 + ((y - 80) / 72) ** 2 <= 1 and y < 150:
            c = (200, 90, 130, 255)  # hair
        if dx * dx + dy * dy <= 1 and y > 60:
            c = (250, 220, 200, 255)  # face
            if ((x - 62) / 6) ** 2 + ((y - 95) / 8) ** 2 <= 1 or ((x - 98) / 6) ** 2 + ((y - 95) / 8) ** 2 <= 1:
                c = (60, 40, 80, 255)  # eyes
            if abs(y - 122) <= 1 and abs(x - 76) < 9:
                c = (200, 80, 90, 255)  # mouth
        if c:
            face[y][x] = c
save("face_mika.png", face, FW, FH)

def point(x, y):
    v = ((y & 0xFFFF) << 16) | (x & 0xFFFF)
    return v - (1 << 32) if v >= 1 << 31 else v

# The frame, placed at the lower left of the logical screen (1280 x 720).
lines = ["# The message window's frame and buttons (written by msgwin.py).", "version SPA5",
         "texture msgwin.png 0"]
for i in range(5):
    lines.append(f"part 0 0 0 0 256 12 {i * 256} -187")
lines.append("part 0 0 0 16 200 32 135 -168")
# Marker, name, text and background points (the default layout's places).
lines.append("points %d %d %d %d" % (point(1240, -42), point(262, -149), point(262, -136), point(0, -181)))
for b in range(8):
    for s in range(4):
        f = 1 + b * 4 + s
        lines.append(f"part 0 {f} {b * 56} {64 + s * 24} 56 24 {808 + b * 58} -30")
        lines.append("points")
for b, name in enumerate(NAMES):
    for s, state in enumerate(["ENABLE", "OVER", "DOWN", "DISABLE"]):
        lines.append(f"anim {name}_{state} s100 p{1 + b * 4 + s}")
lines.append("anim FRAME s100 p0")
open(os.path.join(out, "message.spd"), "w").write("\n".join(lines) + "\n")

lines = ["# The click-wait indicator (written by msgwin.py).", "version SPA5", "texture msgwin.png 0"]
for f in range(10):
    lines.append(f"part 0 {f} {f * 24} 176 24 24 -12 -20")
    lines.append("points")
lines += ["anim STANDARD s120 p0-3 2 1", "anim AUTO_BEGIN s60 p0 4", "anim AUTO s90 p4-7",
          "anim AUTO_END s60 p4 0", "anim SKIP_BEGIN s60 p0 8", "anim SKIP s120 p8-9", "anim SKIP_END s60 p8 0"]
open(os.path.join(out, "EnterCursor.spd"), "w").write("\n".join(lines) + "\n")
