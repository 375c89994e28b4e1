#pragma once
// The presentation's effect commands: single-target effects of "btSingly"
// rows placed on each target's body, the number and mark pop-ups, and the
// source-to-target effects of "btEffect" rows (one request per point pair,
// with the row's timing). Every command is a callback that does its work
// when the timeline reaches it; building one has no visible effect.
//
// Effects the presentation starts are made with EffectSpawnFlag set (update
// group 2). A silent command sets the effect and voice channel levels to 0
// round its spawns, a half-volume one to half, then runs one settling step
// of the effect engine and puts the levels back (also when a spawn throws).
// Main thread only.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "battle/ports/facade.h"
#include "effect/dispatch/request.h"
#include "vlib/d3dx_math.h"

namespace varune::Interface {

class implement_t;
struct effectinf_t;

// The body measures an effect is fitted to; NaN parts take the default's.
struct rs_volume_t {
  float width = 2.5f;
  float height = 7.5f;
};
using volume_fn_t = std::function<bool(UNIT_ID unit, rs_volume_t& volume)>;

// One spot of a single-target effect.
struct effect_spot_t {
  D3DXVECTOR3 position{0.0f, 0.0f, 0.0f};
  float scale = 1.0f;
};

// How a spot list is played.
enum class spot_sound_t : std::uint8_t { plain, silent, half };

// The spots of a "btSingly" row for each target, in target order, and how
// they are played; empty when the row is unknown or there is no target.
struct singly_plan_t {
  std::vector<effect_spot_t> spots;
  std::int32_t effect = 0;
  bool scaled = false;  // false: the spots are requested without a scale
  spot_sound_t sound = spot_sound_t::plain;
};
singly_plan_t plan_singly(std::int32_t row, const grid_rect_t& subject, const std::vector<UNIT_ID>& targets,
                          const std::vector<grid_rect_t>& target_rects, const volume_fn_t& volume);
// The command that plays a plan (nothing for an empty one).
node_ptr make_spots_command(implement_t& core, singly_plan_t plan);
// The volume of a unit's body from its informer (actor or residuum): the
// row's scale times the 2-D scale times the row's width and height (a NaN
// measure counts as 1); false without an informer.
bool builtin_volume(implement_t& core, UNIT_ID unit, rs_volume_t& volume);

// One effect-engine step of 0 s after silent spawns: the effect scene, the
// lights, the update, and the scene's pending flags cleared.
void settle_effects();
// Sets the effect and voice levels for its scope (factor 0: silent) and
// runs the settling step and puts the levels back at its end.
class effect_sound_scope_t {
 public:
  explicit effect_sound_scope_t(double factor);
  ~effect_sound_scope_t();
  effect_sound_scope_t(const effect_sound_scope_t&) = delete;
  effect_sound_scope_t& operator=(const effect_sound_scope_t&) = delete;

 private:
  std::pair<std::int32_t, std::int32_t> saved_;
};

// The pop-up position: the centre of the rectangle on the floor, raised by
// the unit's actor height when known.
D3DXVECTOR3 popup_position(implement_t& core, const grid_rect_t& rect, UNIT_ID unit);
// The pop-up id of a number: 701 below 0, 700 above, and for 0 701 with
// the flag, else 700.
std::int32_t popup_number_id(double value, bool negative_zero);

// The four times of a "btEffect" row {travel, a, b, c}; with a travel time
// per cell, travel = cells from the subject's centre to `target` × that
// time and a, b, c are shifted by it. All zero for an unknown row.
std::array<double, 4> effectinf_times(std::int32_t row, const grid_rect_t& subject, float_point_t target);

// The destinations of a source-to-target effect.
struct effect_targets_t {
  std::vector<float_point_t> points;         // the first list
  std::vector<float_point_t> second_points;  // with flags1 bit 5
  std::vector<cell_t> cells;                 // with flags1 bit 4 (unset coordinates: NaN)
};
using effect_pair_t = std::pair<D3DXVECTOR3, D3DXVECTOR3>;
// The world point pairs (source, destination) of a row, swapped with
// flags0 bit 1.
std::vector<effect_pair_t> effect_pairs(const effectinf_t& row, const grid_rect_t& subject, std::int32_t direction,
                                        const effect_targets_t& targets);
// The request template of a row: id and the two parameters (`value` is the
// caller's value, `player` the active player's number).
EffectRequest effect_template(const effectinf_t& row, double value, std::int32_t player);
// The active player's number (the first value of its unit record), 0 with
// no battle or no player. Tests may replace the source (null: the battle).
std::int32_t active_player_number(implement_t& core);
void set_player_number_source(std::function<std::int32_t()> source);

// The command of a source-to-target effect; a no-op for an unknown row.
// `adjust` moves the source point of every pair before it is played.
node_ptr play_effectinf(implement_t& core, std::int32_t row, const grid_rect_t& subject, std::int32_t direction,
                        const effect_targets_t& targets, double value,
                        std::function<void(D3DXVECTOR3&)> adjust = {});
// The same toward the first destination nearest to the subject, with the
// row's travel time to it as the value.
node_ptr play_effectinf_nearest(implement_t& core, std::int32_t row, const grid_rect_t& subject,
                                std::int32_t direction, const effect_targets_t& targets,
                                std::function<void(D3DXVECTOR3&)> adjust = {});

}  // namespace varune::Interface
