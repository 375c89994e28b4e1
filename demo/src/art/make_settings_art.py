#!/usr/bin/env python3
"""Writes the menus' icon strip demo/src/pak/bmp/battle/bt_icons16.png: 20
icons of 16 x 16 to a row, two rows. Icon 0x00 is empty (the indent of the
option rows), icon 0x20 a check mark (a set option); 0x21, 0x22 and 0x23
are the elements fire (a flame), water (a drop) and wind (two gusts), which
the unit card's resistance row shows. Run it again after changing it."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_widget_art as art  # noqa: E402

art.OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "bmp", "battle")
CELL = 16


def distance_to_segment(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / float(dx * dx + dy * dy)))
    return ((px - ax - t * dx) ** 2 + (py - ay - t * dy) ** 2) ** 0.5


def soft(d, rgb, edge=0.8):
    """Solid inside d < 0, fading out over `edge` pixels outside."""
    if d <= 0:
        return art.argb(255, *rgb)
    if d < edge:
        return art.argb(int((edge - d) / edge * 255), *rgb)
    return 0


def flame(u, v):
    # A teardrop pointing up: a circle at the bottom narrowing to a tip.
    cx, cy, r = 8.0, 10.0, 4.6
    if v >= cy:
        d = ((u - cx) ** 2 + (v - cy) ** 2) ** 0.5 - r
    else:
        t = (cy - v) / (cy - 1.5)
        half = r * (1.0 - t) ** 0.8 if t < 1.0 else 0.0
        d = abs(u - cx) - half if t < 1.0 else max(abs(u - cx), 1.5 - v)
    if d > 0.8:
        return 0
    inner = ((u - cx) ** 2 + (v - 11.5) ** 2) ** 0.5 < 2.2
    return soft(d, (255, 230, 90) if inner else (235, 80, 30))


def drop(u, v):
    # A drop: a circle at the bottom with a point at the top.
    cx, cy, r = 8.0, 10.0, 4.4
    if v >= cy:
        d = ((u - cx) ** 2 + (v - cy) ** 2) ** 0.5 - r
    else:
        t = (cy - v) / (cy - 2.0)
        d = abs(u - cx) - r * (1.0 - t) if t < 1.0 else max(abs(u - cx), 2.0 - v)
    if d > 0.8:
        return 0
    shine = ((u - 6.4) ** 2 + (v - 10.0) ** 2) ** 0.5 < 1.2
    return soft(d, (220, 240, 255) if shine else (50, 130, 235))


def gusts(u, v):
    # Two wavy strokes.
    best = 99.0
    for y0, x0, x1 in ((5.0, 1.5, 14.5), (11.0, 3.0, 13.0)):
        if x0 <= u <= x1:
            best = min(best, abs(v - (y0 + 1.0 * math.sin((u - x0) * 0.7))))
    return soft(best - 0.7, (120, 215, 160))


def icons(x, y):
    column, row = x // CELL, y // CELL
    u, v = x % CELL + 0.5, y % CELL + 0.5
    index = row * 20 + column
    if index == 0x21:
        return flame(u, v)
    if index == 0x22:
        return drop(u, v)
    if index == 0x23:
        return gusts(u, v)
    if index == 0x20:
        d = min(distance_to_segment(u, v, 3, 8.5, 6.5, 12), distance_to_segment(u, v, 6.5, 12, 13, 4))
        if d < 1.6:
            return art.argb(255, 120, 255, 140)
        if d < 2.4:
            return art.argb(int((2.4 - d) / 0.8 * 255), 120, 255, 140)
    return 0


if __name__ == "__main__":
    os.makedirs(art.OUT, exist_ok=True)
    art.png("bt_icons16", 20 * CELL, 2 * CELL, icons)
