#pragma once
// Hiding and showing NPCs, and the NPC operations behind them. A hidden
// NPC owns a hide token; the hide order keeps a weak pointer to it and the
// unit stays hidden on screen while the token lives. Showing hands the
// token to a discard. Each builder has an order-list form (stand-alone
// orders) and an action-part form (parts of the action being built).
#include <cstdint>

#include "battle/act/order.h"

namespace varune::battle::unit {
class unit_t;
class npc_unit_t;
class enemy_unit_t;
class valet_unit_t;
}  // namespace varune::battle::unit
namespace varune::battle::act {
class action_t;
}

namespace varune::battle::step {

// `cause`: the unit the orders run under, or null (the NPC itself).
void hide_unit_orders(unit::npc_unit_t& unit, act::order_list_t& orders, const unit::unit_t* cause);
void hide_unit_part(unit::npc_unit_t& unit, act::action_t& order);
void push_show(unit::npc_unit_t& unit, act::order_list_t& orders, bool animate, const unit::unit_t* cause);
void show_unit_part(unit::npc_unit_t& unit, act::action_t& order, bool animate);

// 0 keep, 1 hide now (someone came within 4 cells), 2 show again. The
// enemy form looks for the player only, the valet form for any unit of no
// party (the one remembered first).
std::int32_t hide_decision(unit::enemy_unit_t& unit, bool force);
std::int32_t hide_decision(unit::valet_unit_t& unit, bool force);
// The largest kind-91 value of the valet (0.0 without a controller or
// while the player holds passive 29).
double hidden_opacity(const unit::valet_unit_t& unit);

}  // namespace varune::battle::step
