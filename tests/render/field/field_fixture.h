#pragma once
// Small field X files written by the tests: one quad (two triangles) per
// material, side by side along x, with normals; upright quads stand in the
// xy plane facing -z, flat ones lie at their height facing +y.
#include <string>
#include <vector>

namespace fieldtest {

constexpr float kAlongX = -1.0e9f;

struct Quad {
  std::string material;
  std::string texture;  // none when empty
  bool flat = false;
  float height = 0.0f;
  float depth = 0.0f;   // z of an upright quad
  float x = kAlongX;    // left edge; by default two units per quad along x
  float size = 1.0f;
};

inline std::string Num(float v) { return std::to_string(v); }

inline std::string FieldX(const std::vector<Quad>& quads, float z, bool animated = false) {
  std::string x = "xof 0303txt 0032\nFrame Root {\n FrameTransformMatrix { 1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0," + Num(z) +
                  ",1;; }\n Mesh Field {\n";
  const std::size_t n = quads.size();
  x += "  " + std::to_string(n * 4) + ";\n";
  std::string normals = "  MeshNormals {\n   " + std::to_string(n * 4) + ";\n";
  for (std::size_t i = 0; i < n; ++i) {
    const float o = quads[i].x != kAlongX ? quads[i].x : static_cast<float>(i) * 2.0f;
    const float size = quads[i].size;
    const float corners[4][2] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    for (int k = 0; k < 4; ++k) {
      const bool last = i + 1 == n && k == 3;
      const float a = corners[k][0] * size + o, b = corners[k][1] * size;
      if (quads[i].flat) {
        x += "  " + Num(a) + ";" + Num(quads[i].height) + ";" + Num(b) + ";" + (last ? ";\n" : ",\n");
        normals += std::string("   0;1;0;") + (last ? ";\n" : ",\n");
      } else {
        x += "  " + Num(a) + ";" + Num(b) + ";" + Num(quads[i].depth) + ";" + (last ? ";\n" : ",\n");
        normals += std::string("   0;0;-1;") + (last ? ";\n" : ",\n");
      }
    }
  }
  std::string faces = "  " + std::to_string(n * 2) + ";\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t b = i * 4;
    // Clockwise seen from the front (-z for upright quads, +y for flat ones).
    const bool flat = quads[i].flat;
    const std::string t1 = flat ? std::to_string(b) + "," + std::to_string(b + 2) + "," + std::to_string(b + 1)
                                : std::to_string(b) + "," + std::to_string(b + 2) + "," + std::to_string(b + 1);
    const std::string t2 = flat ? std::to_string(b) + "," + std::to_string(b + 3) + "," + std::to_string(b + 2)
                                : std::to_string(b) + "," + std::to_string(b + 3) + "," + std::to_string(b + 2);
    faces += "  3;" + t1 + ";,\n  3;" + t2 + ";" + (i + 1 == n ? ";\n" : ",\n");
  }
  x += faces;
  normals += faces + "  }\n";
  x += normals;
  x += "  MeshMaterialList {\n   " + std::to_string(n) + "; " + std::to_string(n * 2) + ";\n";
  for (std::size_t i = 0; i < n * 2; ++i) x += "   " + std::to_string(i / 2) + (i + 1 == n * 2 ? ";;\n" : ",\n");
  for (const Quad& q : quads) {
    x += "   Material " + q.material + " { 1;1;1;1;; 0; 0;0;0;; 0;0;0;;";
    if (!q.texture.empty()) x += " TextureFilename { \"" + q.texture + "\"; }";
    x += " }\n";
  }
  x += "  }\n }\n}\n";
  if (animated) {
    x += "AnimationSet Idle {\n Animation { {Root} AnimationKey { 4; 2; 0;16;1,0,0,0,0,1,0,0,0,0,1,0,0,0," + Num(z) +
         ",1;;, 30;16;1,0,0,0,0,1,0,0,0,0,1,0,1,0," + Num(z) + ",1;;; } }\n}\n";
  }
  return x;
}

// Upright quads with just material names.
inline std::string QuadsX(const std::vector<std::string>& materials, float z, bool animated = false) {
  std::vector<Quad> quads;
  for (const std::string& m : materials) quads.push_back({m, "", false, 0.0f});
  return FieldX(quads, z, animated);
}

}  // namespace fieldtest
