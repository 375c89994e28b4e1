#!/usr/bin/env python3
"""Writes the scope overlay's picture, demo/src/pak/bmp/battle/hole.png: a
black frame with a round clear hole whose rim fades over its outer fifth.
The overlay stretches it over the screen around the scoped point. Run it
again after changing it."""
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


if __name__ == "__main__":
    os.makedirs(art.OUT, exist_ok=True)
    art.png("hole", 128, 128, hole)
