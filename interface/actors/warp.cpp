/*
 * Moves an actor's body to another cell in one go, with a shrinking copy left behind and the body
 * growing at the new place. A warp record refers to its executor weakly, and its commands hold the
 * executor itself. The constructor makes the outward step and the destructor the return, so the
 * lifetime of the executor is the stay at the destination. Both go through warp_step(), which must
 * copy the body's look and place before it moves the body. The shrinking and growing nodes run in
 * the scene and end themselves.
 */
#include "interface/actors/warp.h"

#include <algorithm>
#include <utility>

#include "interface/actors/motion.h"
#include "interface/actors/stepping.h"
#include "interface/actors/timed.h"
#include "puppet/display.h"
#include "vlib/sound_table.h"

namespace varune::Interface {

namespace {

template <class T>
void attach_warp_node(implement_t* core, const std::shared_ptr<T>& node) {
  if (!core || !core->scene_core) return;
  core->scene_core->advance_list.add(std::shared_ptr<advancer::node_t>(node, static_cast<advancer::node_t*>(node.get())));
  suicider::container_t::adopt(core->scene_core->owned, node);
}

D3DXVECTOR3 cell_point(std::int32_t x, std::int32_t y) { return cell_to_world(cell_t{x, y}); }

}  // namespace

std::shared_ptr<warp_t::executor_t> warp_t::execute(actor_t& a) {
  if (a.unit != unit) return nullptr;
  // While one command still holds the executor, later ones share it and the body is not moved a
  // second time.
  if (std::shared_ptr<executor_t> live = executor.lock()) return live;
  auto made = std::make_shared<executor_t>(a, route, back);
  executor = made;
  return made;
}

warp_t::executor_t::scale_down_t::scale_down_t(std::shared_ptr<puppet::puppet_t> copy, float start, float sx,
                                               float sy)
    : advancer::node_t(0), image(std::move(copy)), from(start), scale_x(sx), scale_y(sy) {}

void warp_t::executor_t::scale_down_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  elapsed += step.advance_time;
  if (elapsed < duration) {
    // From 1.0, an elapsed 0.05 s of 0.2 s gives 0.75, applied to the copy's own two scales so
    // that its proportions stay.
    const float f = duration > 0.0 ? static_cast<float>(from + (to - from) * elapsed / duration) : 1.0f;
    image->impl->scale_h = f * scale_x;
    image->impl->scale_v = f * scale_y;
    return;
  }
  suicide();
}

warp_t::executor_t::scale_up_t::scale_up_t(actor_t& a)
    : advancer::node_t(0), actor(a.shared_from_this()), factor(a.add_scale_factor(0.0f)) {
  // Applies the factor of 0 right away, before the first step has run.
  a.update_scale();
}

void warp_t::executor_t::scale_up_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  elapsed += step.advance_time;
  // The factor is not written with 1 here: the suicide hook drops it altogether, which leaves the
  // actor with its other scale factors.
  if (elapsed >= duration) {
    current = to;
    suicide();
    return;
  }
  const auto v = static_cast<float>(from + (to - from) * elapsed / duration);
  if (v == current) return;
  current = v;
  if (factor) *factor = v;
  if (std::shared_ptr<actor_t> a = actor.lock()) a->update_scale();
}

void warp_t::executor_t::scale_up_t::on_suicide(bool) {
  factor.reset();
  if (std::shared_ptr<actor_t> a = actor.lock()) a->update_scale();
}

warp_t::executor_t::executor_t(actor_t& a, std::shared_ptr<const battle::warp_route_t> way, bool warp_back)
    : actor(a.shared_from_this()), route(std::move(way)), back(warp_back) {
  if (!route) return;
  const std::int32_t direction = route->dest_direction;
  std::shared_ptr<puppet::puppet_t> image =
      warp_step(a, cell_point(route->dest_x, route->dest_y), direction, direction == 4 ? 0.5f : 2.0f);
  // If a fade holds the body transparent, an instant fade_back at priority -2 goes to the front of
  // the queue while `token` lives, unless a request of lower or equal number is there already.
  if (image && a.fader && a.fade_front_active()) {
    token = image->add_alpha(0.0);
    if (!token) token = std::make_shared<double>(0.0);
    a.fade_back(std::weak_ptr<const void>(token), duration_t(true), duration_t(true), -2);
  }
}

