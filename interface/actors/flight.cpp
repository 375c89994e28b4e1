/*
 * Runs two timed nodes in a scene: a sprite on a parabolic path, and a white box that fades in,
 * holds and fades out. The constructors set up the visuals, and the make functions register the
 * node for steps and hand it to the scene's owned container. From then on advance adds each
 * running step's time to `elapsed`, derives position or alpha from it, and calls suicide at the
 * end.
 */
#include "interface/actors/flight.h"

#include <algorithm>
#include <cfloat>

#include "effect/dispatch/request.h"
#include "interface/actors/actor.h"
#include "interface/core/actorinf.h"
#include "puppet/display.h"
#include "widget/shapes.h"

namespace varune::Interface {

namespace {
constexpr std::int32_t kWhitePriority = 0x7FFFFFFC;
}

arc_curve_t arc_through(float y0, float y1, float y2) {
  // y(0) = c = y0; y(0.5) = a/4 + b/2 + c = y1; y(1) = a + b + c = y2.
  arc_curve_t curve;
  curve.c = y0;
  // Solving the three equations gives a first, then b from a. For 1, 1.25, 1: a = 2 + 2 - 5 = -1,
  // b = 0 + 1 = 1, c = 1, so t = 0.5 yields -0.25 + 0.5 + 1 = 1.25.
  curve.a = 2.0f * y2 + 2.0f * y0 - 4.0f * y1;
  curve.b = y2 - y0 - curve.a;
  return curve;
}

fly_appearance_t::fly_appearance_t(implement_t& core, const EffectRequest& request, const std::string& motion_name)
    : advancer::node_t(0),
      start(request.position[0], request.position[1], request.position[2]),
      end(request.target[0], request.target[1], request.target[2]),
      angle(request.rotation[0]) {
  duration = std::max(static_cast<double>(request.param1.AsFloat()), static_cast<double>(FLT_MIN));
  // std::max returns its first argument when that is NaN, so this negated test is needed to keep a
  // positive divisor for advance.
  if (!(duration >= FLT_MIN)) duration = FLT_MIN;  // NaN
  // The second parameter lifts the arc above the midpoint: from 0 to 4 with a lift of 3, it passes
  // 2 + 3 = 5 halfway.
  const float middle = start.y == end.y ? start.y : start.y + (end.y - start.y) * 0.5f;
  height_curve = arc_through(start.y, middle + request.param2.AsFloat(), end.y);
  scale_curve = arc_through(1.0f, 1.25f, 1.0f);
  // The item sprite of the "S" row (number -1 makes "BATTLE\ITEM").
  actorinf_t row{};
  row.kind = 'S';
  row.number = -1;
  row.scale = 1.0f;
  auto made = make_actor_puppet(core, row, true, request.scale[0], 1.0f, true, false);
  puppet = std::move(made.first);
  if (puppet) {
    motion = puppet->request(motion_name, 0, false);
    place(start, scale_curve(0.0f));
  }
}

void fly_appearance_t::place(const D3DXVECTOR3& at, float scale) {
  if (!puppet) return;
  puppet::implement_t& display = *puppet->impl;
  display.position[0] = at.x;
  display.position[1] = at.y;
  display.position[2] = at.z;
  display.scale_h = scale;
  display.scale_v = scale;
}

void fly_appearance_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  elapsed += step.advance_time;
  if (elapsed >= duration) {
    // A long last step lands exactly on the end point instead of running past it.
    place(end, scale_curve(1.0f));
    suicide();
    return;
  }
  const float t = duration > 0.0 ? static_cast<float>(elapsed / duration) : 1.0f;
  const D3DXVECTOR3 at(start.x + (end.x - start.x) * t, height_curve(t), start.z + (end.z - start.z) * t);
  place(at, scale_curve(t));
}

std::shared_ptr<fly_appearance_t> make_fly_appearance(implement_t& core, const EffectRequest& request,
                                                      const std::string& motion) {
  auto node = std::make_shared<fly_appearance_t>(core, request, motion);
  if (core.scene_core) {
    core.scene_core->advance_list.add(std::shared_ptr<advancer::node_t>(node, static_cast<advancer::node_t*>(node.get())));
    suicider::container_t::adopt(core.scene_core->owned, node);
  }
  return node;
}

// The draw list holds the box weakly: it leaves the list when the node goes.
white_t::white_t(core::core_t& scene, bool is_long) : advancer::node_t(0), long_flash(is_long) {
  box = std::make_shared<widget::solid_box_t>(widget::rect_t{0.0f, 0.0f, 1280.0f, 720.0f}, 0xFFFFFFFFu, 0.0);
  if (box->priority != kWhitePriority || box->depth != 1.0f) {
    box->priority = kWhitePriority;
    box->depth = 1.0f;
    ++draw::detail::container_t::change_counter();
  }
  scene.draw_list.add(std::shared_ptr<draw::node_t>(box, static_cast<draw::node_t*>(box.get())));
}

void white_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  elapsed += step.advance_time;
  // Reads the members when called, so after a state change it measures the new stage; a zero
  // duration counts as finished.
  const auto share = [this] { return duration > 0.0 ? std::clamp(elapsed / duration, 0.0, 1.0) : 1.0; };
  switch (state) {
    case 0:
      // The first step's time is thrown away, so a long frame at the start cannot eat into the
      // fade-in.
      state = 1;
      elapsed = 0.0;
      duration = 0.1;
      return;
    case 1:
      box->set_alpha(share());
      if (elapsed < duration) return;
      // Overshoot is dropped: a 0.25 s step that ends the 0.1 s fade-in starts the hold at 0, so
      // the fall-through returns at once and the hold needs a step of its own.
      elapsed = 0.0;
      duration = long_flash ? 0.3 : 0.1;
      state = 2;
      [[fallthrough]];
    case 2:
      if (elapsed < duration) return;
      elapsed = 0.0;
      duration = long_flash ? 0.8 : 0.3;
      state = 3;
      [[fallthrough]];
    case 3:
      box->set_alpha(1.0 - share());
      if (elapsed < duration) return;
      state = 4;
      elapsed = 0.0;
      suicide();
      return;
    default:
      suicide();
      return;
  }
}

std::weak_ptr<white_t> playBombRemove(core::core_t& scene, bool long_flash) {
  auto node = std::make_shared<white_t>(scene, long_flash);
  scene.advance_list.add(std::shared_ptr<advancer::node_t>(node, static_cast<advancer::node_t*>(node.get())));
  suicider::container_t::adopt(scene.owned, node);
  return node;
}

}  // namespace varune::Interface
