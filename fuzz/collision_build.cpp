// Walk meshes: random points (NaN and zero-area faces included), indices of
// either width (out of range too), attribute tables, materials and vertex
// layouts whose position element may end past the vertex; then an
// adjacency of random faces, and a few placements and moves.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "field/collision.h"
#include "platform/log.h"
#include "render/d3dx_mesh.h"

namespace {

class Reader {
 public:
  Reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint8_t byte() { return pos_ < size_ ? data_[pos_++] : 0; }
  std::uint32_t u32() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{byte()} << (8 * i);
    return v;
  }
  // Mostly small grid values, sometimes raw bits (NaN, infinities, huge).
  float coordinate() {
    const std::uint8_t b = byte();
    if (b < 0xF0) return static_cast<float>(static_cast<int>(b % 21) - 10);
    const std::uint32_t bits = u32();
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  Reader in(data, size);
  const DWORD vertices = 1 + in.byte() % 48, faces = 1 + in.byte() % 48;
  const std::uint8_t flags = in.byte();
  const bool wide = flags & 1;
  // Position element: a float3 at 0, or another type and offset.
  const BYTE type = static_cast<BYTE>((flags & 2) ? D3DDECLTYPE_FLOAT1 + in.byte() % 4 : int{D3DDECLTYPE_FLOAT3});
  const WORD offset = (flags & 4) ? static_cast<WORD>(in.byte() % 16 * 4) : 0;
  const D3DVERTEXELEMENT9 decl[] = {{0, offset, type, 0, D3DDECLUSAGE_POSITION, 0}, D3DDECL_END()};
  ID3DXMesh* mesh = nullptr;
  if (FAILED(D3DXCreateMesh(faces, vertices, D3DXMESH_SYSTEMMEM | (wide ? D3DXMESH_32BIT : 0), decl, nullptr,
                            &mesh))) {
    return 0;
  }
  const DWORD stride = mesh->GetNumBytesPerVertex();
  std::uint8_t* vb = nullptr;
  mesh->LockVertexBuffer(0, reinterpret_cast<void**>(&vb));
  for (DWORD v = 0; v < vertices; ++v) {
    for (DWORD k = 0; k + 4 <= stride; k += 4) {
      const float f = in.coordinate();
      std::memcpy(vb + v * stride + k, &f, 4);
    }
  }
  mesh->UnlockVertexBuffer();
  void* ib = nullptr;
  mesh->LockIndexBuffer(0, &ib);
  for (DWORD i = 0; i < faces * 3; ++i) {
    // Now and then past the points.
    const std::uint32_t index = in.byte() < 0xF8 ? in.byte() % vertices : in.u32();
    if (wide) {
      std::memcpy(static_cast<std::uint8_t*>(ib) + i * 4, &index, 4);
    } else {
      const auto narrow = static_cast<std::uint16_t>(index);
      std::memcpy(static_cast<std::uint8_t*>(ib) + i * 2, &narrow, 2);
    }
  }
  mesh->UnlockIndexBuffer();
  std::vector<D3DXATTRIBUTERANGE> table(in.byte() % 4);
  for (auto& r : table) r = {in.u32() % 4, in.byte() % 64u, in.byte() % 64u, 0, vertices};
  if (!table.empty()) mesh->SetAttributeTable(table.data(), static_cast<DWORD>(table.size()));
  std::vector<D3DXMATERIAL> materials(in.byte() % 4);
  for (auto& m : materials) {
    m = {};
    m.MatD3D.Diffuse = {in.coordinate(), in.coordinate(), in.coordinate(), 1.0f};
  }

  olvast::Collision c;
  c.SetFromMesh(mesh, materials.empty() ? nullptr : materials.data(), static_cast<DWORD>(materials.size()));
  mesh->Release();
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 4; ++i) {
      olvast::CollisionProbe p = olvast::CollisionProbe::Make(
          D3DXVECTOR3(in.coordinate(), in.coordinate(), in.coordinate()), (in.byte() % 8) * 0.25f, 2.0f);
      p.flags = in.byte() & 1;
      c.Place(&p, p.position);
      p.face = static_cast<std::int32_t>(in.byte() % 64) - 8;
      c.Move(&p, D3DXVECTOR3(in.coordinate(), in.coordinate(), in.coordinate()));
      c.MoveStepped(&p, D3DXVECTOR3(in.coordinate(), 0.0f, in.coordinate()));
    }
    // Then an adjacency of random (inconsistent) neighbours.
    std::vector<std::uint32_t> adjacency(c.face_count() * 3);
    for (auto& a : adjacency) a = in.byte() < 0xF0 ? in.byte() % (faces + 2) : in.u32();
    c.ReplaceAdjacency(std::move(adjacency));
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  // A square of two faces, a probe in it and a move into the wall.
  std::vector<std::uint8_t> square = {4, 2, 0};
  for (int v : {0, 0, 0, 0, 0, 20, 20, 0, 20, 20, 0, 0}) square.push_back(static_cast<std::uint8_t>(v));
  for (int i : {0, 1, 2, 0, 2, 3}) {
    square.push_back(0);
    square.push_back(static_cast<std::uint8_t>(i));
  }
  square.insert(square.end(), {0, 1, 20, 20, 20});
  for (int i = 0; i < 24; ++i) square.push_back(static_cast<std::uint8_t>(i * 11));
  seeds.push_back(square);
  std::vector<std::uint8_t> wide = square;
  wide[2] = 1;
  seeds.push_back(wide);
  std::vector<std::uint8_t> offset = square;
  offset[2] = 6;
  offset.insert(offset.begin() + 3, {3, 3});
  seeds.push_back(offset);
  return seeds;
}
