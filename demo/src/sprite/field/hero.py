#!/usr/bin/env python3
"""Writes the description of the effect test's sprite character
"field\\hero" (hero.spd, packed by sprpack into sprite/field/hero.spr): the
frames of runner.png, standing (STAND_0..7), running (RUN_0..7) and a short
flinch (DAMAGE_0..7: the running frame, then the standing one, 0.2 s each)
seen from eight sides. Argument: the description's folder."""
import os
import sys

FW, FH, N = 32, 48, 16


def main(description_dir):
    lines = ["# The effect test's sprite character, written by demo/src/sprite/field/hero.py.",
             "version SPA5", "texture runner.png 0"]
    lines += [f"part 0 {f} {f * FW} 0 {FW} {FH} -16 -48" for f in range(N)]
    lines += [f"anim STAND_{i} s200 p{i}" for i in range(8)]
    lines += [f"anim RUN_{i} s120 p{8 + i} s120 p{i}" for i in range(8)]
    lines += [f"anim DAMAGE_{i} s200 p{8 + i} s200 p{i}" for i in range(8)]
    os.makedirs(description_dir, exist_ok=True)
    with open(os.path.join(description_dir, "hero.spd"), "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
