/*
 * Moves, lifts, scales and removes single actors over time. Starting a command looks its actor up
 * by unit and enrolls the command; each running step then adds the step time to a clock, works out
 * the new value from it and calls finish_command when the clock is over. Horizontal moves write
 * only x and z and the height commands only y, each starting from the actor's current base, so one
 * of each can run on the same actor. Time left over by one horizontal move passes to the next
 * through the actor's move_carry.
 */
#include "interface/actors/motion.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <utility>
#include <vector>

#include "battle/scene/system.h"
#include "interface/actors/registry.h"
#include "puppet/display.h"
#include "stratum/grid.h"
#include "vlib/keep_alive.h"

namespace varune::Interface {

namespace {
constexpr float kMotionNaN = std::numeric_limits<float>::quiet_NaN();
// The most left-over time, in seconds, that a new horizontal move takes from the one before it.
constexpr double kCarryLimit = 1.0 / 30.0;

// The elapsed share of a duration; a duration of 0 or less (or NaN) is over
// at once, so a body never gets a position of 0 / 0.
double share_of(double elapsed, double duration) {
  if (!(duration > 0.0)) return 1.0;
  return std::min(elapsed / duration, 1.0);
}
// Zero, negative and NaN speeds all become DBL_EPSILON. The rate must stay above 0, because
// step_fall loops while pending >= tick and would never leave that loop with a tick of 0.
double speed_rate(double speed) { return speed > DBL_EPSILON ? speed : DBL_EPSILON; }
}  // namespace

D3DXVECTOR3 cell_to_world(cell_t cell) {
  const float x = cell.x == kUnset ? kMotionNaN : static_cast<float>(cell.x);
  const float y = cell.y == kUnset ? kMotionNaN : static_cast<float>(cell.y);
  return stratum::grid_to_world(stratum::float_point_t{x, y});
}

// Solves the three equations a·u² + b·u + c = y by Gauss-Jordan elimination. The three x values
// must differ, or a pivot becomes 0. The points (0, 0), (0.5, 10), (1, 0) get shift 1, so u is 1,
// 1.5, 2 and the result is a = -40, b = 120, c = -80.
quad_curve_t fit_quad_curve(double x0, double y0, double x1, double y1, double x2, double y2) {
  quad_curve_t curve;
  // Rows are never swapped, so the pivots must not be 0 as they come. The first is u0² and the
  // second works out as u1·(u0 - u1) / u0, which is why u0 and u1 are kept away from 0 while u2
  // may be 0.
  double shift = 0.0;
  while (x0 + shift == 0.0 || x1 + shift == 0.0) shift += 1.0;
  const double u[3] = {x0 + shift, x1 + shift, x2 + shift};
  const double y[3] = {y0, y1, y2};
  double m[3][4];
  for (int r = 0; r < 3; ++r) {
    m[r][0] = u[r] * u[r];
    m[r][1] = u[r];
    m[r][2] = 1.0;
    m[r][3] = y[r];
  }
  for (int col = 0; col < 3; ++col) {
    // Copied out first, because the loop below overwrites m[col][col] while the rest of the row
    // still has to be divided by it. The factor further down is copied for the same reason.
    const double pivot = m[col][col];
    for (int k = 0; k < 4; ++k) m[col][k] /= pivot;
    for (int r = 0; r < 3; ++r) {
      if (r == col) continue;
      const double factor = m[r][col];
      for (int k = 0; k < 4; ++k) m[r][k] -= factor * m[col][k];
    }
  }
  curve.a = m[0][3];
  curve.b = m[1][3];
  curve.c = m[2][3];
  curve.shift = shift;
  return curve;
}

// ---------------------------------------------------------------------------
// The base

sustained_actor_command_t::sustained_actor_command_t(implement_t* made_by, UNIT_ID id)
    : sustained_command_t(made_by), has_actor_t(id) {}

void sustained_actor_command_t::on_start() {
  implement_t* core = live_owner();
  std::shared_ptr<actor_t> found = core ? core->find_actor(unit) : nullptr;
  if (!found) {
    actor.reset();
    finish_held(false);
    return;
  }
  // Enrolling and storing the actor come before the hook, because the hook can already finish the
  // command: a short horizontal move may end on its carried time alone.
  enroll();
  actor = found;
  on_actor_start(*found);
}

void sustained_actor_command_t::on_end() {
  withdraw();
  std::shared_ptr<actor_t> a = actor.lock();
  if (!a) {
    // When the stored actor is gone, one now registered under the same unit is passed instead. The
    // hook gets null if there is none, so overrides must test for it.
    if (implement_t* core = live_owner()) a = core->find_actor(unit);
  }
  on_actor_finish(a.get());
}

// Callers must return at once on null, as the command is already finished by then.
std::shared_ptr<actor_t> sustained_actor_command_t::step_actor() {
  std::shared_ptr<actor_t> a = actor.lock();
  if (!a) finish_command(*this);
  return a;
}

// ---------------------------------------------------------------------------
// Horizontal moves

horizontal_move_t::horizontal_move_t(implement_t* made_by, UNIT_ID id, cell_t to, double seconds, double power)
    : sustained_move_actor_command_t(made_by, id), advancer::node_t(0), dest_cell(to), duration(seconds),
      exponent(power) {}

void horizontal_move_t::on_actor_start(actor_t& a) {
  // A token whose only use is its lifetime. The actor holds it weakly in camera_holds, and
  // follow_camera looks ahead of the actor for as long as one of these tokens lives.
  camera_hold = std::make_shared<int>(0);
  while (!a.camera_holds.empty() && a.camera_holds.back().expired()) a.camera_holds.pop_back();
  a.camera_holds.push_back(std::weak_ptr<const void>(camera_hold));
  // The grid position is set to the target cell when the move starts, not when it ends.
  a.set_grid_position(dest_cell.x, dest_cell.y);
  start = a.base();
  dest = cell_to_world(dest_cell);
  // A negative duration means seconds per cell, with 5 world units to a cell and the height left
  // out. With -0.2 and a target 15 units away the move takes 0.2 * 15 / 5 = 0.6 s.
  if (duration < 0.0) {
    const double dx = static_cast<double>(dest.x) - start.x, dz = static_cast<double>(dest.z) - start.z;
    duration = -duration * (std::sqrt(dx * dx + dz * dz) / 5.0);
  }
  // The booster is due 0.1 s before the end, but not before the halfway point: at 0.9 for a
  // duration of 1.0, at 0.05 for 0.1. The last term keeps the point below the duration even when
  // that is 0.
  boost_at = std::min(std::max(duration - 0.1, duration * 0.5), std::nextafter(duration, -HUGE_VAL));
  if (a.move_carry > 0.0) {
    const double carry = std::min(a.move_carry, kCarryLimit);
    // Cleared before the move, because a very short move may end inside this call and store a new
    // remainder. A carry of 0.05 s is cut to 1/30 s.
    a.move_carry = 0.0;
    move(a, carry);
    implement_t* core = live_owner();
    if (core && core->scene_core) core->scene_core->step_again = true;
  }
}

// Dropping the token expires the actor's weak entry, and the camera gives up its lead unless
// another move still holds one.
void horizontal_move_t::on_actor_finish(actor_t*) { camera_hold.reset(); }

void horizontal_move_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  if (std::shared_ptr<actor_t> a = step_actor()) move(*a, step.advance_time);
}

