/*
 * Works out where a thrown floor item lands, whether it comes to rest, breaks or is lost, and how
 * one piece of a used item is taken from the bag or the floor. The candidate and target helpers
 * narrow the units a throw may reach. The item step then reveals ids, writes the throw message and
 * resolves the flight, while the consuming step leaves a thrown floor item alone because the
 * flight has already moved or removed it. Both change the floor list, the item store or the random
 * state at once, and leave a record of it in the action.
 */
#include "battle/logic/thrown.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "battle/act/action.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/logic/dungeon_random.h"
#include "battle/step/steps.h"
#include "battle/step/geometry.h"
#include "battle/step/item_marks.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/names.h"
#include "battle/unit/unit.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/item_slot.h"
#include "vlib/rng.h"

namespace varune::battle::logic {

namespace detail_thrown {

using stratum::float_point_t;
using stratum::int_point_t;

// Rectangles are half-open, so ones that only share an edge do not overlap: x from 2 to 4 and x
// from 4 to 6 gives false.
bool overlaps(const cell_rect_t& a, const cell_rect_t& b) {
  return a.x0 < b.x1 && b.x0 < a.x1 && a.y0 < b.y1 && b.y0 < a.y1;
}

int_point_t truncated(float_point_t p) { return {static_cast<std::int32_t>(p.x), static_cast<std::int32_t>(p.y)}; }

float distance(float_point_t a, float_point_t b) { return std::hypot(a.x - b.x, a.y - b.y); }

// The unit row of an item: its info row, else the row of its id.
const info::unitinf_t* item_row(const data::item_t& item) {
  return item.info ? item.info : info::unit_table().find(item.id);
}

// A fragile item: kind 6 to 10 with the identifying word 0x21000061.
bool fragile(const data::item_t& item) {
  const info::unitinf_t* row = item_row(item);
  return row && row->type() >= 6 && row->type() <= 10 && row->second_id() == 0x21000061;
}

// A group-2 text with <unit> the thrower and <item> the item.
basic_string_t<char> item_text(std::int32_t id, const unit::lower_t& item, const unit::unit_t* thrower) {
  text_builder_t t;
  expand_text_tags(t, id, 0);
  unit::lower_display_name(t, item);
  if (thrower) unit::unit_colored_name(t, *thrower);
  return to_narrow_text(t.text);
}

// The floor item's own size and kind for the placement test.
bool item_fits(system_t& system, const unit::litem_t& item, int_point_t p) {
  // Size and kind come from the current row but the id from the initial one. Without a current row
  // the item counts as size 1, kind 0, and a size below 1 is raised to 1.
  const info::unitinf_t* row = item.current_row;
  const std::int32_t size = row ? std::max(row->get(info::fields::placed::size), 1) : 1;
  const std::int32_t kind = row ? row->type() : 0;
  const std::int32_t id = item.initial_row ? item.initial_row->id() : 0;
  return can_place(system, p, id, size, kind, false);
}

// Where the thrown item comes to rest; false when nowhere.
bool resting_cell(system_t& system, const unit::litem_t& item, int_point_t end_cell, int_point_t start_cell,
                  std::int32_t dir, int_point_t& out) {
  // Tried in order: the end cell, the nearest free cell around it, then the cell the throw started
  // from. An end cell equal to the item's present cell skips the first test and goes straight to
  // the search. `out` is written only when the result is true.
  const int_point_t own{item.cell_x, item.cell_z};
  if (!(end_cell == own) && item_fits(system, item, end_cell)) {
    out = end_cell;
    return true;
  }
  const step::cell_found_t found = nearest_free_cell_for_unit(item, end_cell, dir);
  if (found.found) {
    out = found.cell;
    return true;
  }
  if (item_fits(system, item, start_cell)) {
    out = start_cell;
    return true;
  }
  return false;
}

// Needs a non-null `first_row`, which is_throw has checked for the caller. The item may leave the
// floor list in here, so the caller must hold its own pointer to it for the whole call.
void fly(act::action_t& order, skill_use_t& use, unit::unit_t& thrower, unit::litem_t& item, bool struck) {
  system_t* system = item.system ? item.system : thrower.system;
  auto flight = std::make_shared<throw_flight_t>();
  flight->object_id = item.id;
  flight->passive128 = thrower.has_passive(128);
  flight->extra = use.extra;
  const info::skillinf_t& row = *use.first_row;
  flight->flight_a = row.get(info::fields::throw_params::flight_a);
  flight->flight_b = row.get(info::fields::throw_params::flight_b);

  const act::rect_t& from = order.user.from;
  const float_point_t start = stratum::rect_center({from.x0, from.y0, from.x1, from.y1});
  flight->start_cell = truncated(start);
  const cell_rect_t aim{order.aim_area.x0, order.aim_area.y0, order.aim_area.x1, order.aim_area.y1};
  const float_point_t end = throw_landing_point(aim, flight->start_cell, start, thrower.dir);
  flight->end_cell = truncated(end);
  flight->length = distance(start, end);

  bool found = false;
  int_point_t rest{};
  std::int32_t outcome = throw_flight_t::struck;
  if (!struck) {
    // Without a system no cell can be tested, so the outcome is no_place and not rested.
    found = system && resting_cell(*system, item, flight->end_cell, flight->start_cell, thrower.dir, rest);
    outcome = found ? throw_flight_t::rested : throw_flight_t::no_place;
    // The break roll comes last in the condition, so the random state advances only for a fragile
    // item that has found a cell.
    if (found && fragile(item.item) && break_count(1) == 1) outcome = throw_flight_t::broke;
  }

  const std::int32_t n = row.get(info::fields::throw_params::range);
  if (flight->flight_a > 0.01f && n > 0) {
    const int_point_t to = found ? rest : flight->end_cell;
    // The longer of the two axis distances, as a share of the throw range and capped at 1. From
    // (2, 2) to (6, 3) with range 10 the distance is 4 and the factor 0.4.
    const float far = std::max(std::fabs(static_cast<float>(to.x) - start.x), std::fabs(static_cast<float>(to.y) - start.y));
    flight->duration_factor = std::min(1.0, static_cast<double>(far) / n);
  }

  // Only a rested item stays on the floor. Struck, broken and unplaced items are all removed, and
  // their rest cell is just the end of the flight.
  flight->outcome = outcome;
  if (outcome == throw_flight_t::rested) {
    flight->rest_cell = rest;
    item.move_to(rest.x, rest.y);
    if (system) system->lowers.bump_version();
  } else {
    flight->rest_cell = flight->end_cell;
    // The text reads the item's name, so it is built before the object is taken off the floor
    // list.
    if (outcome == throw_flight_t::broke) flight->texts.push_back(item_text(246, item, nullptr));
    if (system) system->lowers.remove_object(item.id);
  }
  order.throw_record = std::move(flight);
}

}  // namespace detail_thrown

using detail_thrown::int_point_t;

bool is_throw(const skill_use_t& use) { return use.first_row && use.first_row->effect_kind() == 1; }

// Matches by the address of the item, not by its id, so two floor items of the same kind are not
// mixed up. An expired item or a null system gives null.
std::shared_ptr<unit::litem_t> used_floor_item(system_t* system, const skill_use_t& use) {
  const std::shared_ptr<data::item_t> item = use.used_item.lock();
  if (!system || !item) return nullptr;
  for (const auto& entry : system->lowers.entries) {
    auto object = std::dynamic_pointer_cast<unit::litem_t>(entry.object);
    if (object && &object->item == item.get()) return object;
  }
  return nullptr;
}

// All or nothing per candidate: one unit overlapping the area keeps the whole list, including
// units outside it. The emptied candidate itself stays in the list.
void trim_throw_candidates(std::vector<target_candidate_t>& candidates) {
  for (target_candidate_t& c : candidates) {
    const bool any_inside = std::any_of(c.units.begin(), c.units.end(), [&](const unit_ptr_t& u) {
      return u && detail_thrown::overlaps(rect_of(u->has_area_t::area), c.area);
    });
    if (!any_inside) c.units.clear();
  }
}

// Prefers targets on the other side of a trap edge. With the thrower on a trap, that is a unit
// whose area differs from the thrower's; otherwise, a unit standing on such a trap. If no target
// inside the aim qualifies, the list stays as it was.
void filter_throw_targets(unit_list_t& targets, const cell_rect_t& aim_area, unit::unit_t& thrower) {
  if (!thrower.system) return;
  system_t& system = *thrower.system;
  const unit::area_t& own = thrower.has_area_t::area;
  const bool thrower_on_trap = on_kind5_trap(system, own);
  unit_list_t across;
  for (const unit_ptr_t& u : targets) {
    if (!u || !detail_thrown::overlaps(rect_of(u->has_area_t::area), aim_area)) continue;
    const bool other_side =
        thrower_on_trap ? !(u->has_area_t::area == own) : on_kind5_trap(system, u->has_area_t::area);
    if (other_side) across.push_back(u);
  }
  if (!across.empty()) targets = std::move(across);
}

// Compares steps along the axes first, then straight distance. From (0, 0), the cells (2, 2) and
// (4, 0) are both 4 steps away, but 2.83 is less than 4, so (2, 2) is closer. A full tie gives
// false.
bool closer_to_thrower(int_point_t a, int_point_t b, int_point_t start_cell, stratum::float_point_t start_point) {
  // Widened to 64 bits before subtracting, so far-apart coordinates cannot overflow.
  const std::int64_t ma = std::llabs(static_cast<std::int64_t>(a.x) - start_cell.x) +
                          std::llabs(static_cast<std::int64_t>(a.y) - start_cell.y);
  const std::int64_t mb = std::llabs(static_cast<std::int64_t>(b.x) - start_cell.x) +
                          std::llabs(static_cast<std::int64_t>(b.y) - start_cell.y);
  if (ma != mb) return ma < mb;
  return detail_thrown::distance(stratum::to_float_point(a), start_point) <
         detail_thrown::distance(stratum::to_float_point(b), start_point);
}

stratum::float_point_t throw_landing_point(const cell_rect_t& aim, int_point_t start_cell,
                                           stratum::float_point_t start_point, std::int32_t dir) {
  if (aim.x1 == aim.x0 + 1 && aim.y1 == aim.y0 + 1) return stratum::to_float_point({aim.x0, aim.y0});
  std::vector<int_point_t> cells;
  for (std::int32_t y = aim.y0; y < aim.y1; ++y)
    for (std::int32_t x = aim.x0; x < aim.x1; ++x) cells.push_back({x, y});
  if (cells.empty()) return stratum::rect_center(aim);
  // Odd directions are the diagonals, where in line means equal x and y offsets; for even ones it
  // means sharing a row or column with the start.
  const bool diagonal = (dir & 1) != 0;
  const auto in_line = [&](int_point_t c) {
    const std::int64_t dx = std::llabs(static_cast<std::int64_t>(c.x) - start_cell.x);
    const std::int64_t dy = std::llabs(static_cast<std::int64_t>(c.y) - start_cell.y);
    return diagonal ? dx == dy : (c.x == start_cell.x || c.y == start_cell.y);
  };
  int_point_t best = cells.front();
  bool best_in_line = in_line(best);
  for (std::size_t i = 1; i < cells.size(); ++i) {
    const int_point_t c = cells[i];
    const bool line = in_line(c);
    // A cell in line beats one out of line at whatever distance; closeness only decides between
    // cells of the same sort. From (2, 2) facing an even direction, with an aim of x 4 to 5 and y
    // 1 to 3, (4, 2) replaces (4, 1) and then holds against (5, 2).
    if (line != best_in_line) {
      if (line) {
        best = c;
        best_in_line = true;
      }
      continue;
    }
    if (closer_to_thrower(c, best, start_cell, start_point)) best = c;
  }
  return stratum::to_float_point(best);
}

// Returns 0 for no break, else a count of at most `n`. A zero `n` returns before the random state
// is touched.
std::int32_t break_count(std::int32_t n) {
  if (n == 0) return 0;
  std::uint32_t& state = dungeon_random_state(dungeon_random_t::break_item);  // marks the record changed
  // The draws run on the copy while the stored state moves exactly one step, so later rolls do not
  // depend on how many draws this call needed. The step is stored even when the chance fails.
  xorshift32_t copy{state};
  xorshift32_t real{state};
  real.step();
  state = real.x;
  if (!copy.chance(data::config_real(220, 0.0))) return 0;
  if (n == 1) return 1;
  std::vector<weighted_entry_t> entries;
  for (std::int32_t k = 1; k <= 3; ++k) {
    // Settings 221 to 223 weigh the counts 1 to 3. Zero weights are left out, and with none left
    // the count is 1.
    const double w = data::config_real(220 + k, 0.0);
    if (w != 0.0) entries.push_back({w, static_cast<std::uint64_t>(k)});
  }
  if (entries.empty()) return 1;
  const std::uint64_t* pick = weighted_pick(copy, entries, sum_weights(entries));
  const auto choice = pick ? static_cast<std::int32_t>(*pick) : 1;
  // A pick of 3 with `n` at 2 gives 2.
  return std::min(n, choice);
}

void run_item_steps(act::action_t& order, skill_use_t& use, unit::unit_t& thrower, item_pool_t& pool, bool forced,
                    std::int32_t stage) {
  const bool thrown = is_throw(use);
  // Targets already on the order mean the use reached something; this opens the reveal and,
  // outside stage 1, makes the throw count as struck.
  const bool parts_made = !order.targets.empty();
  // The reveal pool.
  if (use.item_id != 0 && ((forced && !thrown) || parts_made)) {
    if (step::identify_item_id(use.item_id)) pool.insert(use.item_id);
  }
  // The pool belongs to the caller, so ids put in earlier refresh the floor items too, even when
  // this use adds none.
  if (!pool.empty() && thrower.system) {
    step::refresh_floor_items(*thrower.system, order,
                              [&pool](const data::item_t& item) { return pool.count(item.id) != 0; });
  }
  if (!thrown) return;
  const std::shared_ptr<unit::litem_t> item = used_floor_item(thrower.system, use);
  if (!item) return;
  // The throw message.
  if (const std::int32_t text = use.first_row->get(info::fields::throw_params::message); text != 0)
    order.use_log.push_back(detail_thrown::item_text(text, *item, &thrower));
  detail_thrown::fly(order, use, thrower, *item, parts_made && stage != 1);
}

// Takes one piece from the slot and returns true, or changes nothing and returns false. An item
// with both bits of 0x21 set and an owner is refused.
bool consume_from_store(act::action_t& order, std::int32_t item_id, std::size_t slot) {
  std::vector<data::item_t>& slots = data::item_store_t::slots(data::game_record().items);
  if (slot >= slots.size()) return false;
  const data::item_t& s = slots[slot];
  if (s.id != item_id) return false;
  const bool worn = (s.flags & 0x21u) == 0x21u && s.owner() != 0;
  if (worn) return false;
  order.consumed_ids.push_back(item_id);
  std::vector<data::item_t>& changing = data::item_store_t::slots_for_change(data::game_record().items);
  data::item_t& taken = changing[slot];
  // A stack of 3 becomes 2. Equipment or a last piece is erased, which moves the later slots down
  // by one, so slot numbers kept from before no longer hold.
  if (!taken.is_equipment() && taken.stack() > 1) {
    data::item_t::set_stack(taken, taken.stack() - 1);
  } else {
    changing.erase(changing.begin() + static_cast<std::ptrdiff_t>(slot));
  }
  return true;
}

void consume_used_item(act::action_t& order, skill_use_t& use, system_t* system) {
  if (use.item_id == 0) return;
  if (use.bag_slot != kNoBagSlot) {
    const std::size_t count = data::item_store_t::slots(data::game_record().items).size();
    if (count == 0) return;
    // Only a slot inside the store starts the first scan; any other value
    // (a negative one included) scans from slot 0 only.
    if (use.bag_slot >= 0 && static_cast<std::size_t>(use.bag_slot) < count) {
      // Looks from the remembered slot to the end, then from the start. With slot 5 of 8 it tries
      // 5, 6, 7, then 0 onwards, so a refused or moved item is replaced by another of the same id.
      // Returning at the first success keeps it to one piece.
      for (std::size_t i = static_cast<std::size_t>(use.bag_slot); i < count; ++i)
        if (consume_from_store(order, use.item_id, i)) return;
    }
    for (std::size_t i = 0; i < count; ++i)
      if (consume_from_store(order, use.item_id, i)) return;
    return;
  }
  if (is_throw(use)) return;
  const std::shared_ptr<data::item_t> item = use.used_item.lock();
  if (!item) return;
  // Noted before the floor lookup, so the id counts as consumed even if no floor object holds the
  // item.
  order.consumed_ids.push_back(item->id);
  if (!item->is_equipment() && item->stack() > 1) {
    data::item_t::set_stack(*item, item->stack() - 1);
    return;
  }
  const std::shared_ptr<unit::litem_t> object = used_floor_item(system, use);
  // A null system also ends here, since the lookup then returns null.
  if (!object) return;
  system->lowers.remove_object(object->id);
  // The floor list has already dropped the object; this suborder carries its id to the action. The
  // local pointer keeps the object readable after the removal.
  auto erase = std::make_unique<act::erase_actor_t>();
  erase->unit = object->id;
  order.suborders.push_back(std::move(erase));
}

}  // namespace varune::battle::logic
