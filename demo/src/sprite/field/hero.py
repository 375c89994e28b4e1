#!/usr/bin/env python3
"""Writes the description of the effect test's sprite character
"field\\hero" (hero.spd, packed by sprpack into sprite/field/hero.spr): the
runner's frames and motions (runner.spd beside this script) and a short
flinch, DAMAGE_0..7: the running frame, then the standing one, 0.2 s each.
Argument: the description's folder."""
import os
import sys


def main(description_dir):
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, "runner.spd")) as f:
        runner = [line for line in f.read().splitlines() if not line.startswith("#")]
    lines = ["# The effect test's sprite character, written by demo/src/sprite/field/hero.py."] + runner
    lines += [f"anim DAMAGE_{i} s200 p{8 + i} s200 p{i}" for i in range(8)]
    os.makedirs(description_dir, exist_ok=True)
    with open(os.path.join(description_dir, "hero.spd"), "w", newline="\n") as out:
        out.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__)))
