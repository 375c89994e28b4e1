// The facade operations that build commands acting on actors.
#include <cmath>
#include <limits>
#include <memory>
#include <numbers>
#include <set>
#include <utility>

#include "interface/actors/actor.h"
#include "interface/actors/afterimage.h"
#include "interface/actors/auras.h"
#include "interface/actors/footer.h"
#include "interface/actors/marker.h"
#include "interface/actors/motion.h"
#include "interface/actors/registry.h"
#include "interface/actors/stepping.h"
#include "interface/actors/timed.h"
#include "interface/actors/warp.h"
#include "interface/core/cockpit.h"
#include "interface/core/commands.h"
#include "interface/core/implement.h"
#include "interface/core/voice.h"
#include "puppet/display.h"
#include "puppet/holder.h"
#include "render/field/field_model.h"
#include "render/render_state.h"
#include "stratum/floor.h"
#include "vlib/fmath.h"
#include "vlib/holder_3d.h"
#include "vlib/sound_table.h"

namespace varune::Interface {

namespace detail_actor_ops {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One bad coordinate is enough to reject a point.
bool any_nan(const D3DXVECTOR3& p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }

// Records the cell first, then moves the body; nothing for a NaN point.
void place(actor_t& actor, const D3DXVECTOR3& at, std::int32_t cell_x, std::int32_t cell_y) {
  if (any_nan(at)) return;
  actor.set_grid_position(cell_x, cell_y);
  actor.set_base_position(at);
}

// Half to even, kUnset for NaN.
std::int32_t round_cell(float v) {
  // Tested first because converting NaN to an integer is undefined. Otherwise 2.5 becomes 2 and
  // 3.5 becomes 4 in the default rounding mode.
  if (std::isnan(v)) return kUnset;
  return static_cast<std::int32_t>(std::nearbyint(v));
}

// Says whether the puppet's yaw and roll may be set now. Actors with random facing and carried
// ones are left out: while a body is carried, the hug node writes its yaw.
bool turns_freely(const actor_t& actor) {
  const bool random_facing = actor.info() && (actor.info()->flags & actorinf_t::kRandomFacing) != 0;
  return !random_facing && !actor.is_hugged() && actor.puppet;
}

void refresh_orientation(actor_t& actor) {
  if (actor.puppet && actor.puppet->impl->holder) actor.puppet->impl->holder->refresh_direction();
}

// Empties the motion handles (first to last) and appends the hold.
void replace_motion_handles(actor_t& actor, std::shared_ptr<void> hold) {
  // The handles move into a local list before they are released, so whatever a release sets off
  // finds the actor's own list empty. The loop fixes the order, which the vector's destructor does
  // not promise.
  std::vector<std::shared_ptr<void>> old = std::move(actor.motion_handles);
  actor.motion_handles.clear();
  for (std::shared_ptr<void>& h : old) h.reset();
  if (hold) actor.motion_handles.push_back(std::move(hold));
}

// Four puffs at a depth behind the ground point, `rise` above it.
void puff_row(const D3DXVECTOR3& base, float n, float rise, float depth) {
  // The min and max keep the range in order for a negative n as well.
  const float_range_t range{std::min(-n, n), std::max(-n, n)};
  for (int i = 0; i < 4; ++i) {
    float dy = 0.0f;
    float dx = 0.0f;
    // With n = 0 the four puffs share one point and no random numbers are drawn.
    if (n != 0.0f) {
      dy = random_unit_float(range);
      dx = random_unit_float(range);
    }
    dust_puff(D3DXVECTOR3(base.x + dx, base.y + rise + dy, base.z - depth), 10.0 * n);
  }
}

// The viewport point of a world point, and the viewport's size; NaN and 0
// without a device.
float_point_t project(const D3DXVECTOR3& at, float_point_t* size = nullptr) {
  graphic::device_camera_record_t camera;
  // Without a device the point is NaN and the size 0, so a caller that compares the two gets false
  // both ways; face() relies on that having a defined outcome.
  if (!graphic::read_device_camera(camera)) {
    if (size) *size = float_point_t{0.0f, 0.0f};
    return float_point_t{kNaN, kNaN};
  }
  D3DXVECTOR3 screen;
  // The point is already in world space, so no world matrix is passed.
  D3DXVec3Project(&screen, &at, &camera.viewport, reinterpret_cast<const D3DXMATRIX*>(&camera.projection),
                  reinterpret_cast<const D3DXMATRIX*>(&camera.view), nullptr);
  if (size) *size = float_point_t{static_cast<float>(camera.viewport.Width), static_cast<float>(camera.viewport.Height)};
  return float_point_t{screen.x, screen.y};
}

// The fields a step and a held step share; the return point stays the
// caller's (the setup keeps its address).
step_t::setup_t step_setup(cell_t home, std::int32_t direction, float out_hop, double out_time, double hold,
                           double back_time, std::shared_ptr<warp_t> warp, float back_hop) {
  // `distance`, `target` and the return point are not filled in here; a caller that needs them
  // sets them on the result.
  step_t::setup_t setup;
  setup.home = home;
  setup.direction = direction;
  setup.out_hop = out_hop;
  setup.out_time = out_time;
  setup.hold = hold;
  setup.back_time = back_time;
  setup.warp = std::move(warp);
  setup.back_hop = back_hop;
  return setup;
}

// A return point with a coordinate that is not a number stands for none
// (a unit record without one): the step then comes back to its home cell.
const return_point_t* given(const return_point_t& back) {
  // The result points at the argument itself, so the caller must keep that object in a named
  // variable for as long as the pointer is used.
  return std::isnan(back.point.x) || std::isnan(back.point.y) ? nullptr : &back;
}

}  // namespace detail_actor_ops

namespace ao = detail_actor_ops;

// --- registry ---

node_ptr implement_t::add_actor(std::shared_ptr<actor_init_t> init) {
  // The callback keeps a plain `this`, which does not keep the object alive. It therefore also
  // carries a weak reference to life_ and does nothing once that has expired. The other plain
  // callbacks here that use `this` follow the same rule.
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), init] {
    if (!life.expired()) Interface::add_actor(*this, init);
  });
}

