#!/usr/bin/env python3
"""Paints the demo's floor item sprite set sheet (sprite/unit/ch003.png):
two 32 x 32 frames of a small round flask with a cork, the second with a
brighter glint (its "STAND" motion shows the first only)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from canvas import Canvas  # noqa: E402

FW, FH, N = 32, 32, 2
sheet = Canvas(FW, FH, N)
put, disc, cross = sheet.put, sheet.disc, sheet.cross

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

sheet.save(sys.argv[1] if len(sys.argv) > 1 else "ch003.png")
