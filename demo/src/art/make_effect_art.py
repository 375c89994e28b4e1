#!/usr/bin/env python3
"""Writes the demo's effect pictures into demo/src/pak/bmp/effect/: the soft
ball "ball_02" (the default particle of the scene manager), "firefly" and a
4 x 4 sprite sheet "sheet4x4", and the bolt strips "thunder_00" (blue-white),
"thunder_04" (yellow-white) and "thunder_10" (violet): four glowing strands
side by side, each a quarter of the width, wrapping from bottom to top; and
the parts of the first effect catalogue: glows ("ball_03", "ball_05"), a
star ("shine_00"), hit stars and streaks ("hit1", "hit2"), rings
("circle_11", "circle_30"), a cross ("cross_01"), a 4 x 4 sheet of blood
drops ("blood_00"), smoke puffs ("smoke", "smoke_00"), a fire puff
("explo_00"), a band for ring models ("effect06"), a spark strip of four
quarters ("spark_ball") and a wind swirl ("wind_00"); and the parts of the
second: rays for the rising cones ("effect09") and rings of other widths
("circle_02", "circle_04"); for the lightning the beam strips "beam_00"
(blue) and "beam_02" (gold): four glowing columns side by side, each a
quarter of the width, that wrap from bottom to top; for the elemental
attacks a two-armed swirl ("wind_03"), a thin glint ("cross_00") and a
soft filled ring ("circle_19"); for fire and ice a 4 x 4 sheet of a
swelling fire puff ("explo_16"), a thin ring ("circle_10"), a rock
("stone_01"), frosty streaks ("ice_00"), a splinter ("ice_01") and a soft
disc ("circle_01"); for the hits a bright smooth band for the thrust's
ring pulses ("effect01"), a 2 x 2 sheet of a bubble that swells and bursts
("bubble_00", which the status marks read too) and a 4 x 4 sheet of a
blood mark that spreads ("blood_01"); for the marks and heals a magic
circle ("s_ring0"), rings ("circle_17", "circle_18"), a thin ring
("ring00"), a cut-in picture of a figure with a blade ("cut010", 256 x 512)
and the cut-in's speed stripes ("cutin"); for the falling leaves a green
leaf ("leaf00"), a cherry petal ("sakura"), a maple leaf ("maple"), a
ginkgo leaf ("ginkgo") and a feather ("plume"), and the drain orb's head, a
2 x 2 sheet of glows ("par01"); the sheet of thrown things ("throw") and a heart ("heart_01");
for the music note a 4 x 4 sheet of notes ("musical01"); for the standing
marks a yin-yang sign ("yinyang"), squares ("square01" to "square03") and a
bubble ("Bubble_add"); a paper charm with red strokes ("fuda", 32 x 64, for
the charm skills and the seal charms) and a frying pan ("frypan"); for the kept
marks a barrier shell ("mag_deff") and a galaxy disc ("galaxy01"); for the
iceberg's shatter ice chips ("ice_04", one in its lower right quarter, and
"ice_05", a 2 x 2 sheet). All white or grey where the
effects tint them. Run it
again after changing it."""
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


def radial(size, profile, rgb=(255, 255, 255)):
    """A round picture whose alpha follows profile(d), d = 0 at the centre
    and 1 at the rim."""
    def pixel(x, y):
        c = (size - 1) / 2.0
        d = math.hypot(x - c, y - c) / (size / 2.0)
        a = 0.0 if d >= 1.0 else max(0.0, min(1.0, profile(d)))
        return argb(int(a * 255 + 0.5), *rgb)
    return pixel


def shine(x, y, size=64):
    # A four-pointed star over a faint halo.
    c = (size - 1) / 2.0
    dx, dy = abs(x - c) / (size / 2.0), abs(y - c) / (size / 2.0)
    d = math.hypot(dx, dy)
    ray = max(0.0, 1.0 - d) * max(0.0, 1.0 - 12.0 * min(dx, dy))
    halo = 0.35 * max(0.0, 1.0 - d) ** 2
    return argb(int(min(1.0, ray + halo) * 255 + 0.5), 255, 255, 255)


def hit_star(x, y, size=64):
    # Eight spikes of uneven length round a bright core.
    c = (size - 1) / 2.0
    d = math.hypot(x - c, y - c) / (size / 2.0)
    a = math.atan2(y - c, x - c)
    reach = 0.55 + 0.4 * abs(math.cos(4 * a)) ** 6 + 0.05 * math.cos(3 * a)
    v = max(0.0, 1.0 - d / reach) ** 1.5 if d < reach else 0.0
    return argb(int(min(1.0, v * 1.4) * 255 + 0.5), 255, 255, 255)


def streak(x, y, w=16, h=64):
    # A thin streak, brightest in its middle, fading to both ends.
    u = abs(x - (w - 1) / 2.0) / (w / 2.0)
    v = abs(y - (h - 1) / 2.0) / (h / 2.0)
    a = max(0.0, 1.0 - u) ** 2 * max(0.0, 1.0 - v ** 2)
    return argb(int(a * 255 + 0.5), 255, 255, 255)


def ring(width):
    def profile(d):
        return max(0.0, 1.0 - abs(d - 0.8) / width) ** 1.5
    return profile


def cross(x, y, size=64):
    c = (size - 1) / 2.0
    dx, dy = abs(x - c) / (size / 2.0), abs(y - c) / (size / 2.0)
    arm = max(max(0.0, 1.0 - dx) * max(0.0, 1.0 - 10.0 * dy), max(0.0, 1.0 - dy) * max(0.0, 1.0 - 10.0 * dx))
    return argb(int(min(1.0, arm * 1.5) * 255 + 0.5), 255, 255, 255)


