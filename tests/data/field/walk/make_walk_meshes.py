#!/usr/bin/env python3
"""Writes the walk-mesh fixtures of the collision tests as text X files.

Faces run clockwise seen from above (x right, z forward), so floors face up.
Run from this folder: python3 make_walk_meshes.py
"""

WHITE = (1.0, 1.0, 1.0)
RED = (1.0, 0.0, 0.0)


def write(name, comment, points, faces, materials=(WHITE,), face_materials=None):
    lines = ["xof 0303txt 0032", f"# {comment}", "# Written by make_walk_meshes.py.", "",
             "Frame Walk {", " FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }",
             " Mesh WalkMesh {", f"  {len(points)};"]
    for i, (x, y, z) in enumerate(points):
        end = ";" if i == len(points) - 1 else ","
        lines.append(f"  {x:.3f};{y:.3f};{z:.3f};{end}")
    lines.append(f"  {len(faces)};")
    for i, f in enumerate(faces):
        end = ";" if i == len(faces) - 1 else ","
        lines.append(f"  3;{f[0]},{f[1]},{f[2]};{end}")
    if materials:
        fm = face_materials or [0] * len(faces)
        lines += ["  MeshMaterialList {", f"   {len(materials)};", f"   {len(faces)};"]
        for i, m in enumerate(fm):
            lines.append(f"   {m}{';' if i == len(fm) - 1 else ','}")
        for r, g, b in materials:
            lines.append(f"   Material {{ {r:.1f};{g:.1f};{b:.1f};1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;; }}")
        lines.append("  }")
    lines += [" }", "}", ""]
    with open(name, "w", newline="\n") as out:
        out.write("\n".join(lines))


def flat(xz):
    return [(x, 0.0, z) for x, z in xz]


def main():
    square = flat([(-5, -5), (-5, 5), (5, 5), (5, -5)])
    two = [(0, 1, 2), (0, 2, 3)]
    write("square.x", "A 10 x 10 floor of two triangles.", square, two)
    write("nomat.x", "The square without materials.", square, two, materials=())
    write("red.x", "The square; its second triangle is pure red.", square, two, (WHITE, RED), [0, 1])
    ramp = [(-5, -1.5, -5), (-5, -1.5, 5), (5, 1.5, 5), (5, 1.5, -5)]
    write("ramp.x", "A 10 x 10 ramp rising 0.3 per unit along x.", ramp, two)
    # L room: the square without its quarter x > 0, z > 0.
    lroom = flat([(-5, -5), (-5, 5), (0, 5), (0, 0), (5, 0), (5, -5)])
    write("lroom.x", "An L-shaped room of four triangles.", lroom,
          [(0, 1, 2), (0, 2, 3), (0, 3, 4), (0, 4, 5)])
    # 20 x 20 room with a 2 x 2 pillar at the centre (a hole in the floor).
    outer = [(-10, -10), (-10, 10), (10, 10), (10, -10)]
    inner = [(-1, -1), (-1, 1), (1, 1), (1, -1)]
    pillar = flat(outer + inner)
    ring = []
    for i in range(4):
        j = (i + 1) % 4
        ring += [(i, j, 4 + j), (i, 4 + j, 4 + i)]
    write("pillar.x", "A 20 x 20 room around a 2 x 2 pillar.", pillar, ring)
    # A closed box: every edge has a neighbour.
    c = [(x, y, z) for x in (-1, 1) for y in (0, 2) for z in (-1, 1)]
    idx = {p: i for i, p in enumerate(c)}

    def q(a, b, d, e):
        return [(idx[a], idx[b], idx[d]), (idx[a], idx[d], idx[e])]
    box = []
    box += q((-1, 2, -1), (-1, 2, 1), (1, 2, 1), (1, 2, -1))   # top, up
    box += q((-1, 0, -1), (1, 0, -1), (1, 0, 1), (-1, 0, 1))   # bottom, down
    box += q((-1, 0, -1), (-1, 2, -1), (1, 2, -1), (1, 0, -1))  # front
    box += q((1, 0, 1), (1, 2, 1), (-1, 2, 1), (-1, 0, 1))      # back
    box += q((-1, 0, 1), (-1, 2, 1), (-1, 2, -1), (-1, 0, -1))  # left
    box += q((1, 0, -1), (1, 2, -1), (1, 2, 1), (1, 0, 1))      # right
    write("box.x", "A closed box: no open edge.", c, box)
    # The square with a zero-area sliver on its edge x = 5: the outline
    # walk cannot pass it.
    broken = square + [(5.0, 0.0, 0.0)]
    write("broken.x", "The square with a zero-area sliver on one edge.", broken, two + [(2, 4, 3)])


if __name__ == "__main__":
    main()