node_ptr implement_t::remove_actor(UNIT_ID unit) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), unit] {
    if (!life.expired()) Interface::remove_actor(*this, unit);
  });
}

node_ptr implement_t::dead(UNIT_ID unit, bool at_once) { return make_dead(this, unit, at_once); }

// --- placement and facing ---

node_ptr implement_t::place_at_cell(UNIT_ID unit, cell_t cell) {
  return make_actor_callback(this, unit, [cell](actor_t& actor) {
    D3DXVECTOR3 at = cell_to_world(cell);
    // The cell gives the ground point alone; the actor keeps the height it has when the callback
    // runs.
    at.y = actor.base().y;
    ao::place(actor, at, cell.x, cell.y);
  });
}

node_ptr implement_t::place_at_cell_height(UNIT_ID unit, cell_t cell, float height) {
  return make_actor_callback(this, unit, [cell, height](actor_t& actor) {
    D3DXVECTOR3 at = cell_to_world(cell);
    // A height that is not a number means 0 here, unlike in set_height, where it means no change.
    at.y = std::isnan(height) ? 0.0f : height;
    ao::place(actor, at, cell.x, cell.y);
  });
}

node_ptr implement_t::place_at_point(UNIT_ID unit, float_point_t point, float height) {
  return make_actor_callback(this, unit, [point, height](actor_t& actor) {
    D3DXVECTOR3 at = Interface::point_to_world(point);
    at.y = std::isnan(height) ? 0.0f : height;
    // The body stands at the exact point while the recorded cell is the nearest one: a point of
    // (2.5, 3.5) is recorded as cell (2, 4).
    ao::place(actor, at, ao::round_cell(point.x), ao::round_cell(point.y));
  });
}

node_ptr implement_t::set_height(UNIT_ID unit, float height) {
  return make_actor_callback(this, unit, [height](actor_t& actor) {
    // Without this test a NaN height would reach the body directly, since this operation does not
    // go through place(). The recorded cell is not touched.
    if (std::isnan(height)) return;
    D3DXVECTOR3 at = actor.base();
    at.y = height;
    actor.set_base_position(at);
  });
}

node_ptr implement_t::face(UNIT_ID unit, std::uint32_t direction, bool tilt, bool now) {
  // Tilt and direction are handled separately: the tilt comes from where the actor stands on the
  // screen, the direction from the argument. Both are stored in the actor even if the puppet may
  // not turn now.
  return make_actor_callback(this, unit, [direction, tilt, now](actor_t& actor) {
    if (tilt) {
      float_point_t size;
      const float_point_t screen = ao::project(actor.position(), &size);
      const bool left = screen.x < size.x * 0.5f;
      const bool upper = screen.y < size.y * 0.5f;
      // One degree in radians: negative in the upper left and lower right quarters of the screen,
      // positive in the other two. Without a device both comparisons are false, so they are equal
      // and the tilt is negative.
      actor.tilt = (left == upper ? -1.0f : 1.0f) * 0.017453292f;
      if (ao::turns_freely(actor)) {
        actor.puppet->impl->roll = actor.tilt;
        if (now) ao::refresh_orientation(actor);
      }
    }
    // Values above 7 leave the facing as it was. The type is unsigned, so a -1 passed in also ends
    // here.
    if (direction > 7) return;
    // Eighths of a full turn: direction 2 gives pi / 2, direction 4 gives pi.
    const float angle = static_cast<float>(direction * 2.0 * std::numbers::pi * 0.125);
    actor.facing = angle;
    if (ao::turns_freely(actor)) {
      // The bias goes into the puppet's yaw and not into `facing`, so it does not add up over
      // repeated calls.
      actor.puppet->impl->set_yaw(angle + actor.facing_bias);
      if (now) ao::refresh_orientation(actor);
    }
  });
}

