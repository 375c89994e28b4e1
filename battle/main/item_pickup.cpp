/*
 * Moves floor items into the inventory along two paths that share take_into_inventory(). The
 * after-action path handles one item and also queues its visuals and text; the walking path first
 * gathers what lies under the unit, then sorts it into taken and left. In both, the object leaves
 * the floor index only after the inventory has given it a slot, so an item that does not fit stays
 * where it is.
 */
#include "battle/main/item_pickup.h"

#include <vector>

#include "battle/main/main.h"
#include "battle/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_slot.h"
#include "data/store_list.h"
#include "stratum/grid.h"
#include "vlib/input_dispatch.h"

namespace varune::battle {

namespace detail_item_pickup {

constexpr std::int32_t kIdentifyPassive = 144;
constexpr std::int32_t kPickUpEntry = 9;
// An item info flag: taking the item changes derived game data.


}  // namespace detail_item_pickup

namespace dip = detail_item_pickup;

// Both conditions must hold: an equipment record with count 0 can still be taken.
bool item_untakable(const data::item_t& item) {
  return (item.flags & data::item_t::equipment) != 0 && item.count != 0;
}

std::int32_t take_into_inventory(const data::item_t& item, const unit::unit_t* player) {
  if (item_untakable(item)) return -1;
  data::item_store_t& store = data::game_record().items;
  // can_add() answers 0 when the record fits; any other value ends the take before add() is tried.
  if (data::with_store_list(store, false, [&](data::item_list_t& list) { return list.can_add(item); }) != 0) return -1;
  const bool identify = player && player->has_passive(dip::kIdentifyPassive);
  const std::int32_t index = data::with_store_list(store, true, [&](data::item_list_t& list) -> std::int32_t {
    const std::size_t slot = list.add(item);
    // A slot at or past end() means the list gave no place, so nothing may be written through it.
    if (slot >= list.end()) return -1;
    data::item_t& taken = list.slots[slot];
    if (identify && !data::item_t::is_identified(taken))
      taken.flags = (taken.flags & ~data::item_t::unidentified) | data::item_t::identified;
    return static_cast<std::int32_t>(slot);
  });
  // Only a successful take reports the change, and only for items whose info carries the flag.
  if (index >= 0 && item.info && item.info->has(info::fields::item::touches_data)) data::touch_game_data();
  return index;
}

void pick_up_floor_item(main_t& main, sequence_result_t& result, unit::litem_t& item, unit::unit_t& player,
                        floor_message_queue_t& queue) {
  // Reset first, so that after a failed take the caller reads index -1 and no node.
  result = {};
  const std::int32_t index = take_into_inventory(item.item, &player);
  if (index < 0) return;
  result.index = index;
  Interface::interface_t* view = main.presentation;
  const std::shared_ptr<driver::has_push_t> node = view ? view->main_node() : nullptr;
  // Without a view or main node only the removal command and the sound are skipped; the item is
  // still taken and its lines are queued.
  if (node) {
    node->push(view->remove_actor(item.id));
    node->push(view->sound("sb050", 1.0f));
  }
  // The item is read again for its text below, so the caller must keep it alive past this removal.
  main.system->lowers.remove_object(item.id);
  queue.messages.clear();
  const std::int32_t lines = text_line_count(dip::kPickUpEntry);
  for (std::int32_t i = 0; i < lines; ++i) queue.messages.push_back({object_text_line(dip::kPickUpEntry, i, item), false});
  result.node = node;
}

bool lower_passed_over(const unit::lower_t& object) {
  return object.current_row && object.current_row->has(info::fields::object::passed_over);
}

walk_over_result_t walk_over_items(unit::unit_t& unit) {
  walk_over_result_t result;
  system_t* system = unit.system;
  if (!system) return result;
  std::vector<std::shared_ptr<unit::litem_t>> items;
  bool blocked = false;
  // The collector: items are kept, any other handled object blocks; the
  // visit always goes on.
  const auto lower_item_collector = [&](const unit::lower_t& object) {
    if (const auto* item = dynamic_cast<const unit::litem_t*>(&object)) {
      // The visit hands out const objects. Holding a shared pointer keeps the item alive after
      // remove_object() below.
      items.push_back(std::static_pointer_cast<unit::litem_t>(
          std::const_pointer_cast<unit::object_t>(item->shared_from_this())));
    } else if (!lower_passed_over(object)) {
      blocked = true;
    }
    return false;
  };
  system->lowers.visit_in_rect(unit.has_area_t::area, lower_item_collector);
  // Tested before any item is touched, so one blocking object leaves the whole pile in place.
  if (blocked || system->main.expired()) {
    result.deferred = true;
    return result;
  }
  if (items.empty()) return result;
  const std::int32_t cell = stratum::to_grid_no({unit.has_area_t::area.x0, unit.has_area_t::area.y0});
  // Repeated calls on one cell try its items once. Empty and deferred visits return earlier and
  // leave player_cell as it was.
  if (cell == system->player_cell) return result;
  system->player_cell = cell;
  const bool held = held_key_down();
  const std::shared_ptr<unit::unit_t> player = system->active_player();
  for (const std::shared_ptr<unit::litem_t>& item : items) {
    // A held key sends every item to `left` without a try.
    if (!held && take_into_inventory(item->item, player.get()) >= 0) {
      system->lowers.remove_object(item->id);
      result.taken.push_back(item);
    } else {
      result.left.push_back(item);
    }
  }
  return result;
}

}  // namespace varune::battle
