#!/usr/bin/env python3
"""Writes the demo's title data into demo/src/pak/data/: the scramble code
(title_code.dat, 4 bytes), the gallery items (title_names.dat, 64-byte
zero-padded records, parts joined by "+", a "*" part needs no flag) and the
page counts of the title modes (title_pages.dat, little-endian int32 each),
the title screen's items (title_items.dat, 252-byte records), the balloon texts
of the gallery's pictures (title_balloons.dat, 64-byte records) with their
animations (title_anims.dat, 48-byte records), and the pictures of the
title screen into demo/src/pak/bmp/title/ (background, logo, menu sheet,
gallery sheet). Run it again after changing it."""
import math
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "art"))
import make_widget_art as art  # noqa: E402

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "data")

CODE = 0x5EED7175
# The last is the prologue's dusk and moon (marked seen at every story start,
# shown in no gallery cell).
ITEMS = ["ev_meadow+ev_river", "ev_tower+*ev_blank+ev_roof", "ev_night", "bg_night", "s_ysmo_01_idle",
         "bg_dusk+moon"]
PAGES = [2, 1]
# The balloon texts over the gallery's pictures ("*": none).
BALLOONS = ["The meadow and the river", "The tower", "Night falls", "*", "*", "*"]
PICTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "bmp", "title")

# The menu's results: the title's choice label reads them from "Result".
MENU_START, MENU_LOAD, MENU_QUIT = 100, 101, 102
MENU = ["START", "LOAD", "QUIT"]
MENU_X, MENU_Y, MENU_W, MENU_H, MENU_STEP = 500, 360, 280, 56, 72
# The gallery: one cell per gallery item 0..2 (seen ones selectable, the
# others locked); a cell's result is its item's index.
GALLERY_X, GALLERY_Y, GALLERY_W, GALLERY_H, GALLERY_STEP = 440, 600, 120, 72, 140
# The staff roll's button and its result.
MENU_STAFF = 103
STAFF_WORD = "スタッフロール"
STAFF_X, STAFF_Y, STAFF_W, STAFF_H = 1010, 24, 240, 48
# The effect test's button in the top left corner: its item enters the top
# script's label "efftest" directly (the title sleeps below the scene).
MENU_EFFTEST = 104
EFFTEST_WORD = "EFFECT TEST"
EFFTEST_X, EFFTEST_Y, EFFTEST_W, EFFTEST_H = 30, 24, 240, 48


def name32(text):
    raw = text.encode("ascii")
    assert len(raw) < 32, text
    return raw + b"\0" * (32 - len(raw))


def item(key, pictures, layer, flags, columns, rows, maximum, layout, cell, step, at, sources, script, label,
         left, right, gate, page):
    """One 252-byte item record."""
    pics = [name32(p or "*") for p in pictures]
    src = b"".join(struct.pack("<ii", *s) for s in sources)
    record = (struct.pack("<i", key) + b"".join(pics) +
              struct.pack("<iiiiiiiiiii", layer, flags, columns, rows, maximum, layout, cell[0], cell[1], step[0],
                          step[1], at[0]) + struct.pack("<i", at[1]) + src + name32(script) + name32(label) +
              struct.pack("<iiii", left, right, gate, page))
    assert len(record) == 252, len(record)
    return record


def anim(key, flags, start, duration, kind, curve, reverse, q):
    record = struct.pack("<iifffiii4f", key, flags, start, duration, 0.0, kind, curve, reverse, *q)
    assert len(record) == 48
    return record


ITEM_RECORDS = [
    # The night sky behind everything.
    item(1, ["title_bg", None, None], 0, 0, 1, 1, 1, 1, (1280, 720), (0, 0), (0, 0), [(0, 0)] * 3, "*", "*", -1, -1,
         -1, 0),
    # The logo, falling into place.
    item(2, ["title_logo", None, None], 2, 0, 1, 1, 1, 1, (640, 120), (0, 0), (320, 150), [(0, 0)] * 3, "*", "*", -1,
         -1, -1, 0),
    # The menu: one sheet, normal pictures left, hovered ones right, a cell a
    # row; shadowed and glowing under the pointer.
    item(3, ["title_menu", "title_menu", None], 4, 3, 1, len(MENU), len(MENU), 2, (MENU_W, MENU_H), (0, MENU_STEP),
         (MENU_X, MENU_Y), [(0, 0), (MENU_W, 0), (0, 0)], "top", "title_choice", MENU_START, -1, -1, 0),
    # The gallery: the seen items' cells, and locks on the others.
    item(4, ["title_gallery", "title_gallery", None], 4, 3, 3, 1, 3, 1, (GALLERY_W, GALLERY_H), (GALLERY_STEP, 0),
         (GALLERY_X, GALLERY_Y), [(0, 0), (0, GALLERY_H), (0, 0)], "top", "title_choice", 0, -1, 2, 0),
    item(5, ["title_lock", None, None], 4, 4, 3, 1, 3, 1, (GALLERY_W, GALLERY_H), (GALLERY_STEP, 0),
         (GALLERY_X, GALLERY_Y), [(0, 0), (0, 0), (0, 0)], "*", "*", 0, -1, 1, 0),
    # The staff roll's button in the top right corner, lit under the pointer.
    item(6, ["title_staff", "title_staff", None], 4, 3, 1, 1, 1, 2, (STAFF_W, STAFF_H), (0, 0), (STAFF_X, STAFF_Y),
         [(0, 0), (STAFF_W, 0), (0, 0)], "top", "title_choice", MENU_STAFF, -1, -1, 0),
    # The effect test's button in the top left corner.
    item(7, ["title_efftest", "title_efftest", None], 4, 3, 1, 1, 1, 2, (EFFTEST_W, EFFTEST_H), (0, 0),
         (EFFTEST_X, EFFTEST_Y), [(0, 0), (EFFTEST_W, 0), (0, 0)], "top", "efftest", MENU_EFFTEST, -1, -1, 0),
]

