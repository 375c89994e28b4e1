#pragma once
// The bases of the head-up display's drawers: a drawer is a draw node whose
// widgets are its children, drawn under its translation; a movable drawer
// also slides toward a target with an ease-out and may remove itself on
// arrival. The rolling number runs a shown value toward its target, and
// has_update_loss_t is the hook through which the HUD fade rewrites the
// alphas of a gauge's numbers, bars and pips.
#include <cstdint>
#include <limits>
#include <memory>

#include "vlib/advancer.h"
#include "vlib/draw_children.h"
#include "vlib/pre_shared.h"
#include "vlib/suicider.h"

namespace varune::core {
class core_t;
}

namespace varune::Interface {

// Draw orders of the HUD's drawers.
inline constexpr std::int32_t kGaugeDrawOrder = 0x7FFF800E;    // player, valet, DP, TP and floor
inline constexpr std::int32_t kMpDrawOrder = 0x7FFF800D;       // MP pips
inline constexpr std::int32_t kCaptionDrawOrder = 0x7FFF800A;  // caption strips

// A number shown on the way to its target.
struct rolling_number_t {
  std::int32_t target = std::numeric_limits<std::int32_t>::min();
  double shown = std::numeric_limits<double>::quiet_NaN();
  bool rolling = false;

  // Whether the shown integer changed at once: the first set shows the
  // target; an immediate one shows it and reports one change at the next
  // step; any other starts rolling.
  bool set(std::int32_t value, bool immediate);
  // Whether the shown integer changed in this step: by min(|d|, |d|^0.75 x
  // dt x 15) toward the target, the last unit snapping.
  bool step(double dt);
  // The shown value as an integer (truncated).
  std::int32_t value() const;
};

// The loss fade's hook: the gauge rewrites the alphas of its numbers, bars
// and pips from loss_alpha (frames and labels keep their own).
class has_update_loss_t {
 public:
  virtual ~has_update_loss_t() = default;
  virtual void update_loss() = 0;

  double loss_alpha = 1.0;
};

// A draw node with children and a transform, in the scene's draw list.
class widgets_drawer_t : public draw::has_children_t,
                         public pre_shared::enable_pre_shared_from_this<widgets_drawer_t> {
 public:
  widgets_drawer_t(const std::shared_ptr<widgets_drawer_t>& self, core::core_t& core, std::int32_t draw_order);
  // Places the drawer (a fixed translation).
  void place_at(float x, float y);
};

// A drawer that slides: advanced with the scene and owned by its
// self-removing list.
class movable_widgets_drawer_t : public widgets_drawer_t, public advancer::node_t, public suicider::node_t {
 public:
  struct motion_t {
    double from_x, from_y;  // the position shown now
    double to_x, to_y;
    bool remove_on_arrival;
  };

  movable_widgets_drawer_t(const std::shared_ptr<movable_widgets_drawer_t>& self, core::core_t& core,
                           const float position[2]);

  void move_to(const float target[2], bool immediate, bool remove_on_arrival);
  void advance(const inputter::state_t& step) override;
  // True while the drawer is in a self-removing list.
  bool registered() const { return container != nullptr; }

  std::unique_ptr<motion_t> motion;
  float position[2];             // the target of the last move
  std::int32_t transform_writes = 0;  // how often the transform was rebuilt

 protected:
  // The slide of one running step; may remove the drawer (call it last).
  void advance_motion(double dt);
  void set_translation(float x, float y);
};

}  // namespace varune::Interface
