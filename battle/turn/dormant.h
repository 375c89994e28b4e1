#pragma once
// Dormant NPCs: an NPC holding condition 0x24000019 skips its steps until
// the player's unit or a valet touches it; an awake NPC with a kind-84
// chance may fall dormant where nobody can notice it.
#include <cstdint>

#include "battle/act/order.h"
#include "vlib/rng.h"

namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

inline constexpr std::int32_t kDormantCondition = 0x24000019;

// Removes the dormant condition; when it was held, its condition-change
// orders follow (the second unit as in push_condition_change_orders) and
// both side-start flags are set.
bool wake_dormant_unit(unit::unit_t& unit, act::order_list_t& orders, const unit::unit_t* second);
// The first live valet touching the NPC (8-neighbour contact) wakes it.
bool wake_by_valets(unit::unit_t& npc, act::order_list_t& orders, const unit::unit_t* second);

// The largest kind-84 chance of the unit (X column), 0.0 without one above 0.
double dormancy_chance(const unit::unit_t& npc);
// The unit's own engine (log_t::private_seeds), made on first use.
Xorshift::xorshift_t<64>& npc_random_source(unit::unit_t& npc);

// The dormancy test at the start of an NPC's step: true when the NPC skips
// the step (it stays dormant, or it fell dormant now).
bool dormant_npc_step(unit::unit_t& npc, act::order_list_t& orders, const unit::unit_t* second);

}  // namespace varune::battle::step
