// Placement cells and the choice of a cell for a thing put on the floor.
#include "battle/placement.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "battle/logic/steps.h"
#include "battle/system.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "stratum/floor.h"

namespace varune::battle {

namespace detail_placement {

using cells_t = std::vector<std::int32_t>;

// A cell of -1, which append_rect yields off the floor, compares as 4294967295 and so sorts behind
// the real cells. Sorting, set difference and binary search must share this order, or they miss
// cells.
bool unsigned_less(std::int32_t a, std::int32_t b) {
  return static_cast<std::uint32_t>(a) < static_cast<std::uint32_t>(b);
}

void sort_unique(cells_t& cells) {
  std::sort(cells.begin(), cells.end(), unsigned_less);
  // std::unique drops only equal neighbours, so the sort has to come first; repeated -1 entries
  // shrink to one at the end.
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

// The cells of a half-open rectangle, row by row (-1 off the floor).
void append_rect(cells_t& out, const stratum::implement_t& floor, const stratum::cell_rect_t& r) {
  for (std::int32_t y = r.y0; y < r.y1; ++y)
    for (std::int32_t x = r.x0; x < r.x1; ++x) out.push_back(floor.cell_of({x, y}));
}

// Both lists must have passed through sort_unique, since std::set_difference walks them in step by
// the same order.
cells_t minus(const cells_t& a, const cells_t& b) {
  cells_t out;
  out.reserve(a.size());
  std::set_difference(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(out), unsigned_less);
  return out;
}

bool is_set(stratum::int_point_t p) { return p.x != stratum::unset_coord && p.y != stratum::unset_coord; }

}  // namespace detail_placement

// Collects candidates, takes the excluded cells away and returns the rest with occupied cells
// first and free cells last, each part shuffled. choose_placement_cell reads the list from the
// back, so it tries free cells before occupied ones. With rooms_only set, corridors_only has no
// effect.
std::vector<std::int32_t> system_t::placement_cells(std::int32_t player_margin, bool avoid_player_room,
                                                    bool corridors_only, bool rooms_only,
                                                    const stratum::cell_rect_t* exclude_rect) {
  using detail_placement::cells_t;
  const std::shared_ptr<unit::unit_t> player = active_player();
  const stratum::implement_t* floor = stratum && *stratum ? stratum->get() : nullptr;
  cells_t result;
  if (floor) {
    cells_t candidates;
    if (rooms_only) {
      for (std::uint32_t r = 0; r < floor->room_count; ++r)
        detail_placement::append_rect(candidates, *floor, floor->room_rect(r));
    } else if (floor->width <= stratum::floor_width && floor->height <= stratum::floor_height) {
      for (std::uint32_t n = 0; n < floor->cell_count; ++n) {
        const ROGUE::RogueTile& t = floor->cell_at(static_cast<stratum::grid_no>(n));
        if (t.walkable == 0) continue;
        if (corridors_only && (t.kind == 1 || t.room >= 1)) continue;
        candidates.push_back(static_cast<std::int32_t>(n));
      }
    }
    detail_placement::sort_unique(candidates);
    cells_t excluded;
    excluded.reserve(100);
    if (exclude_rect) detail_placement::append_rect(excluded, *floor, *exclude_rect);
    // With a single room this exclusion could use up the room cells, so it is skipped. Having no
    // player gives -1, which becomes room 0.
    if (avoid_player_room && floor->room_count > 1) {
      std::int32_t room = player ? floor->room_of_cell(floor->cell_of({player->area()->x0, player->area()->y0})) : -1;
      if (room < 0) room = 0;
      detail_placement::append_rect(excluded, *floor, floor->room_rect(static_cast<std::uint32_t>(room)));
    }
    // Each room exit blocks the 3 by 3 cells around it, so nothing is put in or right beside a
    // doorway; neighbours off the floor are dropped.
    for (std::uint32_t r = 0; r < floor->room_count; ++r) {
      for (stratum::grid_no exit : floor->room_exit_cells(r)) {
        const stratum::int_point_t c = floor->point_of(exit);
        for (std::int32_t dy = -1; dy <= 1; ++dy)
          for (std::int32_t dx = -1; dx <= 1; ++dx) {
            const stratum::grid_no n = floor->cell_of({c.x + dx, c.y + dy});
            if (n >= 0) excluded.push_back(n);
          }
      }
    }
    detail_placement::sort_unique(excluded);
    result = detail_placement::minus(candidates, excluded);
  }
  // Nine cells or fewer count as no choice at all, and the caller gets an empty list.
  if (result.size() < 10) result.clear();
  if (!result.empty() && player_margin > 0 && player) {
    cells_t chosen;
    // The margin shrinks until at least 10 cells remain outside it. The ring is a filled
    // rectangle: a player area of {10,10,11,11} with d = 6 gives {4,4,17,17}, or 13 by 13 cells.
    // At d = 0 just the player's own cells go; if even that leaves too few, the result is empty.
    for (std::int32_t d = player_margin; d >= 0; --d) {
      const unit::area_t& a = *player->area();
      cells_t ring;
      detail_placement::append_rect(ring, *floor, {a.x0 - d, a.y0 - d, a.x1 + d, a.y1 + d});
      detail_placement::sort_unique(ring);
      cells_t r = detail_placement::minus(result, ring);
      if (r.size() >= 10) {
        chosen = std::move(r);
        break;
      }
    }
    result = std::move(chosen);
  }
  // Occupied cells first, free cells last (the two-ended partition).
  cells_t occupied;
  if (floor) {
    for (const auto& [id, object] : units) {
      if (const unit::area_t* a = object ? object->area() : nullptr) detail_placement::append_rect(occupied, *floor, {a->x0, a->y0, a->x1, a->y1});
    }
  }
  detail_placement::sort_unique(occupied);
  const auto is_occupied = [&](std::int32_t c) {
    return std::binary_search(occupied.begin(), occupied.end(), c, detail_placement::unsigned_less);
  };
  auto front = result.begin();
  auto back = result.end();
  // front stops at the first free cell and back just behind the last occupied one, then the two
  // swap. For free, occupied, free, occupied, one swap gives occupied, occupied, free, free, and
  // both ends meet at index 2.
  for (;;) {
    while (front != back && is_occupied(*front)) ++front;
    while (front != back && !is_occupied(*(back - 1))) --back;
    if (front == back) break;
    std::iter_swap(front, back - 1);
  }
  // The shuffles work from a copy, so rlocate itself advances by one step however many cells the
  // list holds, even none.
  xorshift64_t local = rlocate;
  rlocate.step();
  shuffle_with(result.begin(), front, local);
  shuffle_with(front, result.end(), local);
  return result;
}

// The direction is settled before the point is looked at, so a caller with a fixed point still
// gets a random direction for 8 and above. A point already set is accepted without testing the
// cell. On failure the point stays unset, but dir may have changed.
bool system_t::choose_placement_cell(const info::unitinf_t& info, stratum::int_point_t& point, std::uint32_t& dir,
                                     const std::vector<std::int32_t>& cells, double balance) {
  if (dir >= 8) dir = static_cast<std::uint32_t>(uniform_below(rlocate, 8));
  if (detail_placement::is_set(point)) return true;
  const stratum::implement_t* floor = stratum && *stratum ? stratum->get() : nullptr;
  if (!floor) return false;
  const std::int32_t kind = info.type();
  const std::int32_t size = info.get(info::fields::placed::size);
  const bool strict = info.has(info::fields::creature::standing) || kind == 3 || kind == 4 || kind == 5 || kind == 12;
  const auto fits = [&](std::int32_t cell) {
    const stratum::int_point_t p = floor->point_of(cell);
    if (!detail_placement::is_set(p)) return false;
    if (!logic::can_place(*this, p, info.id(), size, kind, strict)) return false;
    point = p;
    return true;
  };
  // The balanced pass prefers the rooms holding the fewest things, judged by the kind being
  // placed: units for kind 1, floor objects for kinds 3 to 12. Other kinds leave the counts at
  // zero, so every room ties.
  if (floor->room_count >= 3 && reloc.chance(balance)) {
    std::vector<std::int32_t> counts(floor->room_count, 0);
    const auto count_at = [&](stratum::grid_no cell) {
      const std::int32_t room = floor->room_of_cell(cell);
      if (room >= 0 && static_cast<std::uint32_t>(room) < floor->room_count) ++counts[static_cast<std::size_t>(room)];
    };
    if (kind == 1) {
      for (const auto& [id, object] : units)
        if (const unit::area_t* a = object ? object->area() : nullptr) count_at(floor->cell_of({a->x0, a->y0}));
    } else if (kind >= 3 && kind <= 12) {
      lowers.refresh();
      for (const auto& entry : lowers.entries) count_at(static_cast<stratum::grid_no>(entry.cell));
    }
    // There are at least three counts here, so the minimum exists. Counts of 2, 0 and 1 give 0,
    // and just the cells of room 1 are tried.
    const std::int32_t least = *std::min_element(counts.begin(), counts.end());
    for (auto it = cells.rbegin(); it != cells.rend(); ++it) {
      const std::int32_t room = floor->room_of_cell(*it);
      if (room < 0 || counts[static_cast<std::size_t>(room)] > least) continue;
      if (fits(*it)) return true;
    }
  }
  // Without a balanced pass, or when it found nothing, the whole list is tried regardless of room.
  for (auto it = cells.rbegin(); it != cells.rend(); ++it)
    if (fits(*it)) return true;
  return false;
}

bool system_t::place_in_random_room_cell(const info::unitinf_t& info, stratum::int_point_t& point,
                                         std::uint32_t& dir, std::int32_t player_margin, bool avoid_player_room,
                                         double balance) {
  if (dir >= 8) {
    if (info.has(info::fields::placed::faces_room)) {
      rlocate.step();
      // The low random bit picks 3 or 5, which write_direction names SE and SW.
      dir = 3 + 2 * static_cast<std::uint32_t>(rlocate.x & 1u);
    } else {
      dir = static_cast<std::uint32_t>(uniform_below(rlocate, 8));
    }
  }
  if (detail_placement::is_set(point)) return true;
  const std::vector<std::int32_t> cells = placement_cells(player_margin, avoid_player_room, false, true, nullptr);
  return choose_placement_cell(info, point, dir, cells, balance);
}

// Takes the target itself if it fits, else searches outward around the unit, not around the
// target. A nearer ring wins over a cell closer to the target; on failure the target comes back
// with false.
step::cell_found_t place_near_target(system_t& system, const placement_spec_t& spec, const unit::unit_t& unit,
                                     stratum::int_point_t target) {
  const auto fits = [&](stratum::int_point_t p) {
    return logic::can_place(system, p, spec.row_id, spec.size, spec.kind, false);
  };
  if (fits(target)) return {target, true};
  const unit::area_t& a = *unit.area();
  const stratum::float_point_t c = stratum::rect_center({a.x0, a.y0, a.x1, a.y1});
  const float tx = static_cast<float>(target.x), ty = static_cast<float>(target.y);
  float rx = tx, ry = ty;
  // The reference point lies slightly beyond the target and is turned a little clockwise, which
  // breaks ties between mirrored cells. For a target 3 cells straight up, d is 3.1 and rx about
  // c.x + 0.05, so the right-hand cell beats its left twin. A target on the centre has no heading
  // and is used as it is.
  if (tx != c.x || ty != c.y) {
    const float dx = tx - c.x, dy = ty - c.y;
    const float d = std::sqrt(dx * dx + dy * dy) + 0.1f;
    // Headings are 0 up, growing clockwise.
    const float heading = stratum::heading_of({dx, dy}) + 0.017453292f;
    rx = c.x + d * std::sin(heading);
    ry = c.y - d * std::cos(heading);
  }
  std::vector<std::pair<float, stratum::int_point_t>> ring;
  for (std::int32_t o = 1; o <= 8; ++o) {
    ring.clear();
    // The area is half-open while these bounds are inclusive, hence the - 1. An area of
    // {10,10,11,11} with o = 1 spans 9 to 11 both ways, and its border has 8 cells.
    const std::int32_t x0 = a.x0 - o, y0 = a.y0 - o, x1 = a.x1 - 1 + o, y1 = a.y1 - 1 + o;
    for (std::int32_t y = y0; y <= y1; ++y)
      for (std::int32_t x = x0; x <= x1; ++x) {
        if (y != y0 && y != y1 && x != x0 && x != x1) continue;
        const float ex = static_cast<float>(x) - rx, ey = static_cast<float>(y) - ry;
        ring.push_back({ex * ex + ey * ey, {x, y}});
      }
    // Stable, so cells at equal distance keep their row-by-row order and the choice is repeatable.
    std::stable_sort(ring.begin(), ring.end(), [](const auto& l, const auto& r) { return l.first < r.first; });
    for (const auto& [distance, p] : ring)
      if (fits(p)) return {p, true};
  }
  return {target, false};
}

}  // namespace varune::battle