def blood(x, y, cell=32):
    # Sixteen frames of a drop that stretches and breaks into droplets.
    column, row = x // cell, y // cell
    k = row * 4 + column
    c = (cell - 1) / 2.0
    px, py = x % cell - c, y % cell - c
    stretch = 1.0 + 0.12 * k
    d = math.hypot(px / (cell * 0.22), py / (cell * 0.22 * stretch))
    a = max(0.0, 1.0 - d) * 1.6
    for j in range(k // 3):
        bx, by = c * 0.5 * math.cos(j * 2.1 + k), c * 0.6 * math.sin(j * 1.7 + k)
        a = max(a, 1.0 - math.hypot(px - bx, py - by) / 2.5)
    a *= 1.0 - 0.04 * k
    return argb(int(max(0.0, min(1.0, a)) * 255 + 0.5), 150, 10, 20)


def smoke(seed, size=64):
    # A soft puff with a lumpy edge (a few overlapping blobs).
    blobs = [((size - 1) / 2.0, (size - 1) / 2.0, size * 0.45)]
    for j in range(6):
        t = seed + j * 1.7
        blobs.append(((size - 1) / 2.0 + size * 0.18 * math.cos(t), (size - 1) / 2.0 + size * 0.18 * math.sin(t * 1.3),
                      size * (0.22 + 0.05 * math.sin(t * 2.3))))

    def pixel(x, y):
        a = 0.0
        for bx, by, r in blobs:
            d = math.hypot(x - bx, y - by) / r
            a += max(0.0, 1.0 - d) ** 1.5 * 0.8
        return argb(int(min(1.0, a) * 255 + 0.5), 235, 235, 235)
    return pixel


def explosion(x, y, size=64):
    # A fire puff: a white-yellow core going orange and red at the rim.
    c = (size - 1) / 2.0
    d = math.hypot(x - c, y - c) / (size / 2.0)
    ang = math.atan2(y - c, x - c)
    d *= 1.0 + 0.12 * math.sin(5 * ang) + 0.06 * math.sin(9 * ang + 1.0)
    if d >= 1.0:
        return argb(0, 0, 0, 0)
    a = (1.0 - d) ** 0.8
    r = 255
    g = int(240 - 150 * d)
    b = int(max(0.0, 200 - 400 * d))
    return argb(int(a * 255 + 0.5), r, g, b)


def band(x, y, w=64, h=32):
    # The ring models' band: soft stripes across, fading to its two edges.
    v = y / (h - 1.0)
    edge = math.sin(math.pi * v)
    stripe = 0.6 + 0.4 * math.sin(2 * math.pi * x * 2 / w)
    return argb(int(edge * stripe * 255 + 0.5), 255, 255, 255)


def spark_strip(x, y, w=128, h=32):
    # Four quarters, each a spark streak with a bright head at the top.
    quarter = w // 4
    u = abs(x % quarter - (quarter - 1) / 2.0) / (quarter / 2.0)
    v = y / (h - 1.0)
    a = max(0.0, 1.0 - u * (1.5 + (x // quarter) * 0.3)) * (1.0 - v) ** 0.7
    return argb(int(min(1.0, a * 1.3) * 255 + 0.5), 255, 255, 255)


def wind(x, y, size=64):
    # A swirl of three arms fading outwards.
    c = (size - 1) / 2.0
    d = math.hypot(x - c, y - c) / (size / 2.0)
    ang = math.atan2(y - c, x - c)
    arm = 0.5 + 0.5 * math.cos(3 * ang - 7.0 * d)
    a = arm ** 3 * max(0.0, 1.0 - d) * min(1.0, d * 4.0)
    return argb(int(min(1.0, a * 1.5) * 255 + 0.5), 255, 255, 255)


def rays(x, y, w=64, h=32):
    # The rising cones' band: four soft rays across, brightest at the foot.
    v = y / (h - 1.0)
    ray = (0.5 + 0.5 * math.cos(2 * math.pi * x * 4 / w)) ** 2
    return argb(int(ray * (1.0 - v) ** 0.8 * min(1.0, v * 8.0 + 0.3) * 255 + 0.5), 255, 255, 255)


def catalogue_b_parts():
    png("effect09", 64, 32, rays)
    png("circle_02", 64, 64, radial(64, lambda d: max(0.0, 1.0 - abs(d - 0.6) / 0.4) ** 2))
    png("circle_04", 64, 64, radial(64, ring(0.05)))


def beam(core, halo):
    def pixel(x, y, size=64):
        quarter = size // 4
        u = abs(x % quarter - (quarter - 1) / 2.0) / (quarter / 2.0)
        # A pulse that runs up the column and wraps at the top.
        pulse = 0.75 + 0.25 * math.sin(2 * math.pi * y / size * (x // quarter + 1))
        a = max(0.0, 1.0 - u) ** 1.5 * pulse
        mix = max(0.0, 1.0 - u * 2.5)
        rgb = [int(halo[i] + (core[i] - halo[i]) * mix) for i in range(3)]
        return argb(int(a * 255 + 0.5), *rgb)
    return pixel


def catalogue_parts():
    png("ball_03", 32, 32, radial(32, lambda d: (1.0 - d) ** 1.5))
    png("ball_05", 32, 32, radial(32, lambda d: 1.0 if d < 0.25 else (1.0 - d) / 0.75 * 0.7))
    png("shine_00", 64, 64, shine)
    png("hit1", 64, 64, hit_star)
    png("hit2", 16, 64, streak)
    png("circle_11", 64, 64, radial(64, ring(0.12)))
    png("circle_30", 64, 64, radial(64, ring(0.3)))
    png("cross_01", 64, 64, cross)
    png("blood_00", 128, 128, blood)
    png("smoke", 64, 64, smoke(0.3))
    png("smoke_00", 64, 64, smoke(2.1))
    png("explo_00", 64, 64, explosion)
    png("effect06", 64, 32, band)
    png("spark_ball", 128, 32, spark_strip)
    png("wind_00", 64, 64, wind)
    png("beam_00", 64, 64, beam((240, 248, 255), (80, 120, 255)))
    png("beam_02", 64, 64, beam((255, 255, 230), (255, 190, 50)))


def swirl(x, y, size=64):
    # A two-armed spiral thinning outwards, for the wind's swirls.
    c = (size - 1) / 2.0
    d = math.hypot(x - c, y - c) / (size / 2.0)
    ang = math.atan2(y - c, x - c)
    arm = 0.5 + 0.5 * math.cos(2 * ang - 9.0 * d)
    a = arm ** 4 * max(0.0, 1.0 - d) ** 0.7 * min(1.0, d * 3.0)
    return argb(int(min(1.0, a * 1.6) * 255 + 0.5), 255, 255, 255)


def glint(x, y, size=64):
    # A thin four-pointed glint with a bright heart.
    c = (size - 1) / 2.0
    dx, dy = abs(x - c) / (size / 2.0), abs(y - c) / (size / 2.0)
    arm = max(max(0.0, 1.0 - dx) ** 2 * max(0.0, 1.0 - 20.0 * dy), max(0.0, 1.0 - dy) ** 2 * max(0.0, 1.0 - 20.0 * dx))
    heart = max(0.0, 1.0 - math.hypot(dx, dy) * 4.0)
    return argb(int(min(1.0, arm + heart) * 255 + 0.5), 255, 255, 255)


def element_parts():
    png("wind_03", 64, 64, swirl)
    png("cross_00", 64, 64, glint)
    png("circle_19", 64, 64, radial(64, lambda d: max(0.0, 1.0 - d) ** 0.5 * min(1.0, 0.35 + d)))


def explo_sheet(x, y, cell=64):
    # 16 frames of a fire puff (4 x 4): it swells, turns from white-yellow
    # to red and thins out.
    k = (y // cell) * 4 + x // cell
    f = k / 15.0
    c = (cell - 1) / 2.0
    px, py = x % cell - c, y % cell - c
    d = math.hypot(px, py) / (cell / 2.0 * (0.35 + 0.65 * math.sqrt(f)))
    ang = math.atan2(py, px)
    d *= 1.0 + 0.15 * math.sin(5 * ang + k) + 0.08 * math.sin(11 * ang + 2 * k)
    if d >= 1.0:
        return argb(0, 0, 0, 0)
    a = (1.0 - d) ** 0.7 * (1.0 - 0.85 * f)
    g = int(max(0.0, 240 - 120 * d - 140 * f))
    b = int(max(0.0, 180 - 300 * d - 200 * f))
    return argb(int(a * 255 + 0.5), 255, g, b)


def stone(x, y, size=32):
    # A grey lump with a lit upper left.
    c = (size - 1) / 2.0
    px, py = x - c, y - c
    ang = math.atan2(py, px)
    r = size * (0.42 + 0.06 * math.sin(3 * ang + 0.5) + 0.04 * math.sin(7 * ang))
    d = math.hypot(px, py) / r
    if d >= 1.0:
        return argb(0, 0, 0, 0)
    light = 0.55 + 0.45 * max(0.0, -(px + py) / (1.42 * r))
    v = int(150 * light)
    return argb(255 if d < 0.9 else int((1.0 - d) / 0.1 * 255), v, v - 8, v - 16)


def ice(x, y, w=64, h=64):
    # Frosty streaks along the picture's height (it is scrolled up a crystal).
    u, v = x / w, y / h
    streak = 0.5 + 0.5 * math.sin(2 * math.pi * (u * 3 + 0.3 * math.sin(2 * math.pi * v)))
    glint = max(0.0, math.sin(2 * math.pi * (u * 7 - v * 2))) ** 8
    a = 0.55 + 0.35 * streak + 0.1 * glint
    return argb(int(a * 255 + 0.5), int(190 + 65 * glint), int(220 + 35 * glint), 255)


def shard(x, y, size=32):
    # A small splinter of ice.
    c = (size - 1) / 2.0
    px, py = abs(x - c) / c, abs(y - c) / c
    d = px + 0.5 * py
    a = 0.0 if d >= 1.0 else (1.0 - d) ** 0.8
    return argb(int(a * 255 + 0.5), 230, 245, 255)


def fire_ice_parts():
    png("explo_16", 256, 256, explo_sheet)
    png("circle_10", 64, 64, radial(64, ring(0.2)))
    png("stone_01", 32, 32, stone)
    png("ice_00", 64, 64, ice)
    png("ice_01", 32, 32, shard)
    png("circle_01", 64, 64, radial(64, lambda d: (1.0 - d) ** 2))


def ice_chip(px, py):
    # A faceted chip of ice filling a unit cell (px, py in 0..1), lit from
    # its upper left.
    cx, cy = px - 0.5, py - 0.5
    ang = math.atan2(cy, cx)
    r = 0.42 + 0.05 * math.sin(5 * ang + 1.0)
    d = math.hypot(cx, cy) / r
    if d >= 1.0:
        return argb(0, 0, 0, 0)
    facet = 0.5 + 0.5 * math.cos(3 * ang)
    light = 0.6 + 0.4 * max(0.0, -(cx + cy) / 0.6)
    a = 0.85 if d < 0.9 else (1.0 - d) / 0.1 * 0.85
    return argb(int(a * 255 + 0.5), int(200 * light + 40 * facet), int(225 * light + 30 * facet), 255)


def ice_chip_quarter(x, y, size=64):
    # "ice_04": one chip in the lower right quarter (the part the iceberg
    # shows), the rest empty.
    h = size / 2.0
    if x < h or y < h:
        return argb(0, 0, 0, 0)
    return ice_chip((x - h) / h, (y - h) / h)


def ice_chip_sheet(x, y, size=64):
    # "ice_05": a 2 x 2 sheet of chips, each turned differently.
    h = size / 2.0
    cell = (int(x // h), int(y // h))
    px, py = (x % h) / h, (y % h) / h
    if cell[0]:
        px = 1.0 - px
    if cell[1]:
        py = 1.0 - py
    return ice_chip(px, py)


def ice_chip_parts():
    png("ice_04", 64, 64, ice_chip_quarter)
    png("ice_05", 64, 64, ice_chip_sheet)


def pulse_band(x, y, w=64, h=32):
    # The ring pulses' band: smooth, brightest in its middle.
    v = y / (h - 1.0)
    return argb(int(math.sin(math.pi * v) ** 0.7 * 255 + 0.5), 255, 255, 255)


def bubble(x, y, cell=32):
    # Four frames of a bubble: it swells, then bursts into a thin broken ring.
    k = (y // cell) * 2 + x // cell
    c = (cell - 1) / 2.0
    px, py = x % cell - c, y % cell - c
    d = math.hypot(px, py) / (c * (0.55 + 0.15 * min(k, 2)))
    if k < 3:
        rim = max(0.0, 1.0 - abs(d - 0.9) / 0.18)
        fill = 0.25 if d < 0.9 else 0.0
        glint = max(0.0, 1.0 - math.hypot(px + c * 0.3, py + c * 0.3) / (c * 0.18))
        a = max(rim, fill, glint)
    else:
        broken = 0.5 + 0.5 * math.sin(8 * math.atan2(py, px))
        a = max(0.0, 1.0 - abs(d - 1.1) / 0.12) * broken
    return argb(int(min(1.0, a) * 255 + 0.5), 255, 255, 255)


def blood_mark(x, y, cell=32):
    # Sixteen frames of a splash that spreads into a lobed stain.
    k = (y // cell) * 4 + x // cell
    c = (cell - 1) / 2.0
    px, py = x % cell - c, y % cell - c
    t = math.atan2(py, px)
    reach = c * (0.35 + 0.04 * k) * (1.0 + 0.25 * math.sin(5 * t + 1.3) + 0.1 * math.sin(11 * t))
    a = max(0.0, min(1.0, (reach - math.hypot(px, py)) / 2.0 + 0.5))
    return argb(int(a * (1.0 - 0.03 * k) * 255 + 0.5), 130, 8, 16)


def hit_parts():
    png("effect01", 64, 32, pulse_band)
    png("bubble_00", 64, 64, bubble)
    png("blood_01", 128, 128, blood_mark)


def magic_ring(x, y, size=128):
    # A magic circle: two rings, runes between them as dashes and a star.
    c = (size - 1) / 2.0
    px, py = x - c, y - c
    d = math.hypot(px, py) / (size / 2.0)
    a = math.atan2(py, px)
    v = max(0.0, 1.0 - abs(d - 0.92) / 0.035) + max(0.0, 1.0 - abs(d - 0.74) / 0.03)
    if 0.78 < d < 0.88 and (a * 24.0 / math.pi) % 2.0 < 1.0:
        v += 0.6
    for k in range(5):
        # The star's five edges.
        a0 = math.pi / 2 + k * 4 * math.pi / 5
        x0, y0 = 0.72 * math.cos(a0), 0.72 * math.sin(a0)
        x1, y1 = 0.72 * math.cos(a0 + 4 * math.pi / 5), 0.72 * math.sin(a0 + 4 * math.pi / 5)
        ex, ey = x1 - x0, y1 - y0
        qx, qy = px / (size / 2.0) - x0, py / (size / 2.0) - y0
        t = max(0.0, min(1.0, (qx * ex + qy * ey) / (ex * ex + ey * ey)))
        dist = math.hypot(qx - t * ex, qy - t * ey)
        v += max(0.0, 1.0 - dist / 0.025)
    return argb(int(min(1.0, v) * 255 + 0.5), 255, 255, 255)


def cut_figure(x, y, w=256, h=512):
    # The cut-in picture: a cloaked figure drawn in flat shapes (head, hair,
    # shoulders, a raised blade), warm colours on a clear ground.
    px, py = (x - w / 2.0) / (w / 2.0), y / float(h)
    head = math.hypot(px * 1.6, (py - 0.22) * 3.2) < 0.32
    hair = math.hypot(px * 1.4, (py - 0.19) * 3.0) < 0.36 and py < 0.24
    body = abs(px) < 0.25 + 0.9 * max(0.0, py - 0.32) and 0.3 < py < 0.98
    blade = abs(px - 0.55 + 0.45 * (py - 0.05)) < 0.025 and 0.02 < py < 0.7
    if blade:
        return argb(255, 230, 240, 255)
    if hair:
        return argb(255, 120, 40, 30)
    if head:
        return argb(255, 250, 214, 180)
    if body:
        shade = 1.0 - 0.4 * py
        return argb(255, int(200 * shade), int(60 * shade), int(70 * shade))
    return argb(0, 0, 0, 0)


def cutin_band(x, y, w=256, h=256):
    # Diagonal speed stripes that wrap both ways.
    v = math.sin((x + 2 * y) * 2 * math.pi / 128.0)
    a = max(0.0, v) ** 3
    return argb(int(a * 255 + 0.5), 255, 255, 255)


def mark_parts():
    png("s_ring0", 128, 128, magic_ring)
    png("circle_17", 64, 64, radial(64, ring(0.25)))
    png("circle_18", 64, 64, radial(64, lambda d: max(0.0, 1.0 - abs(d - 0.85) / 0.15) ** 1.2 + 0.15 * (1.0 - d)))
    png("ring00", 64, 64, radial(64, ring(0.08)))
    png("cut010", 256, 512, cut_figure)
    png("cutin", 256, 256, cutin_band)


def recite(x, y, size=128):
    # Four quarters: a soft glow (top left), a thin slash across its
    # diagonal (top right), a four-pointed flash (bottom left) and a glow
    # with a hard core (bottom right).
    half = size // 2
    u = (x % half + 0.5) / half * 2.0 - 1.0
    v = (y % half + 0.5) / half * 2.0 - 1.0
    d = min(1.0, math.hypot(u, v))
    if y < half and x < half:
        a = (1.0 - d) ** 2
    elif y < half:
        across = abs(u + v) / math.sqrt(2.0)
        along = abs(u - v) / (2.0 * math.sqrt(2.0))
        a = max(0.0, 1.0 - across / 0.12) ** 1.5 * max(0.0, 1.0 - along) ** 0.7
    elif x < half:
        star = max(0.0, 1.0 - abs(u) * 8.0) + max(0.0, 1.0 - abs(v) * 8.0)
        a = min(1.0, star * (1.0 - d) + (1.0 - d) ** 4)
    else:
        a = 1.0 if d < 0.2 else (1.0 - d) / 0.8 * 0.8
    return argb(int(max(0.0, min(1.0, a)) * 255 + 0.5), 255, 255, 255)


def sword_parts():
    png("recite_0", 128, 128, recite)


def music_note(x, y, cell=32):
    # A 4 x 4 sheet of notes: a filled head low on the left with its stem;
    # the cells differ by the head's tilt, the stem's height and the flags
    # (none, one, two, or a beam to a second head), row by row.
    k = (y // cell) * 4 + x // cell
    px, py = x % cell + 0.5, y % cell + 0.5
    hx, hy = 11.0, 23.0 - (k % 4)
    tilt = -0.35 - 0.05 * (k // 4)
    dx, dy = px - hx, py - hy
    u = dx * math.cos(tilt) - dy * math.sin(tilt)
    v = dx * math.sin(tilt) + dy * math.cos(tilt)
    a = max(0.0, min(1.0, (1.0 - math.hypot(u / 5.5, v / 4.0)) * 4.0))
    top = 5.0 + (k % 3)
    stem = hx + 4.5
    if abs(px - stem) < 1.2 and top <= py <= hy:
        a = 1.0
    flags = k // 4
    for f in range(min(flags, 2)):
        fy = top + 4.0 * f
        if stem <= px <= stem + 8.0 and abs(py - (fy + (px - stem) * 0.6)) < 1.3:
            a = 1.0
    if flags == 3:
        if abs(px - (stem + 10.0)) < 1.2 and top <= py <= hy - 2.0:
            a = 1.0
        if stem <= px <= stem + 10.0 and abs(py - top) < 1.6:
            a = 1.0
        du, dv = px - (hx + 10.0), py - (hy - 2.0)
        a = max(a, max(0.0, min(1.0, (1.0 - math.hypot(du / 5.0, dv / 3.8)) * 4.0)))
    return argb(int(a * 255 + 0.5), 255, 255, 255)


def music_parts():
    png("musical01", 128, 128, music_note)


def leaf_shape(lobes, width, colour, rib=True, size=32):
    # A flat leaf or petal pointing up: a polar outline of `lobes` lobes
    # (0: a plain oval `width` wide), soft edged, with a lighter midrib.
    def f(x, y):
        c = (size - 1) / 2.0
        px, py = (x - c) / c, (y - c) / c
        d = math.hypot(px, py)
        t = math.atan2(py, px)
        if lobes:
            a = max(0.0, min(1.0, (0.55 + 0.4 * abs(math.cos(lobes * t / 2.0)) - d) * c / 1.5))
        else:
            e = math.hypot(px / width, py)
            a = max(0.0, min(1.0, (0.95 - e) * c * width / 1.5))
        r, g, b = colour
        if rib and abs(px) < 0.06 and py > -0.8:
            r, g, b = min(255, r + 50), min(255, g + 50), min(255, b + 50)
        return argb(int(a * 255 + 0.5), r, g, b)
    return f


def fan(x, y, size=32):
    # A ginkgo leaf: a fan opening upward with a notch, on a short stem.
    c = (size - 1) / 2.0
    px, py = (x - c) / c, (y - size + 2.0) / c
    d = math.hypot(px, py)
    t = math.atan2(-py, px)
    # Soft edges: the smallest margin to the fan's sides, rim, notch and
    # inner edge, in pixels.
    margin = min((t - 0.2) * d * c, (math.pi - 0.2 - t) * d * c, (1.6 - d) * c, (d - 0.45) * c,
                 (abs(t - math.pi / 2) - 0.05) * d * c)
    a = max(0.0, min(1.0, margin + 0.5))
    if abs(px) < 0.08 and d < 0.5:
        a = 1.0
    return argb(int(a * 235 + 0.5), 240, 200, 60)


def plume(x, y, size=32):
    # A feather: a slender vane with a quill down its middle.
    c = (size - 1) / 2.0
    px, py = (x - c) / c, (y - c) / c
    half = 0.32 * math.sqrt(max(0.0, 1.0 - py * py))
    if abs(px) < 0.05 and py < 0.95:
        return argb(255, 255, 255, 255)
    a = max(0.0, min(1.0, (half - abs(px)) * c / 1.5))
    barbs = 0.75 + 0.25 * math.sin((py + abs(px)) * 30.0)
    return argb(int(a * barbs * 230), 245, 245, 250)


def orb_sheet(x, y, cell=32):
    # The drain orb's head: a 2 x 2 sheet of soft glows, the lower left one
    # the brightest.
    k = (y // cell) * 2 + x // cell
    c = (cell - 1) / 2.0
    d = math.hypot(x % cell - c, y % cell - c) / c
    a = max(0.0, 1.0 - d) ** (1.5 if k == 2 else 2.5)
    return argb(int(a * 255 + 0.5), 255, 255, 255)


def leaf_parts():
    # The falling leaves: a green leaf, a cherry petal, a maple leaf, a
    # ginkgo leaf and a feather.
    png("leaf00", 32, 32, leaf_shape(0, 0.45, (90, 190, 70)))
    png("sakura", 32, 32, leaf_shape(0, 0.7, (255, 180, 210), rib=False))
    png("maple", 32, 32, leaf_shape(5, 1.0, (220, 60, 30)))
    png("ginkgo", 32, 32, fan)
    png("plume", 32, 32, plume)
    png("par01", 64, 64, orb_sheet)


def disc_at(x, y, size):
    # A pixel's place on a disc picture of `size`: (px, py) from -1 to 1
    # about the centre, and its distance from the centre.
    c = (size - 1) / 2.0
    px, py = (x - c) / (size / 2.0), (y - c) / (size / 2.0)
    return px, py, math.hypot(px, py)


def spider_web(x, y, size=128):
    # A web seen from the front: eight spokes and four rings between them,
    # thin soft threads fading towards the rim.
    px, py, d = disc_at(x, y, size)
    if d >= 1.0:
        return argb(0, 0, 0, 0)
    a = math.atan2(py, px)
    sector = (a % (math.pi / 4.0)) - math.pi / 8.0
    spoke = max(0.0, 1.0 - abs(math.sin(math.pi / 8.0 - abs(sector))) * d / 0.025)
    # The rings sag between the spokes.
    r = d / (1.0 - 0.08 * math.cos(sector * 4.0))
    ring_ = max(0.0, 1.0 - abs((r * 4.0) % 1.0 - 0.5) * 2.0 / 0.1) if r > 0.2 else 0.0
    v = max(spoke, ring_) * (1.0 - d ** 3)
    return argb(int(min(1.0, v) * 255 + 0.5), 255, 255, 255)


def web_parts():
    # The spider web of the binding effects ("s_spiderweb").
    png("s_spiderweb", 128, 128, spider_web)


def throw_sheet(x, y):
    # The thrown things on one 128 x 128 sheet, each an ellipse filling its
    # cell: a round bomb, a fire pot with a flame on top, a long bundle and a
    # wide sack, soft edged and shaded from the upper left.
    cells = [((4, 6, 28, 33), (70, 70, 80)), ((36, 4, 61, 37), (200, 90, 40)),
             ((3, 55, 54, 93), (150, 120, 80)), ((60, 44, 100, 95), (210, 200, 170))]
    for (x0, y0, x1, y1), (r, g, b) in cells:
        if not (x0 <= x < x1 and y0 <= y < y1):
            continue
        cx, cy = (x0 + x1 - 1) / 2.0, (y0 + y1 - 1) / 2.0
        rx, ry = (x1 - x0) / 2.0, (y1 - y0) / 2.0
        d = math.hypot((x - cx) / rx, (y - cy) / ry)
        a = max(0.0, min(1.0, (1.0 - d) * min(rx, ry) / 1.5))
        light = 1.0 - 0.35 * max(0.0, min(1.0, ((x - x0) / (2 * rx) + (y - y0) / (2 * ry)) / 2.0))
        return argb(int(a * 255 + 0.5), int(r * light), int(g * light), int(b * light))
    return argb(0, 0, 0, 0)


def heart(x, y, size=32):
    # A soft white heart: two discs over a point.
    c = (size - 1) / 2.0
    px, py = (x - c) / c, (y - c) / c
    d = min(math.hypot(px + 0.42, py + 0.25), math.hypot(px - 0.42, py + 0.25)) - 0.45
    tip = (abs(px) * 1.05 + py * 0.95) - 0.75
    inside = min(d, tip) if py > -0.25 else d
    a = max(0.0, min(1.0, -inside * c / 1.5))
    return argb(int(a * 255 + 0.5), 255, 255, 255)


def throw_parts():
    # The sheet of thrown pictures ("throw") and the heart ("heart_01").
    png("throw", 128, 128, throw_sheet)
    png("heart_01", 32, 32, heart)


def fuda(x, y):
    # A paper charm: a cream strip a third as wide as tall with a red border
    # and red strokes down its middle.
    x0, x1, y0, y1 = 5, 27, 1, 63
    if not (x0 <= x < x1 and y0 <= y < y1):
        return argb(0, 0, 0, 0)
    red = argb(255, 200, 30, 30)
    if x in (x0 + 1, x1 - 2) or y in (y0 + 1, y1 - 2):
        return red
    cx = (x0 + x1 - 1) / 2.0
    if abs(x - cx) < 1.6 and 8 <= y < 56:
        return red
    for top in (14, 26, 40):
        if top <= y < top + 2 and abs(x - cx) < 6:
            return red
    return argb(255, 250, 240, 210)


def frypan(x, y, size=64):
    # A frying pan seen from above: a dark round pan with a grey rim and a
    # brown handle towards the lower right.
    c = 24.0
    d = math.hypot(x - c, y - c)
    if d < 19.5:
        shade = 70 - int(d)
        return argb(255, shade, shade, shade + 6)
    if d < 23.0:
        return argb(255, 150, 150, 158)
    # The handle from the rim along the diagonal.
    u = ((x - c) + (y - c)) / math.sqrt(2.0)
    v = ((x - c) - (y - c)) / math.sqrt(2.0)
    if 22.0 <= u < 44.0 and abs(v) < 3.2:
        return argb(255, 120, 70, 30)
    return argb(0, 0, 0, 0)


def charm_parts():
    # The charm skills' paper charm ("fuda") and the frying pan ("frypan").
    png("fuda", 32, 64, fuda)
    png("frypan", 64, 64, frypan)


def yinyang(x, y, size=64):
    # A yin-yang sign: a disc split by an S curve into a light and a dim
    # half, each with a dot of the other.
    px, py, d = disc_at(x, y, size)
    if d >= 1.0:
        return argb(0, 0, 0, 0)
    upper = math.hypot(px, py + 0.5)
    lower = math.hypot(px, py - 0.5)
    light = (px >= 0.0 or upper < 0.5) and not lower < 0.5
    if upper < 0.14:
        light = False
    elif lower < 0.14:
        light = True
    edge = max(0.0, min(1.0, (1.0 - d) * size / 4.0))
    v = 1.0 if light else 0.35
    return argb(int(edge * 255 + 0.5), int(255 * v), int(255 * v), int(255 * v))


def square(width, fill):
    # A square: a frame `width` wide (of the half size) at the rim, and
    # inside it `fill` of its brightness.
    def pixel(x, y, size=64):
        c = (size - 1) / 2.0
        d = max(abs(x - c), abs(y - c)) / (size / 2.0)
        if d >= 1.0:
            return argb(0, 0, 0, 0)
        a = 1.0 if d > 1.0 - width else fill * (0.6 + 0.4 * d)
        return argb(int(a * 255 + 0.5), 255, 255, 255)
    return pixel


def bubble_add(x, y, size=32):
    # A bubble to add onto the picture: a bright rim and a highlight.
    px, py, d = disc_at(x, y, size)
    if d >= 1.0:
        return argb(0, 0, 0, 0)
    rim = max(0.0, 1.0 - abs(d - 0.85) / 0.15)
    shine = max(0.0, 1.0 - math.hypot(px + 0.35, py + 0.35) / 0.25)
    return argb(int(min(1.0, rim + shine + 0.1) * 255 + 0.5), 255, 255, 255)


def trap_parts():
    # The standing marks: the yin-yang sign ("yinyang"), the square trap's
    # shadow, frame and flicker ("square01", "square02", "square03") and
    # the bubble hit's bubble ("Bubble_add").
    png("yinyang", 64, 64, yinyang)
    png("square01", 64, 64, square(0.0, 1.0))
    png("square02", 64, 64, square(0.12, 0.0))
    png("square03", 64, 64, square(0.08, 0.5))
    png("Bubble_add", 32, 32, bubble_add)


def weapon_strip(blade, shaft, flame=False):
    # Eight 16 x 128 frames of a weapon pointing down the strip: a shaft or
    # grip, a guard and a blade whose glint runs down it frame by frame.
    def pixel(x, y, w=16, h=128):
        frame, u = divmod(x, w)
        cx = (w - 1) / 2.0
        v = y / (h - 1.0)
        if v < 0.55:
            half = 1.2 if shaft else 2.2
            colour = (150, 110, 70) if shaft else (90, 70, 60)
            if not shaft and 0.45 < v < 0.55:
                half, colour = 5.5, (200, 180, 90)
        else:
            t = (v - 0.55) / 0.45
            half = (3.5 if blade == "spear" else 4.5) * (1.0 - t ** (2.0 if blade == "spear" else 6.0))
            glint = math.exp(-((t - frame / 8.0) ** 2) / 0.004)
            base = 210 + int(45 * glint)
            colour = (base, base, min(255, base + 20))
        d = abs(u - cx) - half
        a = max(0.0, min(1.0, 0.5 - d))
        if flame:
            f = math.exp(-(abs(u - cx) / 6.0) ** 2) * (0.5 + 0.5 * math.sin(v * 18.0 + frame * 0.8)) * (1.0 - v)
            if f > a:
                return argb(int(min(1.0, f) * 200), 255, 140, 40)
        return argb(int(a * 255 + 0.5), *colour)
    return pixel


def petals(x, y, cell=32):
    # A 4 x 4 sheet of soft petals, each cell turned a little further.
    i, j = x // cell, y // cell
    c = (cell - 1) / 2.0
    ang = (i + 4 * j) * math.pi / 8.0
    px, py = (x % cell - c) / c, (y % cell - c) / c
    qx = px * math.cos(ang) + py * math.sin(ang)
    qy = -px * math.sin(ang) + py * math.cos(ang)
    d = math.hypot(qx / 0.45, qy / 0.85) - 1.0
    a = max(0.0, min(1.0, -d * c * 0.4))
    return argb(int(a * 255 + 0.5), 255, 235, 245)


def weapon_parts():
    # The thrown weapons' 8-frame strips: a spear ("spear_n"), a burning
    # spear ("spear_f"), a pale spear ("spear_p") and a sword ("sword_n");
    # and a 4 x 4 sheet of petals ("kyper0").
    png("spear_n", 128, 128, weapon_strip("spear", True))
    png("spear_f", 128, 128, weapon_strip("spear", True, flame=True))
    png("spear_p", 128, 128, weapon_strip("spear", True))
    png("sword_n", 128, 128, weapon_strip("sword", False))
    png("kyper0", 128, 128, petals)


def barrier_shell(x, y, size=64):
    # A glassy hexagonal shell: a bright rim, a faint face and three
    # highlights across it.
    c = (size - 1) / 2.0
    px, py = (x - c) / (size / 2.0), (y - c) / (size / 2.0)
    a = math.atan2(py, px)
    sector = (a % (math.pi / 3.0)) - math.pi / 6.0
    d = math.hypot(px, py) * math.cos(sector) / math.cos(math.pi / 6.0)
    if d >= 1.0:
        return argb(0, 0, 0, 0)
    rim = max(0.0, 1.0 - (1.0 - d) / 0.12)
    face = 0.18 + 0.1 * math.cos(px * 6.0 + py * 3.0) ** 2
    return argb(int(min(1.0, rim + face) * 255 + 0.5), 255, 255, 255)


def galaxy(x, y, size=64):
    # Two spiral arms of soft light round a bright core.
    px, py, d = disc_at(x, y, size)
    if d >= 1.0:
        return argb(0, 0, 0, 0)
    a = math.atan2(py, px)
    arm = max(0.0, math.cos(2.0 * (a - 4.0 * d))) ** 3 * (1.0 - d) ** 0.8
    core = max(0.0, 1.0 - d / 0.3) ** 2
    return argb(int(min(1.0, arm + core) * 255 + 0.5), 255, 255, 255)


def kept_parts():
    # The barrier's shell ("mag_deff") and the galaxy disc ("galaxy01"); the
    # seal charm is the charm skills' "fuda".
    png("mag_deff", 64, 64, barrier_shell)
    png("galaxy01", 64, 64, galaxy)


def magic_hexagram(x, y, size=128):
    # A second circle: a ring round two crossed triangles and a small disc.
    px, py, d = disc_at(x, y, size)
    v = max(0.0, 1.0 - abs(d - 0.9) / 0.04) + max(0.0, 1.0 - abs(d - 0.2) / 0.03)
    for turn in (0.0, math.pi):
        for k in range(3):
            a0 = math.pi / 2 + turn + k * 2 * math.pi / 3
            a1 = a0 + 2 * math.pi / 3
            x0, y0 = 0.85 * math.cos(a0), 0.85 * math.sin(a0)
            ex, ey = 0.85 * math.cos(a1) - x0, 0.85 * math.sin(a1) - y0
            qx, qy = px - x0, py - y0
            t = max(0.0, min(1.0, (qx * ex + qy * ey) / (ex * ex + ey * ey)))
            v += max(0.0, 1.0 - math.hypot(qx - t * ex, qy - t * ey) / 0.03)
    return argb(int(min(1.0, v) * 255 + 0.5), 255, 255, 255)


def paper_card(x, y, w=32, h=64):
    # A paper charm: a white card with a dark figure and a border line.
    u, v = (x + 0.5) / w, (y + 0.5) / h
    if not (0.08 < u < 0.92 and 0.04 < v < 0.96):
        return argb(0, 255, 255, 255)
    border = 0.14 < u < 0.86 and 0.08 < v < 0.92
    head = math.hypot(u - 0.5, (v - 0.28) * 0.5) < 0.1
    body = abs(u - 0.5) < 0.22 - 0.25 * abs(v - 0.62) and 0.38 < v < 0.86
    ink = head or body or not border
    return argb(255, 60, 40, 40) if ink else argb(255, 250, 246, 236)


def spell_parts():
    # The large spells' magic circles ("magic_00", "magic_01", "magic_02")
    # and the shikigami card ("shikigami", 32 x 64).
    png("magic_00", 128, 128, magic_ring)
    png("magic_01", 128, 128, magic_hexagram)
    png("magic_02", 128, 128, magic_ring)
    png("shikigami", 32, 64, paper_card)


if __name__ == "__main__":
    os.makedirs(art.OUT, exist_ok=True)
    png("ball_02", 32, 32, ball)
    png("firefly", 32, 32, firefly)
    png("sheet4x4", 64, 64, sheet)
    png("thunder_00", 64, 64, thunder((240, 248, 255), (90, 140, 255)))
    png("thunder_04", 64, 64, thunder((255, 255, 230), (255, 200, 60)))
    png("thunder_10", 64, 64, thunder((255, 235, 255), (190, 80, 255)))
    catalogue_parts()
    catalogue_b_parts()
    element_parts()
    fire_ice_parts()
    hit_parts()


    mark_parts()
    music_parts()
    sword_parts()
    leaf_parts()
    web_parts()
    throw_parts()
    charm_parts()
    trap_parts()
    weapon_parts()
    kept_parts()
    ice_chip_parts()
    spell_parts()