// --- size, transparency, visibility ---

node_ptr implement_t::scale(UNIT_ID unit, float to, double seconds) {
  // With zero or negative seconds the new scale applies in the callback itself; otherwise a node
  // in the scene carries it out, and this callback does not wait for it.
  return make_actor_callback(this, unit, [to, seconds](actor_t& actor) { actor.scale(to, seconds); });
}

node_ptr implement_t::time_alpha(UNIT_ID unit, double to, double end, double fade_in, double fade_out) {
  return make_actor_callback(this, unit, [=](actor_t& actor) { actor.time_alpha(to, end, fade_in, fade_out); });
}

node_ptr implement_t::show(UNIT_ID unit, bool visible, bool immediate) {
  return make_actor_callback(this, unit, [visible, immediate](actor_t& actor) { actor.show(visible, immediate); });
}

node_ptr implement_t::fade_back(UNIT_ID unit, std::weak_ptr<void> key, duration_t duration, duration_t return_speed,
                                std::int32_t priority) {
  return make_actor_callback(this, unit, [key, duration, return_speed, priority](actor_t& actor) {
    // The key is tested when the callback runs. If its owner has gone by then, the request is not
    // queued at all.
    if (!key.expired()) actor.fade_back(key, duration, return_speed, priority);
  });
}

node_ptr implement_t::fade_to(UNIT_ID unit, std::weak_ptr<void> key, duration_t duration, duration_t return_speed,
                              std::int32_t priority, double target) {
  return make_actor_callback(this, unit, [key, duration, return_speed, priority, target](actor_t& actor) {
    // The actor's fade_to takes the priority straight after the key, while fade_back takes it
    // last.
    if (!key.expired()) actor.fade_to(key, priority, duration, return_speed, target);
  });
}

bool implement_t::is_fading(UNIT_ID unit) {
  const std::shared_ptr<actor_t> actor = find_actor(unit);
  // Answers at once instead of building a node. True means that a live request with a target is in
  // front, even if the factor has already reached it; the climb back to 1.0 gives false.
  return actor && actor->fader && actor->fade_front_active();
}

node_ptr implement_t::change_appearance(UNIT_ID unit, std::int32_t actor_kind, float size_scale, float alpha,
                                        std::int32_t marker_kind) {
  return make_actor_callback(this, unit, [=](actor_t& actor) {
    actor.change_appearance(actor_kind, size_scale, alpha, marker_kind);
  });
}

node_ptr implement_t::erase_puff(UNIT_ID unit, std::int32_t size) {
  return make_actor_callback(this, unit, [size](actor_t& actor) {
    // Eight puffs in two rows. For size 2 the first row is 2 above the base and 3.3 behind it, the
    // second 4 above and 6.65 behind, with random shifts between -2 and 2.
    const float n = static_cast<float>(size);
    const D3DXVECTOR3 base = actor.base();
    ao::puff_row(base, n, n, 3.3f);
    ao::puff_row(base, n, 2.0f * n, 6.65f);
    sound::play("sc113", 1.0f, 0.0f);
  });
}

// --- motions of the displayed character ---

node_ptr implement_t::play_motion(UNIT_ID unit, std::int32_t kind, std::weak_ptr<void> key, std::shared_ptr<void> hold) {
  // The name is looked up while the node is built, and the key is tested when it runs.
  const string_t name = actor_motion_name(static_cast<std::uint32_t>(kind));
  return make_actor_callback(this, unit, [this, name, kind, key, hold](actor_t& actor) {
    if (actor.puppet && !name.empty() && !key.expired()) {
      puppet::request_token_t handle = actor.puppet->request(name.c_str(), kind, false);
      // The motion request goes to a watcher together with the key, instead of into the actor's
      // motion handles, so replacing those does not release it.
      if (handle && scene_core) make_watcher(*scene_core, key, std::move(handle));
    }
    // Done even if no motion was requested, and after the request, so that the old handles are
    // released once the new motion is in place.
    ao::replace_motion_handles(actor, hold);
  });
}