void horizontal_move_t::move(actor_t& a, double dt) {
  if (finished) return;
  elapsed += dt;
  // An exponent of 1 gives an even pace; with 2, half of the time covers a quarter of the way.
  const double f = std::pow(share_of(elapsed, duration), exponent);
  D3DXVECTOR3 p = a.base();
  // An axis without any distance keeps its exact coordinate, whatever f is.
  p.x = start.x == dest.x ? start.x : static_cast<float>(start.x + (static_cast<double>(dest.x) - start.x) * f);
  p.z = start.z == dest.z ? start.z : static_cast<float>(start.z + (static_cast<double>(dest.z) - start.z) * f);
  a.set_base_position(p);
  if (elapsed >= boost_at) {
    implement_t* core = live_owner();
    // Asks for the time still to go plus 0.2 s: at 0.92 of a 1.0 s move that is 0.28. Setting
    // boost_at to HUGE_VAL afterwards makes this happen once per move.
    if (core && core->scene_core) core->scene_core->add_booster(std::max(duration - elapsed, 0.0) + 0.2);
    boost_at = HUGE_VAL;
  }
  // Written as a negation so that a NaN duration ends the move as well instead of running forever.
  if (!(elapsed - duration < 0.0)) {
    const double over = duration > 0.0 ? elapsed - duration : 0.0;
    // A 0.5 s move that reaches 0.51 leaves 0.01 s for the next one. It is stored before
    // finish_command, so it is in place for whatever the finish starts.
    a.move_carry = std::max(a.move_carry, over);
    finish_command(*this);
  }
}

