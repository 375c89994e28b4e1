#pragma once
// Small callables the battle scene hands out: the end-of-battle callback of
// a won battle and the log builders that item requests carry. Each holds
// only what it needs, by value or weakly.
#include <functional>
#include <memory>
#include <set>

#include "battle/logic/use.h"
#include "data/item_slot.h"

namespace varune::battle {

class system_t;

// Ends the battle scene of the system, when both still exist.
std::function<void()> make_end_of_battle_callback(std::weak_ptr<system_t> system);

// Inventory slots in the slot order of the item lists.
struct item_slot_less_t {
  bool operator()(const data::item_t& a, const data::item_t& b) const { return data::item_t::less(a, b); }
};
using item_slot_set_t = std::set<data::item_t, item_slot_less_t>;

// One log line (group 2, entry 97) per slot with its name and count, then
// the entry 256 line when the identification roll came out true. Lines that
// come out empty are left out.
logic::order_hook_t make_item_set_log_builder(item_slot_set_t slots, bool identified);
// The entry 101 line with the names and counts of both slots.
logic::order_hook_t make_item_pair_log_builder(const data::item_t& first, const data::item_t& second);
// Appends nothing.
logic::order_hook_t make_inert_log_builder(const data::item_t& slot);

}  // namespace varune::battle