node_ptr implement_t::crossfade_motion(UNIT_ID unit, const basic_string_t<char>& name, bool flag, double seconds,
                                       std::shared_ptr<void> hold) {
  // The name comes in by reference and is copied into the callback, which can run after the
  // caller's string has gone.
  return make_actor_callback(this, unit, [name, flag, seconds, hold](actor_t& actor) {
    if (!name.empty() && actor.puppet) actor.puppet->crossfade(name.c_str(), flag, seconds);
    ao::replace_motion_handles(actor, hold);
  });
}

node_ptr implement_t::crossfade_kind(UNIT_ID unit, std::int32_t kind, bool flag, double seconds,
                                     std::shared_ptr<void> hold) {
  return crossfade_motion(unit, actor_motion_name(static_cast<std::uint32_t>(kind)), flag, seconds, std::move(hold));
}

node_ptr implement_t::stop_crossfade(UNIT_ID unit) {
  return make_actor_callback(this, unit, [](actor_t& actor) {
    if (!actor.puppet) return;
    const auto& transition = actor.puppet->impl->transition;
    // Reached for a running transition that has its second part; in other cases the puppet is left
    // alone.
    if (transition && transition->running && transition->second) actor.puppet->impl->stop_transition(0);
  });
}

node_ptr implement_t::keep(UNIT_ID unit, std::shared_ptr<void> hold) {
  return make_actor_callback(this, unit, [hold](actor_t& actor) {
    // Adds to what the actor holds already, unlike the motion operations, which replace their
    // handles. An empty hold is skipped.
    if (hold) actor.keep_list.push_back(hold);
  });
}

// --- timed motions ---

node_ptr implement_t::run(UNIT_ID unit, cell_t to, double seconds) { return make_run(this, unit, to, seconds); }
node_ptr implement_t::fly(UNIT_ID unit, cell_t to, double seconds) { return make_fly(this, unit, to, seconds); }
node_ptr implement_t::launch(UNIT_ID unit, double seconds) { return make_launch(this, unit, seconds); }
node_ptr implement_t::subside(UNIT_ID unit, double seconds) { return make_subside(this, unit, seconds); }

// The fall's speed and ground come from the body; the height argument is
// the caller's record of where it lands.
node_ptr implement_t::drop(UNIT_ID unit, float height, double seconds) {
  (void)height;
  return make_drop(this, unit, seconds);
}

// The hop ends where its portion does; the end height is the caller's.
node_ptr implement_t::toss(UNIT_ID unit, float height, float end_height, double seconds, double landing) {
  (void)end_height;
  // make_toss takes the landing time before the total seconds, the reverse of this operation's
  // order. Both are doubles, so the compiler would not notice a swap.
  return make_toss(this, unit, cell_t{}, height, landing, seconds);
}

node_ptr implement_t::hiscale(UNIT_ID unit, std::weak_ptr<const void> token, float height, float scale) {
  return make_hiscale(this, unit, std::move(token), height, scale);
}

node_ptr implement_t::unit_wait(UNIT_ID unit, std::weak_ptr<const void> token) {
  return make_unit_wait(this, unit, std::move(token));
}

node_ptr implement_t::step(UNIT_ID unit, cell_t home, std::int32_t direction, float_point_t return_point,
                           float out_hop, double out_time, double hold, double back_time, std::shared_ptr<warp_t> warp,
                           float distance, float back_hop) {
  step_t::setup_t setup = ao::step_setup(home, direction, out_hop, out_time, hold, back_time, std::move(warp), back_hop);
  // A named local, because the setup stores its address: it must live until make_step() has
  // returned.
  const return_point_t back{return_point, -1};
  setup.return_point = ao::given(back);
  setup.distance = distance;
  return make_step(this, unit, setup);
}

node_ptr implement_t::step_held(UNIT_ID unit, cell_t home, std::int32_t direction, float_point_t return_point,
                                float out_hop, double out_time, double hold, double back_time,
                                std::shared_ptr<warp_t> warp, const float_point_t* target, float back_hop) {
  step_t::setup_t setup = ao::step_setup(home, direction, out_hop, out_time, hold, back_time, std::move(warp), back_hop);
  const return_point_t back{return_point, -1};
  setup.return_point = ao::given(back);
  // A held step has no distance argument and uses 1. The target is passed on as the caller's
  // pointer, without a copy at this point.
  setup.distance = 1.0f;
  setup.target = target;
  return make_step(this, unit, setup);
}

node_ptr implement_t::step_hit(UNIT_ID unit, cell_t home, std::int32_t direction, float out_hop, double out_time,
                               double hold, double back_time, std::shared_ptr<warp_t> warp, float distance,
                               float back_hop) {
  // No return point or target is set, so these two keep the setup's defaults.
  step_t::setup_t setup;
  setup.home = home;
  setup.direction = direction;
  setup.out_hop = out_hop;
  setup.out_time = out_time;
  setup.hold = hold;
  setup.back_time = back_time;
  setup.warp = std::move(warp);
  setup.distance = distance;
  setup.back_hop = back_hop;
  return make_step(this, unit, setup);
}