warp_t::executor_t::~executor_t() {
  std::shared_ptr<actor_t> a = actor.lock();
  if (back && a && route) {
    std::shared_ptr<puppet::puppet_t> image =
        warp_step(*a, cell_point(route->return_x, route->return_y), route->return_direction, 0.0f);
    if (image && token && a->core) {
      std::shared_ptr<double> shown = image->add_alpha(1.0);
      implement_t& core = *a->core;
      node_ptr wait = core.make_wait_time(0.3);
      wait->push(core.make_callback(std::shared_ptr<void>(std::move(shown))));
      core.main_node()->push(std::move(wait));
    }
  }
  // Released after the step back, so the fade_back request still counts while the body is moved.
  token.reset();
}

std::shared_ptr<puppet::puppet_t> warp_t::executor_t::warp_step(actor_t& a, const D3DXVECTOR3& at,
                                                                std::int32_t direction, float ground_offset) {
  float s0 = 1.0f;
  if (std::shared_ptr<scale_up_t> growing = scale_up.lock()) {
    // A warp during an earlier growth hands the size reached so far to the copy, and ends that
    // growth so that its factor does not act beside the new one.
    s0 = growing->current;
    growing->suicide();
  }
  std::shared_ptr<puppet::puppet_t> image;
  if (a.core && a.info()) image = make_actor_puppet(*a.core, *a.info(), a.world, 1.0f, 1.0f, false, true).first;
  if (image && a.puppet) {
    puppet::implement_t& to = *image->impl;
    const puppet::implement_t& from = *a.puppet->impl;
    std::copy(from.position, from.position + 3, to.position);
    std::copy(from.offset, from.offset + 3, to.offset);
    to.set_yaw(from.yaw());
    to.roll = from.roll;
    if (from.color_tokens) {
      to.color_tokens = std::make_unique<puppet::token_list_t<puppet::colour_t>>(*from.color_tokens);
      to.color_tokens->bump();
    }
    if (from.brightness_tokens) {
      to.brightness_tokens = std::make_unique<puppet::token_list_t<float>>(*from.brightness_tokens);
      to.brightness_tokens->bump();
    }
    to.blend = from.blend;
    to.set_ground_pair(from.lower_limit, 1.0f);
    if (a.initial_alpha) {
      if (!to.alpha_tokens) to.alpha_tokens = std::make_unique<puppet::token_list_t<double>>();
      to.alpha_tokens->tokens.push_back(a.initial_alpha);
      to.alpha_tokens->bump();
    }
    attach_warp_node(a.core, std::make_shared<scale_down_t>(image, s0 * a.size_scale, to.scale_h, to.scale_v));
  }
  auto grow = std::make_shared<scale_up_t>(a);
  scale_up = grow;
  attach_warp_node(a.core, grow);
  // The body moves here, after the copy has taken its old position and yaw.
  a.set_base_position(at);
  turn_to(a, direction_angle(direction));
  if (a.puppet && a.info()) a.puppet->impl->set_ground_pair(a.info()->ground + ground_offset, 1.0f);
  sound::play("sb036", 1.0f);
  return image;
}

std::shared_ptr<warp_t> make_warp(std::int32_t value, UNIT_ID unit, std::shared_ptr<const battle::warp_route_t> route) {
  auto made = std::make_shared<warp_t>();
  made->value = value;
  made->unit = unit;
  made->route = std::move(route);
  made->back = true;
  return made;
}

}  // namespace varune::Interface
