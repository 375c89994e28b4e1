/*
 * Changes an actor over the scene's running time: it floats, is carried, scales, fades or freezes.
 * An operation makes a node or a request, and enlist() hands nodes to the scene, whose steps then
 * change the actor or a factor taken from its puppet. Carrying is split: advance() counts time and
 * ends the node, while place(), run from the render preparation, moves the body and the state on.
 * Fade requests share one queue per actor, and each counts until its key expires. Inversion and
 * freeze values sit in holders and can be made again for another puppet.
 */
#include "interface/actors/timed.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <type_traits>

#include "puppet/display.h"
#include "vlib/fmath.h"
#include "vlib/scene_core.h"

namespace varune::Interface {

namespace detail_timed {

constexpr float kPi = 3.14159265f;
constexpr double kLift = 0.3;

// Adds a node to the scene's advancer list and, when `owned`, to its
// self-removing list.
template <class T>
void enlist(implement_t* core, const std::shared_ptr<T>& node, bool owned) {
  // Without a scene the node is not listed, so one that nobody else holds is destroyed and its
  // change does not happen.
  if (!core || !core->scene_core) return;
  core->scene_core->advance_list.add(std::shared_ptr<advancer::node_t>(node));
  if constexpr (std::is_base_of_v<suicider::node_t, T>) {
    if (owned) suicider::container_t::adopt(core->scene_core->owned, node);
  } else {
    (void)owned;
  }
}

double step_time(const inputter::state_t& step) { return step.running ? step.advance_time : 0.0; }

bool is_double(const duration_t& d) { return std::holds_alternative<double>(d); }
// 0.0 and true are instant, 0.2 and false are not. False means that no time was given, and
// fade_duration() then looks for another one.
bool is_instant(const duration_t& d) {
  return is_double(d) ? std::get<double>(d) <= 0.0 : std::get<bool>(d);
}

// Tells a key with no owner at all from one whose owner has gone: an expired weak pointer keeps
// its control block and so orders differently from a default one.
bool empty_key(const std::weak_ptr<const void>& key) {
  const std::weak_ptr<const void> none;
  return !key.owner_before(none) && !none.owner_before(key);
}

void write_position(puppet::puppet_t& puppet, const D3DXVECTOR3& p) {
  puppet.impl->position[0] = p.x;
  puppet.impl->position[1] = p.y;
  puppet.impl->position[2] = p.z;
}

D3DXVECTOR3 read_position(const puppet::puppet_t& puppet) {
  return D3DXVECTOR3(puppet.impl->position[0], puppet.impl->position[1], puppet.impl->position[2]);
}

// Opacity fades of show and hide: the factor moves by dt x speed per
// counting step; the node ends at the far end or when its factor is gone.
class fade_node_t : public suicider::node_t, public suicider::has_on_suicide, public advancer::node_t {
 public:
  fade_node_t(std::shared_ptr<double> factor, bool in) : factor(std::move(factor)), in(in) {}
  void advance(const inputter::state_t& step) override {
    if (!factor) {
      suicide();
      return;
    }
    if (!step.running) return;
    // At speed 2 a full fade takes half a second: a step of 0.1 s moves the factor by 0.2.
    const double d = step_time(step) * speed;
    if (in) {
      *factor = std::min(1.0, *factor + d);
      if (*factor >= 1.0) suicide();
    } else {
      *factor = std::max(0.0, *factor - d);
      if (*factor <= 0.0) suicide();
    }
  }
  void on_suicide(bool) override { factor.reset(); }

  std::shared_ptr<double> factor;
  double speed = 2.0;
  bool in;
};

}  // namespace detail_timed

namespace dt_ = detail_timed;

// ---------------------------------------------------------------------------
// Floating

void actor_t::floating_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  std::shared_ptr<actor_t> a = actor.lock();
  if (!a) return;
  time += dt_::step_time(step);
  // Swings between 0.1 and 2.1 with a period of 2 pi seconds: lowest at time 0, highest at time
  // pi.
  a->offset.y = static_cast<float>((1.0 - std::cos(time)) + 0.1);
  a->apply_position();
}

