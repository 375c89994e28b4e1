/*
 * Takes units off the floor by giving them an area at negative coordinates, and later sets them
 * down again near the cell they left or near an aim. A parked unit stays registered in the system,
 * and its area alone marks it as parked. Cancelling an action writes the return into that action,
 * while bringing a unit back sends move orders through a sink; both use the same search for a free
 * cell and release the hug condition. Floor objects of a given row can also be removed, with a
 * deletion order for each.
 */
#include "battle/logic/parked_units.h"

#include "battle/act/orders.h"
#include "battle/logic/order_makers.h"
#include "battle/logic/rules.h"
#include "battle/step/steps.h"
#include "battle/ports/turn_step.h"
#include "battle/step/geometry.h"
#include "battle/step/order_makers.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "battle/logic/state_orders.h"
#include "data/dungeon_records.h"

namespace varune::battle::logic {

namespace detail_parked_units {

constexpr condition_id kHugCondition = 0x24000007;
// Must stay negative, since is_parked knows a parked unit by that. A unit of size 2 gets the area
// -100 to -98 on both axes, which covers no cell at 0 or above.
constexpr std::int32_t kParkedAt = -100;
constexpr std::int32_t kLastSpiralIndex = 99;

// The far edges are exclusive: an area from 4 to 6 covers 4 and 5. The unit being placed is not
// left out of the search, but while parked its area covers no floor cell and so does not block it.
bool any_unit_holds(const battle::system_t& system, stratum::int_point_t cell) {
  for (const auto& [id, object] : system.units) {
    const auto* u = dynamic_cast<const unit::unit_t*>(object.get());
    if (!u) continue;
    const unit::area_t& a = u->has_area_t::area;
    if (cell.x >= a.x0 && cell.x < a.x1 && cell.y >= a.y0 && cell.y < a.y1) return true;
  }
  return false;
}

stratum::float_point_t centre_of(const unit::area_t& a) {
  return stratum::rect_center(stratum::cell_rect_t{a.x0, a.y0, a.x1, a.y1});
}

}  // namespace detail_parked_units

namespace dpu = detail_parked_units;

unit::area_t parking_area(std::int32_t size) {
  return {dpu::kParkedAt, dpu::kParkedAt, size + dpu::kParkedAt, size + dpu::kParkedAt};
}

bool is_parked(const unit::unit_t& unit) { return unit.has_area_t::area.x0 < 0 || unit.has_area_t::area.y0 < 0; }

removed_objects_t remove_floor_objects_of_row(battle::system_t& system, std::int32_t row_id) {
  removed_objects_t out;
  auto& entries = system.lowers.entries;
  for (std::size_t i = 0; i < entries.size();) {
    const std::shared_ptr<unit::lower_t>& object = entries[i].object;
    if (!object) {
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    if (current_row_id(*object) == row_id) {
      // The object is a reference into the list, so its id has to be read before the erase moves
      // other entries into its place.
      out.ids.push_back(object->id);
      entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
      continue;
    }
    // The index advances only past entries that stay; after an erase the next entry already sits
    // at i.
    ++i;
  }
  // The version is raised once for the whole removal, and empty entries dropped on the way do not
  // count.
  if (!out.ids.empty()) {
    system.lowers.bump_version();
    out.removed = true;
  }
  return out;
}

void order_sink_t::push(const std::shared_ptr<act::toppable_t>& order) const {
  // During an action the order is tied to the action's user and made to follow its chain. Without
  // one it goes out as the caller built it.
  if (current) {
    order->unit = current->user.object_id;
    order->follow_chain = true;
  }
  orders.push_back(order);
}

void remove_floor_objects_ordered(const data::reserve_t<2>& record, const order_sink_t& sink,
                                  battle::system_t& system) {
  // The third field of this record is a row id, unlike in the record of a parked unit, where it is
  // an x coordinate.
  const removed_objects_t removed = remove_floor_objects_of_row(system, record.third);
  for (const gameid::UNIT_ID id : removed.ids) sink.push(step::make_del_unit_actor(id));
}

void release_hug_conditions_logged(act::action_t& order, unit::unit_t& unit) {
  if (!unit::unit_in_hug(unit)) return;
  const unit::condition_change_t change = unit.remove_condition(dpu::kHugCondition);
  // The earlier conditions come from the change itself, because the unit's own list already lacks
  // the hug condition here.
  if (change.changed) step::push_condition_change_parts(order, unit, change.before, unit.condition_ids(), {}, 0, 5);
}

void release_hug_conditions_into(act::order_list_t& orders, unit::unit_t& unit) {
  if (!unit::unit_in_hug(unit)) return;
  const unit::condition_change_t change = unit.remove_condition(dpu::kHugCondition);
  // No rows are passed, so the report has its head text and the refreshed display but no line for
  // a single condition.
  if (change.changed) report_conditions(orders, unit, {}, change.before, unit.condition_ids());
}

void park_unit(act::action_t& order, const std::shared_ptr<unit::unit_t>& user) {
  if (!user || !user->system) return;
  const auto it = user->system->units.find(user->id);
  // The unit must be the very object registered under its id. A handle that has since been
  // replaced or removed changes nothing.
  if (it == user->system->units.end() || it->second != user) return;
  release_hug_conditions_logged(order, *user);
  user->has_area_t::area = parking_area(user->size);
  // Read after the area was replaced, so the action's user ends at the parking place.
  order.user.to = step::unit_rect(*user);
  order.user_direction = user->dir;
}

bool cell_free_for_unit(battle::system_t& system, const unit::unit_t& unit, stratum::int_point_t cell) {
  const std::int32_t row_id = current_row_id(unit);
  if (!can_place(system, cell, row_id, unit.size, 0, false)) return false;
  return !dpu::any_unit_holds(system, cell);
}

returned_t return_parked_unit(const data::reserve_t<3>& record, battle::system_t& system, unit::unit_t& unit,
                              const std::optional<unit::area_t>& aim) {
  returned_t out;
  // A unit on the floor is left where it is, and both moved and turned stay false.
  if (!is_parked(unit)) return out;
  const stratum::int_point_t left{record.third, record.fourth};
  stratum::int_point_t point = left;
  std::int32_t search = unit.dir;
  if (aim) {
    const auto half = [](std::int32_t lo, std::int32_t hi) {
      // The difference is taken in 64 bits so that it cannot overflow. The half is cut towards lo:
      // 4 and 7 give 3 / 2 + 4 = 5.
      return static_cast<std::int32_t>((static_cast<std::int64_t>(hi) - lo) / 2 + lo);
    };
    point = {half(aim->x0, aim->x1), half(aim->y0, aim->y1)};
    const std::int64_t dx = static_cast<std::int64_t>(point.x) - left.x;
    const std::int64_t dy = static_cast<std::int64_t>(point.y) - left.y;
    // The search starts in the direction from the cell left to the aim. If they are the same cell
    // there is no direction, and the unit's facing is kept.
    if (dx != 0 || dy != 0) search = step::direction_index_of(static_cast<float>(dx), static_cast<float>(dy));
  }
  stratum::int_point_t cell = point;
  // The wanted cell is tried first, then the spiral positions 1 to 99. If none is free, cell still
  // holds the wanted point and the unit is set down there.
  if (!cell_free_for_unit(system, unit, point)) {
    for (std::int32_t i = 1; i <= dpu::kLastSpiralIndex; ++i) {
      const stratum::int_point_t at = spiral_point(point, i, search);
      if (at.x == stratum::unset_coord || at.y == stratum::unset_coord) continue;
      if (cell_free_for_unit(system, unit, at)) {
        cell = at;
        break;
      }
    }
  }
  unit.has_area_t::area = {cell.x, cell.y, cell.x + unit.size, cell.y + unit.size};
  out.moved = true;
  // Without an aim, or when the unit lands exactly on it, the facing does not change.
  if (aim && *aim != unit.has_area_t::area) {
    const stratum::float_point_t from = dpu::centre_of(unit.has_area_t::area);
    const stratum::float_point_t to = dpu::centre_of(*aim);
    const float dx = to.x - from.x;
    const float dy = to.y - from.y;
    const std::int32_t d = dx != 0.0f && dy != 0.0f ? step::direction_index_of(dx, dy) : search;
    if (d >= 0 && d != unit.dir) {
      unit.dir = d;
      out.turned = true;
    }
  }
  return out;
}

returned_t find_and_return_parked_unit(const data::reserve_t<3>& record, battle::system_t& system,
                                       const std::optional<unit::area_t>& aim) {
  const auto it = system.units.find(record.id);
  if (it == system.units.end()) return {};
  auto u = std::dynamic_pointer_cast<unit::unit_t>(it->second);
  // The id may belong to an object that is not a unit, which is treated like an unknown id.
  if (!u) return {};
  returned_t out = return_parked_unit(record, system, *u, aim);
  // The unit is handed back even if it was not parked, so callers test unit and moved separately.
  out.unit = std::move(u);
  return out;
}

void cancel_parked_unit(const data::reserve_t<3>& record, act::action_t& order) {
  if (!order.system) return;
  // An order that aims nowhere (unset area) brings the unit back where it
  // left rather than searching around an unset point.
  std::optional<unit::area_t> aim;
  const act::rect_t& a = order.aim_area;
  if (a.x0 != act::kUnset && a.y0 != act::kUnset && a.x1 != act::kUnset && a.y1 != act::kUnset)
    aim = unit::area_t{a.x0, a.y0, a.x1, a.y1};
  const returned_t back = find_and_return_parked_unit(record, *order.system, aim);
  if (!back.unit) return;
  release_hug_conditions_logged(order, *back.unit);
  // If the unit was not parked, the action keeps the destination it already had.
  if (back.moved) order.user.to = step::unit_rect(*back.unit);
  if (back.turned) {
    order.user_direction = back.unit->dir;
    order.user.turned_dir = back.unit->dir;
  }
}

void bring_back_parked_unit(const data::reserve_t<3>& record, const order_sink_t& sink, battle::system_t& system,
                            const std::shared_ptr<unit::unit_t>& other) {
  const returned_t back = find_and_return_parked_unit(record, system, std::nullopt);
  if (back.unit) {
    release_hug_conditions_into(sink.orders, *back.unit);
    if (back.moved || back.turned) push_imm_move(sink, *back.unit);
    // When both names mean the same unit, it has been dealt with above and must not get a second
    // move order.
    if (other == back.unit) return;
  }
  if (!other) return;
  // Uses the same recorded cell. If the first unit has just been set down there, the spiral search
  // looks for another cell. A unit that was not parked stays put, but its move order is sent all
  // the same.
  return_parked_unit(record, system, *other, std::nullopt);
  push_imm_move(sink, *other);
}

void push_imm_move(const order_sink_t& sink, const unit::unit_t& unit) {
  auto order = std::make_shared<act::imm_move_t>(1);
  step::set_bare_form(*order);
  order->lane = 1;
  order->moved_unit = unit.id;
  // Only the corner is sent, taken from the unit's present area, so the unit must be placed before
  // this is called.
  order->to = {unit.has_area_t::area.x0, unit.has_area_t::area.y0};
  order->direction = unit.dir;
  sink.push(order);
}

}  // namespace varune::battle::logic
