/*
 * Builds small tests for searches over items, floor objects and units. A selecting test answers
 * true for a match, while the collecting ones do their work on the side and answer false so that
 * the search continues. Tests that capture an item, a map or the player by reference must not
 * outlive it. The two unit searches run at once and return the map's end when nothing fits.
 */
#include "battle/turn/object_callbacks.h"

#include <algorithm>
#include <cstdlib>
#include <set>

#include "battle/unit/controllers.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "data/item_slot.h"

namespace varune::battle::step {

item_callback_t same_item(const data::item_t& held) {
  // Compares addresses, so a different item with equal contents does not match.
  return [&held](const data::item_t& item) { return &item == &held; };
}

item_callback_t cremation_collector(cremation_map_t& out) {
  return [&out](const data::item_t& item) {
    if (!item.info || item.info->id() != kCremationItemId) return false;
    if ((item.flags & 0x01u) != 0 || item.count <= 0) return false;
    // The entry is created by the first item that counts, so a missing key means none was found.
    // Stacks of 3 and 2 give a total of 5.0 and two weighted entries, whose pointers are valid
    // only while the items stay in place.
    cremation_entry_t& e = out[item.info->id()];
    e.total += static_cast<double>(item.count);
    e.weighted.emplace_back(static_cast<double>(item.count), &item);
    return false;
  };
}

item_callback_t takeable_item(std::uint32_t filter) {
  return [filter](const data::item_t& item) {
    if (!item.info) return false;
    if ((filter & 0x02u) != 0) return item.info->id() == kTakeOnlyItemId;
    return true;
  };
}

std::int32_t object_info_id(const unit::lower_t& object) {
  return object.current_row ? object.current_row->id() : 0;
}

object_callback_t object_filter(std::int32_t key) {
  return [key](const unit::lower_t& object) {
    const std::int32_t kind = object.current_row ? object.current_row->type() : 0;
    // Only kind and id together exclude an object: kind 7 with the key's id is rejected, kind 5
    // with the same id passes.
    return !(kind >= 6 && kind <= 11 && object.id == key);
  };
}

object_callback_t note_known_trap(unit::unit_t& player) {
  return [&player](const unit::lower_t& object) {
    const auto* trap = dynamic_cast<const unit::ltrap_t*>(&object);
    if (!trap || trap->ext) return false;
    logic::pc_t& pc = logic::unit_controller(player);
    // The set is created for the first noted trap; noting the same trap again changes nothing.
    if (!pc.stepped_off_traps) pc.stepped_off_traps = std::make_unique<std::set<gameid::UNIT_ID>>();
    pc.stepped_off_traps->insert(trap->id);
    return false;
  };
}

object_callback_t npc_move_object_test(stratum::int_point_t cell) {
  return [cell](const unit::lower_t& object) {
    if (object_info_id(object) == kNeverStepId) return false;
    if (const auto* trap = dynamic_cast<const unit::ltrap_t*>(&object); trap && trap->ext) return false;
    const std::int64_t dx = static_cast<std::int64_t>(object.cell_x) - cell.x;
    const std::int64_t dy = static_cast<std::int64_t>(object.cell_z) - cell.y;
    // From cell (4, 4) an object at (5, 3) has distance 1 and passes, one at (6, 4) has 2 and
    // fails.
    return std::max(std::llabs(dx), std::llabs(dy)) < 2;
  };
}

unit_map_t::const_iterator first_unit_if(const unit_map_t& map, const unit_filter_t& filter) {
  for (auto it = map.begin(); it != map.end(); ++it) {
    const auto* unit = dynamic_cast<const unit::unit_t*>(it->second.get());
    if (unit && filter(*unit)) return it;
  }
  return map.end();
}

unit_map_t::const_iterator first_unit_in_rect_if(const unit_map_t& map, const unit_filter_t& filter,
                                                 const stratum::cell_rect_t& rect, std::int32_t margin) {
  // A negative margin counts as 0, and the 64-bit type keeps the edge sums from overflowing.
  const std::int64_t m = std::max(margin, 0);
  return first_unit_if(map, [&](const unit::unit_t& u) {
    const unit::area_t* a = u.area();
    if (!a) return false;
    // Upper edges are exclusive. With x from 2 to 4 and margin 1, a unit starting at 4 overlaps,
    // since 4 < 5, but one starting at 5 does not.
    const bool overlaps = rect.x0 - m < a->x1 && a->x0 < m + rect.x1 && rect.y0 - m < a->y1 && a->y0 < m + rect.y1;
    return overlaps && filter(u);
  });
}

}  // namespace varune::battle::step
