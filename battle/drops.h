#pragma once
// The drop rolls of a floor: kotodama, youkon and youriki, shared by the
// reward items and the defeat handling.
#include <cstdint>
#include <optional>

#include "battle/system.h"

namespace varune::battle {

// The first result of the script function "BTL_GetOpenedKotodama" called
// with the group; none when the call fails or gives no number.
std::optional<double> get_opened_kotodama(std::int32_t group);
// The kotodama id of the group's opened level (0 or 1 from the script, the
// level one more), or 0: no answer, no name in text group 1, a cancelled
// switch or a failed chance (ordinary: configuration 43 on the dungeon
// record's generator).
std::uint32_t roll_kotodama(system_t& system, std::int32_t group, bool boss);
// 0 none, 1 ordinary, 2 boss; never while the party's youkon (script
// variable 4) is at its limit (configuration 179).
std::int32_t roll_youkon(system_t& system, bool boss, bool second_rate);
// The youkon of a kind: 0 for kind 0; the reward row's signed count at byte
// 93 (kind 2) or 92, none when negative; 1 without a reward row.
std::int32_t youkon_amount(system_t& system, std::int32_t kind);
// 0 none, 1 ordinary, 2 group or boss.
std::int32_t roll_youriki(system_t& system, std::int32_t id, const unit::unit_t& unit, bool second_rate);
// The group rule of a unit with the event flag: it wins with the last
// living member of its row group (id / 10 x 10), once per floor.
bool wins_group_youriki(system_t& system, const unit::unit_t& unit);
// Whether the unit's defeat is reported to the script (flag word bit 0).
bool has_event_flag(const unit::unit_t& unit);

// The fall of an item onto the floor after its command: the actor lifted to
// height 2.0 (a wait on the command container watches it), then a watch of
// `watched`, a wait of `delay` seconds and the settling motion. Nothing
// without a command or a presentation; returns the last command.
Interface::node_ptr present_item_drop(system_t& system, const Interface::node_ptr& command, const unit::litem_t& item,
                                      std::weak_ptr<const void> watched, double delay);

}  // namespace varune::battle