// Anything not above 0 becomes 0, because the base class would read a negative value as seconds
// per cell.
fly_t::fly_t(implement_t* made_by, UNIT_ID id, cell_t to, double seconds)
    : horizontal_move_t(made_by, id, to, seconds > 0.0 ? seconds : 0.0, 1.0) {}

// The sign is turned on purpose: the base class takes the negative value as seconds per cell and
// works out the duration from the distance.
run_t::run_t(implement_t* made_by, UNIT_ID id, cell_t to, double seconds_per_cell)
    : animated_horizontal_move_t(made_by, id, to, seconds_per_cell > 0.0 ? -seconds_per_cell : 0.0, 1.0) {}

void run_t::on_actor_start(actor_t& a) {
  // Must come first: it turns the per-cell time into the real duration, which limits the
  // cross-fade below. An actor without a puppet still moves, just without a motion.
  horizontal_move_t::on_actor_start(a);
  if (!a.puppet) return;
  const string_t& name = actor_motion_name(static_cast<std::uint32_t>(motion_number));
  const std::string_view text(name.c_str());
  // A row that may cross-fade runs on a transition of its own, unless one
  // is running: no handle is kept.
  const actorinf_t* row = a.info();
  const auto& now = a.puppet->impl->transition;
  if (row && (row->flags & actorinf_t::kRunCrossfade) && !(now && now->running)) {
    const auto& part = a.puppet->impl->holder;
    const double length = part ? part->motion_length(name) : 0.0;
    // Only motions shorter than 10 s are cross-faded, over no more time than the run itself takes.
    // If crossfade refuses, the plain request below is used.
    if (length < 10.0 && a.puppet->crossfade(text, false, std::min(length, duration))) {
      a.motion_handles.clear();
      return;
    }
  }
  motion = a.puppet->request(text, motion_number, false);
  a.motion_handles.clear();
}

void run_t::on_actor_finish(actor_t* a) {
  if (motion) {
    implement_t* core = live_owner();
    // The handle is passed on with a time of 0.1 instead of being dropped here. Without a scene
    // core the reset below releases it at once.
    if (core && core->scene_core) make_unsell(*core->scene_core, 0.1, std::move(motion));
    motion.reset();
  }
  horizontal_move_t::on_actor_finish(a);
}

// ---------------------------------------------------------------------------
// Vertical moves

vertical_move_t::vertical_move_t(implement_t* made_by, UNIT_ID id, double seconds, double speed, float low,
                                 float high)
    : sustained_actor_command_t(made_by, id), duration(seconds), rate(speed), from(low), to(high) {}

// The rate scales the clock, not the distance, so the change takes duration / rate seconds. The
// position is written before on_height runs, so an override sees the new height on the actor.
void vertical_move_t::step_height(double dt) {
  std::shared_ptr<actor_t> a = step_actor();
  if (!a) return;
  elapsed += rate * dt;
  const double f = std::pow(share_of(elapsed, duration), exponent);
  const float h = from == to ? from : static_cast<float>(from + (static_cast<double>(to) - from) * f);
  D3DXVECTOR3 p = a->base();
  p.y = h;
  a->set_base_position(p);
  on_height(*a, h);
  if (elapsed >= duration) finish_command(*this);
}

// The duration is 0.1 * sqrt(60 / 25), about 0.155 s at speed 1 and half of that at speed 2.
launch_t::launch_t(implement_t* made_by, UNIT_ID id, double speed)
    : vertical_move_t(made_by, id, 0.1 * std::sqrt(60.0) / std::sqrt(25.0), speed_rate(speed), 0.0f, 60.0f),
      advancer::node_t(0) {}

void launch_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  step_height(step.advance_time);
}

fall_t::fall_t(implement_t* made_by, UNIT_ID id, double speed, float floor_height)
    : sustained_actor_command_t(made_by, id), ground(floor_height), rate(speed_rate(speed)) {}

// Falls in fixed ticks and keeps the remainder in pending, so the path hardly depends on the frame
// rate. At rate 1 a step of 0.02 s runs two ticks of 1/120: the velocity becomes 0.082, then
// 0.163, and the height drops by 0.245 in all. The rate scales both pending and tick, so a higher
// one adds more velocity per tick, not more ticks.
void fall_t::step_fall(double dt) {
  std::shared_ptr<actor_t> a = step_actor();
  if (!a) return;
  const double tick = rate * (1.0 / 120.0);
  pending += rate * dt;
  float h = a->base().y;
  bool landed = false;
  while (pending >= tick) {
    velocity += tick * gravity;
    pending -= tick;
    h -= static_cast<float>(velocity);
    if (h <= ground) {
      // The body is put exactly on the ground and the remaining ticks are dropped, so it never
      // ends below it.
      h = ground;
      landed = true;
      break;
    }
  }
  D3DXVECTOR3 p = a->base();
  p.y = h;
  a->set_base_position(p);
  on_height(*a, h);
  if (landed) finish_command(*this);
}

