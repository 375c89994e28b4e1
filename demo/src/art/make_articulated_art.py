#!/usr/bin/env python3
"""Writes the cell sheet of the demo's articulated figure into
demo/src/pak/articulated/figure.png (128 x 64): body, head, arm (stored
turned by a quarter), hand, glow and shade. Run it again after changing it."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_widget_art as art  # noqa: E402

art.OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "articulated")
argb = art.argb


def inside(x, y, left, top, w, h):
    return left <= x < left + w and top <= y < top + h


def sheet(x, y):
    if inside(x, y, 0, 0, 32, 40):  # body: a blue tunic with a dark rim
        if x in (0, 31) or y in (0, 39):
            return argb(255, 20, 30, 70)
        return argb(255, 40, 80 + y * 2, 200 - y)
    if inside(x, y, 32, 0, 24, 24):  # head: a round face with two eyes
        dx, dy = x - 44 + 0.5, y - 12 + 0.5
        if dx * dx + dy * dy > 121:
            return 0
        if dy < -1 and dy > -5 and abs(abs(dx) - 4) < 1.5:
            return argb(255, 30, 20, 20)
        return argb(255, 240, 200, 160)
    if inside(x, y, 64, 0, 16, 16):  # arm: an arrow along +x, drawn turned
        lx, ly = x - 64, y
        if 5 <= ly <= 10 or (lx >= 10 and abs(ly - 7.5) <= 16 - lx):
            return argb(255, 200, 60, 40)
        return 0
    if inside(x, y, 80, 0, 10, 10):  # hand
        dx, dy = x - 85 + 0.5, y - 5 + 0.5
        return argb(255, 250, 220, 60) if dx * dx + dy * dy <= 25 else 0
    if inside(x, y, 96, 0, 32, 32):  # glow (added)
        d = math.hypot(x - 112 + 0.5, y - 16 + 0.5) / 16
        a = max(0, int(255 * (1 - d)))
        return argb(a, 255, 160, 40)
    if inside(x, y, 0, 40, 32, 16):  # shade (multiplied)
        g = 255 - (y - 40) * 10
        return argb(255, g, g, g)
    return 0


if __name__ == "__main__":
    art.png("figure", 128, 64, sheet)
