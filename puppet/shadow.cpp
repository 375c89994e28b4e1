/*
 * Builds a puppet's ground shadow and adds it to a mesh that the shadows share. set_shadow creates
 * or removes the shadow and gathers its anchors; place and set_alpha then feed it the puppet's
 * position, scale and alpha. The work happens in prepare, which finds the centre, rebuilds the
 * four corners when something moved or was scaled, and appends them at most once for each draw
 * count of the mesh. Strength beyond one byte of alpha is reached by drawing the same square
 * several times.
 */
#include "puppet/shadow.h"

#include <algorithm>
#include <cmath>

#include "platform/file_path.h"
#include "render/texture.h"
#include "vlib/d3dx_math.h"

namespace varune::puppet {

namespace detail_puppet_shadow {

// A square of side 1 centred on the origin, so multiplying by scale * size gives the shadow's side
// length directly.
constexpr core::ROUND_SHADOW::vertex_t kTemplate[4] = {{-0.5f, 0.0f, -0.5f, 0xFFFFFFFFu, 0.0f, 0.0f},
                                                       {0.5f, 0.0f, -0.5f, 0xFFFFFFFFu, 1.0f, 0.0f},
                                                       {-0.5f, 0.0f, 0.5f, 0xFFFFFFFFu, 0.0f, 1.0f},
                                                       {0.5f, 0.0f, 0.5f, 0xFFFFFFFFu, 1.0f, 1.0f}};
constexpr std::uint16_t kIndices[6] = {0, 2, 1, 3, 1, 2};

}  // namespace detail_puppet_shadow

using namespace detail_puppet_shadow;

implement_t::shadow_t::shadow_t(std::shared_ptr<mesh_t> mesh, float size, const float offset_in[3],
                                std::vector<std::unique_ptr<locater_t>> anchors, float opacity)
    : mesh(std::move(mesh)), anchors(std::move(anchors)), opacity(opacity), size(size) {
  std::copy(offset_in, offset_in + 3, offset);
  has_offset = offset[0] != 0.0f || offset[1] != 0.0f || offset[2] != 0.0f;
  std::copy(kTemplate, kTemplate + 4, vertices);
}

std::shared_ptr<implement_t::shadow_t::mesh_t> implement_t::shadow_t::shared_mesh(
    std::vector<std::weak_ptr<core::SHADOW::shadow_t>>* meshes) {
  static std::weak_ptr<mesh_t> live;
  // The static pointer is weak, so the mesh lives as long as something outside holds it. A mesh
  // found alive is returned without being added to meshes again.
  if (std::shared_ptr<mesh_t> mesh = live.lock()) return mesh;
  auto mesh = std::make_shared<mesh_t>();
  if (const char* path = GetFilePath(CurrentDataPathTable, 18, "battle\\shadow")) {
    auto texture = std::make_shared<graphic::file_texture_t>(path);
    if (texture->load() >= 0) mesh->texture = texture->d3d_texture();
    mesh->texture_owner = std::move(texture);
  }
  live = mesh;
  if (meshes) meshes->push_back(mesh);
  return mesh;
}

void implement_t::shadow_t::set_alpha(int value) {
  intensity = value;
  const float scaled = std::trunc(static_cast<float>(value) * alpha_factor);
  const int v = scaled > 0.0f ? static_cast<int>(std::min(scaled, 2147483520.0f)) : 0;
  // Spreads strength above 255 over several passes so that the alpha still fits one byte: v = 300
  // gives 2 passes of 150, and v = 511 gives 2 of 255.
  passes = v / 256 + 1;
  const std::uint32_t c = (static_cast<std::uint32_t>(v / passes) << 24) | 0x00FFFFFFu;
  if (c != color) {
    color = c;
    for (auto& vertex : vertices) vertex.colour = c;
  }
}

void implement_t::shadow_t::place(const float position[3], float scale) {
  std::copy(position, position + 3, puppet_position);
  puppet_scale = scale;
}

void implement_t::shadow_t::prepare() {
  float p[3] = {puppet_position[0], puppet_position[1], puppet_position[2]};
  if (!anchors.empty()) {
    std::vector<D3DXVECTOR3> points;
    points.reserve(anchors.size());
    for (auto& a : anchors) points.push_back(a->position());
    if (points.size() == 1) {
      p[0] = points[0].x;
      p[1] = points[0].y;
      p[2] = points[0].z;
    } else if (points.size() == 2) {
      p[0] = (points[0].x + points[1].x) * 0.5f;
      p[1] = points[0].y;
      p[2] = (points[0].z + points[1].z) * 0.5f;
    } else {
      D3DXVECTOR3 centre;
      float radius = 0.0f;
      if (D3DXComputeBoundingSphere(points.data(), static_cast<UINT>(points.size()), sizeof(D3DXVECTOR3), &centre,
                                    &radius) >= 0) {
        p[0] = centre.x;
        p[1] = centre.y;
        p[2] = centre.z;
      }
    }
    // The anchors decide x and z; this height counts just in the test for movement, since the
    // corners are laid at 0.2 plus the offset.
    p[1] = std::max(puppet_position[1], 1.0f);
  }
  if (has_offset) {
    p[0] += offset[0];
    p[2] += offset[2];
  }
  bool changed = false;
  if (!(p[0] == last_position[0]) || !(p[1] == last_position[1]) || !(p[2] == last_position[2])) {
    std::copy(p, p + 3, last_position);
    changed = true;
  }
  const float scale = puppet_scale;
  if (!(scale == last_scale)) {
    last_scale = scale;
    // Larger shadows are stronger, up to a factor of 1.5: scale 1, size 8 and opacity 50 give
    // min(1.5, 2) * 0.5 = 0.75, so an intensity of 255 becomes 191. set_alpha must run again
    // because it applies this factor.
    alpha_factor = std::min(1.5f, std::cbrt(scale * size)) * opacity / 100.0f;
    set_alpha(intensity);
    changed = true;
  }
  if (changed) {
    // Scaling by (s, 0, s), then a move to (x, 0.2, z).
    const float s = scale * size;
    for (int i = 0; i < 4; ++i) {
      vertices[i].x = kTemplate[i].x * s + p[0];
      vertices[i].y = 0.2f + (has_offset ? offset[1] : 0.0f);
      vertices[i].z = kTemplate[i].z * s + p[2];
    }
  }
  if ((color >> 24) <= 8 || !mesh || mesh->draw_count == mesh_stamp) return;
  // 16-bit indices: an append past the last index would wrap.
  if (mesh->vertices.size() + 4 > kMeshVertexLimit) return;
  // Remembers the draw count, so further calls append nothing until it changes. The passes repeat
  // the indices over the same four vertices: 2 passes add 12 indices.
  mesh_stamp = mesh->draw_count;
  const auto base = static_cast<std::uint16_t>(mesh->vertices.size());
  for (int pass = 0; pass < passes; ++pass)
    for (std::uint16_t i : kIndices) mesh->indices.push_back(static_cast<std::uint16_t>(base + i));
  mesh->vertices.insert(mesh->vertices.end(), vertices, vertices + 4);
}

void implement_t::set_shadow(const float offset_in[3], float size, float opacity) {
  if (!(size > 0.0f) || !stage.shadow_meshes) {
    shadow.reset();
    return;
  }
  std::vector<std::unique_ptr<locater_t>> anchors;
  for (std::int32_t i : entry->shadow_anchors) {
    if (i < 0 || static_cast<std::size_t>(i) >= entry->locater_names.size()) continue;
    if (std::unique_ptr<locater_t> l = make_locater(entry->locater_names[static_cast<std::size_t>(i)]))
      anchors.push_back(std::move(l));
  }
  // shared_mesh runs before the old shadow is let go, so a mesh that the old one holds is found
  // alive and reused.
  shadow = std::make_shared<shadow_t>(shadow_t::shared_mesh(stage.shadow_meshes), size, offset_in, std::move(anchors),
                                      opacity);
}

}  // namespace varune::puppet