node_ptr implement_t::step_out(UNIT_ID unit, cell_t home, std::int32_t direction, float back_hop, double out_time,
                               double hold, double back_time, float distance) {
  step_t::setup_t setup;
  setup.home = home;
  setup.direction = direction;
  // The outward way has no hop; the hop argument applies to the way back. It also stands before
  // the times in this operation, unlike in step_hit().
  setup.out_hop = 0.0f;
  setup.out_time = out_time;
  setup.hold = hold;
  setup.back_time = back_time;
  setup.distance = distance;
  setup.back_hop = back_hop;
  return make_step(this, unit, setup);
}

node_ptr implement_t::stepback(UNIT_ID unit, float_point_t point, std::int32_t direction, float height,
                               double seconds) {
  // The caller gives one of the numbered directions, while the motion works with an angle.
  return make_stepback(this, unit, point, direction_angle(direction), height, seconds);
}

node_ptr implement_t::move2(UNIT_ID unit, cell_t to, std::int32_t unused, std::int32_t direction, double seconds,
                            std::uint8_t flag, float arc_height) {
  (void)unused;
  return make_move2(this, unit, to, direction, seconds, flag != 0, arc_height);
}

node_ptr implement_t::recipro(UNIT_ID unit, cell_t origin, float_point_t point, double go, double stay, double back) {
  return make_recipro(this, unit, origin, point, go, stay, back);
}

node_ptr implement_t::dynamic(UNIT_ID unit, std::int32_t info_key, std::int32_t direction_a, std::int32_t direction_b,
                              UNIT_ID partner, std::int32_t value, double seconds, std::int32_t zero) {
  std::shared_ptr<dynamic_t> jump = make_dynamic(this, unit, partner, value, static_cast<float>(zero), seconds);
  // Three arguments do not go through make_dynamic() and are stored on the finished node, in the
  // fixed order info key, direction a, direction b.
  jump->kept[0] = info_key;
  jump->kept[1] = direction_a;
  jump->kept[2] = direction_b;
  return jump;
}

node_ptr implement_t::blur(UNIT_ID unit, std::weak_ptr<const void> token) {
  return make_blur(this, unit, std::move(token));
}

node_ptr implement_t::swap(UNIT_ID unit, bool coming, float_point_t point, std::weak_ptr<const void> watched,
                           double seconds) {
  return make_actor_callback(this, unit, [this, unit, coming, point, watched, seconds](actor_t&) {
    // The swap is built and queued when the callback runs, not when the operation is called, so it
    // starts behind whatever precedes the callback.
    container_b->push(make_swap(this, unit, coming, point, seconds, watched));
  });
}

node_ptr implement_t::warp(UNIT_ID unit, std::shared_ptr<warp_plan_t> plan, std::shared_ptr<void> watched) {
  // A node that does nothing is returned instead of null, so the caller can chain further nodes to
  // the result.
  if (!plan) return std::make_shared<driver::dummy_t>();
  return make_actor_callback(this, unit, [this, plan, watched](actor_t& actor) {
    // Gives nothing when the plan belongs to another unit; then no wait is queued either.
    std::shared_ptr<warp_t::executor_t> executor = plan->execute(actor);
    if (!executor) return;
    node_ptr wait = container_b->push(Interface::make_wait_watch(this, watched));
    // The node behind the wait takes over this reference. Since the executor's destructor makes
    // the way back, the body stays at its destination at least until this reference is let go.
    wait->push(make_callback(std::shared_ptr<void>(std::move(executor))));
  });
}

// --- marks, auras, footers ---

node_ptr implement_t::set_aura(UNIT_ID unit, std::shared_ptr<const aura_value_t> value, bool on) {
  return make_actor_callback(this, unit, [value, on](actor_t& actor) {
    // An empty pointer is skipped, because the aura is passed on by value.
    if (value) actor.set_aura(*value, on);
  });
}

node_ptr implement_t::set_status(UNIT_ID unit, const std::vector<std::int32_t>& icons,
                                 const std::vector<std::shared_ptr<const aura_value_t>>& auras) {
  return make_actor_callback(this, unit, [icons, auras](actor_t& actor) {
    // Empty entries and kinds outside 0 to kAuraKinds - 1 are left out, so the actor gets valid
    // kinds alone. The icons pass unfiltered.
    std::vector<aura_value_t> values;
    values.reserve(auras.size());
    for (const auto& a : auras)
      if (a && a->kind >= 0 && a->kind < kAuraKinds) values.push_back(*a);
    actor.set_status(icons, values);
  });
}

