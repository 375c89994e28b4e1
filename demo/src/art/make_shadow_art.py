#!/usr/bin/env python3
"""Writes the round ground shadow of the puppets, demo/src/pak/bmp/battle/shadow.png:
a black disc whose alpha falls off toward its rim. Run it again after changing it."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_widget_art as art  # noqa: E402

art.OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "bmp", "battle")


def shadow(x, y, size=64):
    c = (size - 1) / 2.0
    d = math.hypot(x - c, y - c) / (size / 2.0)
    a = 0.0 if d >= 1.0 else 0.8 * (1.0 - d * d)
    return art.argb(int(a * 255 + 0.5), 0, 0, 0)


if __name__ == "__main__":
    os.makedirs(art.OUT, exist_ok=True)
    art.png("shadow", 64, 64, shadow)
