#pragma once
// Actions that deal with conditions other than by giving them: refresh_t
// (effect kind 5) removes a condition or the curable ones, from its targets
// or from every unit of a side; balloon_t (6) refreshes condition
// displays; greed_t (47) gives one of up to three conditions drawn at
// random; copy_conditions_t (61) copies the user's copyable conditions.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::battle::logic {

class refresh_t : public action_t, public has_global_after_compute_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  void global_after_compute(combatant_list_t& targets, std::int32_t stage) override;
  // Removes what the row names from the combatant's unit; with `show`,
  // the condition display follows.
  void cure_conditions_of(combatant_t& combatant, bool show);

  // The units of the floor that the after-compute pass added.
  std::vector<std::unique_ptr<combatant_t>> added;
};

class balloon_t : public action_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

class greed_t : public base_add_condition_t {
 public:
  using base_add_condition_t::base_add_condition_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

class copy_conditions_t : public action_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

// Whether the unit holds what the refresh row removes.
bool can_refresh(const unit::unit_t& unit, const info::skillinf_t& row);

// Usage predicates of the NPC usage filter: 0 worth using, 2 not.
std::int32_t refresh_usable(const unit::unit_t& user, const unit::unit_t& candidate, const info::skillinf_t& row,
                            std::int32_t flag);
std::int32_t copy_conditions_usable(const unit::unit_t& user, const unit::unit_t& candidate,
                                    const info::skillinf_t& row, std::int32_t flag);

std::unique_ptr<action_t> make_refresh_action(const action_args_t& args);
std::unique_ptr<action_t> make_balloon_action(const action_args_t& args);
std::unique_ptr<action_t> make_greed_action(const action_args_t& args);
std::unique_ptr<action_t> make_copy_conditions_action(const action_args_t& args);

}  // namespace varune::battle::logic
