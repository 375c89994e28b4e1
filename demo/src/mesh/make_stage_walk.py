#!/usr/bin/env python3
"""Writes the walk mesh of the demo's field stage into the folder given (the
demo's demo/src/pak/mesh/field): stage01wayB.x, the stage's 40 x 40 floor as
two triangles with a white material; its edges are where the player stops
(the back and left walls of stage01.x stand on two of them); stage02wayB.x,
the same for field\\stage02 (stage01 with see-through walls)."""
import os
import sys

TEXT = """xof 0303txt 0032
# The walk mesh of field\\{stage}, written by demo/src/mesh/make_stage_walk.py.

Frame Walk {
 FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }
 Mesh WalkMesh {
  4;
  -20.000;0.000;-20.000;,
  -20.000;0.000;20.000;,
  20.000;0.000;20.000;,
  20.000;0.000;-20.000;;
  2;
  3;0,1,2;,
  3;0,2,3;;
  MeshMaterialList {
   1;
   2;
   0,
   0;
   Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }
  }
 }
}
"""


def main(folder):
    os.makedirs(folder, exist_ok=True)
    for stage in ("stage01", "stage02"):
        with open(os.path.join(folder, stage + "wayB.x"), "w", newline="\n") as out:
            out.write(TEXT.replace("{stage}", stage))


if __name__ == "__main__":
    here = os.path.dirname(os.path.abspath(__file__))
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "pak", "mesh", "field"))
