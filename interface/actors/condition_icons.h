#pragma once
// Flat pictures over an actor's head that follow it on screen: the icons
// of the unit's conditions, one at a time in turn (conditions_t), and the
// comic symbol of an anger aura flickering between its frames (manpu_t).
// Both are a 2-D layer anchored to the projected head, scaled with the
// actor's size on screen, that flips through a sorted list of image ids
// every 0.5 s (a single id stays). Main thread only.
#include <cstdint>
#include <limits>
#include <memory>
#include <utility>
#include <vector>

#include "vlib/advancer.h"
#include "vlib/d3dx_math.h"
#include "vlib/draw_children.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"

namespace varune::widget {
class image_box_t;
}

namespace varune::Interface {

class actor_t;
struct aura_scale_t;

inline constexpr std::int32_t kConditionIconPriority = 0x7FFF8000;

// The screen point of a world point through the camera of the last 3-D
// draw (x, y in back-buffer pixels, z the depth 0..1 in front).
D3DXVECTOR3 project_to_back_buffer(const D3DXVECTOR3& world);
// The logical-screen scale of the back buffer (1 when unset).
float logical_screen_scale();

class patapata_images_t : public advancer::node_t,
                          public draw::has_children_t,
                          public pre_shared::enable_pre_shared_from_this<patapata_images_t> {
 public:
  patapata_images_t(const std::shared_ptr<patapata_images_t>& self, core::core_t& core,
                    const std::shared_ptr<actor_t>& actor, bool empty);

  void advance(const inputter::state_t& step) override;
  void prepare(draw_context_t& parent) override;

  // From the on-screen width of 5 world units at the actor to the scale.
  virtual float icon_scale(float d) = 0;
  // From the scale and the actor's height to the offset from the head.
  virtual std::pair<float, float> icon_offset(float s, float h) = 0;
  virtual void next_image() = 0;

  // The picture shown now; single: it stays (the timer never runs out).
  void set_image(std::shared_ptr<widget::image_box_t> picture, bool single);

  std::weak_ptr<actor_t> actor;
  double timer;  // +inf never, -1 at once
  std::int32_t last_x = 0;
  std::int32_t last_y = 0;
  float last_scale = 0.0f;
  float last_height = 0.0f;
  std::shared_ptr<widget::image_box_t> image;
  core::core_t* core;
};

// The list machine shared by both kinds: ids kept sorted without
// duplicates, the id shown now (0 before the first).
struct image_cycle_t {
  std::vector<std::int32_t> ids;
  std::int32_t current = 0;
  void set(std::vector<std::int32_t> list);
  // The next id (the only one, else the first above current, else the
  // first); single tells whether the list holds one id.
  std::int32_t next(bool& single);
};

class conditions_t final : public patapata_images_t {
 public:
  conditions_t(const std::shared_ptr<conditions_t>& self, core::core_t& core, const std::shared_ptr<actor_t>& actor,
               std::vector<std::int32_t> ids);
  float icon_scale(float d) override;
  std::pair<float, float> icon_offset(float s, float h) override;
  void next_image() override;
  // A new id list: the shown icon stays unless it left the list or the
  // layer showed a single icon; an empty list stops the cycle.
  void set_ids(std::vector<std::int32_t> ids);

  image_cycle_t cycle;
};

class manpu_t final : public patapata_images_t {
 public:
  manpu_t(const std::shared_ptr<manpu_t>& self, core::core_t& core, const std::shared_ptr<actor_t>& actor,
          std::vector<std::int32_t> ids, float symbol_scale);
  float icon_scale(float d) override;
  std::pair<float, float> icon_offset(float s, float h) override;
  void next_image() override;

  image_cycle_t cycle;
  float symbol_scale;
  float unit_scale = 0.0f;
};

std::shared_ptr<conditions_t> make_conditions(core::core_t& core, const std::shared_ptr<actor_t>& actor,
                                              std::vector<std::int32_t> ids);
std::shared_ptr<manpu_t> make_manpu(core::core_t& core, const std::shared_ptr<actor_t>& actor,
                                    std::vector<std::int32_t> ids, float symbol_scale);

// The condition half of actor_t::set_status: the actor's icon layer for
// these ids (dropped for none).
void set_condition_icons(actor_t& actor, std::vector<std::int32_t> ids);

}  // namespace varune::Interface
