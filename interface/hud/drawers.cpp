/*
 * Moves the display's numbers and drawers toward their targets a step at a time. A setter records
 * the target at once, while the shown value catches up in later steps at a speed that falls as the
 * gap closes. The return values of the number and the truncation test of the slide keep widgets
 * and transforms from being rebuilt when no whole unit has changed. Constructors enter the drawers
 * in the scene's lists, and a slide may end by removing its drawer.
 */
#include "interface/hud/drawers.h"

#include <algorithm>
#include <cmath>

#include "interface/core/helpers.h"
#include "vlib/convert.h"
#include "vlib/scene_core.h"

namespace varune::Interface {

bool rolling_number_t::set(std::int32_t value, bool immediate) {
  target = value;
  // NaN marks a number never set; with nothing to roll from, it jumps to the value whether or not
  // immediate is given.
  if (std::isnan(shown)) {
    const std::int32_t before = to_i32(shown);
    shown = value;
    rolling = false;
    return before != value;
  }
  if (immediate) {
    shown = value;
    // Left on although the target is reached, so the next step() finds no gap, reports one change
    // and stops.
    rolling = true;
    return true;
  }
  rolling = static_cast<double>(value) != shown;
  return false;
}

bool rolling_number_t::step(double dt) {
  if (!rolling) return false;
  const double d = static_cast<double>(target) - shown;
  if (std::fabs(d) < 1.0) {
    shown = target;
    rolling = false;
    return true;
  }
  const std::int32_t before = to_i32(shown);
  const double a = std::fabs(d);
  // For a gap of 16 and dt 0.01 this is 8 x 0.01 x 15 = 1.2, so 0 becomes 1.2 and the shown
  // integer changes to 1. The cap stops a long step from overshooting.
  const double by = std::min(a, std::pow(a, 0.75) * dt * 15.0);
  shown += d < 0 ? -by : by;
  return to_i32(shown) != before;
}

std::int32_t rolling_number_t::value() const { return to_i32(shown); }

widgets_drawer_t::widgets_drawer_t(const std::shared_ptr<widgets_drawer_t>& self, core::core_t& core,
                                   std::int32_t draw_order)
    : draw::has_children_t(draw_order, 0.0f), enable_pre_shared_from_this(self) {
  core.draw_list.add(std::shared_ptr<draw::node_t>(self, static_cast<draw::node_t*>(this)));
}

void widgets_drawer_t::place_at(float x, float y) { transform = make_translation(x, y); }

movable_widgets_drawer_t::movable_widgets_drawer_t(const std::shared_ptr<movable_widgets_drawer_t>& self,
                                                   core::core_t& core, const float at[2])
    : widgets_drawer_t(self, core, kGaugeDrawOrder), position{at[0], at[1]} {
  transform = make_translation(at[0], at[1]);
  core.advance_list.add(std::shared_ptr<advancer::node_t>(self, static_cast<advancer::node_t*>(this)));
  suicider::container_t::adopt(core.owned, std::shared_ptr<suicider::node_t>(self, static_cast<suicider::node_t*>(this)));
}

void movable_widgets_drawer_t::set_translation(float x, float y) {
  transform = make_translation(x, y);
  ++transform_writes;
}

void movable_widgets_drawer_t::move_to(const float target[2], bool immediate, bool remove_on_arrival) {
  if (immediate) {
    position[0] = target[0];
    position[1] = target[1];
    set_translation(target[0], target[1]);
    if (remove_on_arrival)
      motion.reset(new motion_t{target[0], target[1], target[0], target[1], true});
    else
      motion.reset();
    return;
  }
  // position holds the last target, not the place on screen, so repeating a move leaves a slide
  // under way undisturbed.
  if (target[0] == position[0] && target[1] == position[1] && !remove_on_arrival) return;
  if (motion) {
    // Only the destination changes; the slide goes on from where the drawer is shown now.
    motion->to_x = target[0];
    motion->to_y = target[1];
    motion->remove_on_arrival = remove_on_arrival;
  } else {
    motion.reset(new motion_t{position[0], position[1], target[0], target[1], remove_on_arrival});
  }
  position[0] = target[0];
  position[1] = target[1];
}

void movable_widgets_drawer_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  advance_motion(step.advance_time);
}

void movable_widgets_drawer_t::advance_motion(double dt) {
  if (!motion) return;
  motion_t& m = *motion;
  const double dx = m.to_x - m.from_x, dy = m.to_y - m.from_y;
  if (std::sqrt(dx * dx + dy * dy) > 1.0) {
    const double old_x = std::trunc(m.from_x), old_y = std::trunc(m.from_y);
    const auto toward = [dt](double from, double to) {
      const double a = to - from;
      // Each axis eases by itself: a gap of 100 with dt 0.01 moves 10 x 0.01 x 50 = 5. Unequal
      // gaps therefore do not trace a straight line.
      const double by = std::min(std::fabs(a), std::sqrt(std::fabs(a)) * dt * 50.0);
      return from + (a < 0 ? -by : by);
    };
    m.from_x = toward(m.from_x, m.to_x);
    m.from_y = toward(m.from_y, m.to_y);
    if (std::trunc(m.from_x) != old_x || std::trunc(m.from_y) != old_y)
      set_translation(static_cast<float>(m.from_x), static_cast<float>(m.from_y));
    return;
  }
  set_translation(static_cast<float>(m.to_x), static_cast<float>(m.to_y));
  // Read before the reset, which frees the motion that m refers to.
  const bool remove = m.remove_on_arrival;
  motion.reset();
  if (remove && registered()) suicide();
}

}  // namespace varune::Interface
