/*
 * Moves unit bodies along timed paths, one command object per motion. The constructors turn cells
 * and grid points into world points and fit the hop parabolas; the start is left NaN until the
 * motion begins, because the body may have moved since the command was made. From then on advance
 * adds the step's time, interpolates along the ground, adds or substitutes the curve's height and
 * writes the actor's base. When time runs out the body is put exactly on its end point before
 * finish_command is called. Steps that are not running change nothing.
 */
#include "interface/actors/stepping.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <numbers>

#include "effect/catalog/manifest.h"
#include "effect/engine/effect.h"
#include "puppet/display.h"
#include "puppet/model_part.h"
#include "stratum/grid.h"

namespace varune::Interface {

namespace {

constexpr float kStepNaN = std::numeric_limits<float>::quiet_NaN();
// Marks a start not yet taken. NaN serves because any real coordinate, zero included, is a valid
// start.
const D3DXVECTOR3 kStepUnset(kStepNaN, kStepNaN, kStepNaN);

bool start_taken(const D3DXVECTOR3& start) { return !std::isnan(start.x); }

// Exact comparison, with no tolerance. A NaN coordinate differs even from itself, so such points
// never count as equal.
bool points_differ(const D3DXVECTOR3& a, const D3DXVECTOR3& b) { return a.x != b.x || a.y != b.y || a.z != b.z; }

// The angle of a final direction; NaN (keep the facing) outside 0..7.
float final_angle(std::int32_t direction) { return direction_angle(direction); }

}  // namespace

// A dust puff of the effect catalogue, made in update group 2.
void dust_puff(const D3DXVECTOR3& at, double size) {
  namespace catalog = efEffect::catalog;
  catalog::Call call;
  call.builder = catalog::Builder::SpawnDustPuff;
  call.args = {catalog::PointArg("position", at.x, at.y, at.z), catalog::RealArg("scale", size)};
  EffectSpawnFlagScope group(1);
  catalog::Build(call);
}

// The facing is stored even when the puppet may not turn, so the two can differ. facing_bias goes
// only into the puppet's yaw, never into the stored facing.
void turn_to(actor_t& actor, float angle) {
  if (std::isnan(angle)) return;
  actor.facing = angle;
  const bool random_facing = actor.info() && (actor.info()->flags & actorinf_t::kRandomFacing) != 0;
  if (random_facing || actor.is_hugged() || !actor.puppet) return;
  actor.puppet->impl->set_yaw(angle + actor.facing_bias);
}

float direction_angle(std::int32_t direction) {
  if (direction < 0 || direction > 7) return kStepNaN;
  const stratum::int_point_t step = stratum::dir_offset(direction);
  return stratum::heading_of(D3DXVECTOR2{static_cast<float>(step.x), static_cast<float>(step.y)});
}

// t is not clamped here; callers keep it in 0..1. Equal points return unchanged, free of rounding
// error.
D3DXVECTOR3 lerp_point(const D3DXVECTOR3& from, const D3DXVECTOR3& to, float t) {
  if (!points_differ(from, to)) return from;
  return D3DXVECTOR3(from.x + (to.x - from.x) * t, from.y + (to.y - from.y) * t, from.z + (to.z - from.z) * t);
}

D3DXVECTOR3 point_to_world(float_point_t point) {
  return stratum::grid_to_world(stratum::float_point_t{point.x, point.y});
}

// ---------------------------------------------------------------------------

step_t::step_t(implement_t* made_by, UNIT_ID id, const setup_t& s)
    : sustained_actor_command_t(made_by, id), advancer::node_t(0), start(kStepUnset) {
  float angle = kStepNaN;
  float distance = s.distance;
  // Odd directions are diagonals, so the distance grows by the square root of 2: direction 1 at
  // distance 1 ends at (+1, -1), a full cell on both axes. Outside 0..7 the angle stays NaN, and
  // so does the out point unless the setup gives an explicit target.
  if (s.direction >= 0 && s.direction < 8) {
    angle = static_cast<float>(s.direction) * std::numbers::pi_v<float> / 4.0f;
    if (s.direction % 2 == 1) distance *= 1.4142135f;
  }
  if (s.return_point) {
    has_return = true;
    // Copied, as the target is below, so the setup's pointers need to be valid only during
    // construction.
    return_point = *s.return_point;
  }
  out_hop = s.out_hop > 0.0f ? s.out_hop : 0.0f;
  // A NaN back hop takes three quarters of the out hop, so 2.0 gives 1.5; a negative one becomes
  // 0.
  back_hop = std::isnan(s.back_hop) ? out_hop * 0.75f : std::max(s.back_hop, 0.0f);
  // The tiny positive floor keeps the divisions in advance away from zero; a NaN time fails the
  // test and gets the floor too.
  out_time = s.out_time > DBL_MIN ? s.out_time : DBL_MIN;
  back_time = std::isnan(s.back_time) ? 0.1 : std::max(s.back_time, DBL_MIN);
  hold = s.hold > DBL_MIN ? s.hold : DBL_MIN;
  const float hx = s.home.x == kUnset ? kStepNaN : static_cast<float>(s.home.x);
  const float hy = s.home.y == kUnset ? kStepNaN : static_cast<float>(s.home.y);
  // The quarter turn makes direction 0 point to -y and direction 2 to +x in grid terms.
  float_point_t out{hx + distance * std::cos(angle - std::numbers::pi_v<float> / 2.0f),
                    hy + distance * std::sin(angle - std::numbers::pi_v<float> / 2.0f)};
  if (s.target) out = *s.target;
  target = point_to_world(out);
  home = point_to_world(float_point_t{hx, hy});
  warp = s.warp;
  // Height over progress 0..1, zero at both ends and peaking halfway; a quarter of the way along
  // it is at 0.75 of the hop.
  out_curve = fit_quad_curve(0.0, 0.0, 0.5, out_hop, 1.0, 0.0);
  back_curve = fit_quad_curve(0.0, 0.0, 0.5, back_hop, 1.0, 0.0);
}

void step_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  std::shared_ptr<actor_t> a = actor.lock();
  if (!a) {
    end(nullptr);
    return;
  }
  const double dt = step.advance_time;
  // The order matters: the warp runs before the base is read, and the target's height is set
  // midway between start and home before a return point replaces home.
  if (!start_taken(start)) {
    if (warp) warp_executor = warp->execute(*a);
    start = a->base();
    target.y = start.y + (home.y - start.y) * 0.5f;
    if (has_return) home = point_to_world(return_point.point);
  }
  // The hold runs from the first step and so includes the way out: with out_time 0.2 and hold 0.5
  // the body travels for 0.2 and rests at the target for 0.3. A hold shorter than out_time cuts
  // the way out short.
  hold -= dt;
  if (hold > 0.0) {
    if (out_elapsed < out_time) {
      out_elapsed += dt;
      if (out_elapsed < out_time) {
        // The square root makes a fast start that slows down: after a quarter of the time the body
        // is halfway along and at the top of its hop.
        const double p = std::sqrt(out_elapsed / out_time);
        D3DXVECTOR3 b = lerp_point(start, target, static_cast<float>(p));
        b.y += static_cast<float>(out_curve(p));
        a->set_base_position(b);
      } else {
        // Written once. Later steps of the hold leave the base alone, because out_elapsed has
        // reached out_time.
        a->set_base_position(target);
      }
    }
    return;
  }
  back_elapsed += dt;
  if (back_elapsed < back_time) {
    const double t = back_elapsed / back_time;
    // The ground path eases in and out while the hop follows plain time: at t = 0.25 the body has
    // covered about 0.156 of the way but is at 0.75 of the hop height.
    const double s = 3.0 * t * t - 2.0 * t * t * t;
    D3DXVECTOR3 b = lerp_point(target, home, static_cast<float>(s));
    b.y += static_cast<float>(back_curve(t));
    a->set_base_position(b);
    return;
  }
  a->set_base_position(home);
  end(a.get());
}

