#!/usr/bin/env python3
"""Writes the demo's falling weight "effect\\obj033"
(demo/src/pak/mesh/effect/obj033.x): a field model of a squat
eight-sided block 2 units wide and 1.6 high standing on the origin, with a
band round its middle; two untextured materials, stone grey and rust, and
the material text beside it (obj033.txt) that blends both by their vertex
alpha, so that the weight can fade. Run it again after changing it."""
import math
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "mesh", "effect", "obj033.x")
MATERIALS = os.path.splitext(OUT)[0] + ".txt"


def build():
    v, normals, faces, materials = [], [], [], []
    sides, r = 8, 1.0
    levels = [(0.0, 0), (0.6, 1), (1.0, 0), (1.6, 0)]
    for (y0, m), (y1, _) in zip(levels, levels[1:]):
        for i in range(sides):
            a0, a1 = 2 * math.pi * i / sides, 2 * math.pi * (i + 1) / sides
            am = (a0 + a1) / 2
            n = (math.cos(am), 0.0, math.sin(am))
            base = len(v)
            for a, y in ((a0, y0), (a1, y0), (a1, y1), (a0, y1)):
                v.append((r * math.cos(a), y, r * math.sin(a)))
                normals.append(n)
            faces += [(base, base + 2, base + 1), (base, base + 3, base + 2)]
            materials += [m, m]
    for y, ny in ((1.6, 1.0), (0.0, -1.0)):
        centre = len(v)
        v.append((0.0, y, 0.0))
        normals.append((0.0, ny, 0.0))
        for i in range(sides):
            a = 2 * math.pi * i / sides
            v.append((r * math.cos(a), y, r * math.sin(a)))
            normals.append((0.0, ny, 0.0))
        for i in range(sides):
            p, q = centre + 1 + i, centre + 1 + (i + 1) % sides
            faces.append((centre, q, p) if ny > 0 else (centre, p, q))
            materials.append(0)
    return v, normals, faces, materials


def write():
    v, normals, faces, materials = build()
    out = ["xof 0303txt 0032", "Frame Root {", " FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }",
           " Mesh Weight {", "  %d;" % len(v)]
    out += ["  %.6f;%.6f;%.6f;%s" % (x, y, z, ";" if i + 1 == len(v) else ",") for i, (x, y, z) in enumerate(v)]
    face_lines = ["  %d;" % len(faces)]
    face_lines += ["  3;%d,%d,%d;%s" % (a, b, c, ";" if i + 1 == len(faces) else ",") for i, (a, b, c) in
                   enumerate(faces)]
    out += face_lines
    out += ["  MeshNormals {", "   %d;" % len(normals)]
    out += ["   %.6f;%.6f;%.6f;%s" % (x, y, z, ";" if i + 1 == len(normals) else ",") for i, (x, y, z) in
            enumerate(normals)]
    out += face_lines + ["  }"]
    out += ["  MeshMaterialList {", "   2; %d;" % len(faces)]
    out += ["   %d%s" % (m, ";;" if i + 1 == len(materials) else ",") for i, m in enumerate(materials)]
    out += ["   Material Stone { 0.62;0.60;0.58;1;; 8; 0.1;0.1;0.1;; 0;0;0;; }",
            "   Material Rust { 0.55;0.30;0.18;1;; 8; 0.1;0.1;0.1;; 0;0;0;; }", "  }", " }", "}"]
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write("\n".join(out) + "\n")
    with open(MATERIALS, "w") as f:
        f.write("// The falling weight fades after its landing: both materials are blended\n"
                "// by their vertex alpha, back faces culled.\n")
        for name in ("Stone", "Rust"):
            f.write("@material %s\n  @blend copya\n" % name)


if __name__ == "__main__":
    write()
