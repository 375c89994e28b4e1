/*
 * Turns effect table rows into timeline callbacks that request effects, pop-ups and flashes when
 * they run. The work is split in two: planning functions look up the row and compute positions,
 * scales and parameters while the command is built, and the returned callback only sends those
 * results out, though a few commands look up the unit or follow a locater at play time.
 * Single-target effects go from a plan of spots to one request per spot; source-to-target effects
 * go from point pairs to one request per pair, with one audible pair per command. Angles, grid
 * points and world points share one convention in which grid y runs against world z. NaN means
 * "not set" in table columns and "unknown" in points.
 */
#include "interface/actors/effect_commands.h"

#include <cmath>
#include <limits>
#include <utility>

#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "effect/engine/effect.h"
#include "interface/actors/actor.h"
#include "interface/actors/effect_tables.h"
#include "interface/actors/flight.h"
#include "interface/actors/registry.h"
#include "interface/core/commands.h"
#include "interface/core/helpers.h"
#include "interface/core/implement.h"
#include "puppet/model_part.h"
#include "render/d3d_transform.h"
#include "stratum/grid.h"
#include "vlib/convert.h"
#include "vlib/effect_port.h"
#include "vlib/fmath.h"
#include "vlib/sound_table.h"

namespace varune::Interface {

namespace detail_effect_commands {

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kPi = 3.14159265358979323846f;
constexpr float kSpread = 1.6580628f;  // 95 degrees

stratum::cell_rect_t cells_of(const grid_rect_t& r) { return {r.x0, r.y0, r.x1, r.y1}; }

stratum::float_point_t grid_point(const float_point_t& p) { return {p.x, p.y}; }

D3DXVECTOR3 rect_world(const grid_rect_t& r) { return stratum::rect_to_world(cells_of(r)); }

// The static is built on first use and returned by reference, so the setter assigns the same
// object that active_player_number reads. It starts empty, which means the battle is asked
// instead.
std::function<std::int32_t()>& player_source() {
  static std::function<std::int32_t()> source;
  return source;
}

// One effect of the presentation, in update group 2.
void request_spot(std::int32_t effect, const effect_spot_t& spot, bool scaled) {
  EffectSpawnFlagScope group(1);
  const float at[3] = {spot.position.x, spot.position.y, spot.position.z};
  // An unscaled plan goes through the request without a scale argument, so spot.scale has no
  // influence there.
  if (scaled) {
    RequestEffect(effect, at, nullptr, spot.scale);
  } else {
    RequestEffectAt(effect, at);
  }
}

// The white flash is a scene operation instead of an engine effect, so it is skipped without a
// scene, while ordinary effects are requested either way. It is called once per spot.
void play_spots(core::core_t* scene, const singly_plan_t& plan) {
  for (const effect_spot_t& spot : plan.spots) {
    if (plan.effect == kWhiteFlashEffect) {
      if (scene) playBombRemove(*scene, false);
    } else if (plan.effect != kNoEffect) {
      request_spot(plan.effect, spot, plan.scaled);
    }
  }
}

node_ptr noop(implement_t& core) {
  return make_callback(&core, [] {});
}

core::core_t* scene_of(implement_t* core) { return core ? core->scene_core : nullptr; }

// The grid point of a world point on the current floor.
stratum::float_point_t world_to_grid(const D3DXVECTOR3& p) {
  const auto w = static_cast<float>(stratum::floor_width);
  const auto h = static_cast<float>(stratum::floor_height);
  // The y term is mirrored because grid y grows as world z falls. On a 16 by 16 floor the world
  // origin gives x = 0 + 8 = 8 and y = 15 - (0 + 8) = 7.
  return {p.x / stratum::world_cell_size + w * 0.5f, (h - 1.0f) - (p.z / stratum::world_cell_size + h * 0.5f)};
}

void set_param(EffectParam& param, double value, bool as_int) {
  if (as_int) {
    param = EffectParam::Int(to_i32(value));
  } else {
    param = EffectParam(static_cast<float>(value));
  }
}

void negate(EffectParam& param, bool as_int) {
  if (as_int) {
    // Negating through unsigned arithmetic keeps the lowest 32-bit integer defined: it wraps to
    // itself, where a signed negation would overflow. 5 becomes -5 as usual.
    param = EffectParam::Int(static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(param.AsInt())));
  } else {
    // Flipping the top bit changes the sign of an IEEE float in place, zero included.
    param.bits ^= 0x80000000u;
  }
}

// What a source-to-target command plays.
struct effect_play_t {
  // The template that play_pair copies for each pair, so changes made for one pair do not leak
  // into the next.
  EffectRequest request;
  float depth = 0.0f;
  float scale = 1.0f;
  // Heading used when source and destination coincide in x and z, where atan2 has no direction to
  // give.
  float default_angle = 0.0f;
  float angle_offset = 0.0f;
  bool negate1 = false;
  bool negate2 = false;
  // int1 and int2 must match the form in which effect_template stored the parameters, since negate
  // picks integer or sign-bit negation by them.
  bool int1 = false;
  bool int2 = false;
  bool reverse = false;
};

// Fills one request from a world point pair. The destination becomes the request's position and
// the source its target, so the effect sits at the far end and refers back to where it came from.
// The pair itself is left unchanged.
void play_pair(implement_t* core, const effect_play_t& play, const effect_pair_t& pair) {
  EffectRequest r = play.request;
  D3DXVECTOR3 source = pair.first;
  D3DXVECTOR3 dest = pair.second;
  source.z += play.depth;
  dest.z += play.depth;
  const float dx = dest.x - source.x;
  const float dz = dest.z - source.z;
  // The heading is taken before the camera pull below, so that the pull cannot turn the effect. It
  // is 0 toward +z and pi/2 toward +x.
  float angle = (dx == 0.0f && dz == 0.0f) ? play.default_angle : std::atan2(dx, dz);
  angle += play.angle_offset;
  float target[3] = {source.x, source.y, source.z};
  float position[3] = {dest.x, dest.y, dest.z};
  float ignored = 1.0f;
  float scale = play.scale;
  // Both ends get the same pull, but the scale passed along with the source is thrown away; the
  // request uses the one passed with the destination.
  PullTowardCamera(target, &ignored, 0.5f);
  PullTowardCamera(position, &scale, 0.5f);
  std::copy(position, position + 3, r.position);
  std::copy(target, target + 3, r.target);
  r.scale[0] = r.scale[1] = r.scale[2] = scale;
  r.rotation[0] = angle;
  if (play.negate1 || play.negate2) {
    // Brings the heading into the range from -pi to pi so its sign tells the side. A destination
    // straight toward -x has the heading -pi/2: adding pi gives pi/2, taking pi off again gives
    // -pi/2, which is below 0, so the chosen parameters are negated. The angle offset is already
    // included, so adding pi there swaps the sides.
    const float wrapped = wrap_to_period(angle + kPi, 2.0f * kPi) - kPi;
    if (wrapped < 0.0f) {
      if (play.negate1) negate(r.param1, play.int1);
      if (play.negate2) negate(r.param2, play.int2);
    }
  }
  if (r.id == kWhiteFlashEffect) {
    if (core::core_t* scene = scene_of(core)) playBombRemove(*scene, r.param1.AsFloat() > 0.1f);
  } else if (r.id == kNoEffect) {
    // A row without an engine effect still uses the computed request, here as the path of a flying
    // appearance. It needs the core, so nothing happens once the core is gone.
    if (core) make_fly_appearance(*core, r, "ITEM005");
  } else {
    EffectSpawnFlagScope group(1);
    DispatchEffect(r);
  }
}

// Plays the pairs so that one alone is heard. With three pairs the normal order is 1, 2 silently
// and then 0 aloud; the reverse order is 2 aloud and then 1, 0 silently.
void run_pairs(implement_t* core, const effect_play_t& play, std::vector<effect_pair_t> pairs) {
  if (pairs.empty()) return;
  const std::size_t n = pairs.size();
  if (!play.reverse) {
    if (n >= 2) {
      // This scope has to close before pair 0 is played, because its destructor puts the sound
      // levels back.
      effect_sound_scope_t silent(0.0);
      for (std::size_t i = 1; i < n; ++i) play_pair(core, play, pairs[i]);
    }
    play_pair(core, play, pairs[0]);
  } else {
    play_pair(core, play, pairs[n - 1]);
    if (n >= 2) {
      effect_sound_scope_t silent(0.0);
      // Counts down with an unsigned index: the test compares before the decrement, so with n = 3
      // the body sees 1 and 0 and the loop ends without wrapping.
      for (std::size_t i = n - 1; i-- > 0;) play_pair(core, play, pairs[i]);
    }
  }
}

}  // namespace detail_effect_commands

