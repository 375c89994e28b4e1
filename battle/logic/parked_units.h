#pragma once
// Units taken off the floor for a while (parked outside the grid at
// -100, -100) and brought back, and the floor objects a reservation put
// down, removed again by their row.
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/order.h"
#include "battle/records/gameid.h"
#include "battle/unit/object.h"
#include "stratum/grid.h"

namespace varune::data {
template <int Kind>
class reserve_t;
}
namespace varune::battle {
class system_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::logic {

// The parking area keeps the size: (-100, -100, size - 100, size - 100).
unit::area_t parking_area(std::int32_t size);
bool is_parked(const unit::unit_t& unit);

// Erases the index entries without an object and those of the row; the
// version is raised (0 skipped) only when an object of the row went.
struct removed_objects_t {
  std::vector<gameid::UNIT_ID> ids;
  bool removed = false;
};
removed_objects_t remove_floor_objects_of_row(battle::system_t& system, std::int32_t row_id);

// The orders appended by these routines: standalone, or, with a current
// order, joined to the chain of its acting unit.
struct order_sink_t {
  act::order_list_t& orders;
  const act::action_t* current = nullptr;
  void push(const std::shared_ptr<act::toppable_t>& order) const;
};

// remove_floor_objects_of_row for the record's row, one del_unit_actor_t
// per removed object.
void remove_floor_objects_ordered(const data::reserve_t<2>& record, const order_sink_t& sink,
                                  battle::system_t& system);

// A unit in a hug loses its hug condition; the change is logged into the
// order, or into the list.
void release_hug_conditions_logged(act::action_t& order, unit::unit_t& unit);
void release_hug_conditions_into(act::order_list_t& orders, unit::unit_t& unit);

// Takes the acting unit of the order off the floor.
void park_unit(act::action_t& order, const std::shared_ptr<unit::unit_t>& user);

// The unit's row fits at the cell and no unit's area holds it.
bool cell_free_for_unit(battle::system_t& system, const unit::unit_t& unit, stratum::int_point_t cell);

struct returned_t {
  bool turned = false;
  bool moved = false;
  std::shared_ptr<unit::unit_t> unit;
};
// Puts a parked unit back at the record's cell, or near the aim's centre.
returned_t return_parked_unit(const data::reserve_t<3>& record, battle::system_t& system, unit::unit_t& unit,
                              const std::optional<unit::area_t>& aim);
returned_t find_and_return_parked_unit(const data::reserve_t<3>& record, battle::system_t& system,
                                       const std::optional<unit::area_t>& aim);
// A cancelled reservation: the unit comes back near the use's aim.
void cancel_parked_unit(const data::reserve_t<3>& record, act::action_t& order);
// A reservation that ran out: the unit comes back where it left; `other`,
// when another unit, is brought back as well.
void bring_back_parked_unit(const data::reserve_t<3>& record, const order_sink_t& sink, battle::system_t& system,
                            const std::shared_ptr<unit::unit_t>& other);

// An imm_move_t of the unit's origin and direction.
void push_imm_move(const order_sink_t& sink, const unit::unit_t& unit);

}  // namespace varune::battle::logic
