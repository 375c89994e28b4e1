#pragma once
// Effect actions on units: hit_t (effect kind 30) only marks its targets
// hit, sacrifice_t (34) leaves a target with one hit point, absorb_t (42)
// drains hit points from the targets to the user, repos_valet_t (55)
// moves the valets around the player, req_step_t (38) asks the user for a
// further step after a robbery, combine_t (22) merges two enemies into one
// or gathers the partner to the target.
#include <cstdint>
#include <memory>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"
#include "battle/logic/actions/valet_places.h"

namespace varune::battle::logic {

class hit_t : public action_t, public has_is_hit_t {
 public:
  using action_t::action_t;
  bool is_hit(combatant_t& target) override;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

class sacrifice_t : public action_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

// Row: flag word at 32 (bit 0 also a dead target, bit 1 also a missed
// one), parameter id at 36 (INT32_MIN: the damage dealt in this action),
// factor at 52, addend at 56.
class absorb_t : public action_t, public has_global_after_compute_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  // Logs the drained total once (text 16) and resets it.
  void global_after_compute(combatant_list_t& targets, std::int32_t stage) override;

  double total = 0.0;  // drained by this action
};

class repos_valet_t : public action_t, public has_global_before_compute_t, public has_global_after_compute_t {
 public:
  using action_t::action_t;
  // Plans the valets' new places around the active player; false without
  // a player or when no place is found.
  bool global_before_compute(combatant_list_t& targets) override;
  // Moves a planned valet; always true.
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  // Stamps every valet's controller with turn_second and marks the dungeon
  // record's valets repositioned.
  void global_after_compute(combatant_list_t& targets, std::int32_t stage) override;

  valet_place_map_t places;
};

// Sets the user's step request when the target was robbed and no unit of
// the pending-step stack is alive; always true.
class req_step_t : public action_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

// Row: mode word at 32 (0 gather, else merge), partner kind at 36, product
// kind at 40, the value shown per partner at 44.
class combine_t : public action_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

// The first unit of the unit map (by id) of the kind that is a foe with at
// least 1.0 HP; it must be an NPC (null otherwise). The target itself is
// not excluded.
std::shared_ptr<unit::unit_t> combine_partner(battle::system_t& system, std::int32_t kind);

std::unique_ptr<action_t> make_repos_valet_action(const action_args_t& args);
std::unique_ptr<action_t> make_req_step_action(const action_args_t& args);
std::unique_ptr<action_t> make_combine_action(const action_args_t& args);
std::unique_ptr<action_t> make_hit_action(const action_args_t& args);
std::unique_ptr<action_t> make_sacrifice_action(const action_args_t& args);
std::unique_ptr<action_t> make_absorb_action(const action_args_t& args);

}  // namespace varune::battle::logic
