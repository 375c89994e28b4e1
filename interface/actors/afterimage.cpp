/*
 * Two step-driven animations that act on an actor's puppet. blur_t clones the puppet at a fixed
 * interval while its watched object lives and hands each clone to a fadeout_t, which dims it
 * through shared alpha and tint tokens and then removes itself. swap_t treats its watched object
 * the other way round: it waits until that object has expired, and only then swings the body along
 * a half circle and fades it. Both commands end through finish_command.
 */
#include "interface/actors/afterimage.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <numbers>

#include "interface/actors/stepping.h"
#include "puppet/display.h"
#include "vlib/fmath.h"

namespace varune::Interface {

blur_t::fadeout_t::fadeout_t(std::shared_ptr<puppet::puppet_t> copy) : advancer::node_t(0), image(std::move(copy)) {
  alpha = image->add_alpha(1.0);
  tint = std::make_shared<puppet::colour_t>();
  image->add_color({tint});
  apply(0.0);
}

void blur_t::fadeout_t::apply(double t) {
  if (alpha) *alpha = 0.75 - 0.75 * t;
  if (tint) {
    // The level is cut to a whole number before the division, so the tint moves in steps of 1/255:
    // t = 0.5 gives 128 - 40 = 88, about 0.345 for red and green, while blue stays at 1.
    const int v = static_cast<int>(std::clamp(128.0 - 80.0 * t, 48.0, 128.0));
    *tint = puppet::colour_t{static_cast<float>(v) / 255.0f, static_cast<float>(v) / 255.0f, 1.0f, 1.0f};
  }
}

void blur_t::fadeout_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  elapsed += step.advance_time;
  if (elapsed < duration) {
    apply(elapsed / duration);
    return;
  }
  apply(1.0);
  alpha.reset();
  tint.reset();
  suicide();
}

// The smallest positive normal double lets the first running step with any time in it make a copy
// at once.
blur_t::blur_t(implement_t* made_by, UNIT_ID id, std::weak_ptr<const void> object)
    : sustained_actor_command_t(made_by, id), advancer::node_t(0), watched(std::move(object)), countdown(DBL_MIN) {}

void blur_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  countdown -= step.advance_time;
  if (countdown > 0.0) return;
  if (watched.expired()) {
    finish_command(*this);
    return;
  }
  // Adding the interval keeps the overshoot: a countdown of -0.005 becomes 0.020, so the average
  // rate holds when steps don't divide evenly.
  countdown += interval;
  std::shared_ptr<actor_t> a = actor.lock();
  std::shared_ptr<puppet::puppet_t> copy = a && a->puppet ? a->puppet->clone() : nullptr;
  implement_t* core = live_owner();
  if (!copy || !core || !core->scene_core) {
    finish_command(*this);
    return;
  }
  auto image = std::make_shared<fadeout_t>(std::move(copy));
  core->scene_core->advance_list.add(std::shared_ptr<advancer::node_t>(image, static_cast<advancer::node_t*>(image.get())));
  suicider::container_t::adopt(core->scene_core->owned, image);
}

// A zero, negative or NaN time becomes DBL_MIN, which keeps the division by duration in advance
// valid.
swap_t::swap_t(implement_t* made_by, UNIT_ID id, bool coming, float_point_t point, double seconds,
               std::weak_ptr<const void> object)
    : sustained_command_t(made_by), advancer::node_t(1), watched(std::move(object)), unit(id), end_point(point),
      pivot{point.x, point.y - 0.2f}, duration(seconds > DBL_MIN ? seconds : DBL_MIN) {
  const float dx = end_point.x - pivot.x, dy = end_point.y - pivot.y;
  radius = std::sqrt(dx * dx + dy * dy);
  const float pi = std::numbers::pi_v<float>;
  const float a = wrap_to_period(std::atan2(dy, dx) + pi, 2.0f * pi) - pi;
  // The cell lies at about pi/2 seen from the pivot. A leaving body turns from there to -pi/2; a
  // coming one starts at 3pi/2 and ends on the cell, so both turn the same way.
  if (!coming) {
    alpha_from = 1.0;
    alpha_to = 0.0;
    angle_from = a;
    angle_to = a - pi;
  } else {
    alpha_from = 0.0;
    alpha_to = 1.0;
    angle_from = a + pi;
    angle_to = a;
  }
  angle = angle_from;
  ++advancer::container_t::change_counter();
}

void swap_t::advance(const inputter::state_t& step) {
  if (finished) return;
  if (!watched.expired()) return;
  implement_t* core = live_owner();
  // The actor is looked up once, when the wait is over, so the body keeps its own alpha until
  // then.
  if (first) {
    first = false;
    std::shared_ptr<actor_t> found = core ? core->find_actor(unit) : nullptr;
    actor = found;
    if (found && found->puppet) alpha = found->puppet->add_alpha(alpha_from);
  }
  if (step.running) elapsed += step.advance_time;
  std::shared_ptr<actor_t> a = actor.lock();
  if (elapsed < duration) {
    const double t = elapsed / duration;
    if (alpha) *alpha = alpha_from + (alpha_to - alpha_from) * t;
    if (a && a->puppet) {
      if (angle_from != angle_to) angle = static_cast<float>(angle_from + (angle_to - angle_from) * t);
      const D3DXVECTOR3 p = point_to_world(
          float_point_t{pivot.x + radius * cos_float(angle), pivot.y + radius * sin_float(angle)});
      std::copy(&p.x, &p.x + 3, a->puppet->impl->position);
    }
    return;
  }
  // The last step puts the body exactly on end_point, not at the end of the arc.
  if (a && a->puppet) {
    const D3DXVECTOR3 p = point_to_world(end_point);
    std::copy(&p.x, &p.x + 3, a->puppet->impl->position);
  }
  finish_command(*this);
}

std::shared_ptr<blur_t> make_blur(implement_t* owner, UNIT_ID unit, std::weak_ptr<const void> watched) {
  return std::make_shared<blur_t>(owner, unit, std::move(watched));
}

std::shared_ptr<swap_t> make_swap(implement_t* owner, UNIT_ID unit, bool coming, float_point_t point, double seconds,
                                  std::weak_ptr<const void> watched) {
  return std::make_shared<swap_t>(owner, unit, coming, point, seconds, std::move(watched));
}

}  // namespace varune::Interface
