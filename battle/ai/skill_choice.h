#pragma once
// The NPC skill choice: an enemy or a companion gathers the skills it may
// use, orders them, tries them one after the other against the board (the
// usage roll, the permission checks, a direction and targets) and performs
// the first that finds acceptable targets through the action resolution,
// with its chained follow-ups. Also the small target filters and picks the
// choice and the turn step's area walks share.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <utility>
#include <vector>

#include "battle/act/order.h"
#include "battle/ports/ai.h"
#include "data/info_tables.h"
#include "data/levels.h"
#include "stratum/grid.h"
#include "vlib/rng.h"

namespace varune::battle::unit {
class unit_t;
struct area_t;
}  // namespace varune::battle::unit

namespace varune::battle::logic {

class warpable_t;

// --- skill-row and unit-row flags the choice reads ---
namespace npc_row {
bool forget_after_use(const info::skillinf_t& r);     // byte 77 0x01
bool phase_one_only(const info::skillinf_t& r);       // byte 78 0x01
bool phase_two_only(const info::skillinf_t& r);       // byte 78 0x02
bool free_use(const info::skillinf_t& r);             // byte 79 0x01
bool no_party_pass(const info::skillinf_t& r);        // byte 80 0x04
bool chains(const info::skillinf_t& r);               // byte 80 0x08
bool near_guard(const info::skillinf_t& r);           // byte 80 0x10
bool standard_variant(const info::skillinf_t& r);     // byte 80 0x40
bool barred_in_warp(const info::skillinf_t& r);       // byte 81 0x02
bool spares_allies(const info::skillinf_t& r);        // byte 81 0x04
bool spares_user(const info::skillinf_t& r);          // byte 81 0x08
bool self_hit_roll(const info::skillinf_t& r);        // byte 83 0x02
bool first_tier(const info::skillinf_t& r);           // byte 84 0x10
bool second_tier(const info::skillinf_t& r);          // byte 84 0x20
bool standard_action(const info::skillinf_t& r);      // byte 84 0x80
bool usage_gated(const info::skillinf_t& r);          // byte 85 0x10
bool usage_exempt(const info::skillinf_t& r);         // byte 86 0x20
bool unengaged_only(const info::skillinf_t& r);       // byte 87 0x04
bool doubled_when_linked(const info::skillinf_t& r);  // byte 87 0x08
bool keeps_empty(const info::skillinf_t& r);          // byte 87 0x10
// standard_action or standard_variant.
bool is_standard(const info::skillinf_t& r);
std::int32_t range_id(const info::skillinf_t& r);   // byte 12
std::int32_t effect_id(const info::skillinf_t& r);  // byte 16
std::int32_t effect_kind(const info::skillinf_t& r);  // byte 28

bool ai_unrestricted(const info::unitinf_t* row);           // byte 69 0x40
bool expands_skill_packs(const info::unitinf_t* row);       // byte 69 0x80
bool alternates_skill_classes(const info::unitinf_t* row);  // byte 72 0x10
}  // namespace npc_row

// --- target filters and picks ---

// Kinds are grouped by tens: (id - 200 from 300 on, else id) / 10.
std::uint32_t unit_family(std::int32_t info_id);

// The skill swap of one kind-123 record (never stops the walk). The record:
// value A the parameter, B skill A, C skill B, D the two 16-bit values of
// the new usage record, X its rate, Y the condition code (0 always, 1 the
// stage kind is the parameter's low byte, 2 / 3 some / no live unit of kind
// parameter).
bool replace_skill_by_passive(const skill_swap_t& swap, const info::passiveinf_t& record);

// Whether one of A's kind-121 records keyed by `skill_id` (value A) lists
// t's kind: values B-D (0x80000000 counts as 0) and X-Z as integers (NaN
// and values outside the int range count as 0).
bool passive121_excludes(const unit::unit_t& a, std::int32_t skill_id, const unit::unit_t& t);

// The target predicate of one trial.
struct target_filter_t {
  bool no_party_pass = false;
  bool has26 = false;
  const unit::unit_t* unit = nullptr;
  bool spares_allies = false;
  bool unrestricted = true;
  bool passive121 = false;
  std::int32_t skill_id = 0;
  bool operator()(const unit::unit_t& t) const;
};

// The 8-way direction from the origin to the cell (unset coordinates give
// -1), or to the unit's centre (a missing unit counts as differing),
// differs from `direction`.
bool direction_differs_cell(stratum::float_point_t origin, std::int32_t direction, stratum::int_point_t cell);
bool direction_differs_unit(stratum::float_point_t origin, std::int32_t direction, const unit::unit_t* unit);

// When t exists and passive121_excludes holds, every cell of t's area joins
// the set: true; else false.
using cell_set_t = std::set<std::pair<std::int32_t, std::int32_t>>;
bool collect_passive_cells(const unit::unit_t& a, std::int32_t skill_id, cell_set_t& cells, const unit::unit_t* t);

// One step of a hit list: cells and units (entries may be null).
struct hit_step_t {
  std::vector<stratum::int_point_t> cells;
  std::vector<std::shared_ptr<unit::unit_t>> units;
};
using hit_steps_t = std::vector<hit_step_t>;

// Removes the cells inside the area and the units of that id from every
// step (the rest keep their order).
void exclude_from_options(hit_steps_t& steps, std::int32_t unit_id, const stratum::cell_rect_t& area);

// A sorted exclusion list (by identity).
using exclusion_list_t = std::vector<const unit::unit_t*>;
bool in_exclusion_list(const exclusion_list_t& list, const unit::unit_t* unit);

// The tri-state cache of the main-target check: 0 unknown, 1 yes, -1 no.
struct wants_nearest_t {
  std::int32_t cache = 0;
};

// The primary-target choice among several targets.
struct target_picker_t {
  unit::unit_t* unit = nullptr;
  wants_nearest_t* nearest = nullptr;
  stratum::float_point_t origin{};
  // The effect tests of a target (true: passes).
  std::function<bool(const unit::unit_t&)> passes;
  // One target: the best by the effect tests, the unit's facing and the
  // distance when `flag` is set and the unit is a companion or wants the
  // nearest (unless that is the unit itself); else a draw from stream 1.
  std::shared_ptr<unit::unit_t> pick(const std::vector<std::shared_ptr<unit::unit_t>>& targets, bool flag) const;
  // None: null; one: that one; with both flags clear the unit's own family
  // is dropped when other families are among them.
  std::shared_ptr<unit::unit_t> choose(std::vector<std::shared_ptr<unit::unit_t>> targets, bool flag_a,
                                       bool flag_b) const;
  // choose over the targets that are not in `outside` (when it is not empty).
  std::shared_ptr<unit::unit_t> choose_outside(std::vector<std::shared_ptr<unit::unit_t>> targets,
                                               const exclusion_list_t& outside) const;
};

// The follow-up of a chaining skill: the first kind-50 row names A (byte 32)
// and B (byte 36). None when there is no such row or A is the skill itself;
// with B found: B when A is missing, else B or A by a coin flip on `coin`;
// without B: A when found.
const info::skillinf_t* next_chain_skill(std::int32_t skill_id, Xorshift::xorshift_t<64>& coin);

// --- the choice ---

// A usage record (skill id, two 16-bit values, rate in percent) and a
// candidate (the record, a value, the added byte).
using npc_skill_use_t = info::skill_entry_t;
using npc_skill_candidate_t = info::skill_entry_ref_t;

struct skill_choice_args_t {
  std::int32_t mode = 0;            // 0, 1 or 2: the turn step's call mode
  warpable_t* options = nullptr;    // the caller's warp record; null: unrestricted, no warp
  bool straight_only = false;       // standard attacks in the facing only
  std::shared_ptr<void>* override_slot = nullptr;  // released just before an action
  std::int32_t fixed_aim = -1;      // the only direction when not -1
  std::int32_t kind = 3;            // 2 keeps zero-rate skills
  // Replaces the rule core's near-unit search of near-guarded skills (the
  // first unit the user reaches with its normal attack) when set.
  std::function<bool(const unit::unit_t&)> near_unit;
};

// Chooses, rolls and performs one skill of the NPC; the resolution's
// result (0: nothing performed). Streams 2 and 3 of its controller move by
// one draw each only when something was performed.
std::int32_t choose_npc_skill(act::order_list_t& orders, std::int32_t step, unit::unit_t& unit,
                              unit::unit_t& main_target, const skill_choice_args_t& args);
// The same over a given skill list and reach instead of the unit's own.
std::int32_t choose_npc_skill_from(const std::vector<npc_skill_candidate_t>& skills, std::int32_t skill_reach,
                                   act::order_list_t& orders, std::int32_t step, unit::unit_t& unit,
                                   unit::unit_t& main_target, const skill_choice_args_t& args);

// What one call did before and while it tried its candidates (for the
// tests and the debug log): the candidate ids after the ordering, the
// direction list, the ids tried in order, the chosen direction and
// primary target.
struct skill_choice_trace_t {
  std::vector<std::int32_t> ordered;
  std::vector<float> rates;  // of the ordered candidates
  std::vector<std::int32_t> directions;
  std::vector<std::int32_t> tried;
  std::int32_t performed = 0;
  std::int32_t direction = -1;
  std::int32_t aim = 0;  // the id of the primary target performed on (0: none)
  std::uint32_t ordering_mode = 0;
  std::int32_t follow_ups = 0;
};
// The trace of the last call (program-wide, replaced by every call).
const skill_choice_trace_t& last_skill_choice_trace();

}  // namespace varune::battle::logic
