/*
 * Looks up, collects and flashes the valets of a system, with one early-stopping walk beneath
 * nearly all of it. for_each_valet_until wraps the turn walk and reports whether a visitor asked
 * to stop, which lets the yes-or-no queries return its result directly. for_each_valet is the same
 * walk with a visitor that never stops, and the collectors build on that. Collectors append to the
 * caller's container without clearing it.
 */
#include "battle/step/valet_walks.h"

#include <algorithm>
#include <utility>

#include "battle/step/order_makers.h"
#include "battle/scene/turn_walk.h"
#include "battle/unit/unit.h"
#include "battle/unit/valet.h"
#include "data/info_tables.h"

namespace varune::battle::step {

namespace detail_valet_walks {

constexpr std::int32_t kPassiveCompanion = 134;

}  // namespace detail_valet_walks

bool inherits_row(const info::unitinf_t& row) { return row.has(info::fields::creature::inherits); }

// The flag comes from the initial row, not the current one, and a valet without an initial row
// does not have it.
bool valet_companion_flag(const unit::unit_t& valet) {
  return valet.initial_row && inherits_row(*valet.initial_row);
}

// As unsigned, a negative order sorts last: -1 becomes 4294967295.
std::uint32_t valet_order_number(const unit::unit_t& valet) {
  return static_cast<std::uint32_t>(valet.order_key.order);
}

bool valet_qualifies(const unit::unit_t& valet) {
  return valet.life() >= 1.0 &&
         (valet_companion_flag(valet) || valet.has_passive(detail_valet_walks::kPassiveCompanion));
}

bool for_each_valet_until(system_data_t& system, const std::function<bool(const valet_ptr_t&)>& visit) {
  bool stopped = false;
  turn_walk_t walk(system);
  walk.erasing([&](const valet_ptr_t& valet) {
    stopped = visit(valet);
    // The answer is inverted because a visitor returns true to stop, while the walk's callback
    // returns true to go on. If nothing is visited, the result stays false.
    return !stopped;
  });
  return stopped;
}

void for_each_valet(system_data_t& system, const std::function<void(const valet_ptr_t&)>& visit) {
  for_each_valet_until(system, [&](const valet_ptr_t& valet) {
    visit(valet);
    return false;
  });
}

void collect_valet_cells(system_data_t& system, std::vector<stratum::int_point_t>& cells) {
  for_each_valet(system, [&](const valet_ptr_t& v) { cells.push_back({*v->x0, *v->y0}); });
}

void collect_valets(system_data_t& system, std::vector<valet_ptr_t>& valets) {
  for_each_valet(system, [&](const valet_ptr_t& v) { valets.push_back(v); });
}

// These are plain pointers that do not keep the valets alive, unlike the shared ones from
// collect_valets.
void collect_valet_pointers(system_data_t& system, std::vector<unit::unit_t*>& valets) {
  for_each_valet(system, [&](const valet_ptr_t& v) { valets.push_back(v.get()); });
}

void collect_qualifying_valets(system_data_t& system, const std::function<void(const valet_ptr_t&)>& collect) {
  for_each_valet(system, [&](const valet_ptr_t& v) {
    if (valet_qualifies(*v)) collect(v);
  });
}

bool any_valet_qualifies(system_data_t& system) {
  return for_each_valet_until(system, [](const valet_ptr_t& v) { return valet_qualifies(*v); });
}

// The two results are separate: any tells that a qualifying valet was seen, match that one of them
// has this summon skill. If only valets with other skills qualify, any is true and match false.
skill_valet_t find_skill_valet(system_data_t& system, std::int32_t skill_id) {
  skill_valet_t found;
  for_each_valet_until(system, [&](const valet_ptr_t& v) {
    if (!valet_qualifies(*v)) return false;
    found.any = true;
    // A unit of another class casts to null and cannot match, though it has already counted
    // towards any.
    const auto* valet = dynamic_cast<const unit::valet_unit_t*>(v.get());
    found.match = valet && valet->summon_skill == skill_id;
    return found.match;
  });
  return found;
}

bool valet_in_condition(system_data_t& system) {
  return for_each_valet_until(system, [](const valet_ptr_t& v) { return v->find_int_record(0x24000028); });
}

bool valet_in_either_condition(system_data_t& system) {
  return for_each_valet_until(system, [](const valet_ptr_t& v) {
    return v->find_int_record(0x24000012) || v->find_int_record(0x24000021);
  });
}

void pick_first_valet(system_data_t& system, valet_pick_t& pick,
                      const std::function<std::int32_t(const valet_ptr_t&)>& callback) {
  for_each_valet_until(system, [&](const valet_ptr_t& v) {
    const std::uint32_t number = valet_order_number(*v);
    // Only a number below the best so far reaches the callback, so pick.best must start above the
    // numbers to be considered. From a best of 10, with every callback answering 1, the numbers 7,
    // 9 and 4 take 7, skip 9 unasked and end with 4. On a tie the earlier valet stays.
    if (number >= pick.best) return false;
    switch (callback(v)) {
      // Stopping here keeps whatever was picked before.
      case 0: return true;
      case 1:
        pick.best = number;
        pick.valet = v;
        return false;
      default: return false;
    }
  });
}

void flash_valets_parts(system_data_t& system, act::action_t& action) {
  for_each_valet(system, [&](const valet_ptr_t& v) {
    auto part = std::make_unique<act::flash_unit_so>();
    part->to_unit = v->id;
    part->to = unit_rect(*v);
    action.suborders.push_back(std::move(part));
  });
}

void flash_valets_orders(system_data_t& system, act::order_list_t& orders) {
  for_each_valet(system, [&](const valet_ptr_t& v) {
    auto order = std::make_shared<act::flash_unit_t>();
    order->target = v->id;
    orders.push_back(std::move(order));
  });
}

void for_each_living_valet(system_data_t& system, const std::function<void(std::int32_t)>& collect) {
  for_each_valet(system, [&](const valet_ptr_t& v) {
    // An id is reported once for each living valet, so valets sharing a row repeat it.
    if (v->life() >= 1.0 && v->initial_row) collect(v->initial_row->id());
  });
}

// Nothing is erased: the returned iterator marks where the null and non-qualifying entries begin,
// and the caller decides what to do with that tail. Both parts keep their order.
std::vector<valet_ptr_t>::iterator keep_qualifying_valets(std::vector<valet_ptr_t>& valets) {
  return std::stable_partition(valets.begin(), valets.end(),
                               [](const valet_ptr_t& v) { return v && valet_qualifies(*v); });
}

}  // namespace varune::battle::step
