#!/usr/bin/env python3
"""Writes the field models of the large camera spells and their material
texts, into the demo (demo/src/pak/mesh/effect/) and the effect tests'
fixtures (tests/data/effect/x/):

  ice04          a cluster of seven six-sided ice spikes, up to 60 units
                 high within 50 of the axis, deep blue at the foot to a pale,
                 thinner tip (vertex colours);
  eftest_tornad  a funnel 100 high, radius 8 at its foot and 40 at its top,
                 its vertex colours graded from a dark grey-blue foot to a
                 pale top;
  space_stone01, space_stone02
                 two rough grey rocks about one unit across.

Run it again after changing it."""
import math
import os

HERE = os.path.dirname(os.path.abspath(__file__))
OUTS = [os.path.join(HERE, "..", "pak", "mesh", "effect"),
        os.path.join(HERE, "..", "..", "..", "tests", "data", "effect", "x")]


class Mesh:
    def __init__(self):
        self.v, self.n, self.c, self.f, self.m = [], [], [], [], []

    def quad(self, a, b, c, d, colours=None, material=0):
        """A face a-b-c-d, clockwise seen from outside."""
        ux, uy, uz = (b[i] - a[i] for i in range(3))
        vx, vy, vz = (d[i] - a[i] for i in range(3))
        nx, ny, nz = uy * vz - uz * vy, uz * vx - ux * vz, ux * vy - uy * vx
        k = math.sqrt(nx * nx + ny * ny + nz * nz) or 1.0
        base = len(self.v)
        for i, p in enumerate((a, b, c, d)):
            self.v.append(p)
            self.n.append((-nx / k, -ny / k, -nz / k))
            self.c.append(colours[i] if colours else (1.0, 1.0, 1.0, 1.0))
        self.f += [(base, base + 1, base + 2), (base, base + 2, base + 3)]
        self.m += [material, material]

    def tri(self, a, b, c, colours=None, material=0):
        self.quad(a, b, c, c, colours + [colours[2]] if colours else None, material)


def ice_colour(y):
    # Deep blue at the foot to a pale, thinner tip.
    f = min(1.0, y / 60.0)
    return (0.45 + 0.45 * f, 0.62 + 0.33 * f, 0.95 + 0.05 * f, 0.9 - 0.25 * f)


def spike(mesh, cx, cz, radius, height, sides=6):
    ring = [(cx + radius * math.cos(2 * math.pi * i / sides), 0.0, cz + radius * math.sin(2 * math.pi * i / sides))
            for i in range(sides)]
    waist = [(cx + 0.8 * (p[0] - cx), 0.7 * height, cz + 0.8 * (p[2] - cz)) for p in ring]
    tip = (cx, height, cz)
    for i in range(sides):
        j = (i + 1) % sides
        # Every other face a little brighter, as if it caught the light.
        k = 1.0 if i % 2 else 0.85
        lit = lambda p: tuple(min(1.0, v * k) for v in ice_colour(p[1])[:3]) + (ice_colour(p[1])[3],)
        mesh.quad(ring[i], waist[i], waist[j], ring[j], [lit(p) for p in (ring[i], waist[i], waist[j], ring[j])])
        mesh.tri(waist[i], tip, waist[j], [lit(p) for p in (waist[i], tip, waist[j])])


def ice():
    mesh = Mesh()
    spike(mesh, 0.0, 0.0, 14.0, 60.0)
    for i in range(6):
        a = 2 * math.pi * i / 6 + 0.4
        spike(mesh, 30.0 * math.cos(a), 30.0 * math.sin(a), 8.0 + 2.0 * (i % 2), 28.0 + 6.0 * (i % 3))
    return mesh, ["   Material Ice { 0.70;0.85;1.00;0.80;; 12; 0.6;0.7;0.8;; 0;0;0;; }"]


def funnel():
    mesh = Mesh()
    sides, levels, height = 16, 8, 100.0
    foot = (0.25, 0.28, 0.40, 1.0)
    top = (0.85, 0.90, 1.00, 1.0)

    def colour(f):
        return tuple(foot[i] + (top[i] - foot[i]) * f for i in range(4))

    def point(i, k):
        f = k / levels
        r = 8.0 + 32.0 * f * f
        a = 2 * math.pi * i / sides + 0.5 * f
        return (r * math.cos(a), height * f, r * math.sin(a))

    for k in range(levels):
        for i in range(sides):
            j = (i + 1) % sides
            f0, f1 = k / levels, (k + 1) / levels
            mesh.quad(point(i, k), point(i, k + 1), point(j, k + 1), point(j, k),
                      [colour(f0), colour(f1), colour(f1), colour(f0)])
    return mesh, ["   Material Wind { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; }"]


