#pragma once
// The effect that marks a companion grown stronger in the camp: a white
// flash and a burst of light rising in the bottom-right corner, over the
// camp screen. Inside a dungeon (the camp over the battle) the flash and the
// burst's three sounds only.
//
// The 3-D part lives in one scene node shared by every effect started while
// it lives: it steps the effect engine and draws its layers with a camera of
// its own, and removes itself once the engine has nothing left to show.
// Main thread only.
#include <functional>
#include <memory>

#include "vlib/advancer.h"
#include "vlib/d3dx_math.h"
#include "vlib/draw_node.h"
#include "vlib/suicider.h"
#include "vlib/virtual_base.h"

namespace varune::camp {

class system_t;

// Marks the menus that play the effect.
class buildup_effect_t : public virtual_t {};

class effects_t : public advancer::node_t, public draw::node_t, public suicider::node_t {
 public:
  // Above the balloon and the status panels.
  static constexpr std::int32_t kDrawOrder = 0x7FFF8015;

  effects_t();
  // Steps the effect engine while time remains, then in steps of 1 s while
  // effects are registered; removes itself when none are.
  void advance(const inputter::state_t& step) override;
  // Layers 0, 6, 2 and 5 under the effect camera.
  void draw(draw_context_t& context) override;

  double remaining = 0.0;  // seconds the node keeps stepping the engine
};

// The scene's effects node, made when none lives, kept at least `seconds`
// more.
std::shared_ptr<effects_t> ensure_effects_node(system_t& system, double seconds);
// The effects node now (empty when none lives).
std::shared_ptr<effects_t> current_effects_node();

// The device transforms the effect camera gives.
struct effect_view_t {
  D3DVIEWPORT9 viewport{};
  D3DXMATRIX view, projection, world;
};
// Runs `fn` with the effect camera set on the device; the viewport and the
// view, projection and world transforms are put back afterwards.
void with_effect_camera(const std::function<void(const effect_view_t&)>& fn);
// The camera is worked out once a run from the program's camera; tests
// forget it.
void reset_effect_camera();

// The flash, then the burst (in the camp) or its sounds (in a dungeon).
void play_buildup_effect(system_t& system);

}  // namespace varune::camp
