#pragma once
// Movement actions: remove_t (effect kind 19) takes floor objects and units
// off the floor; walk_t (kind 51) plans a walk along the user's facing that
// the scene driver carries out; dash_t (kind 20) moves the user along its
// facing at once; swap_t (kind 49) makes the user and its target trade
// places.
#include <cstdint>
#include <memory>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"
#include "stratum/grid.h"

namespace varune::battle::logic {

class remove_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  // Floor objects by the kinds p1 names; always true.
  bool global_before_compute(combatant_list_t& targets) override;
  // A hit unit without friend flags that is not a boss.
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

class walk_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  // True when a walk was planned: the request is left in the user's
  // combatant.
  bool global_before_compute(combatant_list_t& targets) override;
};

class dash_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  // True when the target list is not empty, whatever the dash did.
  bool global_before_compute(combatant_list_t& targets) override;
};

class swap_t : public action_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

// Where the two units would stand after trading places, and whether both
// fit there (tested with both lifted off the floor; they are put back
// however the test ends).
struct swap_places_t {
  stratum::int_point_t user;
  stratum::int_point_t target;
  bool fits = false;
};
bool swap_allowed(const unit::unit_t& user, const unit::unit_t& target);
swap_places_t swap_positions(unit::unit_t& user, unit::unit_t& target);
// 0 when the two may trade places, else 2 (the AI's usability answer).
std::int32_t swap_verdict(unit::unit_t& user, unit::unit_t& target);

// Valets of the battle's valet list on a point: any valet's area; the
// first one with life of at least 1.0 (null when none).
bool valet_at(battle::system_t& system, stratum::int_point_t point);
std::shared_ptr<unit::unit_t> find_valet_at(battle::system_t& system, stratum::int_point_t point);
// Enters the unit in the order's moved units (id -> area before and after,
// both `before` on entry); true when it was new.
bool record_moved_unit(act::action_t& order, const unit::unit_t& unit, const unit::area_t& before);

std::unique_ptr<action_t> make_remove_action(const action_args_t& args);
std::unique_ptr<action_t> make_walk_action(const action_args_t& args);
std::unique_ptr<action_t> make_dash_action(const action_args_t& args);
std::unique_ptr<action_t> make_swap_action(const action_args_t& args);

}  // namespace varune::battle::logic