void actor_t::set_floating(bool on) {
  if (!on) {
    floating.reset();
    return;
  }
  floating = std::make_shared<floating_t>(weak_from_this());
  dt_::enlist(core, floating, false);
}

// ---------------------------------------------------------------------------
// Carry

actor_t::hug_t::hug_t(const std::shared_ptr<hug_t>& self, actor_t& a, actor_t& b, bool lifted)
    : enable_pre_shared_from_this<hug_t>(self),
      render::node_t(1.0f),
      carrier_raw(&a),
      carried_raw(&b),
      carrier(a.weak_from_this()),
      carried(b.weak_from_this()) {
  if (b.puppet) {
    carried_puppet = b.puppet;
    motion = b.puppet->request("NONE", 0, true);
    start = dt_::read_position(*b.puppet);
    start.y = 0.0f;
  }
  a.motion_handles.clear();
  // The override list holds this point weakly, so the override lasts as long as the node keeps
  // `published`. place() moves the point, and resetting it ends the override.
  published = std::make_shared<D3DXVECTOR3>(b.position_);
  while (!b.position_overrides.empty() && b.position_overrides.back().expired()) b.position_overrides.pop_back();
  b.position_overrides.push_back(published);
  // Ten seconds is past the lift time, so a body that is already lifted gets t = 1 in the first
  // place() and goes straight to the held state.
  elapsed = lifted ? 10.0 : 0.0;
  carrier_base = a.base_;
  carrier_offset = a.offset;
  implement_t* core = b.core;
  dt_::enlist(core, self, true);
  if (core) {
    const puppet::stage_t stage = actor_stage(*core);
    if (stage.render_list) stage.render_list->add(std::shared_ptr<render::node_t>(self));
  }
}

void actor_t::hug_t::advance(const inputter::state_t& step) {
  if (step.running) elapsed += dt_::step_time(step);
  std::shared_ptr<actor_t> b = carried.lock();
  if (!b) {
    suicide();
    return;
  }
  // place() sets state 3 during render preparation; the next step then puts the puppet back on the
  // actor's own position, yaw and ground values and ends the node.
  if (state != 3) return;
  if (std::shared_ptr<puppet::puppet_t> p = carried_puppet.lock()) {
    dt_::write_position(*p, b->position_);
    p->impl->set_yaw(b->facing);
    p->impl->ground_height = 0.01f;
    p->impl->set_bias(b->info_ ? b->info_->ground : NAN, 1.0f);
  }
  carried_puppet.reset();
  motion.reset();
  carried.reset();
  suicide();
}

void actor_t::hug_t::prepare(render_context_t&) { place(); }

void actor_t::hug_t::place() {
  std::shared_ptr<actor_t> b = carried.lock();
  std::shared_ptr<puppet::puppet_t> p = carried_puppet.lock();
  if (!b || !p || state == 3) return;
  // An arc that is 0 at both ends and 3.0 high at t = 0.5.
  auto hop = [](double t) { return static_cast<float>(12.0 * t * (1.0 - t)); };
  if (state == 0 || state == 1) {
    if (std::shared_ptr<actor_t> a = carrier.lock()) {
      carrier_base = a->base_;
      carrier_offset = a->offset;
    }
    // Psi is the direction from the carrier to the carried actor's base, measured from +z towards
    // +x, and phi lies half a turn from it. For a base straight along +x, theta is 0, phi 3 pi / 2
    // and psi pi / 2, so the body is held on the carrier's +x side.
    const float theta = std::atan2(b->base_.z - carrier_base.z, b->base_.x - carrier_base.x);
    const float phi = wrap_to_period(dt_::kPi / 2.0f - theta + dt_::kPi, 2.0f * dt_::kPi);
    const float psi = phi - dt_::kPi;
    const float d = std::fabs(carrier_offset.x) + 1.5f;
    D3DXVECTOR3 target = carrier_base + carrier_offset + D3DXVECTOR3(d * std::sin(psi), 0.0f, d * std::cos(psi));
    // The body is held higher the further psi turns from +z: 0.05 at psi 0, 1.025 at a quarter
    // turn, 2.0 at half a turn.
    target.y += std::fabs(psi) / dt_::kPi * 1.95f + 0.05f;
    target.z += std::fabs(psi) < 1.7453292f ? 0.75f : -0.75f;
    D3DXVECTOR3 at = target;
    if (state == 0) {
      double t = elapsed / dt_::kLift;
      // At elapsed 0.15 the body is half way to the target with 3.0 added to its height. From 0.3
      // on t is pinned to 1, so a long step cannot overshoot.
      if (elapsed >= dt_::kLift) {
        t = 1.0;
        state = 1;
      }
      at = start + (target - start) * static_cast<float>(t);
      at.y += hop(t);
    }
    p->impl->set_bias(0.0f, 0.0f);
    dt_::write_position(*p, at);
    p->impl->set_yaw(phi);
    if (published) *published = at;
    return;
  }
  // Dropping.
  double t = elapsed / dt_::kLift;
  if (elapsed >= dt_::kLift) {
    t = 1.0;
    state = 3;
  }
  D3DXVECTOR3 at = start + (b->position_ - start) * static_cast<float>(t);
  at.y += hop(t);
  dt_::write_position(*p, at);
  if (published) *published = at;
  if (state == 3) published.reset();
}