namespace dec = detail_effect_commands;

// --- single-target effects ---

bool builtin_volume(implement_t& core, UNIT_ID unit, rs_volume_t& volume) {
  action_informer_t* informer = find_action_informer(core, unit);
  if (!informer) return false;
  const actorinf_t* row = informer->info();
  const std::array<float, 2> s = informer->scale2d();
  // A missing row counts as 1 for scale, width and height, so the informer's 2-D scale alone
  // remains. On the false return above, the caller's volume is left untouched.
  const float scale = row ? row->scale : 1.0f;
  const float width = row && !std::isnan(row->width) ? row->width : 1.0f;
  const float height = row && !std::isnan(row->height) ? row->height : 1.0f;
  volume.width = scale * s[0] * width;
  volume.height = s[1] * scale * height;
  return true;
}

// The rectangles decide how many spots there are. The random offsets are drawn here, while
// planning, so a finished plan plays the same spots however late its callback runs.
singly_plan_t plan_singly(std::int32_t row_id, const grid_rect_t& subject, const std::vector<UNIT_ID>& targets,
                          const std::vector<grid_rect_t>& target_rects, const volume_fn_t& volume_of) {
  singly_plan_t plan;
  const singlyinf_t* row = find_singlyinf(row_id);
  if (target_rects.empty() || !row) return plan;
  enum class mode_t { none, ratio, fixed };
  // A column holding NaN is unset. The ratio wins when both the ratio and the fixed value are
  // given; size follows the same rule.
  const mode_t height = !std::isnan(row->height_ratio) ? mode_t::ratio
                        : !std::isnan(row->height)     ? mode_t::fixed
                                                       : mode_t::none;
  const mode_t size = !std::isnan(row->size_ratio) ? mode_t::ratio
                      : !std::isnan(row->fixed_size) ? mode_t::fixed
                                                     : mode_t::none;
  const D3DXVECTOR3 from = dec::rect_world(subject);
  for (std::size_t i = 0; i < target_rects.size(); ++i) {
    // A rectangle without a matching entry in targets is looked up as unit 0.
    const UNIT_ID unit = i < targets.size() ? targets[i] : 0;
    rs_volume_t volume;
    // The lookup writes into a separate copy, so a failed lookup or a NaN part cannot disturb the
    // default measures in volume.
    rs_volume_t given;
    if (volume_of && volume_of(unit, given)) {
      if (!std::isnan(given.width)) volume.width = given.width;
      if (!std::isnan(given.height)) volume.height = given.height;
    }
    effect_spot_t spot;
    spot.position = dec::rect_world(target_rects[i]);
    if (height == mode_t::ratio) {
      // With the default body height of 7.5 and a ratio of 0.5, the spot rises by 3.75.
      spot.position.y += volume.height * row->height_ratio;
    } else if (height == mode_t::fixed) {
      spot.position.y += row->height;
    } else {
      // Without any height the spot is scattered round the target. The base angle points from the
      // target back toward the subject; pi is the fallback when both share a rectangle or a
      // position.
      float a = dec::kPi;
      const float dx = spot.position.x - from.x;
      const float dz = spot.position.z - from.z;
      if (!(subject == target_rects[i]) && (dx != 0.0f || dz != 0.0f)) a = std::atan2(dx, dz) + dec::kPi;
      singly_random_t& random = singly_random_t::instance();
      // Each scattered spot draws twice, first the angle and then the height. Swapping the draws
      // would change what a given random sequence produces.
      a += random.uniform(-dec::kSpread, dec::kSpread);
      const float_triple_t off = transform_origin(a, 0.0f, 1.75f);
      spot.position.x += off.x;
      spot.position.z += off.z;
      // The random part lifts the spot by 1 to 6 world units, as 0.1 to 0.6 is multiplied by 10.
      spot.position.y += off.y + random.uniform(0.1f, 0.6f) * 10.0f;
    }
    if (size == mode_t::ratio) {
      spot.scale = volume.width * row->size_ratio;
    } else if (size == mode_t::fixed) {
      spot.scale = row->fixed_size;
    }
    plan.spots.push_back(spot);
  }
  plan.effect = row->effect;
  plan.scaled = size != mode_t::none;
  // Silent takes precedence when a row carries both sound flags.
  plan.sound = (row->flags & singlyinf_t::kSilent)       ? spot_sound_t::silent
               : (row->flags & singlyinf_t::kHalfVolume) ? spot_sound_t::half
                                                         : spot_sound_t::plain;
  return plan;
}

