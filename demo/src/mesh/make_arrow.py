#!/usr/bin/env python3
"""Writes the demo's arrow "arrow01" (demo/src/pak/mesh/obj/arrow01.x): a
thin four-sided shaft along -y from the origin, a pointed head along +y and
two crossed vanes at the tail; one untextured white material. Run it again
after changing it."""
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "mesh", "obj", "arrow01.x")


def quad(v, a, b, c, d):
    base = len(v)
    v += [a, b, c, d]
    return [(base, base + 1, base + 2), (base, base + 2, base + 3)]


def build():
    v, faces = [], []
    w, tail, head, tip = 0.06, -4.0, 0.0, 0.8
    corners = [(-w, -w), (w, -w), (w, w), (-w, w)]
    for i in range(4):
        (x0, z0), (x1, z1) = corners[i], corners[(i + 1) % 4]
        faces += quad(v, (x0, head, z0), (x1, head, z1), (x1, tail, z1), (x0, tail, z0))
    hw = 0.22
    ring = [(-hw, -hw), (hw, -hw), (hw, hw), (-hw, hw)]
    for i in range(4):
        (x0, z0), (x1, z1) = ring[i], ring[(i + 1) % 4]
        base = len(v)
        v += [(0.0, tip, 0.0), (x1, head, z1), (x0, head, z0)]
        faces.append((base, base + 1, base + 2))
    vane = 0.3
    faces += quad(v, (-vane, tail + 0.9, 0.0), (vane, tail + 0.9, 0.0), (vane, tail, 0.0), (-vane, tail, 0.0))
    faces += quad(v, (0.0, tail + 0.9, -vane), (0.0, tail + 0.9, vane), (0.0, tail, vane), (0.0, tail, -vane))
    return v, faces


def main():
    v, faces = build()
    lines = ["xof 0303txt 0032", "# The demo's arrow, written by demo/src/mesh/make_arrow.py.", "",
             "Frame Arrow {", " FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }", " Mesh ArrowMesh {",
             "  %d;" % len(v)]
    lines += ["  %.3f;%.3f;%.3f;%s" % (x, y, z, ";" if i == len(v) - 1 else ",") for i, (x, y, z) in enumerate(v)]
    lines.append("  %d;" % len(faces))
    lines += ["  3;%d,%d,%d;%s" % (a, b, c, ";" if i == len(faces) - 1 else ",") for i, (a, b, c) in enumerate(faces)]
    lines += ["  MeshMaterialList {", "   1;", "   %d;" % len(faces)]
    lines += ["   0%s" % (";" if i == len(faces) - 1 else ",") for i in range(len(faces))]
    lines += ["   Material Arrow { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }", "  }", " }", "}", ""]
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    with open(OUT, "w") as f:
        f.write("\n".join(lines))


if __name__ == "__main__":
    main()