subside_t::subside_t(implement_t* made_by, UNIT_ID id, double speed)
    : fall_t(made_by, id, speed, 0.0f), advancer::node_t(0) {}

void subside_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  step_fall(step.advance_time);
}

drop_t::drop_t(implement_t* made_by, UNIT_ID id, double speed)
    : fall_t(made_by, id, speed, -52.5f), advancer::node_t(0) {}

void drop_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  step_fall(step.advance_time);
}

void drop_t::on_height(actor_t& a, float height) {
  // A non-null level means this has been done, so the override is added once per drop. The negated
  // comparison also leaves a NaN height alone.
  if (level || !(height <= 0.0f) || !a.puppet) return;
  puppet::implement_t& display = *a.puppet->impl;
  display.ground_height = kMotionNaN;
  level = std::make_shared<float>(0.0f);
  display.add_bias_override(level);
  display.update_bias();
}

// Releases the command's override value, then has the puppet work out its bias again. The actor
// may already be gone here.
void drop_t::on_actor_finish(actor_t* a) {
  level.reset();
  if (a && a->puppet) a->puppet->impl->update_bias();
}

toss_t::toss_t(implement_t* made_by, UNIT_ID id, cell_t, float peak, double part, double seconds)
    : sustained_actor_command_t(made_by, id), advancer::node_t(0), duration(seconds), portion(part),
      curve(fit_quad_curve(0.0, 0.0, 0.5, peak, 1.0, 0.0)) {}

void toss_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  std::shared_ptr<actor_t> a = step_actor();
  if (!a) return;
  elapsed += step.advance_time;
  D3DXVECTOR3 p = a->base();
  // The portion cuts the hop short: with a peak of 10, a portion of 0.5 ends at height 10 and a
  // portion of 1 comes back down to 0.
  p.y = static_cast<float>(curve(share_of(elapsed, duration) * portion));
  a->set_base_position(p);
  // Tested after the write, so a duration of 0 still puts the body at its end height in its single
  // step.
  if (!(elapsed < duration)) finish_command(*this);
}

hiscale_t::hiscale_t(implement_t* made_by, UNIT_ID id, std::weak_ptr<const void> object, float reference,
                     float top_scale)
    : sustained_actor_command_t(made_by, id), advancer::node_t(0), watched(std::move(object)),
      sqrt_ref(std::sqrt(reference)), top(top_scale) {}

void hiscale_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  std::shared_ptr<actor_t> a = step_actor();
  if (!a) return;
  // Once the watched object is gone the scale goes back to 1, so the actor does not keep the last
  // scale of its flight.
  if (watched.expired()) {
    if (a->scale_factor != 1.0f) {
      a->scale_factor = 1.0f;
      a->update_scale();
    }
    finish_command(*this);
    return;
  }
  // Below the floor the body keeps its ground scale.
  const float h = std::max(a->base().y, 0.0f);
  // The scale grows with the root of the height. With reference 16 and top 1.5, a height of 4
  // gives f = 0.5 and scale 1.25. Nothing caps f, so heights above the reference scale beyond top.
  // A reference of 0 uses top at any height and avoids the division.
  const float f = sqrt_ref == 0.0f ? 1.0f : std::sqrt(h) / sqrt_ref;
  const float scale = top == 1.0f ? 1.0f : 1.0f + (top - 1.0f) * f;
  if (scale != a->scale_factor) {
    a->scale_factor = scale;
    a->update_scale();
  }
}

unit_wait_t::unit_wait_t(implement_t* made_by, UNIT_ID id, std::weak_ptr<const void> object)
    : sustained_actor_command_t(made_by, id), advancer::node_t(0), watched(std::move(object)) {}

void unit_wait_t::advance(const inputter::state_t&) {
  if (finished) return;
  // The wait also ends when the actor is gone, even if the watched object still lives.
  if (!step_actor()) return;
  if (watched.expired()) finish_command(*this);
}

namespace {

// Lowers an alpha factor on the puppet by 2 per second and removes the actor from the core when it
// reaches 0. Without a puppet there is no factor, and the actor is removed on the first running
// step.
class dead_t : public sustained_actor_command_t, public advancer::node_t {
 public:
  dead_t(implement_t* made_by, UNIT_ID id, bool now)
      : sustained_actor_command_t(made_by, id), advancer::node_t(0), at_once(now) {}

