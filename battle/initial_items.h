#pragma once
// The items a new floor starts with: per-category counts trimmed to the
// floor's total, the two rare drops, the fixed items and the drawn items,
// each on a free room cell.
#include <array>
#include <cstdint>
#include <vector>

#include "battle/system.h"
#include "data/info_tables.h"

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
// Plans the floor's items and lays them down; true when one was placed.
bool add_initial_item(system_t& system, bool list_mode);

}  // namespace varune::battle