// An empty plan still yields a node, so callers can put the result on a timeline without testing
// it.
node_ptr make_spots_command(implement_t& core, singly_plan_t plan) {
  if (plan.spots.empty()) return dec::noop(core);
  // The raw owner pointer is guarded by the weak life token, as the callback may run after the
  // core has gone. The scene is read at play time, and only while the token is alive.
  return make_callback(&core, [owner = &core, life = std::weak_ptr<const void>(core.life()), p = std::move(plan)] {
    core::core_t* scene = life.expired() ? nullptr : owner->scene_core;
    // Plain playback opens no sound scope, which also spares it the settling step that the scope's
    // destructor runs.
    if (p.sound == spot_sound_t::plain) {
      dec::play_spots(scene, p);
      return;
    }
    effect_sound_scope_t quiet(p.sound == spot_sound_t::silent ? 0.0 : 0.5);
    dec::play_spots(scene, p);
  });
}

void settle_effects() {
  effect_port::apply_scene();
  effect_port::apply_lights();
  // The step of zero length lets the engine handle fresh spawns without moving time on.
  // effect_sound_scope_t relies on this happening while its lowered levels still apply.
  effect_port::update(0.0);
  if (effect_port::scene_applied()) effect_port::clear_scene_flags();
}

effect_sound_scope_t::effect_sound_scope_t(double factor) : saved_(sound::override_channels(factor)) {}

