#!/usr/bin/env python3
"""Paints the field's sprite character "field\\runner" and writes its sprite
description: sixteen 32 x 48 frames in runner.png, standing (0..7) and
running (8..15) seen from eight sides (0 from the front, 2 from the right
side, 4 from behind, 6 from the left side), anchored at the feet; the
description runner.spd has STAND_0 .. STAND_7 and RUN_0 .. RUN_7 (packed by
sprpack into sprite/field/runner.spr). Arguments: the picture's folder and
the description's folder (default: the demo's)."""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "unit"))
from canvas import Canvas  # noqa: E402

FW, FH, N = 32, 48, 16
SKIN, HAIR, DARK = (240, 206, 168, 255), (90, 60, 40, 255), (40, 40, 48, 255)
COAT, BELT = (70, 130, 190, 255), (230, 190, 60, 255)


def paint(sheet, f):
    side, running = f % 8, f >= 8
    ox = f * FW
    a = side * math.pi / 4  # 0: facing the viewer
    turn = math.sin(a)      # > 0: facing to the viewer's right
    front = math.cos(a)     # > 0: the face is seen
    bob = -2 if running else 0
    for k, fx in enumerate((11, 20)):
        lift = (-3 if k == 0 else 1) if running else 0
        sheet.disc(ox, fx + 0.5, 44 + lift, 3, DARK)
    sheet.disc(ox, 16, 31 + bob, 10, COAT)
    for x in range(6, 26):
        sheet.put(ox + x, 33 + bob, BELT)
    sheet.disc(ox, 16, 14 + bob, 8, HAIR if front < -0.1 else SKIN)
    if front > -0.1:
        # Hair on top and the eyes shifted toward the way the face turns.
        sheet.disc(ox, 16 - 3 * turn, 8 + bob, 7, HAIR, 3)
        for ex in (-3, 3):
            if abs(ex / 3 - turn) < 1.6:
                sheet.put(ox + int(round(16 + ex * max(front, 0.3) + 4 * turn)), 14 + bob, (20, 20, 20, 255))
    # Arms swing while running, rest level when standing.
    swing = 5 if running else 0
    for k, ax in enumerate((4, 27)):
        for dy in range(0, 7):
            sheet.put(ox + ax, 27 + bob + dy + (swing if k == 0 else -swing) // 2, COAT)


def main(picture_dir, description_dir):
    sheet = Canvas(FW, FH, N)
    for f in range(N):
        paint(sheet, f)
    os.makedirs(picture_dir, exist_ok=True)
    sheet.save(os.path.join(picture_dir, "runner.png"))
    lines = ["# The field's sprite character, written by demo/src/sprite/field/runner.py.",
             "version SPA5", "texture runner.png 0"]
    lines += [f"part 0 {f} {f * FW} 0 {FW} {FH} -16 -48" for f in range(N)]
    lines += [f"anim STAND_{i} s200 p{i}" for i in range(8)]
    lines += [f"anim RUN_{i} s120 p{8 + i} s120 p{i}" for i in range(8)]
    os.makedirs(description_dir, exist_ok=True)
    with open(os.path.join(description_dir, "runner.spd"), "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "..", "pak", "sprite", "field"),
         sys.argv[2] if len(sys.argv) > 2 else here)