def stone(seed):
    mesh = Mesh()
    sides = 7
    rnd = [0.75 + 0.25 * math.sin(seed * 12.9898 + i * 78.233) ** 2 for i in range(2 * sides)]
    low = [(0.5 * rnd[i] * math.cos(2 * math.pi * i / sides), -0.3,
            0.5 * rnd[i] * math.sin(2 * math.pi * i / sides)) for i in range(sides)]
    high = [(0.45 * rnd[sides + i] * math.cos(2 * math.pi * (i + 0.5) / sides), 0.35,
             0.45 * rnd[sides + i] * math.sin(2 * math.pi * (i + 0.5) / sides)) for i in range(sides)]
    bottom, peak = (0.0, -0.5, 0.0), (0.05 * seed, 0.55, 0.0)
    grey = 0.55 + 0.1 * seed

    def shade(p):
        v = grey * (0.7 + 0.3 * (p[1] + 0.5))
        return (v, v * 0.9, v * 0.8, 1.0)

    for i in range(sides):
        j = (i + 1) % sides
        mesh.quad(low[i], high[i], high[j], low[j], [shade(p) for p in (low[i], high[i], high[j], low[j])])
        mesh.tri(low[j], bottom, low[i], [shade(p) for p in (low[j], bottom, low[i])])
        mesh.tri(high[i], peak, high[j], [shade(p) for p in (high[i], peak, high[j])])
    return mesh, ["   Material Stone { %.2f;%.2f;%.2f;1;; 8; 0.1;0.1;0.1;; 0;0;0;; }" % (grey, grey * 0.9, grey * 0.8)]


def text(mesh, materials, name):
    def rows(items, fmt, indent="  "):
        return [indent + fmt(x) + (";" if i + 1 == len(items) else ",") for i, x in enumerate(items)]

    out = ["xof 0303txt 0032", "Frame Root {", " FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }",
           " Mesh %s {" % name, "  %d;" % len(mesh.v)]
    out += rows(mesh.v, lambda p: "%.4f;%.4f;%.4f;" % p)
    faces = ["  %d;" % len(mesh.f)] + rows(mesh.f, lambda t: "3;%d,%d,%d;" % t)
    out += faces
    out += ["  MeshNormals {", "   %d;" % len(mesh.n)] + rows(mesh.n, lambda p: "%.4f;%.4f;%.4f;" % p, "   ")
    out += faces + ["  }"]
    if any(c != (1.0, 1.0, 1.0, 1.0) for c in mesh.c):
        out += ["  MeshVertexColors {", "   %d;" % len(mesh.c)]
        out += ["   %d;%.3f;%.3f;%.3f;%.3f;%s" % ((i,) + c + (";" if i + 1 == len(mesh.c) else ",",))
                for i, c in enumerate(mesh.c)]
        out += ["  }"]
    out += ["  MeshMaterialList {", "   %d; %d;" % (len(materials), len(mesh.f))]
    out += ["   %d%s" % (m, ";;" if i + 1 == len(mesh.m) else ",") for i, m in enumerate(mesh.m)]
    out += materials + ["  }", " }", "}"]
    return "\n".join(out) + "\n"


MODELS = {
    "ice04": (ice, "Ice", "// The iceberg: see-through by its vertex alphas, both sides drawn.\n"
                          "@material Ice @blend alpha @cull none\n"),
    "eftest_tornad": (funnel, "Funnel",
                      "// The tornado: see-through by its vertex alphas, both sides drawn.\n"
                      "@material Wind @blend alpha @cull none @light_disable\n"),
    "space_stone01": (lambda: stone(1), "Stone", "// A thrown stone.\n@material Stone\n"),
    "space_stone02": (lambda: stone(2), "Stone", "// A thrown stone.\n@material Stone\n"),
}


def write():
    for name, (build, mesh_name, materials_text) in MODELS.items():
        mesh, materials = build()
        for folder in OUTS:
            os.makedirs(folder, exist_ok=True)
            with open(os.path.join(folder, name + ".x"), "w") as f:
                f.write(text(mesh, materials, mesh_name))
            with open(os.path.join(folder, name + ".txt"), "w") as f:
                f.write(materials_text)


if __name__ == "__main__":
    write()