effect_sound_scope_t::~effect_sound_scope_t() {
  // Destructors are noexcept by default, so an exception leaving this one would end the program.
  // Catching it also makes sure the restore below is reached.
  try {
    settle_effects();
  } catch (...) {  // NOLINT: the levels go back whatever the step did
  }
  sound::restore_channels(saved_);
}

// --- pop-ups ---

D3DXVECTOR3 popup_position(implement_t& core, const grid_rect_t& rect, UNIT_ID unit) {
  D3DXVECTOR3 at = dec::rect_world(rect);
  const float h = core.actor_extent(unit, 0.0f).second;
  // An unknown height is NaN and would spoil the position if added, so the point then stays on the
  // floor.
  if (!std::isnan(h)) at.y += h;
  return at;
}

std::int32_t popup_number_id(double value, bool negative_zero) {
  if (value < 0.0) return 701;
  if (value > 0.0) return 700;
  // A comparison cannot tell -0.0 from 0.0, so the caller passes the wanted sign of a zero
  // separately.
  return negative_zero ? 701 : 700;
}

// --- source-to-target effects ---

std::array<double, 4> effectinf_times(std::int32_t row_id, const grid_rect_t& subject, float_point_t target) {
  const effectinf_t* row = find_effectinf(row_id);
  if (!row) return {0.0, 0.0, 0.0, 0.0};
  // Without the per-cell flag the row's times are final and the target plays no part.
  if (!(row->flags0 & effectinf_t::kTravelScales)) return {row->time_travel, row->time_a, row->time_b, row->time_c};
  const D3DXVECTOR3 s = dec::rect_world(subject);
  const D3DXVECTOR3 d = stratum::grid_to_world(dec::grid_point(target));
  const double dx = static_cast<double>(d.x) - s.x;
  const double dz = static_cast<double>(d.z) - s.z;
  // Distance is measured on the floor plane, ignoring height. A target 3 cells across and 4 cells
  // along is 5 cells away; at 0.1 s per cell, travel is 0.5, and a time_a of 0.2 becomes 0.7.
  const double travel = std::sqrt(dx * dx + dz * dz) / stratum::world_cell_size * row->time_travel;
  return {travel, row->time_a + travel, row->time_b + travel, row->time_c + travel};
}

