#pragma once
// The enemy races of the current floor and the items laid on it.
#include "battle/scene/system.h"

namespace varune::battle {

// The race picker, filled when empty from the floor row's 16 race weights
// (above 0) and the race numbers of the header row (serial 0x80000000).
system_data_t::race_distributer_t& enemy_races(system_t& system);

// An item lying on the floor: {object, command}, both empty when the
// factory makes nothing. Modes 0, 2, 3, 4 (and 5 unless the item's reveal
// bits are set) first mark the item revealed when the dungeon record knows
// its kind revealed and seen. The object joins the floor-object index; its
// command follows `chain`, else it is pushed as the item's presentation.
struct made_item_t {
  std::shared_ptr<unit::litem_t> object;
  Interface::node_ptr command;
};
made_item_t add_select_item(system_t& system, const info::unitinf_t& row, stratum::int_point_t point,
                            std::int32_t mode, data::item_t item, const Interface::node_ptr& chain);

// The level band the difficulty adds to an enemy of the floor's level (the
// boss half or the normal half of its band table); 0 without a difficulty.
std::int32_t floor_level_band(const system_t& system, std::int32_t level, bool boss);

}  // namespace varune::battle
