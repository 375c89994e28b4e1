#pragma once
// Effect actions on units: hit_t (effect kind 30) only marks its targets
// hit, sacrifice_t (34) leaves a target with one hit point, absorb_t (42)
// drains hit points from the targets to the user.
#include <cstdint>
#include <memory>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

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

std::unique_ptr<action_t> make_hit_action(const action_args_t& args);
std::unique_ptr<action_t> make_sacrifice_action(const action_args_t& args);
std::unique_ptr<action_t> make_absorb_action(const action_args_t& args);

}  // namespace varune::battle::logic