node_ptr implement_t::set_footer_text(UNIT_ID unit, const basic_string_t<char>& text) {
  return make_actor_callback(this, unit, [text](actor_t& actor) { actor.set_footer_text(text); });
}

node_ptr implement_t::set_footer_hp(UNIT_ID unit, double current, double maximum, std::int32_t look) {
  return make_actor_callback(this, unit, [current, maximum, look](actor_t& actor) {
    // The actor takes the look first and then current before maximum.
    actor.set_footer_hp(look, current, maximum);
  });
}

node_ptr implement_t::set_footer(UNIT_ID unit, const basic_string_t<char>& text, std::int32_t look, double maximum,
                                 double current) {
  return make_actor_callback(this, unit, [text, look, maximum, current](actor_t& actor) {
    // Here maximum stands before current, the other way round from set_footer_hp. Both are
    // doubles, so a mix-up would compile.
    actor.set_footer(text, look, maximum, current);
  });
}

node_ptr implement_t::freeze_footer_gauges(std::weak_ptr<void> key) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), key] {
    if (!life.expired()) Interface::freeze_footer_gauges(*this, key);
  });
}

// --- markers and the reveal ---

node_ptr implement_t::list_markers(const unit_set_t& units) {
  // The set is copied because the caller's reference may be gone when the callback runs. The
  // shared pointer lets copies of the callback use one set.
  auto listed = std::make_shared<std::set<UNIT_ID>>(units);
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), listed] {
    if (life.expired()) return;
    for (auto& [unit, actor] : actors) {
      if (!actor) continue;
      // Sets the flag both ways: actors whose unit is not in the set lose their listing.
      // reveal_objects() in contrast only adds to it.
      actor->marker.listed = listed->count(unit) != 0;
      actor->marker.update(*this);
    }
  });
}

node_ptr implement_t::reveal_objects(const unit_set_t& ids) {
  auto listed = std::make_shared<std::set<UNIT_ID>>(ids);
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), listed] {
    if (life.expired()) return;
    for (auto& [unit, actor] : actors) {
      // Units outside the set are passed over, so their markers keep the state they have.
      if (!actor || listed->count(unit) == 0) continue;
      actor->marker.listed = true;
      actor->marker.update(*this);
    }
  });
}

node_ptr implement_t::play_named_effect(const char* name) { return sound(name, 1.0f); }

node_ptr implement_t::reset_markers(const unit_set_t& units) {
  auto listed = std::make_shared<std::set<UNIT_ID>>(units);
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), listed] {
    if (life.expired()) return;
    for (auto& [unit, actor] : actors)
      if (actor && listed->count(unit) != 0) actor->marker.reset(*this);
  });
}

node_ptr implement_t::defer_markers(bool defer) {
  // The flag is not part of this object, so the callback captures no `this` and needs no life
  // test.
  return Interface::make_callback(this, [defer] { marker_defer_flag() = defer ? 1 : 0; });
}

node_ptr implement_t::set_reveal_flags(std::int32_t flags) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), flags] {
    if (!life.expired()) reveal_flags = flags;
  });
}

node_ptr implement_t::reveal_markers(bool force) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), force] {
    if (!life.expired()) apply_reveal(*this, force);
  });
}

node_ptr implement_t::add_marker_hold(UNIT_ID unit, std::weak_ptr<void> key) {
  // The hold is given a weak key, so the actor does not keep the key's owner alive.
  return make_actor_callback(this, unit, [key](actor_t& actor) { actor.add_marker_hold(key); });
}

node_ptr implement_t::add_radar_hold(UNIT_ID unit, std::weak_ptr<void> key) {
  return make_actor_callback(this, unit, [key](actor_t& actor) { actor.add_radar_hold(key); });
}

// --- carrying ---

node_ptr implement_t::begin_hug(UNIT_ID unit, UNIT_ID carrier, bool lifted) {
  return make_actor_callback(this, unit, [this, carrier, lifted](actor_t& actor) {
    // Both actors are looked up at run time. If the carrier is not there, the carry does not
    // begin. A hug by the same living carrier is left as it is.
    if (const std::shared_ptr<actor_t> by = find_actor(carrier)) actor.hug(*by, lifted);
  });
}

node_ptr implement_t::rehug(UNIT_ID unit, UNIT_ID carrier) {
  return make_actor_callback(this, unit, [this, carrier](actor_t& actor) {
    // Ends the present carry at once, even by the same carrier, and starts the new one in the held
    // position without a lift.
    if (const std::shared_ptr<actor_t> by = find_actor(carrier)) actor.rehug(*by);
  });
}

