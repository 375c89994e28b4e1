#pragma once
// The doors through which a real use enters the resolution: the turn step,
// the scene driver and the equipped-item trigger reset the per-action
// records, advance the decision serial, open the meddling scope, run
// perform_action and note the units the use moved.
#include <array>
#include <cstdint>
#include <memory>

#include "battle/act/order.h"
#include "battle/logic/use.h"

namespace varune::info {
struct skillinf_t;
struct unitinf_t;
}  // namespace varune::info

namespace varune::battle::logic {

// Both footprint serials + 1, the player footprint invalid, the companion
// footprints emptied; the per-action ids of `player` (when a player unit)
// emptied.
void reset_action_marks(unit::unit_t* player);

// -1 when the actor's area origin changed during the use; else 1 when the
// use resolved, 0 when nothing happened.
std::int32_t execute_action(act::order_list_t& orders, unit::unit_t& actor, skill_use_t& use,
                            const std::array<std::uint8_t, 2>* roll, std::unique_ptr<walk_request_t>* out_extra,
                            std::uint8_t turned);
// The records reset with the player, then execute_action without a roll.
std::int32_t execute_action_fresh(act::order_list_t& orders, unit::unit_t& player, skill_use_t& use,
                                  std::unique_ptr<walk_request_t>* out_extra, std::uint8_t turned);
// A battle object's skill on behalf of `actor`.
std::int32_t execute_action_scoped(act::order_list_t& orders, unit::unit_t& actor, std::int32_t object_id,
                                   const info::unitinf_t* source_row, const info::skillinf_t* skill_row,
                                   std::uint8_t outcome_flag);
// The unit's equipped item of kind 7 acts (the unit turned around
// meanwhile); false when the item cannot be prepared.
bool use_equipped_item(act::order_list_t& orders, unit::unit_t& unit);

}  // namespace varune::battle::logic
