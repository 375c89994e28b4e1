/*
 * Decides which units an action can reach and gathers the floor cells it covers. A target passes
 * in two stages: a relation test on the two units' sides, then a search for at least one of the
 * target's cells in the action's cell list, with a walk across the floor when the line rule
 * applies. Cell lists come from a range table entry, turned into offsets for the actor's width and
 * direction and expanded around its area. They must be sorted by y, then x, because the search is
 * binary. The finders run these tests over the system's units and return the first match, or all
 * of them.
 */
#include "battle/logic/reach.h"

#include <algorithm>
#include <cstdlib>

#include "battle/logic/rules.h"
#include "battle/step/geometry.h"
#include "battle/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "stratum/rogue_map.h"

namespace varune::battle::logic {

namespace detail_reach {

// Has to agree with the order sort_unique_cells leaves, since range_covers_area searches with it;
// another order would make the binary search miss cells that are in the list.
bool yx_less(const int_point_t& a, const int_point_t& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

std::int64_t abs64(std::int64_t v) { return v < 0 ? -v : v; }

// Null for an object that is not a unit, which the loops over the system's units use to skip it.
// The pointer does not own the unit.
const unit::unit_t* as_unit(const std::shared_ptr<unit::object_t>& o) {
  return dynamic_cast<const unit::unit_t*>(o.get());
}

unit_ptr_t unit_pointer(const std::shared_ptr<unit::object_t>& o) {
  return std::dynamic_pointer_cast<unit::unit_t>(o);
}

// Overlap of a widened by m (64-bit) with b.
bool overlap_with_margin(const cell_rect_t& a, const cell_rect_t& b, std::int32_t margin) {
  // A negative margin counts as 0, which asks for a real overlap. Ends are exclusive, so margin m
  // accepts a gap of m - 1 cells: columns 2..3 widened by 1 become 1..4 and meet 3..4 but not
  // 4..5.
  const std::int64_t m = std::max(margin, 0);
  return static_cast<std::int64_t>(a.x0) - m < b.x1 && b.x0 < static_cast<std::int64_t>(a.x1) + m &&
         static_cast<std::int64_t>(a.y0) - m < b.y1 && b.y0 < static_cast<std::int64_t>(a.y1) + m;
}

// The diagonal walk of the line rule from `from` towards `to`.
bool line_walk(const system_t* system, const cell_rect_t& from, const cell_rect_t& to) {
  // Spanning columns or rows, or touching, needs no free cells.
  if (to.x0 <= from.x0 && from.x1 <= to.x1) return true;
  if (to.y0 <= from.y0 && from.y1 <= to.y1) return true;
  if (step::rect_touches(from, to)) return true;
  // Widened before subtracting, because the difference of two 32-bit coordinates may not fit in 32
  // bits.
  const std::int64_t dx = abs64(static_cast<std::int64_t>(to.x0) - from.x0);
  const std::int64_t dy = abs64(static_cast<std::int64_t>(to.y0) - from.y0);
  // Past the early exits only an exact diagonal between the top-left corners can pass: (2, 2) to
  // (5, 5) gives 3 and 3 and goes on, (2, 2) to (5, 4) gives 3 and 2 and fails.
  if (dx != dy) return false;
  const stratum::float_point_t a = stratum::rect_center(from);
  const stratum::float_point_t b = stratum::rect_center(to);
  const int_point_t step = stratum::dir_offset(step::direction_index_of(b.x - a.x, b.y - a.y));
  if (dx <= 1) return true;
  // Tests only the cells strictly between the two corners; for a distance of 3 that is k = 1 and
  // 2. The end cells themselves are not required to be open.
  for (std::int64_t k = 1; k < dx; ++k) {
    const std::int64_t x = from.x0 + k * step.x;
    const std::int64_t y = from.y0 + k * step.y;
    if (x < 0 || y < 0 || x > 0x7FFFFFFF || y > 0x7FFFFFFF) return false;  // off the floor: closed
    if (!cell_open(system, {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)})) return false;
  }
  return true;
}

}  // namespace detail_reach

// 1 while the partner is alive, -1 when the unit has a hug link but no live partner, 0 for
// neither. The partner is asked first, so it wins if both are present. Callers compare with -1 to
// get the hug flag for the range expansion and the margin test.
std::int32_t hug_state(const unit::unit_t& unit) {
  if (unit.hug_partner.lock()) return 1;
  return unit.hug ? -1 : 0;
}

// The flag overrides sides: modes 2 and 4 accept a flagged target whatever its side, modes 1, 5
// and 6 refuse it, and 3 and 8 ignore it. An unlisted mode, 0 included, accepts nothing, and
// collect_reachable_units relies on that for a context without a row.
bool side_relation_test(const unit::unit_t& actor, const unit::unit_t& target, std::int32_t mode, bool flag) {
  const auto a = actor.type_word(), b = target.type_word();
  // Only whether a flag group is nonzero matters, not which bits are set. A unit with both groups
  // empty is neither same nor opposite to anyone.
  const bool same = (a.friend_flags() != 0 && b.friend_flags() != 0) || (a.foe_flags() != 0 && b.foe_flags() != 0);
  const bool opposite =
      (a.friend_flags() != 0 && b.foe_flags() != 0) || (a.foe_flags() != 0 && b.friend_flags() != 0);
  switch (mode) {
    case 1: return same && !flag && !target.static_condition();
    case 2: return opposite || flag;
    case 3: return true;
    case 4: return same || flag;
    case 5: return opposite && !flag;
    case 6: return !flag;
    case 7: return flag;
    case 8: return opposite && !target.is_static();
    default: return false;
  }
}

// Ordinary units need only the side test. A meddling unit must also be admitted by the current
// treatment, so the answer for the same pair can change with that state, and even mode 3 does not
// bypass it.
bool unit_reach_test(const unit::unit_t& actor, const unit::unit_t& target, std::int32_t mode) {
  const bool flag = both_sides_flag(target);
  if (!is_meddling_unit(target)) return side_relation_test(actor, target, mode, flag);
  const treatment_t& t = current_treatment();
  if (t.first == IS_MEDDLING_UNIT::EXCLUDE) return false;
  if (!side_relation_test(actor, target, mode, flag)) return false;
  if (t.first == IS_MEDDLING_UNIT::INCLUDE) return true;
  if (t.first != IS_MEDDLING_UNIT::ON_CELLS) return false;
  const cell_rect_t r = rect_of(area_of(target));
  // The target passes once a single listed cell lies in its area. Numbers that convert to the
  // unset point are skipped so that they cannot match an area by accident.
  for (const stratum::grid_no n : t.second) {
    const int_point_t p = stratum::from_grid_no(n);
    if (p.x == stratum::unset_coord) continue;
    if (p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1) return true;
  }
  return false;
}

// One covered cell of the area is enough, so a wide unit is hit at its edge. An empty rectangle or
// an empty list is never covered. `cells` must already be sorted by y, then x.
bool range_covers_area(const unit::unit_t& actor, const cell_rect_t& r, bool line, const point_list_t& cells) {
  bool found = false;
  // The 64-bit counters and the `found` condition end both loops at the first hit.
  for (std::int64_t y = r.y0; y < r.y1 && !found; ++y) {
    for (std::int64_t x = r.x0; x < r.x1 && !found; ++x) {
      const int_point_t p{static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
      const auto it = std::lower_bound(cells.begin(), cells.end(), p, detail_reach::yx_less);
      found = it != cells.end() && *it == p;
    }
  }
  if (!found) return false;
  if (!line) return true;
  const system_t* system = actor.system;
  const cell_rect_t a = rect_of(area_of(actor));
  // Each side is judged by its top-left cell alone, whatever its size.
  const bool actor_in_passage = cell_is_blocked(system, {a.x0, a.y0});
  const bool target_in_passage = cell_is_blocked(system, {r.x0, r.y0});
  // The walk starts from the side standing in a passage, the actor first if both do. With neither
  // in a passage, cell coverage alone decides. The direction matters because line_walk's spanning
  // exits ask whether its second rectangle covers its first.
  if (actor_in_passage) return detail_reach::line_walk(system, a, r);
  if (!target_in_passage) return true;
  return detail_reach::line_walk(system, r, a);
}

bool reach_and_cover_test(const unit::unit_t& actor, const unit::unit_t& target, std::int32_t mode, bool line,
                          const point_list_t& cells) {
  return unit_reach_test(actor, target, mode) && range_covers_area(actor, rect_of(area_of(target)), line, cells);
}

// Builds the cells from the entry for the direction the actor faces now. The side test comes first
// so that a refused target costs no expansion.
bool reach_with_range_entry(const unit::unit_t& actor, const unit::unit_t& target, std::int32_t mode, bool line,
                            std::int32_t list_index, const range_entry_t& entry) {
  if (!unit_reach_test(actor, target, mode)) return false;
  point_list_t offsets;
  sorted_range_offsets(entry, offsets, list_index, actor.dir);
  point_list_t cells =
      expand_range(offsets, &entry, actor.system, &actor, rect_of(area_of(actor)), hug_state(actor) == -1, 1);
  // Expansion need not keep the offsets' order, and the binary search in range_covers_area depends
  // on it.
  sort_unique_cells(cells);
  return range_covers_area(actor, rect_of(area_of(target)), line, cells);
}

bool skill_reaches_unit(const unit::unit_t& actor, const unit::unit_t& target, const info::skillinf_t& row,
                        std::int32_t direction) {
  return reach_and_cover_test(actor, target, reach_mode(row), line_flag(row), attack_range_cells(actor, direction));
}

// Unlike skill_reaches_unit, this uses the union over the eight directions, so the actor's facing
// plays no part.
bool skill_reaches_unit_by_attack_range(const unit::unit_t& actor, const unit::unit_t& target,
                                        const info::skillinf_t& row) {
  return reach_and_cover_test(actor, target, reach_mode(row), line_flag(row), attack_range_cells_all(actor));
}

bool attack_reaches_unit(const unit::unit_t& actor, const unit::unit_t& target) {
  return reach_and_cover_test(actor, target, 2, true, attack_range_cells_all(actor));
}

// Returns the first passing unit in the iteration order of the system's units, not the nearest
// one. A null margin, or one that is not on, leaves distance out of the choice.
unit_ptr_t find_reachable_unit(const unit::unit_t& actor, std::int32_t mode, bool line, const point_list_t& cells,
                               const margin_t* margin, bool hug_flag) {
  if (!actor.system) return nullptr;
  for (const auto& [id, object] : actor.system->units) {
    const unit::unit_t* v = detail_reach::as_unit(object);
    if (!v) continue;
    if (!unit_reach_test(actor, *v, mode)) continue;
    if (!range_covers_area(actor, rect_of(area_of(*v)), line, cells)) continue;
    if (margin && margin->on && !unit_within_margin(actor, *v, margin->margin, hug_flag)) continue;
    return detail_reach::unit_pointer(object);
  }
  return nullptr;
}

unit_ptr_t find_attack_target(const unit::unit_t& actor, const margin_t* margin) {
  return find_reachable_unit(actor, 8, true, attack_range_cells_all(actor), margin, hug_state(actor) == -1);
}

unit_ptr_t find_skill_target(const unit::unit_t& actor, std::int32_t mode, std::int32_t direction,
                             const margin_t* margin) {
  return find_reachable_unit(actor, mode, true, attack_range_cells(actor, direction), margin, hug_state(actor) == -1);
}

unit_list_t collect_reachable_units(const reach_context_t& context, const point_list_t& cells, bool force_all) {
  unit_list_t out;
  const unit::unit_t* actor = context.actor;
  if (!actor || !actor->system) return out;
  const auto& units = actor->system->units;
  out.reserve(units.size());
  const std::int32_t row_mode = context.row ? reach_mode(*context.row) : 0;
  std::int32_t mode = row_mode;
  // Mode 0 is kept even when widening, so a context without a row still yields an empty list; a
  // nonzero mode becomes 3, which accepts both sides.
  if ((force_all || context.wide) && mode != 0) mode = 3;
  // Widening mode 2 to 3 would let in the actor and dead units, so these are dropped here. With
  // force_all alone this extra filter does not apply.
  const bool others_only = context.wide && row_mode == 2;
  for (const auto& [id, object] : units) {
    const unit::unit_t* v = detail_reach::as_unit(object);
    if (!v) continue;
    if (others_only && (v == actor || !is_alive(*v))) continue;
    if (!unit_reach_test(*actor, *v, mode)) continue;
    if (!range_covers_area(*actor, rect_of(area_of(*v)), context.line, cells)) continue;
    out.push_back(detail_reach::unit_pointer(object));
  }
  return out;
}

namespace detail_reach {

// The point test runs before the caller's reach test, so a costly one is run only for units under
// the point.
template <class CoverTest>
unit_ptr_t unit_at_point(const unit::unit_t& actor, int_point_t point, const margin_t* margin, std::int32_t pick_mode,
                         const CoverTest& reach_and_cover) {
  if (!actor.system) return nullptr;
  for (const auto& [id, object] : actor.system->units) {
    const unit::unit_t* v = as_unit(object);
    if (!v) continue;
    cell_rect_t test = rect_of(area_of(*v));
    if (pick_mode == 1)
      if (const std::shared_ptr<unit::hug_t> link = unit::hug_of_held(*v)) test = rect_of(unit::hug_held_area(*link));
    // In pick mode 1 a held unit is picked by its held area instead of its own. Only this point
    // test uses that rectangle; reach and margin below still use the unit's own area.
    if (!(point.x >= test.x0 && point.x < test.x1 && point.y >= test.y0 && point.y < test.y1)) continue;
    if (!reach_and_cover(*v)) continue;
    if (margin && margin->on && !overlap_with_margin(rect_of(area_of(actor)), rect_of(area_of(*v)), margin->margin)) continue;
    return unit_pointer(object);
  }
  return nullptr;
}

}  // namespace detail_reach

unit_ptr_t find_unit_at_point(const unit::unit_t& actor, int_point_t point, const point_list_t& cells,
                              const margin_t* margin, std::int32_t pick_mode) {
  return detail_reach::unit_at_point(actor, point, margin, pick_mode, [&](const unit::unit_t& v) {
    return unit_reach_test(actor, v, 2) && range_covers_area(actor, rect_of(area_of(v)), true, cells);
  });
}

// The entry is expanded again for each unit found under the point, always with list index 0 and
// the actor's current direction.
unit_ptr_t find_unit_at_point_by_range(const unit::unit_t& actor, int_point_t point, bool line,
                                       const range_entry_t& entry, const margin_t* margin, std::int32_t pick_mode) {
  return detail_reach::unit_at_point(actor, point, margin, pick_mode, [&](const unit::unit_t& v) {
    return reach_with_range_entry(actor, v, 2, line, 0, entry);
  });
}

bool unit_within_margin(const unit::unit_t& actor, const unit::unit_t& other, std::int32_t margin, bool use_partner) {
  const unit::unit_t* v = &other;
  // Declared outside the condition so that the holder stays alive while `v` points at it. If the
  // link or its holder is gone, `v` remains the unit itself.
  std::shared_ptr<unit::unit_t> holder;
  if (use_partner)
    if (const std::shared_ptr<unit::hug_t> link = unit::hug_of_held(other))
      if ((holder = link->holder.lock())) v = holder.get();
  return detail_reach::overlap_with_margin(rect_of(area_of(actor)), rect_of(area_of(*v)), margin);
}

// An object with an area member is compared by its whole rectangle. Otherwise only the top-left
// cell of its virtual area counts, and an object without one is never within the margin.
bool object_within_margin(const unit::unit_t& unit, const unit::object_t& object, std::int32_t margin) {
  const std::int64_t m = std::max(margin, 0);
  if (const auto* with_area = dynamic_cast<const unit::has_area_t*>(&object))
    return detail_reach::overlap_with_margin(rect_of(area_of(unit)), rect_of(with_area->area), margin);
  const unit::area_t* a = object.area();
  if (!a) return false;
  const std::int64_t x = a->x0, y = a->y0;
  // The end is exclusive: a unit on columns 2..3 with margin 1 accepts x from 1 to 3.
  return area_of(unit).x0 - m <= x && x < area_of(unit).x1 + m && area_of(unit).y0 - m <= y && y < area_of(unit).y1 + m;
}

bool areas_touch(const unit::unit_t& a, const unit::unit_t& b, std::int32_t room, touch_options_t options) {
  // Being in the caller's room is enough, however far apart the two are. Only the room of b's
  // top-left cell is read; -1 turns the shortcut off, so two units outside all rooms do not match
  // by it.
  if (!options.skip_room && room != -1 && rule_room_index(b.system, {area_of(b).x0, area_of(b).y0}) == room) return true;
  return detail_reach::overlap_with_margin(rect_of(area_of(a)), rect_of(area_of(b)), options.margin);
}

bool any_unit_has_passive_131(const system_t& system, bool only_marked) {
  for (const auto& [id, object] : system.units) {
    const unit::unit_t* v = detail_reach::as_unit(object);
    if (!v || !v->has_passive(131)) continue;
    if (only_marked && (v->type_word().friend_flags() & 0x02) == 0) continue;
    return true;
  }
  return false;
}

// The cells are computed once and shared by copies of the returned function, so later turns or
// moves do not change them. The actor is held by plain pointer and must outlive the function; with
// the line rule its current area is read on each call.
std::function<bool(int_point_t)> cell_outside_attack_range(const unit::unit_t& actor, bool line,
                                                           std::int32_t direction) {
  auto cells = std::make_shared<point_list_t>(attack_range_cells(actor, direction));
  const unit::unit_t* a = &actor;
  return [a, line, cells](int_point_t c) {
    // Adding 1 to the largest coordinate would overflow. The rectangle is left empty there
    // instead, and such a cell is reported as outside.
    const cell_rect_t one{c.x, c.y, c.x == 0x7FFFFFFF ? c.x : c.x + 1, c.y == 0x7FFFFFFF ? c.y : c.y + 1};
    return !range_covers_area(*a, one, line, *cells);
  };
}

// True for a cell that is not a wall and has a room value of 0 or less. The line rule treats such
// a cell as a passage.
bool cell_is_blocked(const system_t* system, int_point_t p) {
  const ROGUE::RogueTile& t = rule_cell(system, p);
  return t.kind != ROGUE::TILE_WALL && t.room <= 0;
}

point_list_t cells_of_rect(const cell_rect_t& r) {
  point_list_t out;
  // The reservation is capped at 4096 cells so a huge rectangle does not claim memory up front;
  // the list can still grow beyond it.
  if (r.x1 > r.x0 && r.y1 > r.y0)
    out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(
        (static_cast<std::int64_t>(r.x1) - r.x0) * (static_cast<std::int64_t>(r.y1) - r.y0), 4096)));
  // Going row by row leaves the list already sorted by y, then x, and free of duplicates.
  for (std::int64_t y = r.y0; y < r.y1; ++y)
    for (std::int64_t x = r.x0; x < r.x1; ++x)
      out.push_back({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
  return out;
}

// The result is ordered by cell number, so it no longer lines up with `points` index by index.
// Duplicates are kept.
std::vector<stratum::grid_no> cell_numbers_of(const point_list_t& points) {
  std::vector<stratum::grid_no> out;
  out.reserve(points.size());
  for (const int_point_t& p : points) out.push_back(stratum::to_grid_no(p));
  std::sort(out.begin(), out.end());
  return out;
}

// The row's own line fields win, first_line before second_line. Without them, a basic row or one
// of the two unit flag bits selects list 0, and the rest get list 1. A null row is decided by the
// unit's flags alone.
std::int32_t line_index_rule(const info::skillinf_t* row, const unit::unit_t& actor) {
  namespace f = info::fields::skill;
  if (row && row->has(f::first_line)) return 0;
  if (row && row->has(f::second_line)) return 1;
  if ((row && (row->has(f::basic_attack) || row->has(f::basic_like))) || (actor.type_word().friend_flags() & 0x01) ||
      (actor.type_word().foe_flags() & 0x02))
    return 0;
  return 1;
}

// A reversed area gives 0 rather than a negative width. The result is the width find_range_entry
// looks up.
std::int32_t unit_width(const unit::unit_t& unit) {
  const std::int64_t w = static_cast<std::int64_t>(area_of(unit).x1) - area_of(unit).x0;
  return w < 0 ? 0 : static_cast<std::int32_t>(std::min<std::int64_t>(w, 0x7FFFFFFF));
}

// A negative direction asks for the union of the eight directions. A record without an entry gives
// an empty list, which covers nothing. The final sort makes the result fit for range_covers_area.
point_list_t range_cells_of_record(const range_record_t& record, const unit::unit_t& actor, std::int32_t list_index,
                                   std::int32_t direction, std::int32_t last_flag) {
  const range_entry_t* entry = find_range_entry(record, unit_width(actor));
  if (!entry) return {};
  point_list_t offsets;
  if (direction < 0) {
    offsets = all_direction_offsets(*entry, list_index);
  } else {
    sorted_range_offsets(*entry, offsets, list_index, direction);
  }
  point_list_t cells =
      expand_range(offsets, entry, actor.system, &actor, rect_of(area_of(actor)), hug_state(actor) == -1, last_flag);
  sort_unique_cells(cells);
  return cells;
}

range_record_t basic_range_record(const unit::unit_t& unit) {
  const unit::basic_action_spec_t spec = unit.basic_action_spec();
  range_record_t r;
  r.action_id = spec.action_id;
  r.byte = spec.byte;
  for (const info::passiveinf_t* row : spec.passives)
    if (row) r.counts[row] += 1;
  return r;
}

// A negative direction becomes 0 here, because range_cells_of_record would take it as a request
// for the union; attack_range_cells_all is the way to get that. Without a basic skill row, list 0
// is used and the unit's flags are not consulted.
point_list_t attack_range_cells(const unit::unit_t& actor, std::int32_t direction) {
  const info::skillinf_t* row = actor.basic_skill_record().row;
  const std::int32_t index = row ? line_index_rule(row, actor) : 0;
  return range_cells_of_record(basic_range_record(actor), actor, index, direction < 0 ? 0 : direction, 1);
}

point_list_t attack_range_cells_all(const unit::unit_t& actor) {
  const info::skillinf_t* row = actor.basic_skill_record().row;
  const std::int32_t index = row ? line_index_rule(row, actor) : 0;
  return range_cells_of_record(basic_range_record(actor), actor, index, -1, 1);
}

}  // namespace varune::battle::logic