// Also called with null when the actor is gone; then nothing turns, but the warp executor is still
// released and the command still finishes.
void step_t::end(actor_t* a) {
  warp_executor.reset();
  if (a && has_return) turn_to(*a, final_angle(return_point.direction));
  finish_command(*this);
}

// hop_curve reads duration while it is being initialised, so duration must stay declared before it
// in the class. This curve runs over seconds, not 0..1: a step of 0.4 peaks at 0.2.
stepback_t::stepback_t(implement_t* made_by, UNIT_ID id, float_point_t to, float facing_at_end, float hop,
                       double seconds)
    : sustained_actor_command_t(made_by, id), advancer::node_t(0), start(kStepUnset), dest(point_to_world(to)),
      final_facing(facing_at_end), duration(seconds > DBL_EPSILON ? seconds : DBL_EPSILON),
      hop_curve(fit_quad_curve(0.0, 0.0, duration / 2.0, hop, duration, 0.0)) {}

void stepback_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  std::shared_ptr<actor_t> a = step_actor();
  if (!a) return;
  if (!start_taken(start)) {
    elapsed = 0.0;
    start = a->base();
    // The heading runs from dest towards start, so the body moves with its back to dest.
    turn_to(*a, stratum::heading_of_world(start - dest));
  }
  elapsed += step.advance_time;
  if (duration > elapsed) {
    D3DXVECTOR3 b = lerp_point(start, dest, static_cast<float>(elapsed / duration));
    b.y += static_cast<float>(hop_curve(elapsed));
    a->set_base_position(b);
    return;
  }
  a->set_base_position(dest);
  turn_to(*a, final_facing);
  finish_command(*this);
}

