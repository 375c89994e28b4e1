#!/usr/bin/env python3
"""Writes the demo story's transition pictures: the rule picture
"trans/rule_wipe" (320 x 180, a soft diagonal wipe from the top left: its
grey value and its alpha run from 0 to 255), the night background
"visual/bg_night" (1280 x 720) that the dusk changes into through it, and
two standing pictures of one character, "stand/s_mika_01" and
"stand/s_mika_02" (200 x 400, the second in other colours), that replace
each other. Run it again after changing it."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_widget_art as art  # noqa: E402

BMP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "bmp")
argb = art.argb


def out(folder):
    art.OUT = os.path.join(BMP, folder)
    os.makedirs(art.OUT, exist_ok=True)


def rule_wipe(x, y):
    # The diagonal from the top left, with a ripple so the edge shows.
    t = (x / 319.0 + y / 179.0) / 2.0 + 0.03 * math.sin(x / 9.0) * math.sin(y / 7.0)
    v = max(0, min(255, int(t * 255 + 0.5)))
    return argb(v, v, v, v)


def mix(a, b, t):
    return tuple(int(a[i] + (b[i] - a[i]) * t + 0.5) for i in range(3))


def night(x, y):
    ridge = 430 + 40 * math.sin(x / 90.0) + 18 * math.sin(x / 37.0 + 1.3)
    if y >= ridge:
        return argb(255, *mix((16, 34, 40), (6, 12, 18), min(1.0, (y - ridge) / 260.0)))
    star = (x * 7919 + y * 104729) % 997 == 0
    if star:
        return argb(255, 240, 240, 255)
    return argb(255, *mix((8, 10, 38), (40, 50, 110), min(1.0, y / 430.0)))


def stand(body, hair):
    def f(x, y):
        head = math.hypot(x - 100, y - 80) < 52
        torso = 140 <= y < 400 and abs(x - 100) < 40 + (y - 140) * 0.22
        if head:
            return argb(255, *(hair if y < 70 else (246, 214, 190)))
        if torso:
            return argb(255, *body)
        return 0
    return f


if __name__ == "__main__":
    out("trans")
    art.png("rule_wipe", 320, 180, rule_wipe)
    out("visual")
    art.png("bg_night", 1280, 720, night)
    out("stand")
    art.png("s_mika_01", 200, 400, stand((200, 60, 80), (70, 40, 30)))
    art.png("s_mika_02", 200, 400, stand((60, 110, 200), (70, 40, 30)))
