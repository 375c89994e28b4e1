#pragma once
// Actions that change the party's items instead of units: refine_t (effect
// kind 14) raises the refinement of an item the user has equipped,
// append_t (kind 15) adds an ability to the user's equipped kind-7 items,
// sweets_t (kind 78) turns an item into one of the sweets pool and
// cremation_t (kind 18) burns random burnable items of the party and of the
// enemies among the targets.
#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "vlib/rng.h"

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::battle::logic {

class refine_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  // True when an equipped item of the row's kind was found.
  bool global_before_compute(combatant_list_t& targets) override;
};

class append_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

class sweets_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  // True when an item was changed.
  bool global_before_compute(combatant_list_t& targets) override;
};

class cremation_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
  // Item id -> burns, ascending; emptied by burn_messages.
  using tally_t = std::map<std::int32_t, std::int32_t>;
  void burn_messages(tally_t& tally, const unit::unit_t& owner);
};

// How many items burn from one owner (0..3), drawn from the copy.
std::int32_t burn_count(xorshift32_t& copy, std::int32_t p1, float p6, float p7, float p8);
// Roulette over (weight, index) entries: the chosen entry's index.
std::size_t pick_weighted_slot(xorshift32_t& copy, const std::vector<std::pair<double, std::size_t>>& entries);

// The refinement after adding `amount` to `old`, at most `cap`; computed
// wide, so a large amount cannot wrap.
std::int32_t refined_value(std::int32_t old, std::int32_t amount, std::int32_t cap);

std::unique_ptr<action_t> make_refine_action(const action_args_t& args);
std::unique_ptr<action_t> make_append_action(const action_args_t& args);
std::unique_ptr<action_t> make_sweets_action(const action_args_t& args);
std::unique_ptr<action_t> make_cremation_action(const action_args_t& args);

}  // namespace varune::battle::logic
