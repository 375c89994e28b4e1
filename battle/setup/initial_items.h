#pragma once
// The items a new floor starts with: per-category counts trimmed to the
// floor's total, the two rare drops, the fixed items and the drawn items,
// each on a free room cell.
#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "battle/scene/system.h"
#include "data/info_tables.h"
#include "data/item_gen.h"

namespace varune::battle {

// Counts 0 (the floor's total) and 1..13 (the item categories; 13 stays
// 0) of the item-table row: a draw from ritem in normal mode, the maximum
// in list mode; never negative.
using item_counts_t = std::array<std::int32_t, 14>;
item_counts_t initial_item_counts(system_t& system, const info::floorinf_t& row, bool list_mode);
// Lowers the category counts until their sum fits the total, drawing from
// rtrap only when something is trimmed. On ordinary floors 1 to 3
// categories 1 to 5 and 7 lose items less often.
void trim_item_counts(system_t& system, item_counts_t& counts);

// One item to lay down and its cell.
struct initial_item_t {
  const info::unitinf_t* row = nullptr;
  stratum::int_point_t cell{};
};
// The items in the order they are laid down; empty without an item-table
// row, and in normal mode when the total is below 1.
std::vector<initial_item_t> plan_initial_items(system_t& system, bool list_mode);
// Plans the floor's items and lays them down, each as soon as its cell is
// chosen (so the next one sees it), with its attributes rolled on racqs;
// true when one was placed.
bool add_initial_item(system_t& system, bool list_mode);

// _BTL_AddSelectItem: the scripts' selected item onto the floor at (x, z),
// or a random room cell (player margin 1) for an unset point; placement
// mode 2. False without a selected item, a row or a cell.
bool do_BTL_AddSelectItem(system_t& system, std::int32_t x, std::int32_t z);

// A new floor item of the row: equipment (kinds 7..9) flag 0x01, owner 0,
// level 0; other kinds a stack of 1, or of the row's default stack count
// (at least 1) for kinds 6, 10 and 11 when `default_stack` is set.
data::item_t floor_item_record(const info::unitinf_t& row, bool default_stack);
// Runs `roll` on the item-roll context made of the battle's four racqs
// engines (append, special, lock, identify); they keep the advanced states.
void with_acquisition_engines(system_t& system, const std::function<void(data::item_roll_context_t&)>& roll);
// Registers with the item calls the engines of the battle that runs
// (current_system): their re-rolls draw from them while a battle exists.
void install_battle_item_engines();
// The item-table row's attribute roll of a new floor item: the reveal
// state for kinds 6, 10 and 11 (and without an item-table row), else the
// equipment roll for the difficulty.
void roll_floor_item(system_t& system, data::item_t& item);

}  // namespace varune::battle
