#!/usr/bin/env python3
"""Paints the demo's imp sprite set sheet (sprite/unit/ch002.png): seven
32 x 48 frames of a small horned figure: standing, two running frames (arms
up, arms down), then the battle's frames: claws raised, the swipe (three
claw marks in front), flinching when hit and lying fallen."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from canvas import Canvas  # noqa: E402

FW, FH, N = 32, 48, 7
sheet = Canvas(FW, FH, N)
put, disc, cross, limb = sheet.put, sheet.disc, sheet.cross, sheet.limb

PURPLE, HEAD, HORN = (130, 50, 150, 255), (150, 200, 110, 255), (240, 230, 200, 255)
DARK, CLAW, SLASH = (40, 40, 40, 255), (250, 250, 240, 255), (255, 80, 60, 255)

def imp(ox, bob, body=PURPLE, head=HEAD, eyes=True):
    for fx in (11, 20):
        disc(ox, fx + 0.5, 44, 3, DARK)
    disc(ox, 16, 31 + bob, 10, body)
    disc(ox, 16, 14 + bob, 8, head)
    for hy in range(3, 8):
        for hx in (9 - (7 - hy) // 2, 22 + (7 - hy) // 2):
            put(ox + hx, hy + bob, HORN)
    if eyes:
        for ex in (13, 19):
            put(ox + ex, 13 + bob, (20, 20, 20, 255))

for f in range(3):
    ox = f * FW
    body = (130, 50, 150, 255) if f == 0 else (170, 60, 110, 255)
    bob = 0 if f == 0 else (-2 if f == 1 else 1)
    # Feet, body, head, eyes.
    for fx in (11, 20):
        disc(ox, fx + 0.5, 44 + (0 if f != 2 else -1), 3, (40, 40, 40, 255))
    disc(ox, 16, 31 + bob, 10, body)
    disc(ox, 16, 14 + bob, 8, (150, 200, 110, 255))
    # Horns.
    for hy in range(3, 8):
        for hx in (9 - (7 - hy) // 2, 22 + (7 - hy) // 2):
            put(ox + hx, hy + bob, (240, 230, 200, 255))
    for ex in (13, 19):
        put(ox + ex, 13 + bob, (20, 20, 20, 255))
        put(ox + 31 - ex, 13 + bob, (20, 20, 20, 255))
    # Arms: level when standing, up or down while running, from the hands
    # in to the body.
    ay = 28 + bob + (0 if f == 0 else (-5 if f == 1 else 4))
    for dy in (0, 1):
        limb(ox, [(x, ay + dy) for x in range(2, 16)], body)
        limb(ox, [(x, ay + dy) for x in range(29, 16, -1)], body)

# 3: claws raised.
ox = 3 * FW
imp(ox, -1)
for ax, arm in ((6, (6, 7)), (25, (24, 25))):
    # The raised arms reach down to the shoulders.
    for x in arm:
        limb(ox, [(x, ay) for ay in range(12, 40)], PURPLE)
    for cx in (-1, 1, 3):
        put(ox + ax + cx, 10, CLAW)
        put(ox + ax + cx, 11, CLAW)
# 4: the swipe: the imp leans in, three claw marks across its front.
ox = 4 * FW
imp(ox, 2)
for ax in list(range(3, 8)) + list(range(24, 29)):
    put(ox + ax, 36, PURPLE)
    put(ox + ax, 37, PURPLE)
for k in range(3):
    for i in range(22):
        x, y = 8 + 6 * k + i // 2, 14 + i
        put(ox + x, y, SLASH)
        put(ox + x + 1, y, CLAW if 4 < i < 18 else SLASH)
# 5: hit: a pale flash, eyes shut, arms flung out.
ox = 5 * FW
imp(ox, 1, (235, 200, 240, 255), (220, 245, 200, 255), eyes=False)
for ex in (13, 19):
    cross(ox + ex, 14, (20, 20, 20, 255))
for hand, step in ((0, 1), (31, -1)):
    limb(ox, [(ax, 22 + abs(ax - 16) // 4) for ax in range(hand, 16, step)], (235, 200, 240, 255))
# 6: fallen: lying on the ground, head to the left.
ox = 6 * FW
disc(ox, 18, 42, 11, (90, 40, 100, 255), 5)
disc(ox, 5, 41, 5, (120, 160, 90, 255))
for hy in range(2):
    put(ox + 1, 36 + hy, HORN)
cross(ox + 4, 40, (20, 20, 20, 255))

sheet.save(sys.argv[1] if len(sys.argv) > 1 else "ch002.png")
