#!/usr/bin/env python3
"""Paints the demo's unit sprite set sheet (sprite/unit/ch001.png): seven
32 x 48 frames of a round figure: standing, two running frames (arms up,
arms down), then the battle's frames: the sword raised, the blow (a bright
arc in front), flinching when hit and lying fallen."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from canvas import Canvas  # noqa: E402

FW, FH, N = 32, 48, 7
sheet = Canvas(FW, FH, N)
put, disc, cross, limb = sheet.put, sheet.disc, sheet.cross, sheet.limb

SKIN, DARK, BLUE = (240, 210, 170, 255), (40, 40, 40, 255), (60, 110, 200, 255)
BLADE, EDGE = (230, 235, 245, 255), (255, 240, 150, 255)

for f in range(3):
    ox = f * FW
    body = BLUE if f == 0 else (200, 90, 60, 255)
    bob = 0 if f == 0 else (-2 if f == 1 else 1)
    # Feet, body, head, eyes.
    for fx in (11, 20):
        disc(ox, fx + 0.5, 44 + (0 if f != 2 else -1), 3, DARK)
    disc(ox, 16, 31 + bob, 10, body)
    disc(ox, 16, 14 + bob, 8, SKIN)
    for ex in (13, 19):
        put(ox + ex, 13 + bob, (20, 20, 20, 255))
        put(ox + 31 - ex, 13 + bob, (20, 20, 20, 255))
    # Arms: level when standing, up or down while running, from the hands
    # in to the body.
    ay = 28 + bob + (0 if f == 0 else (-5 if f == 1 else 4))
    for dy in (0, 1):
        limb(ox, [(x, ay + dy) for x in range(2, 16)], body)
        limb(ox, [(x, ay + dy) for x in range(29, 16, -1)], body)

def figure(ox, bob, eyes=True):
    for fx in (11, 20):
        disc(ox, fx + 0.5, 44, 3, DARK)
    disc(ox, 16, 31 + bob, 10, BLUE)
    disc(ox, 16, 14 + bob, 8, SKIN)
    if eyes:
        for ex in (13, 19):
            put(ox + ex, 13 + bob, (20, 20, 20, 255))

# 3: the sword raised over the head.
ox = 3 * FW
figure(ox, -1)
for y in range(0, 9):
    put(ox + 15, y, BLADE)
    put(ox + 16, y, BLADE)
for x in range(12, 20):
    put(ox + x, 9, EDGE)
for ax in (7, 8, 23, 24):
    for ay in range(10, 24):
        put(ox + ax, ay, BLUE)
# 4: the blow: the body leans in, the sword swept down through a bright arc.
ox = 4 * FW
figure(ox, 2)
for ax in list(range(3, 8)) + list(range(24, 29)):
    for dy in (0, 1):
        put(ox + ax, 34 + dy, BLUE)
for i in range(60):
    t = i / 59.0
    x = 29 - 26 * t
    y = 8 + 34 * t + 6 * (1 - (2 * t - 1) ** 2)
    for w in range(-2, 3):
        put(ox + int(x) + w, int(y), BLADE if abs(w) < 1 else EDGE)
# 5: hit: a pale flash of the body, eyes shut, arms flung out.
ox = 5 * FW
for fx in (10, 21):
    disc(ox, fx + 0.5, 44, 3, DARK)
disc(ox, 16, 32, 10, (200, 220, 255, 255))
disc(ox, 16, 15, 8, (255, 235, 215, 255))
for ex in (13, 19):
    cross(ox + ex, 14, (20, 20, 20, 255))
for hand, step in ((0, 1), (31, -1)):
    limb(ox, [(ax, 22 + abs(ax - 16) // 4) for ax in range(hand, 16, step)], (200, 220, 255, 255))
# 6: fallen: lying on the ground, head to the left.
ox = 6 * FW
disc(ox, 18, 42, 11, (50, 85, 150, 255), 5)
disc(ox, 5, 41, 5, (200, 175, 145, 255))
cross(ox + 4, 40, (20, 20, 20, 255))
for fx in (28, 30):
    put(ox + fx, 45, DARK)

sheet.save(sys.argv[1] if len(sys.argv) > 1 else "ch001.png")
