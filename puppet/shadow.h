#pragma once
// The round shadow of a puppet: a textured square on the ground under the
// puppet (or under chosen points of it), appended each frame to the scene's
// shared round-shadow mesh, darker with the puppet's alpha and larger with
// its scale.
#include <cstdint>
#include <memory>
#include <vector>

#include "puppet/display.h"
#include "puppet/model_part.h"

namespace varune::puppet {

class implement_t::shadow_t {
 public:
  using mesh_t = core::ROUND_SHADOW::shadow_t;

  shadow_t(std::shared_ptr<mesh_t> mesh, float size, const float offset[3],
           std::vector<std::unique_ptr<locater_t>> anchors, float opacity);
  virtual ~shadow_t() = default;

  // The shared mesh, made by the first shadow while none lives and added to
  // the meshes of the stage; the texture is "battle\shadow" (file id 18).
  static std::shared_ptr<mesh_t> shared_mesh(std::vector<std::weak_ptr<core::SHADOW::shadow_t>>* meshes);

  void set_alpha(int intensity);
  // Where the puppet stands and its scale, handed by its prepare.
  void place(const float position[3], float scale);
  // Recomputes the square when it moved or was scaled and appends it to the
  // mesh once per mesh stamp while it is visible.
  void prepare();

  std::shared_ptr<mesh_t> mesh;
  std::vector<std::unique_ptr<locater_t>> anchors;
  float opacity;
  int intensity = 0;
  float alpha_factor = 1.0f;
  std::uint32_t color = 0;
  int passes = 1;
  float last_position[3] = {0.0f, 0.0f, 0.0f};
  float offset[3];
  bool has_offset;
  float last_scale = 0.0f;
  float size;
  std::uint32_t mesh_stamp = 1;
  core::ROUND_SHADOW::vertex_t vertices[4];
  float puppet_position[3] = {0.0f, 0.0f, 0.0f};
  float puppet_scale = 1.0f;

  // Vertices the mesh may hold: its indices are 16 bits.
  static constexpr std::size_t kMeshVertexLimit = 65536;
};

}  // namespace varune::puppet