node_ptr implement_t::end_hug(UNIT_ID unit) {
  return make_actor_callback(this, unit, [](actor_t& actor) {
    // A gentle release: the body drops over 0.3 s, and this callback does not wait for it.
    if (const std::shared_ptr<actor_t::hug_t> hug = actor.hug_node.lock()) hug->release(false);
  });
}

// --- time stop, colours, auras ---

void implement_t::stop_the_world(const std::function<void(std::shared_ptr<const void>)>& on_stop) {
  // A token from an earlier stop that still lives is used again, so overlapping stops share it.
  // The same goes for the inversion below.
  std::shared_ptr<int> token = world_token.lock();
  if (!token) {
    token = std::make_shared<int>(0);
    world_token = token;
  }
  std::shared_ptr<void> inversion = world_inversion.lock();
  if (!inversion) {
    auto states = std::make_shared<std::optional<graphic::auto_invert_texture01_t>>();
    // The field's models draw their textures inverted while it lives.
    world_invert_user.states = states;
    // The list is built anew with the inversion, so it names the models hooked for this one.
    inverted_models.clear();
    if (holder3d) {
      for (const graphic::model_ptr& model : holder3d->impl->models) {
        if (!model) continue;
        model->draw_hook = InvertTextureHook;
        // The hook is given the address of a member, so this object has to stay where it is while
        // a model still carries the hook.
        model->hook_user = &world_invert_user;
        inverted_models.push_back(model);
      }
    }
    inversion = std::move(states);
    world_inversion = inversion;
  }
  using stop_t = std::tuple<std::shared_ptr<const void>, std::shared_ptr<const void>>;
  // One object owns both the token and the inversion, so whoever holds the stop keeps both alive.
  auto stop = std::make_shared<stop_t>(std::move(token), std::move(inversion));
  world_stop = stop;
  // The actors get a weak key to the stop, so their frozen state does not prolong it. Actors
  // without the world flag are left out.
  for (auto& [unit, actor] : actors)
    if (actor && actor->world) actor->freeze(std::weak_ptr<const void>(stop), true);
  // Called last, when models and actors are already changed. The receiver gets an owning reference
  // and can decide with it how long the stop lasts.
  if (on_stop) on_stop(std::shared_ptr<const void>(std::move(stop)));
}

node_ptr implement_t::the_world(std::function<void(std::shared_ptr<const void>)> on_stop) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), on_stop] {
    if (!life.expired()) stop_the_world(on_stop);
  });
}

node_ptr implement_t::invert_color_off(UNIT_ID unit, std::shared_ptr<void> key) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), unit, key] {
    if (life.expired() || !key) return;
    const std::shared_ptr<actor_t> actor = find_actor(unit);
    // Adds an entry with false for the key, which then decides as the latest one, and leaves the
    // stopped motion alone. The callback owns the key, so it is still valid here however long the
    // node waited.
    if (actor && actor->world) actor->freeze(std::weak_ptr<const void>(key), false);
  });
}

node_ptr implement_t::preroll_auras() {
  return Interface::make_callback(this, [] { Interface::preroll_auras(); });
}

// --- voices ---

node_ptr implement_t::speak(UNIT_ID speaker, std::int32_t kind, const reply_table_t& replies) {
  // The reply table is copied into the callback, since the caller's reference may not last that
  // long.
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), speaker, kind, replies] {
    if (life.expired() || !scene_core) return;
    // Cleared first, so fields that are not set below are zero.
    sound::voice_t request{};
    request.number = static_cast<std::int32_t>(speaker);
    request.sub = 0;
    request.klass = kind;
    Interface::speak(*scene_core, request, replies);
  });
}

node_ptr implement_t::speak_list(std::shared_ptr<voice_list_t> voices, const reply_table_t& replies) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), voices, replies] {
    if (life.expired() || !scene_core || !voices) return;
    speak_any(*scene_core, *voices, replies);
  });
}

node_ptr implement_t::speak_voices(voice_list_t&& voices, const reply_table_t& replies) {
  // Moves the voices into shared storage, because the callback has to own them and may be copied.
  // The caller's list is not to be relied on afterwards.
  return speak_list(std::make_shared<voice_list_t>(std::move(voices)), replies);
}

// --- least forms asked by the battle ---

// A trap's revealed state: the flag, and a trap that may hide fades in
// when it comes to light and out when it is hidden again. Nothing else is
// drawn for it.
node_ptr implement_t::ignite(UNIT_ID unit, bool burning, bool with_sound) {
  (void)with_sound;
  return make_actor_callback(this, unit, [burning](actor_t& actor) {
    actor.burning = burning;
    // The state is recorded for any actor, but only one that can hide is shown or hidden, with a
    // fade. A fade in leaves the actor counted as shown from its first moment.
    if (actor.hideable) actor.show(burning, false);
  });
}