move2_t::move2_t(implement_t* made_by, UNIT_ID id, cell_t to, std::int32_t direction, double seconds, bool with_dust,
                 float hop)
    : sustained_actor_command_t(made_by, id), advancer::node_t(0), start(kStepUnset), dest(cell_to_world(to)),
      duration(seconds), has_hop(hop > 0.0f), dust(with_dust), final_direction(direction) {
  if (has_hop) hop_curve = fit_quad_curve(0.0, 0.0, 0.5, hop, 1.0, 0.0);
}

// With a hop, dust appears once at take-off and once at landing; without one it trails along the
// path. A duration of zero lands on the first step.
void move2_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  std::shared_ptr<actor_t> a = step_actor();
  if (!a) return;
  const double dt = step.advance_time;
  if (!start_taken(start)) {
    start = a->base();
    if (dust && has_hop) dust_puff(start, 6.0);
  }
  elapsed += dt;
  if (elapsed < duration) {
    const double t = duration > 0.0 ? std::max(elapsed / duration, 0.0) : 1.0;
    D3DXVECTOR3 b = lerp_point(start, dest, static_cast<float>(t));
    if (has_hop) {
      b.y += static_cast<float>(hop_curve(t));
    } else if (dust) {
      dust_timer += dt;
      // The timer starts full, so the first step that takes time already puffs. At most one puff
      // comes per step and the surplus carries over: a step of 0.020 brings the timer to 0.045,
      // and 0.020 stays. Sizes shrink from 6 towards 1, with 3.5 at a quarter of the way.
      if (dust_timer > 0.025) {
        dust_timer -= 0.025;
        dust_puff(b, 6.0 - 5.0 * std::sqrt(t));
      }
    }
    a->set_base_position(b);
    return;
  }
  if (dust && has_hop) dust_puff(dest, 6.0);
  a->set_base_position(dest);
  turn_to(*a, final_angle(final_direction));
  finish_command(*this);
}

recipro_t::recipro_t(implement_t* made_by, UNIT_ID id, cell_t last, float_point_t turning, double t0, double t1,
                     double t2)
    : sustained_actor_command_t(made_by, id), advancer::node_t(0), start(kStepUnset), out_time(t0),
      turn(point_to_world(turning)), hold_end(t0 + t1), back(cell_to_world(last)), end_time(t0 + t1 + t2) {}

// The leg is chosen by total elapsed time, so a long step may skip legs and still end on back.
// phase lets the resting position be written only once. The facing is never touched.
void recipro_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  std::shared_ptr<actor_t> a = step_actor();
  if (!a) return;
  if (!start_taken(start)) start = a->base();
  elapsed += step.advance_time;
  if (elapsed < out_time) {
    phase = 1;
    a->set_base_position(lerp_point(start, turn, static_cast<float>(out_time > 0.0 ? elapsed / out_time : 1.0)));
  } else if (elapsed < hold_end) {
    if (phase != 2) {
      phase = 2;
      a->set_base_position(turn);
    }
  } else if (elapsed < end_time) {
    phase = 3;
    const double leg = end_time - hold_end;
    a->set_base_position(lerp_point(turn, back, static_cast<float>(leg > 0.0 ? (elapsed - hold_end) / leg : 1.0)));
  } else {
    if (phase != 4) {
      phase = 4;
      a->set_base_position(back);
    }
    finish_command(*this);
  }
}

