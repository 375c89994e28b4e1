#!/usr/bin/env python3
"""Writes the demo battle's stage pieces into the folder given
(demo/src/pak/mesh/map/map, the stage "map\\demo"): demo_05a.x, the floor
tile of a walkable cell (a thin slab a little smaller than the 5 x 5 cell,
so the grid shows), demo_14a.x, the block that fills every other cell,
their texture demo_stage.png (two colour columns: floor, wall), and the
stage's camera, light and fog, demo_env.txt."""
import os, struct, sys, zlib

COLOURS = [(150, 140, 115), (70, 75, 95)]  # floor, wall

def png(path, w, h, pixel):
    raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

def box(lo, hi):
    """24 vertices (four per face) with normals; two triangles per face."""
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    return [((0, 0, -1), [(x0, y1, z0), (x1, y1, z0), (x1, y0, z0), (x0, y0, z0)]),
            ((0, 0, 1), [(x1, y1, z1), (x0, y1, z1), (x0, y0, z1), (x1, y0, z1)]),
            ((-1, 0, 0), [(x0, y1, z1), (x0, y1, z0), (x0, y0, z0), (x0, y0, z1)]),
            ((1, 0, 0), [(x1, y1, z0), (x1, y1, z1), (x1, y0, z1), (x1, y0, z0)]),
            ((0, 1, 0), [(x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0)]),
            ((0, -1, 0), [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)])]

def piece(name, lo, hi, colour):
    faces = box(lo, hi)
    verts = [v for _, q in faces for v in q]
    tris = []
    for i in range(len(faces)):
        a = i * 4
        tris += [f"3;{a},{a + 1},{a + 2};", f"3;{a},{a + 2},{a + 3};"]
    u = (colour + 0.5) / len(COLOURS)
    lines = ["xof 0303txt 0032", "# A piece of the demo's stage, written by demo/src/mesh/make_stage.py.", "",
             f"Mesh {name} {{", f" {len(verts)};",
             " " + ",\n ".join(f"{x:.3f};{y:.3f};{z:.3f};" for x, y, z in verts) + ";",
             f" {len(tris)};", " " + ",\n ".join(tris) + ";",
             " MeshNormals {", f"  {len(verts)};",
             "  " + ",\n  ".join(f"{n[0]:.1f};{n[1]:.1f};{n[2]:.1f};" for n, q in faces for _ in q) + ";",
             f"  {len(tris)};", "  " + ",\n  ".join(tris) + ";", " }",
             " MeshTextureCoords {", f"  {len(verts)};",
             "  " + ",\n  ".join(f"{u:.3f};0.500;" for _ in verts) + ";", " }",
             " MeshMaterialList {", f"  1;\n  {len(tris)};", "  " + ",\n  ".join("0" for _ in tris) + ";",
             "  Material Stage { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;",
             '   TextureFilename { "demo_stage.png"; }', "  }", " }", "}", ""]
    return "\n".join(lines)

def main(out):
    os.makedirs(out, exist_ok=True)
    png(os.path.join(out, "demo_stage.png"), len(COLOURS), 2, lambda x, y: COLOURS[x] + (255,))
    pieces = {"demo_05a.x": piece("Floor", (-2.4, -0.2, -2.4), (2.4, 0.05, 2.4), 0),
              "demo_14a.x": piece("Block", (-2.5, -0.2, -2.5), (2.5, 3.0, 2.5), 1)}
    # Axis 0: the camera looks north, so the floor's north (the Up key) is
    # the top of the screen and east its right.
    pieces["demo_env.txt"] = ("// The demo battle's stage: camera (look-at, axis, elevation, distance),\n"
                              "// perspective (field of view, near, far), one light, ambient, fog.\n"
                              "@camera 0 0 0 0 40 80\n@perspective 40 1 1000\n@light 255 250 235 40 60\n"
                              "@ambient 110 110 120\n@fog 120 400 30 32 45\n")
    for name, text in pieces.items():
        with open(os.path.join(out, name), "w", newline="\n") as f:
            f.write(text)

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "pak", "mesh", "map", "map"))
