#!/usr/bin/env python3
"""Writes the demo's effect pictures into demo/src/pak/bmp/effect/: the soft
ball "ball_02" (the default particle of the scene manager), "firefly" and a
4 x 4 sprite sheet "sheet4x4", and the bolt strips "thunder_00" (blue-white),
"thunder_04" (yellow-white) and "thunder_10" (violet): four glowing strands
side by side, each a quarter of the width, wrapping from bottom to top. Run
it again after changing it."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_widget_art as art  # noqa: E402

art.OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "bmp", "effect")
argb = art.argb
png = art.png


def ball(x, y, size=32):
    c = (size - 1) / 2.0
    d = math.hypot(x - c, y - c) / (size / 2.0)
    a = 0.0 if d >= 1.0 else (1.0 - d) ** 2
    return argb(int(a * 255 + 0.5), 255, 255, 255)


def firefly(x, y, size=32):
    c = (size - 1) / 2.0
    d = math.hypot(x - c, y - c) / (size / 2.0)
    a = 0.0 if d >= 1.0 else (1.0 if d < 0.3 else 0.35 * (1.0 - d) / 0.7)
    return argb(int(a * 255 + 0.5), 0xE0, 0xFF, 0x80)


def sheet(x, y, cell=16):
    column, row = x // cell, y // cell
    k = row * 4 + column
    # A ring that grows with the frame number.
    c = (cell - 1) / 2.0
    r = 1.5 + k * 0.4
    d = math.hypot(x % cell - c, y % cell - c)
    a = max(0.0, 1.0 - abs(d - r) / 1.5)
    return argb(int(a * 255 + 0.5), 255, 160 + k * 6, 60 + k * 12)


def thunder(core, halo):
    def pixel(x, y, size=64):
        quarter = size // 4
        column = x // quarter
        c = (quarter - 1) / 2.0
        # A strand that wanders across its quarter and comes back at the top.
        t = 2.0 * math.pi * y / size
        centre = c + 3.0 * math.sin(t * (column + 1) + column) + 1.5 * math.sin(3 * t + 2 * column)
        d = abs(x % quarter - centre)
        if d < 1.2:
            return argb(255, *core)
        a = max(0.0, 1.0 - (d - 1.2) / 6.0) ** 2
        return argb(int(a * 255 + 0.5), *halo)
    return pixel


if __name__ == "__main__":
    os.makedirs(art.OUT, exist_ok=True)
    png("ball_02", 32, 32, ball)
    png("firefly", 32, 32, firefly)
    png("sheet4x4", 64, 64, sheet)
    png("thunder_00", 64, 64, thunder((240, 248, 255), (90, 140, 255)))
    png("thunder_04", 64, 64, thunder((255, 255, 230), (255, 200, 60)))
    png("thunder_10", 64, 64, thunder((255, 235, 255), (190, 80, 255)))