std::vector<effect_pair_t> effect_pairs(const effectinf_t& row, const grid_rect_t& subject, std::int32_t direction,
                                        const effect_targets_t& targets) {
  const stratum::float_point_t s = stratum::rect_center(dec::cells_of(subject));
  std::vector<stratum::float_point_t> dests;
  bool forced = false;
  // The destination lists are alternatives tested in this order: the subject itself, then cells,
  // then the second list, then the first. An empty chosen list gives no pairs, even if another one
  // has entries.
  if (row.flags0 & effectinf_t::kSelfPair) {
    dests.push_back(s);
    forced = true;
  } else if (row.flags1 & effectinf_t::kFromCells) {
    for (const cell_t& c : targets.cells)
      dests.push_back({c.x == kUnset ? dec::kNaN : static_cast<float>(c.x), c.y == kUnset ? dec::kNaN : static_cast<float>(c.y)});
  } else if (row.flags1 & effectinf_t::kFromSecond) {
    for (const float_point_t& p : targets.second_points) dests.push_back(dec::grid_point(p));
  } else {
    for (const float_point_t& p : targets.points) dests.push_back(dec::grid_point(p));
  }
  std::vector<effect_pair_t> pairs;
  pairs.reserve(dests.size());
  for (const stratum::float_point_t& d0 : dests) {
    const float gx = d0.x - s.x;
    const float gy = d0.y - s.y;
    float a;
    // Destinations within 0.1 cells of the centre are too close to give a reliable angle. A NaN
    // destination also fails this test and takes the direction branch.
    if (!forced && std::sqrt(gx * gx + gy * gy) > 0.1f) {
      a = std::atan2(gy, gx);
    } else {
      // Directions step by 45 degrees starting at grid -y: 0 gives -90 degrees, 2 gives 0, which
      // is +x. A value outside 0 to 7 gives NaN.
      a = direction >= 0 && direction <= 7 ? static_cast<float>(direction) * (dec::kPi / 4.0f) - dec::kPi / 2.0f : dec::kNaN;
    }
    stratum::float_point_t from = s;
    stratum::float_point_t to = d0;
    // The zero test is needed for more than speed: the angle may be NaN, and 0 times NaN is NaN,
    // which would ruin a point that needs no offset.
    if (row.source_radius != 0.0f) {
      from.x += row.source_radius * cos_float(a + row.source_angle);
      from.y += row.source_radius * sin_float(a + row.source_angle);
    }
    if (row.target_radius != 0.0f) {
      to.x += row.target_radius * cos_float(a + row.target_angle);
      to.y += row.target_radius * sin_float(a + row.target_angle);
    }
    D3DXVECTOR3 S = stratum::point_to_world(from, row.source_height * stratum::world_cell_size);
    D3DXVECTOR3 D = stratum::point_to_world(to, row.target_height * stratum::world_cell_size);
    if (row.flags1 & effectinf_t::kRay) {
      const stratum::float_point_t g = dec::world_to_grid(S);
      // Stretches the ray so that its longer axis component spans target_radius cells. With radius
      // 3 at 45 degrees, len is 3 / 0.7071 = 4.243, which reaches 3 cells along both axes when
      // target_angle is 0. The destination contributes only its angle.
      const float len = row.target_radius / std::max(std::fabs(cos_float(a)), std::fabs(sin_float(a)));
      const stratum::float_point_t end{g.x + len * cos_float(a + row.target_angle), g.y + len * sin_float(a + row.target_angle)};
      D = stratum::point_to_world(end, 0.0f);
      D.y = S.y + row.target_height * stratum::world_cell_size;
    }
    // The swap comes last because the ray is built from the unswapped source.
    if (row.flags0 & effectinf_t::kSwap) std::swap(S, D);
    pairs.emplace_back(S, D);
  }
  return pairs;
}

