#pragma once
// Actions that change the party's items instead of units: refine_t (effect
// kind 14) raises the refinement of an item the user has equipped and
// append_t (kind 15) adds an ability to the user's equipped kind-7 items.
#include <cstdint>
#include <memory>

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

// The refinement after adding `amount` to `old`, at most `cap`; computed
// wide, so a large amount cannot wrap.
std::int32_t refined_value(std::int32_t old, std::int32_t amount, std::int32_t cap);

std::unique_ptr<action_t> make_refine_action(const action_args_t& args);
std::unique_ptr<action_t> make_append_action(const action_args_t& args);

}  // namespace varune::battle::logic
