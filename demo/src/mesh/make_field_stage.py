#!/usr/bin/env python3
"""Writes a small field stage into the folder given (the demo's
demo/src/pak/mesh/field, the stage "field\\stage01"): stage01.x, a floor of
40 x 40 with a back wall and a left wall, their textures stage01_floor.png
(a checker) and stage01_wall.png (bricks), the material text stage01.txt
(the walls are seen from both sides) and the environment stage01_env.txt
(camera, its ranges, perspective, light, ambient colour and fog; Shift-JIS).
The same stage with see-through walls, "field\\stage02" (stage02.x, whose
left wall has a material of its own, stage02.txt, stage02_env.txt, the same
textures), is the effect test's: a wall between its following camera and
the player fades, so the player stays in sight; the gallery keeps stage01.
With --model it also writes post.x, the demo's walker with the sets STAND and
MOVE, and its texture post.png (the test fixtures' model)."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import make_walker  # noqa: E402

FLOOR = [(132, 150, 112), (108, 128, 96)]
BRICK, MORTAR = (168, 112, 84), (206, 196, 176)


def floor_pixel(x, y):
    return FLOOR[((x // 4) + (y // 4)) % 2] + (255,)


def wall_pixel(x, y):
    row = y // 4
    if y % 4 == 3 or (x + (row % 2) * 4) % 8 == 7:
        return MORTAR + (255,)
    return BRICK + (255,)


# Quads: (material, corners, normal, uv of the corners); two triangles
# (0, 1, 2) and (0, 2, 3), clockwise from the side the normal points to.
QUADS = [
    (0, [(-20, 0, 20), (20, 0, 20), (20, 0, -20), (-20, 0, -20)], (0, 1, 0), [(0, 0), (5, 0), (5, 5), (0, 5)]),
    (1, [(-20, 12, 20), (20, 12, 20), (20, 0, 20), (-20, 0, 20)], (0, 0, -1), [(0, 0), (5, 0), (5, 1.5), (0, 1.5)]),
    (1, [(-20, 12, -20), (-20, 12, 20), (-20, 0, 20), (-20, 0, -20)], (1, 0, 0),
     [(0, 0), (5, 0), (5, 1.5), (0, 1.5)]),
]


def stage_x(own_walls=False):
    """The stage's X text; with own_walls the left wall has a material of its
    own ("LeftWall"), so each wall fades alone."""
    materials = [m if not (own_walls and i == 2) else 2 for i, (m, _, _, _) in enumerate(QUADS)]
    verts = [v for _, q, _, _ in QUADS for v in q]
    tris = []
    for i in range(len(QUADS)):
        a = i * 4
        tris += [f"3;{a},{a + 1},{a + 2};", f"3;{a},{a + 2},{a + 3};"]
    lines = ["xof 0303txt 0032", "# A small field stage, written by demo/src/mesh/make_field_stage.py.", "",
             "Frame Stage {", " FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1;; }",
             " Mesh StageMesh {", f"  {len(verts)};",
             "  " + ",\n  ".join(f"{x:.3f};{y:.3f};{z:.3f};" for x, y, z in verts) + ";",
             f"  {len(tris)};", "  " + ",\n  ".join(tris) + ";",
             "  MeshNormals {", f"   {len(verts)};",
             "   " + ",\n   ".join(f"{n[0]:.1f};{n[1]:.1f};{n[2]:.1f};" for _, q, n, _ in QUADS for _ in q) + ";",
             f"   {len(tris)};", "   " + ",\n   ".join(tris) + ";", "  }",
             "  MeshTextureCoords {", f"   {len(verts)};",
             "   " + ",\n   ".join(f"{u:.3f};{v:.3f};" for _, _, _, uv in QUADS for u, v in uv) + ";", "  }",
             "  MeshMaterialList {", f"   {max(materials) + 1};\n   {len(tris)};",
             "   " + ",\n   ".join(str(m) for m in materials for _ in range(2)) + ";",
             "   Material Floor { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;",
             '    TextureFilename { "stage01_floor.png"; }', "   }",
             "   Material Wall { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;",
             '    TextureFilename { "stage01_wall.png"; }', "   }"]
    if own_walls:
        lines += ["   Material LeftWall { 1.0;1.0;1.0;1.0;; 0.0; 0.0;0.0;0.0;; 0.0;0.0;0.0;;",
                  '    TextureFilename { "stage01_wall.png"; }', "   }"]
    lines += ["  }", " }", "}", ""]
    return "\n".join(lines)


MATERIALS = "// The walls of stage01 are seen from both sides.\n@material Wall @cull none\n"
SEE_THROUGH = ("// The walls of stage02 are seen from both sides; a wall between the camera and\n"
               "// what it looks at fades (see-through), so the player stays in sight.\n"
               "@material Wall @cull none @trans\n@material LeftWall @cull none @trans\n")

ENVIRONMENT = ("// ステージ01: 床と壁二枚の小さな舞台\n"
               "// camera: look-at x y z, yaw, pitch, distance; its pitch and distance ranges\n"
               "@camera 0 2 0 30 28 48\n@camera_angle 5 80\n@camera_zoom 10 200\n"
               "@perspective 40 1 500\n"
               "@light 255 244 228 60 -50\n@ambient 96 96 108\n"
               "@fog 70 190 52 58 74\n")


def main(out, model):
    os.makedirs(out, exist_ok=True)
    make_walker.png(os.path.join(out, "stage01_floor.png"), 16, 16, floor_pixel)
    make_walker.png(os.path.join(out, "stage01_wall.png"), 16, 16, wall_pixel)
    texts = {"stage01.x": stage_x(), "stage01.txt": MATERIALS, "stage02.x": stage_x(True),
             "stage02.txt": SEE_THROUGH}
    if model:
        make_walker.png(os.path.join(out, "post.png"), 4, 4, lambda x, y: make_walker.COLOURS[x] + (255,))
        texts["post.x"] = make_walker.text("MOVE", "post.png", "demo/src/mesh/make_field_stage.py")
    for name, text in texts.items():
        with open(os.path.join(out, name), "w", newline="\n") as f:
            f.write(text)
    for name in ("stage01", "stage02"):
        with open(os.path.join(out, name + "_env.txt"), "wb") as f:
            f.write(ENVIRONMENT.encode("cp932"))


if __name__ == "__main__":
    args = [a for a in sys.argv[1:] if a != "--model"]
    main(args[0] if args else os.path.join(os.path.dirname(__file__), "..", "pak", "mesh", "field"),
         "--model" in sys.argv[1:])