EffectRequest effect_template(const effectinf_t& row, double value, std::int32_t player) {
  EffectRequest r;
  r.id = row.effect;
  // Integer division drops the units digit, so 23 becomes 20.
  const std::int32_t rounded = (row.flags2 & effectinf_t::kRoundPlayer) ? player / 10 * 10 : player;
  double first;
  // The first matching flag wins: zero, the number as it is, the number after optional rounding,
  // the caller's value, and last the row's own constant.
  if (row.flags1 & effectinf_t::kParam1Zero) {
    first = 0.0;
  } else if (row.flags2 & effectinf_t::kParam1Battle) {
    first = player;
  } else if (row.flags1 & effectinf_t::kParam1Player) {
    first = rounded;
  } else if (row.flags0 & effectinf_t::kParam1Value) {
    first = value;
  } else {
    first = row.param1;
  }
  dec::set_param(r.param1, first, (row.flags0 & effectinf_t::kParam1Int) != 0);
  double second = row.param2;
  // Replaces the row's constant by the opposite number of the 10 and 20 pair, and by 0 for others.
  // Player 23 gives 10 when the row rounds, but 0 when it does not.
  if (row.flags2 & effectinf_t::kParam2Partner) second = rounded == 10 ? 20 : rounded == 20 ? 10 : 0;
  dec::set_param(r.param2, second, (row.flags0 & effectinf_t::kParam2Int) != 0);
  return r;
}

void set_player_number_source(std::function<std::int32_t()> source) { dec::player_source() = std::move(source); }

std::int32_t active_player_number(implement_t& core) {
  // The replacement source is asked before the scene is checked, so it also works without a
  // battle.
  if (dec::player_source()) return dec::player_source()();
  if (!core.scene) return 0;
  const std::shared_ptr<battle::unit::unit_t> player = core.scene->active_player();
  return player ? battle::system_t::member_id_of(*player) : 0;
}

node_ptr play_effectinf(implement_t& core, std::int32_t row_id, const grid_rect_t& subject, std::int32_t direction,
                        const effect_targets_t& targets, double value, std::function<void(D3DXVECTOR3&)> adjust) {
  const effectinf_t* row = find_effectinf(row_id);
  if (!row) return dec::noop(core);
  // Pairs, parameters and the player number are fixed here, while the command is built. Only
  // `adjust` and the spawning wait for the callback.
  std::vector<effect_pair_t> pairs = effect_pairs(*row, subject, direction, targets);
  if (pairs.empty()) return dec::noop(core);
  dec::effect_play_t play;
  play.request = effect_template(*row, value, active_player_number(core));
  play.depth = row->depth_offset;
  // Widened to 64 bits before subtracting, so extreme edges cannot overflow. A subject from x0 = 3
  // to x1 = 5 doubles the row's scale when the flag is set.
  const float width = static_cast<float>(static_cast<std::int64_t>(subject.x1) - subject.x0);
  play.scale = row->scale * ((row->flags0 & effectinf_t::kScaleByWidth) ? width : 1.0f);
  const stratum::int_point_t step = stratum::dir_offset(direction);
  // Adding pi/2 turns a grid angle into the world heading used by play_pair. A step of (1, 0)
  // gives pi/2, toward +x; a step of (0, -1) gives 0, toward +z. A zero step has no heading, hence
  // NaN.
  play.default_angle = (step.x == 0 && step.y == 0)
                           ? dec::kNaN
                           : std::atan2(static_cast<float>(step.y), static_cast<float>(step.x)) + dec::kPi / 2.0f;
  play.angle_offset = (row->flags1 & effectinf_t::kAddPi) ? dec::kPi : 0.0f;
  play.negate1 = (row->flags1 & effectinf_t::kNegate1) != 0;
  play.negate2 = (row->flags2 & effectinf_t::kNegate2) != 0;
  play.int1 = (row->flags0 & effectinf_t::kParam1Int) != 0;
  play.int2 = (row->flags0 & effectinf_t::kParam2Int) != 0;
  play.reverse = (row->flags1 & effectinf_t::kReverse) != 0;
  const bool swapped = (row->flags0 & effectinf_t::kSwap) != 0;
  return make_callback(&core, [owner = &core, life = std::weak_ptr<const void>(core.life()), play,
                               pairs = std::move(pairs), adjust = std::move(adjust), swapped]() mutable {
    // The pairs are moved out of the callback, so it plays them once; a second run would find an
    // empty list and do nothing.
    std::vector<effect_pair_t> taken = std::move(pairs);
    // After a swap the source is the second half of the pair, so that half is the one adjusted.
    if (adjust)
      for (effect_pair_t& p : taken) adjust(swapped ? p.second : p.first);
    // With the core gone, engine effects are still dispatched; the flash and the flying appearance
    // are left out.
    dec::run_pairs(life.expired() ? nullptr : owner, play, std::move(taken));
  });
}

