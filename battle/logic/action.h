#pragma once
// The effect action base: one object per effect row of a use, driven by the
// resolution through apply/execute and the optional hooks of its mixins;
// the program-wide action serial; the reflection verdict; reading and
// writing unit values by value kind; keeping a hugging unit by its partner.
#include <cstdint>
#include <functional>
#include <map>
#include <set>
#include <vector>

#include "battle/records/gameid.h"
#include "battle/logic/use.h"
#include "battle/step/effect_helpers.h"
#include "battle/unit/object.h"
#include "data/info_tables.h"

namespace varune::info {
struct skillinf_t;
}
namespace varune::battle {
class system_t;
}
namespace varune::battle::act {
class action_t;
struct unit_t;
}  // namespace varune::battle::act

namespace varune::battle::logic {

// Item ids whose kinds the use reveals (the resolution owns it).
using item_pool_t = std::set<std::int32_t>;
using combatant_list_t = std::vector<combatant_t*>;

// The program-wide action serial: 1, 2, ..., INT32_MAX, INT32_MIN, ..., -1,
// 1, ...; never 0. Not reset between battles.
std::int32_t next_action_serial();
// Test seam: the value the next call continues from.
void test_set_action_serial(std::int32_t previous);

class action_t {
 public:
  // Stores the arguments, takes the battle from the user's unit and draws
  // the serial.
  action_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
           const info::skillinf_t* effect, const info::skillinf_t* lead_effect);
  action_t(const action_t&) = delete;
  action_t& operator=(const action_t&) = delete;
  virtual ~action_t();

  // Acts on one target; true when it took effect. Default: nothing, false.
  virtual bool apply(act::unit_t& act_unit, combatant_t& target);
  // Called per target by the resolution; default: apply.
  virtual bool execute(act::unit_t& act_unit, combatant_t& target, combatant_list_t& targets);

  // 0 not reflected, 1 reflected, 2 reflected by chance (cached per unit).
  std::int32_t reflect_verdict(const combatant_t& target);

  battle::system_t* system = nullptr;
  act::action_t* order = nullptr;
  combatant_t* user = nullptr;
  skill_use_t* use = nullptr;
  const info::skillinf_t* effect = nullptr;
  const info::skillinf_t* lead_effect = nullptr;  // the first row when its kind is 1
  item_pool_t* pool = nullptr;
  std::int32_t serial = 0;
  std::map<std::int32_t, std::int32_t> reflect_cache;  // unit id -> verdict
};

// A per-target hit test with its verdict cache.
class has_is_hit_t {
 public:
  virtual ~has_is_hit_t() = default;
  virtual bool is_hit(combatant_t& target) = 0;
  std::map<const unit::unit_t*, std::int32_t> hit_cache;
};

// A hook run once before the targets; its result counts for the order's
// effect state unless counts_for_order says otherwise.
struct has_global_before_compute_t {
  virtual ~has_global_before_compute_t() = default;
  virtual bool global_before_compute(combatant_list_t& targets) = 0;
  virtual bool counts_for_order() const { return true; }
};

// A hook run once after the targets with the resolution's stage number.
struct has_global_after_compute_t {
  virtual ~has_global_after_compute_t() = default;
  virtual void global_after_compute(combatant_list_t& targets, std::int32_t stage) = 0;
};

// The base of the condition-adding classes.
class base_add_condition_t : public action_t {
 public:
  using action_t::action_t;
  virtual std::int32_t condition_refusal(act::unit_t& act_unit, combatant_t& target);
};

// --- unit values by kind (1-13 of the first combatant, 14-26 the same of
// the second, 28 the level; anything else the fallback) ---
double read_unit_value(const combatant_t& first, const combatant_t& second, std::int32_t kind, double fallback);
double read_target_value(const action_t& action, const combatant_t& target, std::int32_t kind, double fallback);
// Kind 27 reads by sub-kind: 23 the target's recorded maximum life; 24-26
// a player target's maxima; else the fallback.
double read_value_or_max(const action_t& action, const combatant_t& target, std::int32_t kind, std::int32_t sub_kind,
                         double fallback);
// Kind 23 sets the life (true); 24-26 on the player, 25 also on a
// companion, write the player-wide values (false); anything else false.
// Integer kinds saturate; NaN writes 0 with one log line.
bool write_unit_value(combatant_t& combatant, std::int32_t kind, double value);

// Records a value change in the presentation snapshot. Kind 23: the life
// change (old, new, delta, the recorded maximum, whether the unit is in a
// pinch), the defeated flag below 1 life and, with mark_defeat, the flag of
// the part's own change record. Kinds 24-26 on a subject part: its value
// group (first old value, last new value, the current maximum, total
// delta; truncated). Anything else: nothing.
void note_value_change(act::unit_t& act_unit, const combatant_t& combatant, std::int32_t kind, double old_value,
                       double new_value, double delta, bool mark_defeat);
// The kind-23 branch alone; the old life is new_life - delta.
void note_life_change(act::unit_t& act_unit, const combatant_t& combatant, double new_life, double delta);

// --- helpers of the resolution and the classes ---
// A trap of kind 5 under a one-cell area.
bool on_kind5_trap(battle::system_t& system, const unit::area_t& area);
// The same cached in the combatant until the unit's origin moves.
bool on_kind5_trap_cached(combatant_t& combatant);
// The effect rows of one use of the skill (see the resolution).
using step::effect_rows;

// Keeps a hugging unit next to its partner; on_moved(unit, old area) when
// its origin changed (an empty callback is no notification).
using moved_callback_t = std::function<void(unit::unit_t&, const unit::area_t&)>;
void follow_hug(unit::unit_t& unit, const moved_callback_t& on_moved);
// follow_hug reported: a moved unit's new area goes into its parts of the
// action's order (the unit parts and the user part; when it has none, the
// order's area map) and the unit joins the program-wide moved units.
void follow_hug_reported(action_t& action, unit::unit_t& unit);

// The unit's part in the action's order (its unit parts, by unit id in
// order); a new part made from the unit is appended when it has none. Null
// when the action has no order. Valid until the next part is added.
act::unit_t* unit_part_for(action_t& action, const unit::unit_t& unit);

}  // namespace varune::battle::logic
