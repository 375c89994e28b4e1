#!/usr/bin/env python3
"""Writes the menus' icon strip demo/src/pak/bmp/battle/bt_icons16.png: 20
icons of 16 x 16 to a row, two rows. Icon 0x00 is empty (the indent of the
option rows), icon 0x20 a check mark (a set option). Run it again after
changing it."""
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


def icons(x, y):
    column, row = x // CELL, y // CELL
    u, v = x % CELL + 0.5, y % CELL + 0.5
    if row * 20 + column == 0x20:
        d = min(distance_to_segment(u, v, 3, 8.5, 6.5, 12), distance_to_segment(u, v, 6.5, 12, 13, 4))
        if d < 1.6:
            return art.argb(255, 120, 255, 140)
        if d < 2.4:
            return art.argb(int((2.4 - d) / 0.8 * 255), 120, 255, 140)
    return 0


if __name__ == "__main__":
    os.makedirs(art.OUT, exist_ok=True)
    art.png("bt_icons16", 20 * CELL, 2 * CELL, icons)
