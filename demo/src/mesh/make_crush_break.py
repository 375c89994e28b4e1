#!/usr/bin/env python3
"""Writes "crush_break", the block of broken ground the crush effect raises:
a box 2 wide and 1 tall (y from -0.5 to 0.5) cut into four columns (frames
Piece0 .. Piece3 below Block), each with earthen vertex colours and one
white material, and one
animation set "Break" (30 ticks a second, 1 s) that throws the columns
apart and lets them sink. Written to the demo (demo/src/pak/mesh/obj/) and
to the test fixture (tests/data/effect/x/) in the text encoding; the tests
also read it in the binary encoding through xconv. Run it again after
changing it."""
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUTS = [os.path.join(HERE, "..", "pak", "mesh", "obj", "crush_break.x"),
        os.path.join(HERE, "..", "..", "..", "tests", "data", "effect", "x", "crush_break.x")]

# Each column: its x/z corner offsets, the shade of its faces and where the
# break throws it (x, y, z at 0.5 s and 1 s).
PIECES = [((-1.0, 0.0), (-1.0, 0.0), 0.85, (-0.5, 0.3, -0.4), (-0.9, -0.6, -0.7)),
          ((0.0, 1.0), (-1.0, 0.0), 0.75, (0.45, 0.25, -0.5), (0.8, -0.7, -0.9)),
          ((-1.0, 0.0), (0.0, 1.0), 0.7, (-0.4, 0.35, 0.5), (-0.7, -0.5, 0.9)),
          ((0.0, 1.0), (0.0, 1.0), 0.8, (0.5, 0.2, 0.45), (0.9, -0.8, 0.8))]


def box(x0, x1, z0, z1, y0=-0.5, y1=0.5):
    v = [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1),
         (x0, y1, z0), (x1, y1, z0), (x1, y1, z1), (x0, y1, z1)]
    f = [(4, 5, 6), (4, 6, 7), (0, 2, 1), (0, 3, 2), (0, 1, 5), (0, 5, 4),
         (1, 2, 6), (1, 6, 5), (2, 3, 7), (2, 7, 6), (3, 0, 4), (3, 4, 7)]
    return v, f


def sep(i, n, last=";"):
    return last if i == n - 1 else ","


def mesh_lines(name, shade, xs, zs):
    v, f = box(xs[0], xs[1], zs[0], zs[1])
    out = ["  Mesh %s {" % name, "   %d;" % len(v)]
    out += ["   %.3f;%.3f;%.3f;%s" % (x, y, z, sep(i, len(v))) for i, (x, y, z) in enumerate(v)]
    out.append("   %d;" % len(f))
    out += ["   3;%d,%d,%d;%s" % (a, b, c, sep(i, len(f))) for i, (a, b, c) in enumerate(f)]
    out += ["   MeshVertexColors {", "    %d;" % len(v)]
    for i, (_, y, _) in enumerate(v):
        top = 1.0 if y > 0 else 0.7
        r, g, b = 0.62 * shade * top, 0.45 * shade * top, 0.3 * shade * top
        out.append("    %d;%.3f;%.3f;%.3f;1.000;;%s" % (i, r, g, b, sep(i, len(v))))
    out.append("   }")
    # One white material: the vertex colours give the earth its shades.
    out += ["   MeshMaterialList {", "    1;", "    %d;" % len(f)]
    out += ["    0%s" % sep(i, len(f)) for i in range(len(f))]
    out += ["    Material { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }", "   }", "  }"]
    return out


def main():
    lines = ["xof 0303txt 0032", "# The crush block, written by demo/src/mesh/make_crush_break.py.", "",
             "AnimTicksPerSecond { 30; }", "", "Frame Block {",
             " FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }"]
    for i, (xs, zs, shade, _, _) in enumerate(PIECES):
        lines += [" Frame Piece%d {" % i, "  FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }"]
        lines += mesh_lines("Piece%dMesh" % i, shade, xs, zs)
        lines.append(" }")
    lines += ["}", "", "AnimationSet Break {"]
    for i, (_, _, _, mid, end) in enumerate(PIECES):
        keys = [(0, (0.0, 0.0, 0.0)), (15, mid), (30, end)]
        lines += [" Animation {", "  { Piece%d }" % i, "  AnimationKey {", "   2;", "   %d;" % len(keys)]
        lines += ["   %d;3;%.3f,%.3f,%.3f;;%s" % (t, x, y, z, sep(k, len(keys))) for k, (t, (x, y, z)) in enumerate(keys)]
        lines += ["  }", " }"]
    lines += ["}", ""]
    for out in OUTS:
        os.makedirs(os.path.dirname(out), exist_ok=True)
        with open(out, "w") as f:
            f.write("\n".join(lines))


if __name__ == "__main__":
    main()
