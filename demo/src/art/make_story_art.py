#!/usr/bin/env python3
"""Writes the demo story's pictures into demo/src/pak/bmp/visual/: the
background "bg_dusk" (1280 x 720: a dusk sky over a line of hills) and
"moon" (a pale disc with a soft rim, 96 x 96, transparent around it). The
start script shows them as layers. Run it again after changing it."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_widget_art as art  # noqa: E402

art.OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "bmp", "visual")
argb = art.argb
png = art.png

HORIZON = 430


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t + 0.5) for i in range(3))


def dusk(x, y):
    ridge = HORIZON + 40 * math.sin(x / 90.0) + 18 * math.sin(x / 37.0 + 1.3)
    if y >= ridge:
        t = min(1.0, (y - ridge) / 260.0)
        return argb(255, *mix((52, 118, 64), (18, 46, 30), t))
    return argb(255, *mix((34, 58, 140), (238, 168, 112), min(1.0, y / float(HORIZON))))


def moon(x, y, size=96):
    c = (size - 1) / 2.0
    d = math.hypot(x - c, y - c) / (size / 2.0 - 2)
    if d >= 1.0:
        return 0
    a = 1.0 if d < 0.85 else (1.0 - d) / 0.15
    return argb(int(a * 255 + 0.5), 250, 244, 210)


if __name__ == "__main__":
    os.makedirs(art.OUT, exist_ok=True)
    png("bg_dusk", 1280, 720, dusk)
    png("moon", 96, 96, moon)
