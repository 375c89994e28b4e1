#pragma once
// The battle actor: the on-screen body of one unit, trap or object. It owns
// the unit's puppet, places it on the floor (cell, facing, size, height
// fade, shadow, the row's lasting motion) and keeps what the timeline
// commands change over time. It is no node itself: what moves it over time
// are small nodes holding a weak pointer to it (interface/actors/timed.cpp).
// Its radar marker is in interface/actors/marker.h. Main thread only.
#include <array>
#include <cstdint>
#include <deque>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "battle/ports/actor_init.h"
#include "battle/ports/facade.h"
#include "interface/actors/auras.h"
#include "interface/actors/marker.h"
#include "interface/core/actorinf.h"
#include "interface/core/implement.h"
#include "render/d3d_transform.h"
#include "vlib/basic_string.h"
#include "vlib/noncopyable.h"
#include "vlib/pre_shared.h"
#include "vlib/rng.h"
#include "vlib/scene_core.h"

namespace varune::puppet {
class puppet_t;
struct stage_t;
}  // namespace varune::puppet
namespace varune::render {
class container_t;
}
namespace varune::core::SHADOW {
class shadow_t;
}

namespace varune::Interface {

class conditions_t;
class footer_t;

// actor_init_t, unit_actor_init_t: battle/ports/actor_init.h.
// What the registry hands the constructor with the init record.
struct actor_placement_t {
  implement_t* core = nullptr;
  const actorinf_t* row = nullptr;
  std::int32_t x = 0;
  std::int32_t y = 0;
  D3DXVECTOR3 world_position{0.0f, 0.0f, 0.0f};
  float angle = std::numeric_limits<float>::quiet_NaN();  // NaN: keep the puppet's
  bool puppet_option = false;
  bool world = false;
};
// The placement of a unit's record: the cell's world point on the current
// floor and the facing of its direction.
actor_placement_t placement_of(implement_t& core, const unit_actor_init_t& init);

// The motion names of the motion kinds: 1 "STAND", 2 "HUNGRY", 3 "FREEZE",
// 4 "DAMAGE", 5 "DEAD", 6 "READY", 7 "CHARGE", 8 "CAST", 9..108 "DAMAGE",
// 109 "RUN", anything else the empty name.
const string_t& actor_motion_name(std::uint32_t kind);
// A scaling by (sx, sy, 1); (1, 1) shares the program-wide identity.
std::shared_ptr<D3DXMATRIX> make_scaling(float sx, float sy);
// The room index of the cell under a grid point of the current floor, -1
// off the floor or outside every room.
std::int32_t grid_cell_lookup(const stratum::floor_holder_t* floor, std::int32_t x, std::int32_t y);

// The puppet lists of a core: its scene's advancer list, and the render
// list and shadow meshes of its 3-D holder (or the stand-in render list).
puppet::stage_t actor_stage(implement_t& core);
// Test seam: the render list and shadow meshes of cores without a 3-D
// holder (null: none).
void set_actor_stand_in(render::container_t* list, std::vector<std::weak_ptr<core::SHADOW::shadow_t>>* shadows);

// The puppet of a row and the alpha handle of `alpha` (empty at 1.0).
std::pair<std::shared_ptr<puppet::puppet_t>, std::shared_ptr<double>> make_actor_puppet(
    implement_t& core, const actorinf_t& row, bool world, float scale, float alpha, bool option, bool second);

// The actors' own generator of the random facing bias: seeded once from one
// record of the program-wide source on first use. Tests reset it.
xorshift64_t& actor_random_engine();
void reset_actor_random_engine();

class actor_t final : public noncopyable,
                      public pre_shared::enable_pre_shared_from_this<actor_t>,
                      public action_informer_t {
 public:
  class floating_t;
  class hug_t;
  class fader_t;
  class invert_color_t;
  class stop_passive_t;
  template <class T>
  using take_along_holder_t = core::TAKE_ALONG_HOLDER::take_along_holder_t<T>;

  // One fade request of the fade queue.
  struct fade_request_t {
    std::weak_ptr<const void> key;
    std::int32_t priority = 0;
    bool targets = true;
    double target = 1.0;
    duration_t duration{false};
    duration_t return_speed{false};
  };

  actor_t(const std::shared_ptr<actor_t>& self, const unit_actor_init_t& init, const actor_placement_t& placement);
  ~actor_t() override;

  // --- geometry ---
  void set_base_position(const D3DXVECTOR3& p);
  void apply_position();
  bool is_hugged() const;
  void set_grid_position(std::int32_t x, std::int32_t y);
  std::pair<std::shared_ptr<D3DXVECTOR3>, const D3DXVECTOR3*> position_override();
  void update_scale();
  std::shared_ptr<float> add_scale_factor(float factor);
  float height() const;
  void change_appearance(std::int32_t kind, float new_size_scale, float alpha, std::int32_t marker_kind);
  // Makes (on) or drops the aura of the value's kind in its slot; a kind
  // already shown is built anew. Kind 0 only takes the scale as the anchor;
  // a kind outside 0..21 does nothing.
  void set_aura(const aura_value_t& value, bool on);
  // The condition icons (none: no layer), then the whole set of auras.
  void set_status(std::vector<std::int32_t> icons, const std::vector<aura_value_t>& auras);

  // --- footer (interface/actors/footer.cpp) ---
  void set_footer_text(const basic_string_t<char>& text);
  void set_footer_hp(std::int32_t look, double current, double maximum);
  void set_footer(const basic_string_t<char>& text, std::int32_t look, double maximum, double current);

  // --- timed parts ---
  void set_floating(bool on);
  void hug(actor_t& carrier, bool lifted);
  void rehug(actor_t& carrier);
  void release_hug();
  void scale(float to, double duration);
  void time_alpha(double to, double end, double fade_in, double fade_out);
  void fade_to(std::weak_ptr<const void> key, std::int32_t priority, duration_t duration, duration_t return_speed,
               double target);
  void fade_back(std::weak_ptr<const void> key, duration_t duration, duration_t return_speed, std::int32_t priority);
  bool fade_front_active();
  void show(bool visible, bool immediate);
  void freeze(std::weak_ptr<const void> key, bool on);
  void invert_color(std::weak_ptr<const void> key, bool on);
  void stop_passive(std::weak_ptr<const void> key);
  void reapply_invert_colors();
  void reapply_stop_passive();

  // --- marker ---
  void add_marker_hold(std::weak_ptr<const void> key);
  void add_radar_hold(std::weak_ptr<const void> key);

  // --- action_informer_t ---
  const actorinf_t* info() const override { return info_; }
  const D3DXVECTOR3& position() const override { return position_; }
  const D3DXVECTOR3& center() const override { return position_; }
  const D3DXVECTOR3& base() const override { return base_; }
  std::array<float, 2> scale2d() const override;
  float depth_value() const override;

  std::shared_ptr<puppet::puppet_t> puppet;
  std::shared_ptr<double> height_fade;
  bool puppet_option = false;
  double shadow_time = 0.0;
  std::weak_ptr<residua_t> residua;
  D3DXVECTOR3 base_{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 offset{0.0f, 0.0f, 0.0f};
  D3DXVECTOR3 position_{0.0f, 0.0f, 0.0f};
  float facing_bias = 0.0f;
  float tilt = 0.0f;
  float facing = 0.0f;
  std::weak_ptr<void> fade_node;
  std::shared_ptr<double> hide_handle;
  bool hideable = false;
  std::shared_ptr<void> hunger_motion;
  bool burning = false;  // a revealed trap (see ignite)
  std::vector<std::shared_ptr<void>> keep_list;
  std::shared_ptr<conditions_t> conditions;
  std::shared_ptr<footer_t> footer;
  std::array<std::shared_ptr<aura_t>, kAuraKinds> marks{};
  std::map<std::int32_t, aura_scale_t> mark_table;
  aura_scale_t mark_anchor;
  std::shared_ptr<floating_t> floating;
  std::int32_t kind_id = 0;
  const actorinf_t* info_ = nullptr;
  std::weak_ptr<hug_t> hug_node;
  std::shared_ptr<double> initial_alpha;
  float base_scale = 1.0f;
  float size_scale = 1.0f;
  float scale_factor = 1.0f;
  float relative_scale = 1.0f;
  std::vector<std::weak_ptr<float>> scale_factors;
  std::weak_ptr<stop_passive_t> stop_passive_holder;
  std::weak_ptr<invert_color_t> invert_color_holder;
  std::int32_t saved_light = -1;
  bool light_disabled = false;
  std::uint32_t saved_ambient = 0;
  bool ambient_replaced = false;
  implement_t* core = nullptr;
  UNIT_ID unit = 0;
  std::uint8_t unit_byte = 0;
  std::int32_t size = 1;
  marker_t marker;
  std::vector<std::shared_ptr<void>> kept;
  std::vector<std::weak_ptr<const void>> camera_holds;
  bool world = false;
  double move_carry = 0.0;
  std::vector<std::shared_ptr<void>> motion_handles;
  std::shared_ptr<fader_t> fader;
  std::vector<std::weak_ptr<D3DXVECTOR3>> position_overrides;

 private:
  void install_model_callback();
  bool model_render_callback(bool before);
};

// Makes an actor through the pre_shared factory.
std::shared_ptr<actor_t> make_actor(const unit_actor_init_t& init, const actor_placement_t& placement);

// The informer record that outlives an actor (kept by the core per unit).
residuum_t make_residuum(const actor_t& actor);

// Whether the actor's colours are inverted now (the top live entry of its
// inversion holder); false for non-world actors and without a holder.
bool is_inverted(const std::shared_ptr<actor_t>& actor, bool world);

}  // namespace varune::Interface
