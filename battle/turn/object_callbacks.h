#pragma once
// The small callbacks that the battle rules hand to item walks, floor-object
// walks and unit walks, and the first-match searches over the unit map.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "battle/records/gameid.h"
#include "stratum/grid.h"

namespace varune::data {
struct item_t;
}
namespace varune::battle::unit {
class object_t;
class unit_t;
class lower_t;
}  // namespace varune::battle::unit

namespace varune::battle::step {

using item_callback_t = std::function<bool(const data::item_t&)>;
using object_callback_t = std::function<bool(const unit::lower_t&)>;

// --- items ---
inline constexpr std::int32_t kCremationItemId = 0x21000062;
inline constexpr std::int32_t kTakeOnlyItemId = 0x21000060;

// One item kind's entry of the cremation collector: the total count and
// (count, item) pairs to pick from by weight.
struct cremation_entry_t {
  double total = 0.0;
  std::vector<std::pair<double, const data::item_t*>> weighted;
};
using cremation_map_t = std::map<std::int32_t, cremation_entry_t>;  // keyed by the item's info id

// True only for the very item held.
item_callback_t same_item(const data::item_t& held);
// Collects items of info id 0x21000062 with flag bit 0 clear and a
// positive count; answers false.
item_callback_t cremation_collector(cremation_map_t& out);
// Items with an info record; with bit 0x02 of the filter only info id
// 0x21000060 passes. Empty slots never.
item_callback_t takeable_item(std::uint32_t filter);

// --- floor objects ---
inline constexpr std::int32_t kNeverStepId = 1014;

// The object's info id (0 without a row).
std::int32_t object_info_id(const unit::lower_t& object);
// False for the object of the key whose info kind lies in 6..11; true for
// every other object.
object_callback_t object_filter(std::int32_t key);
// For a trap whose trap flag is clear: its id goes into the player
// controller's set of known traps (made on first use); answers false.
object_callback_t note_known_trap(unit::unit_t& player);
// False for info id 1014 and for a trap whose trap flag is set; otherwise
// true when the object lies within king distance 1 of the cell.
object_callback_t npc_move_object_test(stratum::int_point_t cell);

// --- unit map searches ---
using unit_map_t = std::map<gameid::UNIT_ID, std::shared_ptr<unit::object_t>>;
using unit_filter_t = std::function<bool(const unit::unit_t&)>;
// The first entry (key order) whose unit is present and passes the filter.
unit_map_t::const_iterator first_unit_if(const unit_map_t& map, const unit_filter_t& filter);
// As above, and the unit's area overlaps the rectangle widened by the
// margin (taken as at least 0) on every side.
unit_map_t::const_iterator first_unit_in_rect_if(const unit_map_t& map, const unit_filter_t& filter,
                                                 const stratum::cell_rect_t& rect, std::int32_t margin);

}  // namespace varune::battle::step
