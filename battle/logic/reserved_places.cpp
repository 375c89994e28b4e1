/*
 * Stands a boss on its reserved position for a time and puts it back afterwards. The first call
 * rewrites the unit's area and hands out a guard with the old origin; the second consumes that
 * guard. Only the area is written, so a caller must release the guard to undo the move.
 */
#include "battle/logic/reserved_places.h"

#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"

namespace varune::battle::logic {

namespace detail_reserved_places {

// The far corner follows from the size: a unit of size 2 at (5, 7) gets (7, 9).
void place_origin(unit::unit_t& unit, std::int32_t x, std::int32_t y) {
  unit::area_t& a = unit.has_area_t::area;
  a.x0 = x;
  a.y0 = y;
  a.x1 = x + unit.size;
  a.y1 = y + unit.size;
}

}  // namespace detail_reserved_places

position_guard_holder_t reserved_position_guard(unit::unit_t& unit) {
  position_guard_holder_t guard;
  if ((unit.type & unit::foe_boss) == 0) return guard;
  const auto [first, last] = data::dung2_store().pending.equal_range(3);
  for (auto it = first; it != last; ++it) {
    const auto* record = dynamic_cast<const data::reserve_t<3>*>(it->second.get());
    if (!record || record->id != static_cast<std::int32_t>(unit.id)) continue;
    // The origin is saved at the first match alone; saving it again at a second record would store
    // a reserved position as the old one.
    if (!guard) {
      std::weak_ptr<unit::object_t> self = unit.weak_from_this();
      // A unit nobody owns could not be found again at release.
      if (self.expired()) return guard;
      guard = std::make_unique<position_guard_t>();
      guard->unit = std::move(self);
      guard->saved_x = unit.has_area_t::area.x0;
      guard->saved_y = unit.has_area_t::area.y0;
    }
    detail_reserved_places::place_origin(unit, record->third, record->fourth);
  }
  return guard;
}

void release_position_guard(position_guard_holder_t& holder) {
  position_guard_holder_t guard = std::move(holder);
  if (!guard) return;
  if (std::shared_ptr<unit::object_t> object = guard->unit.lock()) {
    if (auto* unit = dynamic_cast<unit::unit_t*>(object.get()))
      detail_reserved_places::place_origin(*unit, guard->saved_x, guard->saved_y);
  }
}

}  // namespace varune::battle::logic
