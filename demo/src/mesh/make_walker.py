#!/usr/bin/env python3
"""Writes the demo's puppet model: walker.x (a text X file of boxes on named
frames, with the sets STAND and WALK) and its texture walker.png (four
colour columns), into the folder given (demo/src/pak/mesh)."""
import math, os, struct, sys, zlib

COLOURS = [(200, 60, 50), (240, 200, 160), (50, 70, 150), (250, 250, 240)]  # body, skin, legs, nose

def png(path, w, h, pixel):
    raw = b"".join(b"\0" + b"".join(struct.pack("BBBB", *pixel(x, y)) for x in range(w)) for y in range(h))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
                chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))

def box(lo, hi, colour):
    """24 vertices (four per face) with normals; two triangles per face."""
    (x0, y0, z0), (x1, y1, z1) = lo, hi
    faces = [((0, 0, -1), [(x0, y1, z0), (x1, y1, z0), (x1, y0, z0), (x0, y0, z0)]),
             ((0, 0, 1), [(x1, y1, z1), (x0, y1, z1), (x0, y0, z1), (x1, y0, z1)]),
             ((-1, 0, 0), [(x0, y1, z1), (x0, y1, z0), (x0, y0, z0), (x0, y0, z1)]),
             ((1, 0, 0), [(x1, y1, z0), (x1, y1, z1), (x1, y0, z1), (x1, y0, z0)]),
             ((0, 1, 0), [(x0, y1, z1), (x1, y1, z1), (x1, y1, z0), (x0, y1, z0)]),
             ((0, -1, 0), [(x0, y0, z0), (x1, y0, z0), (x1, y0, z1), (x0, y0, z1)])]
    return [(n, q, colour) for n, q in faces]

def mesh(name, boxes, texture="walker.png"):
    faces = [f for b in boxes for f in b]
    verts = [v for _, q, _ in faces for v in q]
    lines = [f" Mesh {name} {{", f"  {len(verts)};"]
    lines.append("  " + ",\n  ".join(f"{x:.3f};{y:.3f};{z:.3f};" for x, y, z in verts) + ";")
    lines.append(f"  {len(faces) * 2};")
    tris = []
    for i in range(len(faces)):
        a = i * 4
        tris += [f"3;{a},{a + 1},{a + 2};", f"3;{a},{a + 2},{a + 3};"]
    lines.append("  " + ",\n  ".join(tris) + ";")
    lines.append("  MeshNormals {")
    lines.append(f"   {len(verts)};")
    lines.append("   " + ",\n   ".join(f"{n[0]:.1f};{n[1]:.1f};{n[2]:.1f};" for n, q, _ in faces for _ in q) + ";")
    lines.append(f"   {len(faces) * 2};")
    lines.append("   " + ",\n   ".join(t for t in tris) + ";")
    lines.append("  }")
    lines.append("  MeshTextureCoords {")
    lines.append(f"   {len(verts)};")
    lines.append("   " + ",\n   ".join(f"{(c + 0.5) / 4:.3f};0.500;" for _, q, c in faces for _ in q) + ";")
    lines.append("  }")
    lines.append("  MeshMaterialList {")
    lines.append(f"   1;\n   {len(faces) * 2};")
    lines.append("   " + ",\n   ".join("0" for _ in range(len(faces) * 2)) + ";")
    lines.append('   Material Walker { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;')
    lines.append(f'    TextureFilename {{ "{texture}"; }}')
    lines.append("   }")
    lines.append("  }")
    lines.append(" }")
    return "\n".join(lines)

def matrix(angle=0.0, t=(0.0, 0.0, 0.0)):
    c, s = math.cos(angle), math.sin(angle)
    m = [1, 0, 0, 0, 0, c, s, 0, 0, -s, c, 0, t[0], t[1], t[2], 1]
    return ",".join(f"{v:.4f}" for v in m)

def frame(name, t, body, children=""):
    return (f"Frame {name} {{\n FrameTransformMatrix {{ {matrix(0, t)};; }}\n{body}\n{children}\n}}\n")

def swing(frame_name, t, amplitude):
    keys = [(0, 0.0), (8, amplitude), (15, 0.0), (23, -amplitude), (30, 0.0)]
    rows = ",\n   ".join(f"{tick};16;{matrix(a, t)};;" for tick, a in keys)
    return (f" Animation {{\n  {{ {frame_name} }}\n  AnimationKey {{\n   4;\n   {len(keys)};\n   {rows};\n  }}\n }}\n")

def text(moving="WALK", texture="walker.png", origin="demo/src/mesh/make_walker.py"):
    """The model as text X: the set STAND and the walking set named `moving`."""
    hand = lambda n: mesh(n, [box((-0.08, -0.55, -0.08), (0.08, 0.05, 0.08), 1)], texture)
    leg = lambda n: mesh(n, [box((-0.11, -0.9, -0.11), (0.11, 0.0, 0.11), 2)], texture)
    body = mesh("BodyMesh", [box((-0.3, 0.0, -0.2), (0.3, 0.7, 0.2), 0), box((-0.2, 0.75, -0.2), (0.2, 1.15, 0.2), 1),
                             box((-0.05, 0.9, -0.32), (0.05, 1.0, -0.2), 3)], texture)
    hands = (frame("Walker_R_HAND", (0.4, 0.6, 0.0), hand("RightHand")) +
             frame("Walker_L_HAND", (-0.4, 0.6, 0.0), hand("LeftHand")))
    tree = frame("Walker", (0, 0, 0), "",
                 frame("Walker_BODY", (0.0, 0.9, 0.0), body, hands) +
                 frame("Walker_L_LEG", (-0.15, 0.9, 0.0), leg("LeftLeg")) +
                 frame("Walker_R_LEG", (0.15, 0.9, 0.0), leg("RightLeg")))
    stand = ("AnimationSet STAND {\n Animation {\n  { Walker_BODY }\n  AnimationKey {\n   2;\n   3;\n"
             "   0;3;0.0,0.9,0.0;;,\n   15;3;0.0,0.95,0.0;;,\n   30;3;0.0,0.9,0.0;;;\n  }\n }\n}\n")
    walk = (f"AnimationSet {moving} {{\n" + swing("Walker_L_LEG", (-0.15, 0.9, 0.0), 0.5) +
            swing("Walker_R_LEG", (0.15, 0.9, 0.0), -0.5) + swing("Walker_R_HAND", (0.4, 0.6, 0.0), 0.6) +
            swing("Walker_L_HAND", (-0.4, 0.6, 0.0), -0.6) + "}\n")
    return (f"xof 0303txt 0032\n# The demo's puppet model, written by {origin}.\n\n"
            "AnimTicksPerSecond { 30; }\n\n" + tree + "\n" + stand + "\n" + walk)

def main(out):
    png(os.path.join(out, "walker.png"), 4, 4, lambda x, y: COLOURS[x] + (255,))
    with open(os.path.join(out, "walker.x"), "w", newline="\n") as f:
        f.write(text())

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "pak", "mesh"))
