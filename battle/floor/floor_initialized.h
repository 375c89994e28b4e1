#pragma once
// The floor-initialised event: the items the player carries age under the
// player's item-ageing passives (kind 110), and the difficulty's reveals
// open the map or show the enemies, traps and items at the start of a
// floor. Run by BTL_OnInitializedFloor and after a restore.
#include <cstdint>
#include <functional>
#include <vector>

#include "data/info_tables.h"
#include "data/item_slot.h"

namespace varune::battle {

class system_t;

// Reveal bits of the floor-start flags.
inline constexpr std::uint32_t kRevealMap = 0x100;
inline constexpr std::uint32_t kRevealEnemies = 0x200;
inline constexpr std::uint32_t kRevealTraps = 0x400;  // floor objects of unit kind 3
inline constexpr std::uint32_t kRevealItems = 0x800;  // unit kinds 6 to 11

// Ages the inventory: every record of kind 110 first tries to turn the
// slots of its item into its target (chance rot / 100 on ritem; never an
// equipment slot), then raises their rot by its value (at least 1.0, at
// most its maximum). Nothing on a floor where weather kind 2 was rolled or
// without a player. True when an item was transformed. A passive record
// names the item at byte 16, the target at 20, the rot added at 32 and its
// maximum at 36.
bool do_BTL_OnInitializedFloor_a(system_t& system);
// The charge pass of one kind-110 record: every slot of its item (value A)
// that is not equipment takes its charge plus X, at most Y and at least
// 1.0. Always false, so that every record is visited.
std::function<bool(const info::passiveinf_t&)> item_charge_visitor(std::vector<data::item_t>& items);
// The reveals of `flags`: the radar map (0x100), then one reveal command
// for the enemies on the floor that are not away and lack passive 85
// (0x200), the traps (0x400) and the items (0x800).
void do_BTL_OnInitializedFloor_b(system_t& system, std::uint32_t flags);
// The floor-start reveal flags of the battle's difficulty (its word at 192;
// 0 without a difficulty).
std::uint32_t difficulty_reveal_flags(const system_t& system);

}  // namespace varune::battle
