#pragma once
// Knockback (effect kind 21): every hit target is pushed away from the
// user; units in the way are pushed along in a chain, bodies of units the
// same use defeated are pushed like the living, and every contact costs a
// share of the maximum life. The push simulation also serves the AI, which
// keeps a companion from pushing units out of the player's reach.
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "battle/records/gameid.h"
#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::battle::act {
struct motion_record_t;
struct pileup_t;
struct pre_subject_t;
struct subject_t;
}  // namespace varune::battle::act

namespace varune::battle::logic {

using unit_ref_t = std::shared_ptr<unit::unit_t>;
// Sets and maps of one knockback, keyed by unit id so that their walks do
// not depend on addresses.
using dead_set_t = std::map<gameid::UNIT_ID, unit_ref_t>;
using pushed_set_t = std::map<gameid::UNIT_ID, unit_ref_t>;
struct moved_entry_t {
  unit_ref_t unit;
  unit::area_t before;  // the area before the unit's first step
};
using moved_map_t = std::map<gameid::UNIT_ID, moved_entry_t>;
using blocked_map_t = std::map<gameid::UNIT_ID, unit_ref_t>;  // null: a wall

// While it lives, the bodies of the dead set stand on the floor with life
// 1.0 and are in the unit map. It gives back exactly what it changed: each
// body's life and the unit-map ids it inserted (also when unwinding).
class bodies_guard_t {
 public:
  bodies_guard_t(battle::system_t& system, const dead_set_t& dead);
  ~bodies_guard_t();
  bodies_guard_t(const bodies_guard_t&) = delete;
  bodies_guard_t& operator=(const bodies_guard_t&) = delete;

 private:
  battle::system_t& system_;
  std::vector<std::pair<unit_ref_t, double>> lives_;
  std::vector<gameid::UNIT_ID> inserted_;
};

// The push of one target: -1..7, the direction of the push. Units move for
// real; a look-ahead undoes the moves with restore_moved_areas. Pushes of
// more cells than the floor is wide or high end as a push as long as that.
std::int32_t simulate_push(battle::system_t& system, const unit::unit_t& user, const unit_ref_t& target,
                           const info::skillinf_t& row, pushed_set_t& pushed, moved_map_t& moved,
                           blocked_map_t& blocked, const dead_set_t& dead, bool* moved_flag);
// Every unit of the map gets its recorded origin back.
void restore_moved_areas(const moved_map_t& moved);
// The AI filter of knockback rows: true when a companion's push would
// move a unit out of the player's basic attack range.
bool knockback_spoils_player_reach(battle::system_t& system, const unit::unit_t& user, const unit_ref_t& target,
                                   const info::skillinf_t& row);

class knockback_t : public action_t, public has_global_after_compute_t {
 public:
  using action_t::action_t;
  void global_after_compute(combatant_list_t& targets, std::int32_t stage) override;
  bool knock_back_target(act::subject_t& part, combatant_t& target, dead_set_t& dead);

  // The crash of unit x: life lost by the configured rate, the log line,
  // the record shown by the presentation (`stopped` when x ran into a wall
  // or a static unit, so that it bounces off). The part, or else x's own
  // pile-up record, takes the defeat codes.
  std::unique_ptr<act::motion_record_t> crash_damage(act::subject_t& part, dead_set_t& dead, std::int32_t back,
                                                     const std::shared_ptr<act::pileup_t>& pileup,
                                                     const unit_ref_t& x, const unit::area_t& before,
                                                     bool obstacle);
};

// The crash damage before the life change: maximum life x rate, the kind-7
// factor, rounded half to even, clamped to 1..INT32_MAX.
std::int64_t crash_damage_amount(const unit::unit_t& x, double max_life);

std::unique_ptr<action_t> make_knockback_action(const action_args_t& args);

}  // namespace varune::battle::logic
