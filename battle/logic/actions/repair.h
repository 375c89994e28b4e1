#pragma once
// Actions that change a unit's values or take its conditions directly:
// repair_t (effect kind 3) restores or changes life or a player value,
// oust_t (23) takes the oustable conditions of a target over to the user,
// down_mtg_t (26) lowers TP, add_tp_t (58) gives the player TP after a use
// that did damage; and the usage predicates of repair and oust rows.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::battle::logic {

class repair_t : public action_t {
 public:
  repair_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
           const info::skillinf_t* effect, const info::skillinf_t* lead_effect);
  bool apply(act::unit_t& act_unit, combatant_t& target) override;

  const std::uint8_t* params = nullptr;  // the row from byte 32 on
};

class oust_t : public action_t, public has_is_hit_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
  bool is_hit(combatant_t& target) override;
};

class down_mtg_t : public action_t {
 public:
  down_mtg_t(act::action_t* order, combatant_t* user, item_pool_t* pool, skill_use_t* use,
             const info::skillinf_t* effect, const info::skillinf_t* lead_effect);
  bool apply(act::unit_t& act_unit, combatant_t& target) override;

  const std::uint8_t* params = nullptr;
};

class add_tp_t : public action_t, public has_global_after_compute_t {
 public:
  using action_t::action_t;
  void global_after_compute(combatant_list_t& targets, std::int32_t stage) override;

  // The player's combatant when the targets had none.
  std::vector<std::unique_ptr<combatant_t>> added;
};

// Whether the target holds a condition the user may take from it.
bool can_oust(const unit::unit_t& user, const unit::unit_t& target);

// Usage predicates of the NPC usage filter: 0 worth using, 2 not.
std::int32_t repair_usable(unit::unit_t& user, const unit::unit_t& candidate, const info::skillinf_t& row,
                           std::int32_t flag);
std::int32_t oust_usable(const unit::unit_t& user, const unit::unit_t& candidate, const info::skillinf_t& row,
                         std::int32_t flag);

std::unique_ptr<action_t> make_repair_action(const action_args_t& args);
std::unique_ptr<action_t> make_oust_action(const action_args_t& args);
std::unique_ptr<action_t> make_down_mtg_action(const action_args_t& args);
std::unique_ptr<action_t> make_add_tp_action(const action_args_t& args);

}  // namespace varune::battle::logic