// At once, the node gives up its override, puppet and motion and writes no position. Gently, it
// enters state 2, which place() plays out. A body already dropping or done ignores a gentle
// release.
void actor_t::hug_t::release(bool at_once) {
  if (at_once) {
    published.reset();
    carried_puppet.reset();
    motion.reset();
    state = 3;
    suicide();
    return;
  }
  if (state == 0 || state == 1) {
    state = 2;
    elapsed = 0.0;
    // The drop starts from where the puppet is now, so a release in the middle of the lift does
    // not make it jump.
    if (std::shared_ptr<puppet::puppet_t> p = carried_puppet.lock()) start = dt_::read_position(*p);
    motion.reset();
  }
}

bool actor_t::is_hugged() const {
  std::shared_ptr<hug_t> h = hug_node.lock();
  return h && h->carried_raw == this && h->state != 3;
}

void actor_t::hug(actor_t& carrier_actor, bool lifted) {
  if (std::shared_ptr<hug_t> h = hug_node.lock()) {
    // The address alone is not enough, since a new actor can be created where a dead carrier lay;
    // the weak pointer shows that the carrier still lives.
    if (h->carrier_raw == &carrier_actor && !h->carrier.expired()) return;
    h->release(true);
  }
  hug_node = pre_shared::make_pre_shared<hug_t>(carrier_actor, *this, lifted);
}

void actor_t::rehug(actor_t& carrier_actor) {
  if (std::shared_ptr<hug_t> h = hug_node.lock()) h->release(true);
  hug_node.reset();
  hug(carrier_actor, true);
}

void actor_t::release_hug() {
  if (std::shared_ptr<hug_t> h = hug_node.lock()) h->release(false);
}

// ---------------------------------------------------------------------------
// Scale and timed transparency

void actor_t::scale(float to, double duration) {
  if (duration <= 0.0) {
    if (!(scale_factor == to)) {
      scale_factor = to;
      update_scale();
    }
    return;
  }
  class scaler_t : public advancer::node_t, public suicider::node_t {
   public:
    scaler_t(std::weak_ptr<actor_t> a, float from, float to, double duration)
        : actor(std::move(a)), from(from), to(to), duration(duration) {}
    void advance(const inputter::state_t& step) override {
      std::shared_ptr<actor_t> a = actor.lock();
      if (!a) {
        suicide();
        return;
      }
      if (!step.running) return;
      elapsed += dt_::step_time(step);
      // From 1 to 3 over 0.4 s, an elapsed 0.1 s gives 1.5. An unchanged value causes no scale
      // update.
      if (elapsed < duration) {
        const float value = from == to ? from : static_cast<float>(from + (to - from) * (elapsed / duration));
        if (!(a->scale_factor == value)) {
          a->scale_factor = value;
          a->update_scale();
        }
        return;
      }
      if (!(a->scale_factor == to)) {
        a->scale_factor = to;
        a->update_scale();
      }
      suicide();
    }
    std::weak_ptr<actor_t> actor;
    float from, to;
    double elapsed = 0.0;
    double duration;
  };
  const float from = puppet ? puppet->impl->scale_v : scale_factor;
  dt_::enlist(core, std::make_shared<scaler_t>(weak_from_this(), from, to, duration), true);
}

