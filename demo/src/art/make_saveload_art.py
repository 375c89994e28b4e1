#!/usr/bin/env python3
"""Writes the save and load screens' pictures (simple procedural art) into
demo/src/pak/bmp/: the kind badges "new" and "quick", the screen titles
"save" and "load", the bin "bin" and the empty thumbnail "thumbnail_empty".
Run it again after changing it."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_widget_art as art  # noqa: E402

png, argb, OUT = art.png, art.argb, art.OUT

# A 5 x 7 pixel font for the few letters the pictures need.
GLYPHS = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01111", "10000", "10000", "10000", "10000", "10000", "01111"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "K": ["10001", "10010", "10100", "11000", "10100", "10010", "10001"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "W": ["10001", "10001", "10001", "10101", "10101", "10101", "01010"],
}


def lettered(word, scale, ox, oy):
    """Whether (x, y) lies on the word drawn at (ox, oy), 6 pixels a letter."""
    def on(x, y):
        gx, gy = (x - ox) // scale, (y - oy) // scale
        if x < ox or y < oy or gy >= 7:
            return False
        i, col = divmod(gx, 6)
        if i >= len(word) or col >= 5:
            return False
        return GLYPHS[word[i]][gy][col] == "1"
    return on


def badge(word, fill):
    w, h = 6 * len(word) + 5, 13
    text = lettered(word, 1, 3, 3)

    def f(x, y):
        corner = (x in (0, w - 1)) and (y in (0, h - 1))
        if corner:
            return 0
        if x in (0, w - 1) or y in (0, h - 1):
            return argb(255, 250, 240, 200)
        if text(x, y):
            return argb(255, 255, 255, 255)
        return argb(235, *fill)
    return w, h, f


def title(word, colour):
    scale = 4
    w, h = (6 * len(word) - 1) * scale + 8, 7 * scale + 8
    text = lettered(word, scale, 4, 4)
    shadow = lettered(word, scale, 6, 6)

    def f(x, y):
        if text(x, y):
            t = (y - 4) / (7 * scale)
            return argb(255, *(int(c * (1.0 - 0.35 * t)) for c in colour))
        if shadow(x, y):
            return argb(180, 0, 0, 0)
        return 0
    return w, h, f


def bin_picture(x, y):
    """A bin: a lid, a body narrowing downwards with three ribs."""
    if 4 <= y <= 6 and 4 <= x <= 27:
        return argb(255, 170, 180, 190)
    if 1 <= y <= 3 and 12 <= x <= 19:
        return argb(255, 150, 160, 170)
    if 8 <= y <= 30:
        inset = 6 + (y - 8) // 6
        if inset <= x <= 31 - inset:
            rib = x in (11, 16, 20) and 11 <= y <= 27
            edge = x in (inset, 31 - inset) or y in (8, 30)
            if rib or edge:
                return argb(255, 90, 100, 115)
            return argb(255, 140, 150, 165)
    return 0


def thumbnail_empty(x, y):
    stripe = ((x + y) // 6) % 2
    g = 52 if stripe else 44
    if x in (0, 159) or y in (0, 89):
        return argb(255, 90, 96, 110)
    return argb(255, g, g + 4, g + 12)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    png("new", *badge("NEW", (200, 60, 40)))
    png("quick", *badge("QUICK", (40, 110, 190)))
    png("save", *title("SAVE", (120, 200, 255)))
    png("load", *title("LOAD", (255, 180, 150)))
    png("bin", 32, 32, bin_picture)
    png("thumbnail_empty", 160, 90, thumbnail_empty)
