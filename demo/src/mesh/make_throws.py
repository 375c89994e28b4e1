#!/usr/bin/env python3
"""Writes the demo's thrown meshes into demo/src/pak/mesh/obj/: a throwing
knife "kunai" (a diamond blade along +y on a short grip), a throwing star
"syuriken" (four points lying flat in the xz plane round a thin hub) and a
lump of rock "rock01" (an uneven octahedron); one untextured material each.
Run it again after changing it."""
import math
import os

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "pak", "mesh", "obj")


def number(x):
    return ("%.4f" % x).rstrip("0").rstrip(".") or "0"


def write(name, comment, vertices, faces, rgb):
    lines = ["xof 0303txt 0032", "// " + comment, "", "Frame Root {", " FrameTransformMatrix {",
             "  1.0, 0.0, 0.0, 0.0,", "  0.0, 1.0, 0.0, 0.0,", "  0.0, 0.0, 1.0, 0.0,", "  0.0, 0.0, 0.0, 1.0;;",
             " }", " Mesh %sMesh {" % name, "  %d;" % len(vertices)]
    for i, v in enumerate(vertices):
        lines.append("  %s;%s;%s;%s" % (number(v[0]), number(v[1]), number(v[2]),
                                         "," if i < len(vertices) - 1 else ";"))
    lines.append("  %d;" % len(faces))
    for i, f in enumerate(faces):
        lines.append("  %d;%s;%s" % (len(f), ",".join(map(str, f)), "," if i < len(faces) - 1 else ";"))
    lines += ["  MeshMaterialList {", "   1;", "   %d;" % len(faces), "   " + ",".join("0" for _ in faces) + ";;",
              "   Material Plain {", "    %s;%s;%s;1.0;;" % rgb, "    8.0;", "    0.2;0.2;0.2;;", "    0.0;0.0;0.0;;",
              "   }", "  }", " }", "}"]
    with open(os.path.join(OUT, name + ".x"), "w") as f:
        f.write("\n".join(lines) + "\n")


def box(x0, x1, y0, y1, z0, z1, base):
    v = [(x0, y0, z0), (x0, y1, z0), (x1, y1, z0), (x1, y0, z0), (x0, y0, z1), (x0, y1, z1), (x1, y1, z1),
         (x1, y0, z1)]
    f = [[0, 1, 2, 3], [7, 6, 5, 4], [4, 5, 1, 0], [3, 2, 6, 7], [1, 5, 6, 2], [0, 3, 7, 4]]
    return v, [[i + base for i in q] for q in f]


def kunai():
    v = [(0, 1.6, 0), (0.25, 0.4, 0), (0, 0.4, 0.06), (-0.25, 0.4, 0), (0, 0.4, -0.06)]
    f = [[0, 1, 2], [0, 2, 3], [0, 3, 4], [0, 4, 1], [1, 4, 3, 2]]
    g, gf = box(-0.05, 0.05, -0.6, 0.4, -0.05, 0.05, len(v))
    write("kunai", "A throwing knife along +y: a diamond blade on a short grip.", v + g, f + gf, ("0.6", "0.6", "0.7"))


def syuriken():
    v = [(0, 0.04, 0), (0, -0.04, 0)]
    for k in range(8):
        a = k * math.pi / 4
        r = 1.0 if k % 2 == 0 else 0.3
        v.append((r * math.cos(a), 0, r * math.sin(a)))
    f = []
    for k in range(8):
        a, b = 2 + k, 2 + (k + 1) % 8
        f += [[0, b, a], [1, a, b]]
    write("syuriken", "A throwing star lying flat in the xz plane: four points, a thin hub.", v, f,
          ("0.5", "0.5", "0.55"))


def rock():
    v = [(0, 0.9, 0), (0.8, 0.1, 0.1), (0.1, -0.1, 0.7), (-0.7, 0.0, 0.0), (0.0, 0.1, -0.8), (0, -0.8, 0.1)]
    f = [[0, 1, 2], [0, 2, 3], [0, 3, 4], [0, 4, 1], [5, 2, 1], [5, 3, 2], [5, 4, 3], [5, 1, 4]]
    write("rock01", "A lump of rock: an uneven octahedron.", v, f, ("0.45", "0.4", "0.35"))


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    kunai()
    syuriken()
    rock()
