#pragma once
// One NPC's action inside a unit step: the decision through the NPC AI,
// the step's bookkeeping (who acted, who acted last, which markers wait for
// a refresh), the follow-ups of the units the action moved, and the stop
// when the player's unit was pushed onto a trap.
#include <cstdint>
#include <memory>
#include <set>

#include "battle/act/order.h"
#include "battle/records/gameid.h"
#include "battle/logic/position_snapshot.h"

namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}
namespace varune::battle::act {
class action_t;
}

namespace varune::battle::step {

// What the unit step shares with the NPC actions of its rows.
struct step_block_t {
  std::shared_ptr<unit::unit_t> current;  // the current actor
  system_t* system = nullptr;
  act::order_list_t* orders = nullptr;
  position_snapshot_t snapshot;
  std::shared_ptr<act::action_t> player_action;  // empty: the player made no action order
  std::shared_ptr<unit::unit_t> player;          // the player's unit of the step
  bool reaction_flag = false;
  std::shared_ptr<unit::unit_t> last_actor;
  std::set<gameid::UNIT_ID> acted;
  std::int32_t refresh_request = 0;  // -1: a marker refresh is due
  bool stop = false;
};

// One row's unit loop: its side and the number of orders before it.
struct row_context_t {
  std::int32_t side = 0;
  std::size_t orders_before = 0;
};

struct act_once_t {
  std::int32_t result = 0;
  bool added = false;  // the step's orders grew since the row's loop began
};

// Mode 2 in a hasted block, else 1 for a hasted unit, else 0; the final
// flag 1.
act_once_t act_unit_once(step_block_t& block, const row_context_t& row, const std::shared_ptr<unit::unit_t>& unit,
                         std::int32_t kind, bool first_action);

// The AI's verdict for the unit: above 0 it acted (the last actor), below
// 0 it passed; either way it joins the acted set.
std::int32_t npc_action_phase(step_block_t& block, const std::shared_ptr<unit::unit_t>& unit, std::int32_t mode,
                              std::int32_t kind, bool first_action, std::int32_t final_flag);

// The parked summon of the dungeon record (a fallen follower's place,
// levels, race and skill): taken out and performed; the unit that came,
// or null.
std::shared_ptr<unit::unit_t> consume_pending_summon(system_t& system, act::order_list_t& orders,
                                                     act::action_t* current);

// Whether a floor object on the player's cells is a trap (a one-cell unit
// is looked up by its cell, a larger one by its rectangle).
bool player_on_trap(system_t& system, const unit::unit_t& player);

}  // namespace varune::battle::step
