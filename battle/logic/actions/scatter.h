#pragma once
// Scattering the player's items over the floor: drop_items_t (effect kind
// 32) puts unworn inventory items on free cells near the player; fragile
// ones may break on landing.
#include <cstdint>
#include <functional>
#include <memory>

#include "battle/logic/action.h"
#include "battle/logic/action_factory.h"

namespace varune::battle::logic {

// The category word of the fragile items.
inline constexpr std::int32_t kFragileCategory = 0x21000061;

// Row: count at 32, its upper bound at 36 (a uniform count between the
// two when larger), mode word at 40.
class drop_items_t : public action_t {
 public:
  using action_t::action_t;
  bool apply(act::unit_t& act_unit, combatant_t& target) override;
};

// How many of n fragile units break: the thrown items' rule (break_count)
// unless a test installs its own answer (an empty function puts it back).
std::int32_t fragile_break_count(std::int32_t n);
void set_fragile_break_count_for_test(std::function<std::int32_t(std::int32_t)> count);

std::unique_ptr<action_t> make_drop_items_action(const action_args_t& args);

}  // namespace varune::battle::logic