void actor_t::time_alpha(double to, double end, double fade_in, double fade_out) {
  if (!puppet) return;
  class timer_t : public suicider::node_t, public advancer::node_t {
   public:
    // `end` counts from the start and includes both fades. With to = 0.2, end = 2 and both fades
    // 0.5, hold_end is 1.5: starting from 1.0, the factor is 0.6 at 0.25 s, then 0.2 until 1.5 s,
    // and 0.6 again at 1.75 s.
    timer_t(std::shared_ptr<double> f, double to, double end, double fade_in, double fade_out)
        : factor(std::move(f)), from(*factor), to(to), end(end), fade_in(fade_in), hold_end(end - fade_out) {}
    void advance(const inputter::state_t& step) override {
      if (!step.running || !(step.advance_time > 0.0)) return;
      // The phase is chosen by the time before the step, the value by the time after it. A step
      // from 0.45 to 0.55 in a fade of 0.5 would overshoot, hence the clamps.
      const double e = elapsed;
      const double dt = step.advance_time;
      if (e < fade_in) {
        elapsed += dt;
        const double v = fade_in == 0.0 ? to : from + (to - from) * elapsed / fade_in;
        *factor = std::clamp(v, std::min(from, to), std::max(from, to));
      } else if (e < hold_end) {
        elapsed += dt;
        *factor = to;
      } else if (e < end) {
        elapsed += dt;
        const double t = end == hold_end ? 1.0 : (elapsed - hold_end) / (end - hold_end);
        *factor = std::clamp(to + (1.0 - to) * t, std::min(to, 1.0), std::max(to, 1.0));
      } else {
        factor.reset();
        suicide();
      }
    }
    std::shared_ptr<double> factor;
    double from, to;
    double elapsed = 0.0;
    double end, fade_in, hold_end;
  };
  dt_::enlist(core, std::make_shared<timer_t>(puppet->add_alpha(1.0), to, end, fade_in, fade_out), true);
}

// ---------------------------------------------------------------------------
// The fade queue

double actor_t::fader_t::fade_duration() const {
  // The front request's own time comes first, then the remembered return speed, then a default
  // that depends on the sign of the priority.
  if (requests.empty()) return dt_::is_double(return_speed) ? std::get<double>(return_speed) : 0.25;
  const fade_request_t& front = requests.front();
  if (dt_::is_double(front.duration)) return std::get<double>(front.duration);
  if (dt_::is_double(return_speed)) return std::get<double>(return_speed);
  return front.priority < 0 ? 0.25 : 0.15;
}

bool actor_t::fader_t::fade_instant() const {
  if (!requests.empty() && dt_::is_instant(requests.front().duration)) return true;
  return dt_::is_instant(return_speed);
}

// Drops expired requests from the front before it answers, so asking changes the queue. A live
// fade_back request at the front gives false and so shields the targets behind it.
bool actor_t::fader_t::front_active() {
  while (!requests.empty() && requests.front().key.expired()) requests.pop_front();
  return !requests.empty() && requests.front().targets;
}

void actor_t::fader_t::add(fade_request_t request) {
  const bool instant = dt_::is_instant(request.duration);
  requests.push_back(std::move(request));
  // Lower numbers come first: a request of -2 goes ahead of one of 0. The stable sort keeps equal
  // priorities in order of arrival, so the earlier one stays in charge.
  std::stable_sort(requests.begin(), requests.end(),
                   [](const fade_request_t& a, const fade_request_t& b) { return a.priority < b.priority; });
  while (!requests.empty() && requests.back().key.expired()) requests.pop_back();
  if (instant) update(DBL_EPSILON);
}

