#!/usr/bin/env python3
"""Writes the battle pop-up pictures into demo/src/pak/bmp/effect/:
"bt_number", the digits 0-9 in cells 32 wide, in five colour rows (rows 0-3
40 tall, row 4 the last 32) of a 320 x 192 picture, and the word pictures
"bt_miss" ("MISS") and "B_lvup" ("LEVEL UP"), 128 x 64 each. The glyphs are a
5 x 7 block font, outlined in dark brown. Run it again after changing it."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_widget_art as art  # noqa: E402

art.OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "bmp", "effect")
argb = art.argb

GLYPHS = {
    "0": ["01110", "10001", "10011", "10101", "11001", "10001", "01110"],
    "1": ["00100", "01100", "00100", "00100", "00100", "00100", "01110"],
    "2": ["01110", "10001", "00001", "00010", "00100", "01000", "11111"],
    "3": ["11110", "00001", "00001", "01110", "00001", "00001", "11110"],
    "4": ["00010", "00110", "01010", "10010", "11111", "00010", "00010"],
    "5": ["11111", "10000", "11110", "00001", "00001", "10001", "01110"],
    "6": ["00110", "01000", "10000", "11110", "10001", "10001", "01110"],
    "7": ["11111", "00001", "00010", "00100", "01000", "01000", "01000"],
    "8": ["01110", "10001", "10001", "01110", "10001", "10001", "01110"],
    "9": ["01110", "10001", "10001", "01111", "00001", "00010", "01100"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "I": ["01110", "00100", "00100", "00100", "00100", "00100", "01110"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "P": ["11110", "10001", "10001", "11110", "10000", "10000", "10000"],
    " ": ["00000"] * 7,
}

# The five colour rows: a gain of hit points (effect 700), a loss (701), then
# three more rows for the other number pop-ups.
ROWS = [(120, 255, 140), (255, 255, 255), (255, 220, 90), (255, 110, 90), (120, 190, 255)]
OUTLINE = argb(255, 50, 30, 20)
CLEAR = argb(0, 0, 0, 0)


def text_pixel(text, x, y, left, top, scale):
    """1 inside a glyph block, 2 on its outline, 0 elsewhere."""
    def ink(px, py):
        gx, gy = (px - left) // scale, (py - top) // scale
        if px < left or py < top or gy >= 7 or gx < 0:
            return False
        i, col = divmod(gx, 6)
        if i >= len(text) or col >= 5:
            return False
        return GLYPHS[text[i]][gy][col] == "1"
    if ink(x, y):
        return 1
    for dx in (-1, 0, 1):
        for dy in (-1, 0, 1):
            if ink(x + dx, y + dy):
                return 2
    return 0


def number(x, y):
    row = min(y // 40, 4)
    top = 40 * row
    height = 32 if row == 4 else 39
    digit = x // 32
    scale = 4
    left = 32 * digit + (32 - 5 * scale) // 2
    glyph_top = top + (height - 7 * scale) // 2
    k = text_pixel(str(digit), x, y, left, glyph_top, scale)
    if k == 1:
        return argb(255, *ROWS[row])
    return OUTLINE if k == 2 else CLEAR


def word(text, colour):
    scale = 3 if (6 * len(text) - 1) * 3 <= 120 else 2
    width = (6 * len(text) - 1) * scale
    left, top = (128 - width) // 2, (64 - 7 * scale) // 2

    def pixel(x, y):
        k = text_pixel(text, x, y, left, top, scale)
        if k == 1:
            return argb(255, *colour)
        return OUTLINE if k == 2 else CLEAR
    return pixel


if __name__ == "__main__":
    os.makedirs(art.OUT, exist_ok=True)
    art.png("bt_number", 320, 192, number)
    art.png("bt_miss", 128, 64, word("MISS", (200, 220, 255)))
    art.png("B_lvup", 128, 64, word("LEVEL UP", (255, 230, 120)))
