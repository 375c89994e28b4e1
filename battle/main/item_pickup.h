#pragma once
// Floor items coming into the inventory: the after-action pick-up with its
// presentation and log lines, and the quiet take while a unit walks.
#include <cstdint>
#include <memory>

#include "battle/main/object_messages.h"
#include "battle/ports/driver.h"

namespace varune::data {
struct item_t;
}

namespace varune::battle {

class main_t;
namespace unit {
class unit_t;
class litem_t;
class lower_t;
}  // namespace unit

// What a floor-object sequence (pick-up, trap) did.
struct sequence_result_t {
  bool suppressed = false;
  bool restart = false;      // the player moved or the floor changed
  std::int32_t index = -1;   // the inventory slot that took an item
  std::shared_ptr<void> question;  // the exit question box
  floor_message_queue_t::chain_t node;  // where its commands were chained
};

// An equipped record is never taken.
bool item_untakable(const data::item_t& item);
// Puts the record into the inventory when it fits; its slot, or -1. The
// new slot is identified when `player` holds passive 144.
std::int32_t take_into_inventory(const data::item_t& item, const unit::unit_t* player);

// The after-action pick-up: the actor removed and "sb050" on the main node,
// the object out of the floor index, the queue's lines replaced by the
// pick-up lines (group 2 entry 9). Nothing at all when the item does not
// fit.
void pick_up_floor_item(main_t& main, sequence_result_t& result, unit::litem_t& item, unit::unit_t& player,
                        floor_message_queue_t& queue);

// The items under a walking unit taken at once; deferred when another
// handled object lies there or the battle scene is gone.
walk_over_result_t walk_over_items(unit::unit_t& unit);
// A floor object whose definition has the pass-over bit (byte 70, 0x08):
// stepping on it neither picks it up nor springs it.
bool lower_passed_over(const unit::lower_t& object);

}  // namespace varune::battle
