#pragma once
// Taking things from the player without dropping them: unequip_t (effect
// kind 70) takes worn equipment off, forget_item_t (29) makes identified
// items unidentified again, loss_t (56) starts or extends the floor's loss
// state.
#include <cstdint>
#include <memory>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::battle::logic {

class unequip_t : public action_t, public has_is_hit_t {
 public:
  using action_t::action_t;
  // Memoised per target: a player wearing an unlocked item of a masked
  // category is hit by the row's chance (float at 52).
  bool is_hit(combatant_t& target) override;
  // Takes every such item off (it stays in the inventory) and logs 228 for
  // each; false when nothing came off.
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

class forget_item_t : public action_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

// The floor-wide loss state; its hook counts for the order.
class loss_t : public action_t, public has_global_before_compute_t {
 public:
  using action_t::action_t;
  bool global_before_compute(combatant_list_t& targets) override;
};

// Whether the slot counts as identified for forgetting: an item with a row
// that may be forgotten, not worn, identification bits at least 0x10.
bool forgettable_identified(const data::item_t& slot);

std::unique_ptr<action_t> make_unequip_action(const action_args_t& args);
std::unique_ptr<action_t> make_forget_item_action(const action_args_t& args);
std::unique_ptr<action_t> make_loss_action(const action_args_t& args);

}  // namespace varune::battle::logic
