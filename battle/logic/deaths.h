#pragma once
// A step's life change applied to its unit, its life orders and, when the
// unit falls below 1, the orders of its death; the sweep of removed floor
// objects; and the debug defeat of every enemy.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/act/orders.h"
#include "battle/act/units.h"
#include "battle/records/gameid.h"
#include "battle/logic/step_changes.h"

namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

// Applies the tally's total to the unit with its change_hp_t and one
// pop_hp_t per single change; true when the unit died (its log, voice and
// dead_anime_t appended).
bool apply_step_hp_change(unit::unit_t& unit, order_list_t& orders, step_tally_t& tally,
                          const unit::unit_t* partner);
void push_change_hp(order_list_t& orders, const unit::unit_t& unit, const unit::unit_t* partner,
                    const act::hp_ex& record, bool pinch, double wait, std::uint8_t flag);
void push_pop_hp(order_list_t& orders, const unit::unit_t& unit, const unit::unit_t* partner,
                 const act::hp_ex& record, double wait, std::uint8_t flag);

// Erases the floor objects in the removed state (4) from the index, in
// order; their ids. The index version moves (skipping 0) when any went.
std::vector<gameid::UNIT_ID> sweep_removed_lowers(system_t& system);
// The sweep, then one del_unit_actor_t per removed id.
void push_del_unit_actors(system_t& system, order_list_t& orders);

// "@WIN massacre": every enemy that is not a leader, then every leader,
// taken off the floor with its dead_anime_t (wait 0) and defeated by the
// active player.
order_list_t massacre_enemies(system_t& system);

// Applies a tally with a change; on a death, the follow-up orders and the
// death's outcome with the first loss's cause.
void apply_step_tally(order_list_t& orders, unit::unit_t& unit, step_tally_t& tally, const unit::unit_t* partner);

}  // namespace varune::battle::step