  void on_actor_start(actor_t& a) override {
    if (!a.puppet) return;
    alpha = a.puppet->add_alpha(1.0);
    // Still above 0 but far too small to see; the next step that takes any time brings it below 0
    // and removes the actor.
    if (at_once) *alpha = DBL_MIN;
  }

  void advance(const inputter::state_t& step) override {
    if (finished || !step.running) return;
    if (!step_actor()) return;
    if (alpha) {
      *alpha -= 2.0 * step.advance_time;
      if (*alpha > 0.0) return;
    }
    implement_t* core = live_owner();
    if (core) {
      remove_actor(*core, unit);
      // The factor is handed to the battle scene, or else to the scene core, so that it outlives
      // this command instead of being released with it.
      if (alpha) {
        if (core->scene)
          core->scene->tokens.push_back(std::move(alpha));
        else if (core->scene_core)
          core->scene_core->kept_for_life.push_back(std::move(alpha));
      }
    }
    alpha.reset();
    finish_command(*this);
  }

  std::shared_ptr<double> alpha;
  bool at_once;
};

}  // namespace

// A negative duration is allowed and means seconds per cell.
std::shared_ptr<horizontal_move_t> make_horizontal_move(implement_t* owner, UNIT_ID unit, cell_t dest,
                                                        double duration, double exponent) {
  return std::make_shared<horizontal_move_t>(owner, unit, dest, duration, exponent);
}
std::shared_ptr<fly_t> make_fly(implement_t* owner, UNIT_ID unit, cell_t dest, double seconds) {
  return std::make_shared<fly_t>(owner, unit, dest, seconds);
}
std::shared_ptr<run_t> make_run(implement_t* owner, UNIT_ID unit, cell_t dest, double seconds_per_cell) {
  return std::make_shared<run_t>(owner, unit, dest, seconds_per_cell);
}
std::shared_ptr<launch_t> make_launch(implement_t* owner, UNIT_ID unit, double speed) {
  return std::make_shared<launch_t>(owner, unit, speed);
}
std::shared_ptr<subside_t> make_subside(implement_t* owner, UNIT_ID unit, double speed) {
  return std::make_shared<subside_t>(owner, unit, speed);
}
std::shared_ptr<drop_t> make_drop(implement_t* owner, UNIT_ID unit, double speed) {
  return std::make_shared<drop_t>(owner, unit, speed);
}
std::shared_ptr<toss_t> make_toss(implement_t* owner, UNIT_ID unit, cell_t cell, float peak, double portion,
                                  double seconds) {
  return std::make_shared<toss_t>(owner, unit, cell, peak, portion, seconds);
}
std::shared_ptr<hiscale_t> make_hiscale(implement_t* owner, UNIT_ID unit, std::weak_ptr<const void> watched,
                                        float reference, float top) {
  return std::make_shared<hiscale_t>(owner, unit, std::move(watched), reference, top);
}
std::shared_ptr<unit_wait_t> make_unit_wait(implement_t* owner, UNIT_ID unit, std::weak_ptr<const void> watched) {
  return std::make_shared<unit_wait_t>(owner, unit, std::move(watched));
}
// Returned as a plain node because dead_t is local to this source.
node_ptr make_dead(implement_t* owner, UNIT_ID unit, bool at_once) {
  return std::make_shared<dead_t>(owner, unit, at_once);
}

// ---------------------------------------------------------------------------
// The join queries

node_ptr implement_t::join_after_unit(UNIT_ID unit, bool blocking) {
  // Blocking picks container_a and non-blocking container_b; the returned node is tied to the
  // commands there that match the unit.
  driver::container_t& container = blocking ? *container_a : *container_b;
  return container.then_matching(is_actor_t{unit});
}

node_ptr implement_t::join_after_units(UNIT_ID first, UNIT_ID second, bool blocking) {
  std::vector<UNIT_ID> ids;
  // An id of 0 stands for no unit and is left out, so callers with a single unit can pass 0 for
  // the other.
  if (first != 0) ids.push_back(first);
  if (second != 0) ids.push_back(second);
  driver::container_t& container = blocking ? *container_a : *container_b;
  return container.then_matching(is_actors_t(ids));
}

node_ptr implement_t::join_after_unit_list(const std::vector<UNIT_ID>& units) {
  // Looks in container_a only and passes the list on as it is, zeros included.
  return container_a->then_matching(is_actors_t(units));
}

}  // namespace varune::Interface