ANIM_RECORDS = [
    # The logo comes down from above the screen in a second (a reversed
    # move), its colour rising from dark.
    anim(2, 1, 0.0, 1.0, 1, 3, 1, (0.0, -260.0, 0.0, 0.0)),
    anim(2, 1, 0.0, 1.0, 4, 1, 1, (0.2, 0.2, 0.4, 1.0)),
    # The menu and the gallery fade in after the logo.
    anim(3, 1, 0.0, 1.0, 4, 9, 1, (1.0, 1.0, 1.0, 0.0)),
    anim(4, 1, 0.0, 1.0, 4, 9, 1, (1.0, 1.0, 1.0, 0.0)),
    anim(5, 1, 0.0, 1.0, 4, 9, 1, (1.0, 1.0, 1.0, 0.0)),
    anim(6, 1, 0.0, 1.0, 4, 9, 1, (1.0, 1.0, 1.0, 0.0)),
    anim(7, 1, 0.0, 1.0, 4, 9, 1, (1.0, 1.0, 1.0, 0.0)),
]

FONT = {
    "A": ["01110", "10001", "10001", "11111", "10001", "10001", "10001"],
    "C": ["01110", "10001", "10000", "10000", "10000", "10001", "01110"],
    "D": ["11110", "10001", "10001", "10001", "10001", "10001", "11110"],
    "E": ["11111", "10000", "10000", "11110", "10000", "10000", "11111"],
    "F": ["11111", "10000", "10000", "11110", "10000", "10000", "10000"],
    "I": ["11111", "00100", "00100", "00100", "00100", "00100", "11111"],
    "L": ["10000", "10000", "10000", "10000", "10000", "10000", "11111"],
    "M": ["10001", "11011", "10101", "10101", "10001", "10001", "10001"],
    "N": ["10001", "11001", "10101", "10011", "10001", "10001", "10001"],
    "O": ["01110", "10001", "10001", "10001", "10001", "10001", "01110"],
    "Q": ["01110", "10001", "10001", "10001", "10101", "10010", "01101"],
    "R": ["11110", "10001", "10001", "11110", "10100", "10010", "10001"],
    "S": ["01111", "10000", "10000", "01110", "00001", "00001", "11110"],
    "T": ["11111", "00100", "00100", "00100", "00100", "00100", "00100"],
    "U": ["10001", "10001", "10001", "10001", "10001", "10001", "01110"],
    "V": ["10001", "10001", "10001", "10001", "10001", "01010", "00100"],
    " ": ["00000"] * 7,
    "ス": ["11111", "00001", "00010", "00100", "01010", "10001", "00000"],
    "タ": ["01000", "01111", "10001", "00101", "00010", "00100", "11000"],
    "ッ": ["00000", "00000", "10101", "10101", "00001", "00010", "01100"],
    "フ": ["11111", "00001", "00001", "00010", "00010", "00100", "01000"],
    "ロ": ["00000", "11111", "10001", "10001", "10001", "11111", "00000"],
    "ー": ["00000", "00000", "00000", "11111", "00000", "00000", "00000"],
    "ル": ["10010", "10010", "10010", "10010", "10011", "10110", "01000"],
}


def on_word(word, scale, ox, oy, x, y):
    gx, gy = (x - ox) // scale, (y - oy) // scale
    if x < ox or y < oy or gy >= 7:
        return False
    i, col = divmod(gx, 6)
    return i < len(word) and col < 5 and FONT[word[i]][gy][col] == "1"


def word_origin(word, scale, w, h):
    return (w - (6 * len(word) - 1) * scale) // 2, (h - 7 * scale) // 2


def sky(x, y):
    t = y / 720.0
    r, g, b = int(10 + 30 * t), int(14 + 40 * t), int(48 + 70 * t)
    # A few fixed stars.
    if (x * 7919 + y * 104729) % 2311 == 0 and y < 560:
        return art.argb(255, 240, 240, 255)
    # Hills.
    if y > 640 + 30 * math.sin(x / 120.0):
        return art.argb(255, 12, 30, 24)
    return art.argb(255, r, g, b)


