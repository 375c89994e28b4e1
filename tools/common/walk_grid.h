#pragma once
// A large walk mesh for benchmarks and tests: a grid of unit cells with
// square holes and a gently waving floor, as one ID3DXMesh (16-bit indices,
// positions only) and one white material. Header only: its users link the
// rendering layer themselves.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "render/d3dx_hierarchy.h"
#include "render/d3dx_mesh.h"

namespace walkgrid {

struct Grid {
  int cells = 0;  // per side
  float size = 0.0f;
  std::vector<D3DXVECTOR3> points;
  std::vector<std::uint16_t> indices;
  // Cell (i, j) is a hole.
  static bool Hole(int i, int j) { return i % 12 >= 4 && i % 12 < 7 && j % 12 >= 4 && j % 12 < 7; }
};

// cells × cells unit cells centred on the origin (103 gives about 20,000
// faces), holes of 3 × 3 cells in every 12 × 12 block.
inline Grid MakeGrid(int cells = 103) {
  Grid g;
  g.cells = cells;
  g.size = static_cast<float>(cells);
  const float half = g.size * 0.5f;
  for (int j = 0; j <= cells; ++j) {
    for (int i = 0; i <= cells; ++i) {
      const float x = static_cast<float>(i) - half, z = static_cast<float>(j) - half;
      g.points.emplace_back(x, 0.2f * std::sin(x * 0.3f) * std::cos(z * 0.2f), z);
    }
  }
  const auto at = [&](int i, int j) { return static_cast<std::uint16_t>(j * (cells + 1) + i); };
  for (int j = 0; j < cells; ++j) {
    for (int i = 0; i < cells; ++i) {
      if (Grid::Hole(i, j)) continue;
      // Clockwise seen from above: the faces look up.
      const std::uint16_t a = at(i, j), b = at(i, j + 1), c = at(i + 1, j + 1), d = at(i + 1, j);
      g.indices.insert(g.indices.end(), {a, b, c, a, c, d});
    }
  }
  return g;
}

inline ID3DXMesh* MakeMesh(const Grid& g) {
  ID3DXMesh* mesh = nullptr;
  if (FAILED(D3DXCreateMeshFVF(static_cast<DWORD>(g.indices.size() / 3), static_cast<DWORD>(g.points.size()),
                               D3DXMESH_SYSTEMMEM, D3DFVF_XYZ, nullptr, &mesh))) {
    return nullptr;
  }
  void* v = nullptr;
  mesh->LockVertexBuffer(0, &v);
  std::memcpy(v, g.points.data(), g.points.size() * sizeof(D3DXVECTOR3));
  mesh->UnlockVertexBuffer();
  void* i = nullptr;
  mesh->LockIndexBuffer(0, &i);
  std::memcpy(i, g.indices.data(), g.indices.size() * sizeof(std::uint16_t));
  mesh->UnlockIndexBuffer();
  return mesh;
}

inline D3DXMATERIAL WhiteMaterial() {
  D3DXMATERIAL m = {};
  m.MatD3D.Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
  return m;
}

}  // namespace walkgrid