// play_motion with a key of its own that lives `seconds` from the run.
node_ptr implement_t::play_motion_for(UNIT_ID unit, std::int32_t kind, double seconds, std::shared_ptr<void> token) {
  auto key = std::make_shared<int>(0);
  // The cast relies on play_motion() returning the node that make_actor_callback() makes; a change
  // there must be followed here. The inner callback holds the key weakly, so the outer one is its
  // owner until it runs.
  auto motion = std::static_pointer_cast<actor_callback_t>(play_motion(unit, kind, key, std::move(token)));
  return make_actor_callback(this, unit, [this, motion, key, seconds](actor_t& actor) mutable {
    // The key is handed on before the motion is invoked, because play_motion's callback tests
    // whether it is still alive. It is moved out of the capture, so the node is meant for a single
    // run.
    if (scene_core) make_unsell(*scene_core, seconds, std::move(key));
    motion->invoke(actor);
  });
}

node_ptr implement_t::hud_token(UNIT_ID unit, std::shared_ptr<void> token) {
  return make_actor_callback(this, unit, [token](actor_t& actor) {
    // The request is made only for an actor that has a footer when the callback runs.
    if (actor.footer) add_footer_show_request(token);
  });
}

bool implement_t::actor_is_shown(UNIT_ID unit) {
  const std::shared_ptr<actor_t> actor = find_actor(unit);
  // An actor counts as hidden from the start of its fade out and as shown from the start of its
  // fade in, since the test is on the handle and not on the opacity.
  return actor && !actor->hide_handle;
}

float_point_t implement_t::project_to_screen(float_point_t grid_point, float height) {
  D3DXVECTOR3 at = Interface::point_to_world(grid_point);
  // As with the placing operations, a height that is not a number stands for 0. Without a device
  // the result itself is NaN in both coordinates.
  at.y = std::isnan(height) ? 0.0f : height;
  return ao::project(at);
}

// --- floor entry and the order player's late operations ---

void implement_t::setup_cockpit(UNIT_ID player, std::int32_t pc_value, const cockpit_values_t& shown,
                                const cockpit_values_t& unlimited, std::uint16_t floor_number) {
  (void)unlimited;
  if (!cockpit) return;
  const std::shared_ptr<actor_t> actor = find_actor(player);
  // An unknown player gives face 0, and the cockpit is still set up.
  const std::int32_t face_id = actor ? actor->kind_id : 0;
  const cockpit_t::current_t current{shown.hp, shown.mp, shown.tp};
  const cockpit_t::maximum_t maximum{shown.max_hp, shown.max_mp, shown.max_tp};
  cockpit->setup(face_id, pc_value, &current, &maximum, floor_number);
}

node_ptr implement_t::make_radar(std::int32_t argument) {
  return Interface::make_callback(this, [this, life = std::weak_ptr<const void>(life_), argument] {
    // The cockpit is tested when the callback runs, so it may be created after this node was
    // built.
    if (!life.expired() && cockpit) cockpit->make_radar(argument);
  });
}

// The pip that the gain filled flashes.
node_ptr implement_t::mp_gain_callback(std::int32_t shown_mp) { return flash_mp_pip(shown_mp); }

void implement_t::prepare_actor(std::int32_t row_id) { preload_puppet(*this, row_id); }

// The preview puppets, by actor kind.
void implement_t::append_backup_resources(std::vector<std::shared_ptr<void>>& resources) {
  // Adds shared references, so the previews stay alive as long as the caller's list does, even if
  // they are dropped here.
  if (!previews) return;
  for (const auto& [kind, preview] : *previews)
    if (preview) resources.push_back(preview);
}

node_ptr implement_t::join_after_unit_list_main(const std::vector<UNIT_ID>& units) {
  return container_b->then_matching(is_actors_t(units));
}

node_ptr implement_t::camera_look_at_rect(std::int32_t value, const grid_rect_t& rect, float height) {
  (void)value;
  return camera_look_at_rect(rect, height);
}

node_ptr implement_t::hold_attachment(UNIT_ID unit, std::shared_ptr<void> object, std::weak_ptr<const void> token) {
  return make_actor_callback(this, unit, [this, object, token](actor_t&) {
    // If the token has already expired, no watcher is made, and the object is let go together with
    // the callback unless someone else holds it.
    if (scene_core && object && !token.expired()) make_watcher(*scene_core, token, object);
  });
}

node_ptr implement_t::change_shown_name(UNIT_ID unit, const basic_string_t<char>& text) {
  return set_footer_text(unit, text);
}

}  // namespace varune::Interface
