#!/usr/bin/env python3
"""Writes the battle overlays' pictures into demo/src/pak/bmp/battle/:
hole.png, the scope overlay's black frame with a round clear hole whose
rim fades over its outer fifth (stretched over the screen around the
scoped point), and radar.png, the radar marks' atlas: four white shapes
in its quarters (a ring, a disc, a diamond, a square) that the marks'
colours tint. Run it again after changing it."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_widget_art as art  # noqa: E402

art.OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "bmp", "battle")


def hole(x, y, size=128):
    c = (size - 1) / 2.0
    d = math.hypot(x - c, y - c) / (size / 2.0)
    a = 0.0 if d <= 0.8 else min(1.0, (d - 0.8) / 0.2)
    return art.argb(int(a * 255 + 0.5), 0, 0, 0)


def radar(x, y, size=64):
    q = size // 2
    shape = (1 if x >= q else 0) + (2 if y >= q else 0)
    c = (q - 1) / 2.0
    dx, dy = x % q - c, y % q - c
    d = math.hypot(dx, dy) / (q / 2.0)
    if shape == 0:
        inside = 0.65 <= d <= 0.95
    elif shape == 1:
        inside = d <= 0.9
    elif shape == 2:
        inside = abs(dx) + abs(dy) <= q * 0.45
    else:
        inside = max(abs(dx), abs(dy)) <= q * 0.35
    return art.argb(255 if inside else 0, 255, 255, 255)


if __name__ == "__main__":
    os.makedirs(art.OUT, exist_ok=True)
    art.png("hole", 128, 128, hole)
    art.png("radar", 64, 64, radar)
