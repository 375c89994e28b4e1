#!/usr/bin/env python3
"""Writes the demo's battle HUD pictures (simple procedural art) into
demo/src/pak/bmp/hud/ and the faces "battle/ch017", "battle/ch001":
panels of the player, valet, DP, MP, TP and floor gauges (the last three
labelled), the level label, MP pips, the DP bar
and its segments, and five digit sheets (digits 0..9 and a slash, glyph
10) for the HUD's image fonts. The rows of demo/src/tables/btImage.fld and
btChCode.fld name them. Run it again after changing it."""
import math
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_widget_art import OUT as BMP, png as write_png  # noqa: E402


def png(path, w, h, f):
    """Writes bmp/<path>.png, making its folder."""
    os.makedirs(os.path.dirname(os.path.join(BMP, path)), exist_ok=True)
    write_png(path, w, h, f)


def panel(w, h, fill, edge, label="", at=(0, 0), scale=1, ink=0xFFFFFFFF):
    """A filled box with a one-pixel edge and, when given, a label in the
    small font at `at`."""
    words = text(label, at, scale)
    return lambda x, y: edge if x in (0, w - 1) or y in (0, h - 1) else ink if (x, y) in words else fill


# A 3 x 5 font for the panels' labels.
LETTERS = {
    "F": ["###", "#..", "##.", "#..", "#.."],
    "L": ["#..", "#..", "#..", "#..", "###"],
    "M": ["#.#", "###", "#.#", "#.#", "#.#"],
    "O": ["###", "#.#", "#.#", "#.#", "###"],
    "P": ["##.", "#.#", "##.", "#..", "#.."],
    "R": ["##.", "#.#", "##.", "#.#", "#.#"],
    "T": ["###", ".#.", ".#.", ".#.", ".#."],
    "V": ["#.#", "#.#", "#.#", "#.#", ".#."],
}


def text(word, at, scale):
    """The pixels of a word in the small font, its top left at `at`."""
    pixels = set()
    for i, letter in enumerate(word):
        for row, line in enumerate(LETTERS[letter]):
            for col, mark in enumerate(line):
                if mark != "#":
                    continue
                x0, y0 = at[0] + (4 * i + col) * scale, at[1] + row * scale
                pixels.update((x0 + dx, y0 + dy) for dx in range(scale) for dy in range(scale))
    return pixels


def pip(size, colour, filled):
    def f(x, y):
        c = (size - 1) / 2.0
        r = math.hypot(x - c, y - c)
        if r > c + 0.2:
            return 0
        return colour if filled or r > c - 1.5 else 0
    return f


SEGMENTS = ["abcdef", "bc", "abdeg", "abcdg", "bcfg", "acdfg", "acdefg", "abc", "abcdefg", "abcdfg"]


def digits(w, h, colour, percent=False):
    """Glyphs 0..10 (10: a slash, or a percent sign) side by side, each w x h
    and one column apart."""
    def f(x, y):
        k, gx = x // (w + 1), x % (w + 1)
        if gx >= w or k > 10:
            return 0
        t, mid = 2, h // 2
        if k == 10:
            expect = (h - 1 - y) * (w - 1) // (h - 1)
            dot = percent and ((gx < 2 and y < 2) or (gx + 2 >= w and y + 2 >= h))
            return colour if dot or abs(gx - expect) <= (0 if percent else 1) else 0
        on = {"a": y < t, "d": y >= h - t, "g": mid - 1 <= y < mid + 1,
              "b": gx >= w - t and y < mid, "c": gx >= w - t and y >= mid,
              "e": gx < t and y >= mid, "f": gx < t and y < mid}
        # A one has a flag at its top, so that it does not read as a bar.
        flag = k == 1 and y < t and gx >= w - t - max(2, w // 3)
        return colour if flag or any(on[s] for s in SEGMENTS[k]) else 0
    return f


def face(size):
    def f(x, y):
        c = (size - 1) / 2.0
        dx, dy = x - c, y - c
        if dx * dx + dy * dy > (c - 2) ** 2:
            return 0xFF203040
        eye = (abs(dx + 6) < 2 or abs(dx - 6) < 2) and abs(dy + 4) < 2
        mouth = abs(dy - 6) < 1.2 and abs(dx) < 7
        return 0xFF302010 if eye or mouth else 0xFFF0C890
    return f


def main():
    png("hud/level", 12, 7, panel(12, 7, 0xFFE0A030, 0xFFFFE0A0, "LV", (3, 1), 1, 0xFF402000))
    png("hud/pip_empty", 11, 11, pip(11, 0xFF6080A0, False))
    png("hud/pip_full", 11, 11, pip(11, 0xFF60D0FF, True))
    png("hud/player", 262, 40, panel(262, 40, 0xB0182838, 0xFF5080A0))
    png("hud/mp", 190, 32, panel(190, 32, 0xB0182838, 0xFF5080A0, "MP", (10, 11), 2, 0xFF80B0FF))
    png("hud/tp", 130, 32, panel(130, 32, 0xB0182838, 0xFF70A070, "TP", (10, 11), 2, 0xFF70E0FF))
    png("hud/floor", 130, 32, panel(130, 32, 0xB0182838, 0xFFA07070, "FLOOR", (10, 11), 2, 0xFFF0C0C0))
    png("hud/dp", 160, 26, panel(160, 26, 0xB0281828, 0xFFA060A0))
    png("hud/valet", 156, 24, panel(156, 24, 0xB0182838, 0xFF5080A0))
    png("hud/dp_row", 60, 6, panel(60, 6, 0xFF202020, 0xFF606060))
    for i, colour in enumerate([0xFFE040E0, 0xFF40C0F0, 0xFFF0D040]):
        png("hud/dp_seg%d" % i, 60, 6, lambda x, y, c=colour: c)
    png("hud/digits_big", 11 * 11, 16, digits(10, 16, 0xFFFFFFFF))
    png("hud/digits_tp", 11 * 11, 16, digits(10, 16, 0xFF70E0FF))
    png("hud/digits_level", 11 * 8, 11, digits(7, 11, 0xFFFFE060, True))
    png("hud/digits_small", 11 * 8, 11, digits(7, 11, 0xFFC8C8C8))
    png("hud/digits_mp", 11 * 8, 11, digits(7, 11, 0xFF80B0FF))
    png("battle/ch017", 36, 36, face(36))
    # The demo battle's hero (its "btActor" row has character number 1).
    png("battle/ch001", 36, 36, face(36))


if __name__ == "__main__":
    main()