void actor_t::fader_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  update(step.advance_time);
}

void actor_t::fader_t::update(double dt) {
  if (!factor) return;
  auto move_to = [&](double target) {
    if (*factor == target) return;
    if (fade_instant()) {
      *factor = target;
      return;
    }
    const double d = fade_duration();
    // The step is a share of the whole range from 0 to 1, not of the distance left: dt 0.03 with a
    // duration of 0.15 moves by 0.2.
    const double stepv = d > 0.0 ? dt / d : 1.0;
    *factor = *factor < target ? std::min(target, *factor + stepv) : std::max(target, *factor - stepv);
  };
  if (front_active()) {
    move_to(requests.front().target);
  } else if (*factor < 1.0) {
    move_to(1.0);
  } else if (requests.empty()) {
    factor.reset();
    if (std::shared_ptr<actor_t> a = actor.lock()) {
      if (a->fader.get() == this) {
        // Moving the actor's reference into a local keeps this object alive until the method
        // returns; clearing it in place could destroy the fader while it runs.
        std::shared_ptr<fader_t> keep = std::move(a->fader);
        return;
      }
    }
    return;
  }
  // Remembered so that the climb back to 1.0 can still use it after the request has expired and
  // left the queue.
  if (!requests.empty()) return_speed = requests.front().return_speed;
}

namespace detail_timed {

actor_t::fader_t& fader_of(actor_t& actor) {
  if (!actor.fader) {
    actor.fader = std::make_shared<actor_t::fader_t>(actor.weak_from_this());
    if (actor.puppet) actor.fader->factor = actor.puppet->add_alpha(1.0);
    enlist(actor.core, actor.fader, false);
  } else if (!actor.fader->factor && actor.puppet) {
    // A fader made without a puppet has no factor, and update() does nothing; the first request
    // after a puppet appears supplies one.
    actor.fader->factor = actor.puppet->add_alpha(1.0);
  }
  return *actor.fader;
}

}  // namespace detail_timed

void actor_t::fade_to(std::weak_ptr<const void> key, std::int32_t priority, duration_t duration,
                      duration_t return_speed, double target) {
  fade_request_t r;
  r.key = std::move(key);
  r.priority = priority;
  r.targets = true;
  r.target = std::isnan(target) ? 0.0 : std::clamp(target, 0.0, 1.0);
  r.duration = duration;
  r.return_speed = return_speed;
  dt_::fader_of(*this).add(std::move(r));
}

void actor_t::fade_back(std::weak_ptr<const void> key, duration_t duration, duration_t return_speed,
                        std::int32_t priority) {
  fade_request_t r;
  r.key = std::move(key);
  r.priority = priority;
  r.targets = false;
  r.target = 1.0;
  r.duration = duration;
  r.return_speed = return_speed;
  dt_::fader_of(*this).add(std::move(r));
}

bool actor_t::fade_front_active() { return fader && fader->front_active(); }

// ---------------------------------------------------------------------------
// Show and hide

void actor_t::show(bool visible, bool immediate) {
  if (!visible && !hideable) return;
  if (visible && !hide_handle) return;
  if (immediate && core) marker.reset(*core);
  auto stop_fade = [this] {
    // The slot has lost its type, so the cast holds only while nothing but a fade_node_t is stored
    // there.
    if (std::shared_ptr<void> running = fade_node.lock())
      static_cast<dt_::fade_node_t*>(running.get())->suicide();
    fade_node.reset();
  };
  if (!visible) {
    if (immediate) {
      stop_fade();
      hide_handle = puppet ? puppet->add_alpha(0.0) : std::make_shared<double>(0.0);
      add_marker_hold(hide_handle);
      return;
    }
    // A handle from an earlier hide is kept, so a second hide goes on from the present opacity.
    if (!hide_handle) hide_handle = puppet ? puppet->add_alpha(1.0) : std::make_shared<double>(1.0);
    stop_fade();
    add_marker_hold(hide_handle);
    auto node = std::make_shared<dt_::fade_node_t>(hide_handle, false);
    fade_node = node;
    dt_::enlist(core, node, true);
    return;
  }
  stop_fade();
  if (!immediate) {
    // The handle moves into the node, so the actor counts as shown from here on although it is
    // still fading in.
    auto node = std::make_shared<dt_::fade_node_t>(std::move(hide_handle), true);
    fade_node = node;
    dt_::enlist(core, node, true);
  }
  hide_handle.reset();
}