def logo(x, y):
    word, scale = "VARUNE", 14
    ox, oy = word_origin(word, scale, 640, 120)
    if on_word(word, scale, ox, oy, x, y):
        t = (y - oy) / (7.0 * scale)
        return art.argb(255, 250, int(226 - 70 * t), int(140 - 80 * t))
    return 0


def menu(x, y):
    """Two columns (normal, hovered), a row a menu entry."""
    column, row = divmod(x, MENU_W)[0], y // MENU_H
    lx, ly = x % MENU_W, y % MENU_H
    word = MENU[row]
    ox, oy = word_origin(word, 5, MENU_W, MENU_H)
    if on_word(word, 5, ox, oy, lx, ly):
        return art.argb(255, 255, 250, 220) if column else art.argb(255, 220, 210, 180)
    edge = lx in (0, MENU_W - 1) or ly in (0, MENU_H - 1)
    if edge:
        return art.argb(255, 230, 190, 90) if column else art.argb(200, 150, 130, 80)
    return art.argb(200, 70, 60, 120) if column else art.argb(150, 20, 20, 50)


def button(word, scale, w, h):
    """A button's picture: normal left, hovered right."""
    def pixel(x, y):
        column, lx = divmod(x, w)
        ox, oy = word_origin(word, scale, w, h)
        if on_word(word, scale, ox, oy, lx, y):
            return art.argb(255, 255, 250, 220) if column else art.argb(255, 220, 210, 180)
        if lx in (0, w - 1) or y in (0, h - 1):
            return art.argb(255, 230, 190, 90) if column else art.argb(200, 150, 130, 80)
        return art.argb(200, 70, 60, 120) if column else art.argb(150, 20, 20, 50)
    return pixel


staff = button(STAFF_WORD, 4, STAFF_W, STAFF_H)


GALLERY_COLOURS = [(90, 170, 90), (170, 120, 80), (60, 70, 150)]


def gallery(x, y):
    """A thumbnail a gallery item; the lower row the hovered ones."""
    cell, hovered = x // GALLERY_W, y >= GALLERY_H
    lx, ly = x % GALLERY_W, y % GALLERY_H
    if lx in (0, 1, GALLERY_W - 2, GALLERY_W - 1) or ly in (0, 1, GALLERY_H - 2, GALLERY_H - 1):
        return art.argb(255, 255, 240, 160) if hovered else art.argb(255, 200, 200, 200)
    r, g, b = GALLERY_COLOURS[cell]
    shade = 0.6 + 0.4 * ly / GALLERY_H
    return art.argb(255, int(r * shade), int(g * shade), int(b * shade))


def lock(x, y):
    lx, ly = x % GALLERY_W, y % GALLERY_H
    if lx in (0, GALLERY_W - 1) or ly in (0, GALLERY_H - 1):
        return art.argb(255, 110, 110, 110)
    body = 46 <= lx < 74 and 34 <= ly < 56
    shackle = 50 <= lx < 70 and 18 <= ly < 34 and not (54 <= lx < 66 and ly >= 22)
    if body or shackle:
        return art.argb(255, 150, 150, 160)
    return art.argb(220, 40, 40, 50)


def pictures():
    os.makedirs(PICTURES, exist_ok=True)
    art.OUT = PICTURES
    art.png("title_bg", 1280, 720, sky)
    art.png("title_logo", 640, 120, logo)
    art.png("title_menu", 2 * MENU_W, len(MENU) * MENU_H, menu)
    art.png("title_gallery", 3 * GALLERY_W, 2 * GALLERY_H, gallery)
    art.png("title_lock", GALLERY_W, GALLERY_H, lock)
    art.png("title_staff", 2 * STAFF_W, STAFF_H, staff)
    art.png("title_efftest", 2 * EFFTEST_W, EFFTEST_H, button(EFFTEST_WORD, 3, EFFTEST_W, EFFTEST_H))


def main():
    os.makedirs(OUT, exist_ok=True)
    with open(os.path.join(OUT, "title_code.dat"), "wb") as f:
        f.write(struct.pack("<I", CODE))
    with open(os.path.join(OUT, "title_names.dat"), "wb") as f:
        for item in ITEMS:
            raw = item.encode("ascii")
            assert len(raw) < 64, item
            f.write(raw + b"\0" * (64 - len(raw)))
    with open(os.path.join(OUT, "title_pages.dat"), "wb") as f:
        f.write(b"".join(struct.pack("<i", p) for p in PAGES))
    with open(os.path.join(OUT, "title_balloons.dat"), "wb") as f:
        for text in BALLOONS:
            raw = text.encode("ascii")
            f.write(raw + b"\0" * (64 - len(raw)))
    with open(os.path.join(OUT, "title_items.dat"), "wb") as f:
        f.write(b"".join(ITEM_RECORDS))
    with open(os.path.join(OUT, "title_anims.dat"), "wb") as f:
        f.write(b"".join(ANIM_RECORDS))
    pictures()


if __name__ == "__main__":
    main()
