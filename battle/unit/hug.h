#pragma once
// The hug link record: a holder grips a held unit. The holder owns the
// record (unit_t::hug); the held unit sees it through unit_t::hug_partner.
// Here: the record, its saved form ("hug2") and the link operations; the
// movement rules update holder_cell when they move a holder.
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>

#include "battle/records/gameid.h"
#include "battle/unit/object.h"

namespace varune {
class packed_value_t;
class value_writer_base_t;
}  // namespace varune

namespace varune::battle::unit {

class unit_t;

class hug_t {
 public:
  gameid::UNIT_ID holder_id = 0;
  std::weak_ptr<unit_t> holder;
  gameid::UNIT_ID held_id = 0;
  std::weak_ptr<unit_t> held;
  std::int32_t holder_cell[2] = {-1, -1};        // now
  std::int32_t holder_start_cell[2] = {-2, -2};  // when the link was made
  std::int32_t held_cell[2] = {-1, -1};
  std::int32_t direction = -1;  // holder -> held, 0..7

  // Nine integers: held id, holder id, direction, holder cell, holder start
  // cell, held cell (x, z each).
  void save(value_writer_base_t& writer) const;
  // From a saved array; missing or ill-typed values keep the defaults above.
  // The weak pointers stay empty until the holder is relinked.
  static std::shared_ptr<hug_t> restore(const packed_value_t& array);
};

// The unit's area, moved (same size) to the cell of the live top entry of
// its position-override stack; expired entries are popped first.
area_t unit_effective_area(unit_t& unit);

// Links holder and held afresh (both lose every earlier link first): both
// cells from the holder's origin, the held cell from the held unit's
// effective area, the direction from the holder's centre to the held
// unit's (0 when the centres lie within 0.1 of each other).
std::shared_ptr<hug_t> hug_link(const std::shared_ptr<unit_t>& held, const std::shared_ptr<unit_t>& holder);
// hug_link, and the direction from the held unit to the holder (-1 when
// the link's direction is not 0..7).
std::pair<std::shared_ptr<hug_t>, std::int32_t> hug_link_facing(const std::shared_ptr<unit_t>& held,
                                                                const std::shared_ptr<unit_t>& holder);
// Links again, keeping the cells and direction of the holder's current
// link (hug_link_facing when it holds none).
std::shared_ptr<hug_t> hug_relink(const std::shared_ptr<unit_t>& held, const std::shared_ptr<unit_t>& holder);
// The restore of a loaded link (object_t::relink of a unit): ids through
// the map; true when the held unit came back (`find` by new id) and the
// link was made again; a link whose held unit is missing is dropped.
bool hug_relink_loaded(unit_t& self, const id_map_t& ids,
                       const std::function<std::shared_ptr<unit_t>(gameid::UNIT_ID)>& find);

// What hug_release hands back: the held unit's cell and both units; all
// zero when the held unit has expired.
struct hug_released_t {
  std::int32_t x = 0;
  std::int32_t z = 0;
  std::shared_ptr<unit_t> holder;
  std::shared_ptr<unit_t> held;
};
// Ends the holder's side of the link: the held unit's cell, and the held
// unit loses its partner link.
hug_released_t hug_release(std::shared_ptr<hug_t> link);
// Clears the unit's partner link, then its own link.
void hug_drop(unit_t& unit);
// Where the held unit belongs now: its cell while the holder has not moved,
// else the holder's cell plus one step of the direction.
std::pair<std::int32_t, std::int32_t> hug_held_cell(const hug_t& link);
// The held unit's area at that cell (one cell when it has expired).
area_t hug_held_area(const hug_t& link);
std::shared_ptr<unit_t> hug_holder_of(const unit_t& unit);
std::shared_ptr<unit_t> hug_held_of(const unit_t& unit);
std::shared_ptr<hug_t> hug_of_held(const unit_t& unit);
// It holds a link, or the link it is held in is alive.
bool unit_in_hug(const unit_t& unit);

}  // namespace varune::battle::unit