// ---------------------------------------------------------------------------
// Colour inversion and freezing

namespace detail_timed {

template <class Holder>
std::shared_ptr<Holder> holder_of(actor_t& actor, std::weak_ptr<Holder>& slot) {
  std::shared_ptr<Holder> holder = slot.lock();
  std::shared_ptr<core::TAKE_ALONG_HOLDER::implement_t> driver = holder ? holder->driver.lock() : nullptr;
  if (!holder || !driver || !driver->attached()) {
    holder = std::make_shared<Holder>();
    if (actor.core && actor.core->scene_core)
      holder->driver = core::TAKE_ALONG_HOLDER::make(*actor.core->scene_core, holder);
    slot = holder;
  } else {
    holder->purge();
  }
  return holder;
}

std::shared_ptr<const void> invert_value(actor_t& actor, bool on) {
  auto handle = std::make_shared<bool>(on);
  if (actor.puppet) actor.puppet->impl->add_invert(handle);
  return handle;
}

std::shared_ptr<const void> freeze_value(actor_t& actor, const std::weak_ptr<const void>& key) {
  if (empty_key(key) || !actor.puppet) return nullptr;
  return actor.puppet->request(actor_motion_name(3).str(), 3, false);
}

}  // namespace detail_timed

void actor_t::invert_color(std::weak_ptr<const void> key, bool on) {
  std::shared_ptr<invert_color_t> holder = dt_::holder_of(*this, invert_color_holder);
  holder->add(std::move(key), std::make_tuple(dt_::invert_value(*this, on), on));
}

void actor_t::stop_passive(std::weak_ptr<const void> key) {
  std::shared_ptr<stop_passive_t> holder = dt_::holder_of(*this, stop_passive_holder);
  std::shared_ptr<const void> value = dt_::freeze_value(*this, key);
  holder->add(std::move(key), std::move(value));
}

void actor_t::freeze(std::weak_ptr<const void> key, bool on) {
  if (dt_::empty_key(key)) return;
  // Off does not remove an entry: it adds one with false, which is_inverted() reads as the latest
  // until its key expires. The motion freeze is left as it is.
  invert_color(key, on);
  if (on) stop_passive(key);
}

void actor_t::reapply_invert_colors() {
  std::shared_ptr<invert_color_t> holder = invert_color_holder.lock();
  if (!holder) return;
  auto& pairs = holder->pairs;
  // Expired entries are removed wherever they stand, so new handles are made on the present puppet
  // for live keys alone.
  pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const auto& e) { return e.first.expired(); }),
              pairs.end());
  for (auto& [key, value] : pairs) value = std::make_tuple(dt_::invert_value(*this, std::get<1>(value)), std::get<1>(value));
}

void actor_t::reapply_stop_passive() {
  std::shared_ptr<stop_passive_t> holder = stop_passive_holder.lock();
  if (!holder) return;
  auto& pairs = holder->pairs;
  pairs.erase(std::remove_if(pairs.begin(), pairs.end(), [](const auto& e) { return e.first.expired(); }),
              pairs.end());
  for (auto& [key, value] : pairs) value = dt_::freeze_value(*this, key);
}

bool is_inverted(const std::shared_ptr<actor_t>& actor, bool world) {
  if (!world || !actor) return false;
  std::shared_ptr<actor_t::invert_color_t> holder = actor->invert_color_holder.lock();
  if (!holder) return false;
  holder->purge();
  if (holder->pairs.empty()) return false;
  return std::get<1>(holder->pairs.back().second);
}

}  // namespace varune::Interface