dynamic_t::dynamic_t(implement_t* made_by, UNIT_ID id, std::int32_t a, std::int32_t b, std::int32_t c,
                     UNIT_ID other_unit, std::int32_t anchor, float height, double seconds)
    : sustained_actor_command_t(made_by, id), advancer::node_t(0), kept{a, b, c}, duration(seconds), hop(height),
      start(kStepUnset), goal_base(kStepUnset) {
  if (!made_by) return;
  // The other unit is looked up here, not at the start. Without an owner, an actor or a puppet,
  // other_anchor stays empty and on_actor_start picks another goal.
  std::shared_ptr<actor_t> found = made_by->find_actor(other_unit);
  other = found;
  if (found && found->puppet) other_anchor = found->puppet->impl->make_locater_at(anchor);
}

dynamic_t::~dynamic_t() = default;

// Takes the start that advance relies on, since advance has no first-step check of its own. The
// goal is the other body's anchor, else its base, else this body's own place, which makes a jump
// on the spot.
void dynamic_t::on_actor_start(actor_t& a) {
  start = a.base();
  if (a.puppet) own_anchor = a.puppet->impl->make_locater_at(0);
  if (other_anchor) {
    goal_base = other_anchor->position();
  } else if (std::shared_ptr<actor_t> body = other.lock()) {
    goal_base = body->base();
  } else {
    goal_base = start;
  }
  rebuild_curve();
}

// The curve holds world heights, not heights above the path, and the hop is measured from the
// landing height: start 0, end 2 and hop 1 give 3 at the middle.
void dynamic_t::rebuild_curve() {
  const double end = static_cast<double>(goal_base.y) + anchor_offset.y;
  hop_curve = fit_quad_curve(0.0, start.y, 1.0, end, 0.5, end + hop);
}

void dynamic_t::advance(const inputter::state_t& step) {
  if (finished || !step.running) return;
  std::shared_ptr<actor_t> a = step_actor();
  if (!a) return;
  bool rebuild = false;
  // The goal follows the other anchor while the jump runs; a goal taken from a base in
  // on_actor_start stays fixed.
  if (other_anchor && points_differ(other_anchor->position(), goal_base)) {
    goal_base = other_anchor->position();
    rebuild = true;
  }
  if (own_anchor) {
    // Base minus own anchor: adding it to the goal places the base so that the anchor, not the
    // base, meets the goal. It is measured at each step because a pose can move the anchor.
    const D3DXVECTOR3 d = a->base() - own_anchor->position();
    if (points_differ(d, anchor_offset)) {
      anchor_offset = d;
      rebuild = true;
    }
  }
  if (rebuild) rebuild_curve();
  elapsed += step.advance_time;
  const D3DXVECTOR3 goal = goal_base + anchor_offset;
  if (elapsed < duration) {
    const double t = std::min(elapsed / duration, 1.0);
    D3DXVECTOR3 b = lerp_point(start, goal, static_cast<float>(t));
    // Replaces the interpolated height instead of adding to it, since the curve is already in
    // world heights.
    b.y = static_cast<float>(hop_curve(t));
    a->set_base_position(b);
    return;
  }
  a->set_base_position(goal);
  finish_command(*this);
}

std::shared_ptr<step_t> make_step(implement_t* owner, UNIT_ID unit, const step_t::setup_t& setup) {
  return std::make_shared<step_t>(owner, unit, setup);
}
std::shared_ptr<stepback_t> make_stepback(implement_t* owner, UNIT_ID unit, float_point_t dest, float final_facing,
                                          float hop, double seconds) {
  return std::make_shared<stepback_t>(owner, unit, dest, final_facing, hop, seconds);
}
std::shared_ptr<move2_t> make_move2(implement_t* owner, UNIT_ID unit, cell_t dest, std::int32_t final_direction,
                                    double seconds, bool dust, float hop) {
  return std::make_shared<move2_t>(owner, unit, dest, final_direction, seconds, dust, hop);
}
std::shared_ptr<recipro_t> make_recipro(implement_t* owner, UNIT_ID unit, cell_t back, float_point_t turn, double t0,
                                        double t1, double t2) {
  return std::make_shared<recipro_t>(owner, unit, back, turn, t0, t1, t2);
}
std::shared_ptr<dynamic_t> make_dynamic(implement_t* owner, UNIT_ID unit, UNIT_ID other, std::int32_t anchor,
                                        float hop, double seconds) {
  return std::make_shared<dynamic_t>(owner, unit, 0, 0, 0, other, anchor, hop, seconds);
}

}  // namespace varune::Interface