// The nearest point only supplies the travel time passed as the value; effects still go to all
// destinations the row selects.
node_ptr play_effectinf_nearest(implement_t& core, std::int32_t row_id, const grid_rect_t& subject,
                                std::int32_t direction, const effect_targets_t& targets,
                                std::function<void(D3DXVECTOR3&)> adjust) {
  const stratum::float_point_t s = stratum::rect_center(dec::cells_of(subject));
  float_point_t nearest{dec::kNaN, dec::kNaN};
  float best = std::numeric_limits<float>::infinity();
  for (const float_point_t& p : targets.points) {
    const float dx = p.x - s.x;
    const float dy = p.y - s.y;
    const float d = dx * dx + dy * dy;
    // The strict comparison keeps the first of equally near points and passes over NaN points.
    // With no usable point, nearest stays NaN, and so does a travel time that depends on distance.
    if (d < best) {
      best = d;
      nearest = p;
    }
  }
  const double travel = effectinf_times(row_id, subject, nearest)[0];
  return play_effectinf(core, row_id, subject, direction, targets, travel, std::move(adjust));
}

}  // namespace varune::Interface

// --- the facade's operations ---

namespace varune::Interface {

namespace detail_effect_commands {

bool any_nan(const D3DXVECTOR3& p) { return std::isnan(p.x) || std::isnan(p.y) || std::isnan(p.z); }

// A pop-up mark at a position, in update group 2.
void request_mark(std::int32_t id, const D3DXVECTOR3& at) {
  EffectSpawnFlagScope group(1);
  const float p[3] = {at.x, at.y, at.z};
  RequestEffectAt(id, p);
}

}  // namespace detail_effect_commands

node_ptr implement_t::play_singly(std::int32_t row, const grid_rect_t& subject, const std::vector<UNIT_ID>& targets,
                                  const std::vector<grid_rect_t>& target_rects) {
  // The volume lookup runs inside plan_singly, before this call returns, so bodies are measured
  // when the command is built.
  return make_spots_command(*this, plan_singly(row, subject, targets, target_rects,
                                               [this](UNIT_ID unit, rs_volume_t& v) { return builtin_volume(*this, unit, v); }));
}

node_ptr implement_t::play_singly_effect(std::int32_t row, const grid_rect_t& subject, UNIT_ID target,
                                         const grid_rect_t& target_rect) {
  return play_singly(row, subject, {target}, {target_rect});
}

node_ptr implement_t::play_singly_sized(std::int32_t row, const grid_rect_t& subject,
                                        const std::vector<UNIT_ID>& targets,
                                        const std::vector<grid_rect_t>& target_rects, actor_size_t size) {
  volume_fn_t volume;
  // Without a size callback the volume function stays empty, and plan_singly falls back to its
  // default measures.
  if (size) {
    volume = [size = std::move(size)](UNIT_ID unit, rs_volume_t& v) {
      // Starts from the incoming measures, so a callback that sets just one of them keeps the
      // other's default.
      std::pair<float, float> measured{v.width, v.height};
      if (!size(unit, measured)) return false;
      v.width = measured.first;
      v.height = measured.second;
      return true;
    };
  }
  return make_spots_command(*this, plan_singly(row, subject, targets, target_rects, volume));
}

bool implement_t::actor_volume(UNIT_ID unit, std::pair<float, float>& size) {
  rs_volume_t v;
  if (!builtin_volume(*this, unit, v)) return false;
  size = {v.width, v.height};
  return true;
}

node_ptr implement_t::make_singly_at_unit(std::int32_t row_id, UNIT_ID unit) {
  // Unlike the planned commands, the row and the unit's position are looked up when the callback
  // runs, so the effect appears where the unit is then.
  return Interface::make_callback(this, [this, row_id, unit] {
    const singlyinf_t* row = find_singlyinf(row_id);
    if (!row || row->effect == kNoEffect) return;
    if (row->effect == kWhiteFlashEffect) {
      playBombRemove(*scene_core, false);
      return;
    }
    D3DXVECTOR3 at = actor_position_of(*this, unit);
    if (!std::isnan(row->height)) at.y += row->height;
    // An unknown position has NaN parts; nothing is requested for it.
    if (dec::any_nan(at)) return;
    EffectSpawnFlagScope group(1);
    const float p[3] = {at.x, at.y, at.z};
    RequestEffect(row->effect, p, nullptr, row->fixed_size);
  });
}

std::array<double, 4> implement_t::effectinf_timing(std::int32_t effect, const grid_rect_t& origin,
                                                    float_point_t aim) {
  return effectinf_times(effect, origin, aim);
}

// `argument` is passed on as the direction, and `cells` are used only by rows that take their
// destinations from cells.
node_ptr implement_t::play_effectinf(std::int32_t effect, const grid_rect_t& origin, std::int32_t argument,
                                     const std::vector<float_point_t>& points, const std::vector<cell_t>& cells) {
  effect_targets_t targets;
  targets.points = points;
  targets.cells = cells;
  return play_effectinf_nearest(*this, effect, origin, argument, targets);
}

node_ptr implement_t::play_effectinf_aimed(std::int32_t effect, const grid_rect_t& origin, std::int32_t direction,
                                           const std::vector<const float_point_t*>& aims,
                                           const std::vector<const float_point_t*>& multi, std::int32_t extra,
                                           effect_follow_t follow) {
  (void)extra;
  effect_targets_t targets;
  // Null pointers are dropped and the points copied, so the command does not depend on the
  // caller's points afterwards.
  for (const float_point_t* p : aims)
    if (p) targets.points.push_back(*p);
  for (const float_point_t* p : multi)
    if (p) targets.second_points.push_back(*p);
  std::function<void(D3DXVECTOR3&)> adjust;
  if (follow) {
    adjust = [follow = std::move(follow)](D3DXVECTOR3& source) {
      // Asked once per pair at play time, so the source follows a moving locater. A null result
      // keeps the computed source.
      if (puppet::locater_t* at = follow()) source = at->position();
    };
  }
  return play_effectinf_nearest(*this, effect, origin, direction, targets, std::move(adjust));
}

node_ptr implement_t::show_popup_number(const grid_rect_t& rect, UNIT_ID unit, double amount, bool negative_zero) {
  // Fixed while building: the number appears there even if the unit moves before the callback
  // runs.
  const D3DXVECTOR3 at = popup_position(*this, rect, unit);
  return Interface::make_callback(this, [at, amount, negative_zero] {
    EffectRequest r;
    r.id = popup_number_id(amount, negative_zero);
    r.position[0] = at.x;
    r.position[1] = at.y;
    r.position[2] = at.z;
    r.scale[0] = 1.0f;
    // The sign is carried by the id alone and the parameter holds the size: -12 is sent as id 701
    // with 12.
    r.param1 = EffectParam::Int(to_i32(std::fabs(amount)));
    EffectSpawnFlagScope group(1);
    DispatchEffect(r);
  });
}

node_ptr implement_t::show_popup_696(const grid_rect_t& rect, UNIT_ID unit, float lift) {
  D3DXVECTOR3 at = stratum::rect_to_world(dec::cells_of(rect));
  // Differs from popup_position in handing `lift` to the extent query, whose height then raises
  // the mark.
  const float h = actor_extent(unit, lift).second;
  if (!std::isnan(h)) at.y += h;
  return Interface::make_callback(this, [at] { dec::request_mark(696, at); });
}

node_ptr implement_t::show_popup_697(const grid_rect_t& rect, UNIT_ID unit, bool fanfare) {
  const D3DXVECTOR3 at = popup_position(*this, rect, unit);
  return Interface::make_callback(this, [at, fanfare] {
    dec::request_mark(697, at);
    if (fanfare) sound::play("se076", 1.0f);
  });
}

}  // namespace varune::Interface
