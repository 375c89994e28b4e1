#include "battle/logic/steps.h"

#include <cmath>
#include <limits>

namespace varune::battle::logic {

namespace detail_steps {

using stratum::int_point_t;
using stratum::unset_point;

// The neighbours 1..8 before turning: for an even turned direction, then for
// an odd one.
constexpr int_point_t orthogonal[9] = {{0, 0}, {0, 1}, {-1, 0}, {1, 0}, {0, -1}, {-1, 1}, {1, -1}, {1, 1}, {-1, -1}};
constexpr int_point_t diagonal[9] = {{0, 0}, {-1, 1}, {-1, -1}, {1, -1}, {1, 1}, {-1, 0}, {1, 0}, {0, 1}, {0, -1}};

int_point_t point(std::int64_t x, std::int64_t y) { return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}; }

// Index i >= 9 on its ring, before turning.
int_point_t ring_offset(std::int32_t index, bool even) {
  // The root of the smallest double above the index, so that an exact
  // square is not rounded down.
  auto f = static_cast<std::int32_t>(
      std::sqrt(std::nextafter(static_cast<double>(index), std::numeric_limits<double>::infinity())));
  if (f % 2 == 0) --f;
  // In 64 bits: f * f passes the int range for the largest indexes.
  std::int64_t m = static_cast<std::int64_t>(index) - static_cast<std::int64_t>(f) * f;
  const std::int64_t s = f + 1;
  const std::int64_t h = s / 2;
  if (even) {
    if (m <= h) return point(-m, h);
    m -= s;
    if (m <= h) return point(-h, -m);
    m -= s;
    if (m <= h) return point(m, -h);
    m -= s;
    if (m <= h) return point(h, m);
    m -= s;
    if (m <= h) return point(-m, h);
    return unset_point;
  }
  if (m <= s) return point(-h, h - m);
  m -= s;
  if (m <= s) return point(m - h, -h);
  m -= s;
  if (m <= s) return point(h, m - h);
  m -= s;
  if (m <= s) return point(h - m, h);
  return unset_point;
}

}  // namespace detail_steps

stratum::int_point_t spiral_offset(std::int32_t index, std::int32_t d) {
  using detail_steps::int_point_t;
  if (d > 8 || index < 0) return detail_steps::unset_point;
  if (index == 0) return {0, 0};
  const std::int32_t a = ((d + 4) % 8 + 8) % 8;
  const bool even = a % 2 == 0;
  const int_point_t p = index <= 8 ? (even ? detail_steps::orthogonal : detail_steps::diagonal)[index]
                                   : detail_steps::ring_offset(index, even);
  if (p == detail_steps::unset_point || p == int_point_t{0, 0}) return p;
  switch (a / 2) {
    case 1: return {-p.y, p.x};
    case 2: return {-p.x, -p.y};
    case 3: return {p.y, -p.x};
    default: return p;
  }
}

stratum::int_point_t spiral_point(stratum::int_point_t point, std::int32_t index, std::int32_t d) {
  const stratum::int_point_t offset = spiral_offset(index, d);
  if (offset.x == stratum::unset_coord || offset.y == stratum::unset_coord) return stratum::unset_point;
  // Unset or far-off centres wrap rather than overflow.
  return {static_cast<std::int32_t>(static_cast<std::uint32_t>(point.x) + static_cast<std::uint32_t>(offset.x)),
          static_cast<std::int32_t>(static_cast<std::uint32_t>(point.y) + static_cast<std::uint32_t>(offset.y))};
}

}  // namespace varune::battle::logic

// ---- placement fit ----

#include "battle/system.h"
#include "battle/unit/unit.h"
#include "data/info_tables.h"
#include "stratum/floor.h"

namespace varune::battle::logic {

namespace detail_steps {

bool static_row(const info::unitinf_t* row) { return row && (row->u8(70) & 0x02) != 0; }

bool overlaps(const unit::area_t& a, const stratum::cell_rect_t& r) {
  return a.x0 < r.x1 && r.x0 < a.x1 && a.y0 < r.y1 && r.y0 < a.y1;
}

}  // namespace detail_steps

bool rect_all_open(const system_t& system, const stratum::cell_rect_t& rect) {
  if (!system.stratum || !*system.stratum) return rect.x0 >= rect.x1 || rect.y0 >= rect.y1;
  const stratum::implement_t& floor = *system.stratum->get();
  for (std::int32_t y = rect.y0; y < rect.y1; ++y)
    for (std::int32_t x = rect.x0; x < rect.x1; ++x)
      if (floor.cell_at(stratum::int_point_t{x, y}).walkable == 0) return false;
  return true;
}

bool can_place(system_t& system, stratum::int_point_t p, std::int32_t row_id, std::int32_t size, std::int32_t kind,
               bool keep_doorways) {
  const stratum::cell_rect_t r{p.x, p.y, p.x + size, p.y + size};
  if (!rect_all_open(system, r)) return false;
  if (kind == 1) {
    bool looked_up = false;
    bool passes_static = false;
    for (const auto& [id, object] : system.units) {
      const auto* v = dynamic_cast<const unit::unit_t*>(object.get());
      if (!v) continue;
      if (detail_steps::static_row(v->current_row)) {
        if (!looked_up) {
          looked_up = true;
          const info::unitinf_t* row = info::unit_table().find(row_id);
          passes_static = row && (row->u8(73) & 0x80) != 0;
        }
        if (passes_static) continue;
      }
      if (detail_steps::overlaps(*v->area(), r)) return false;
    }
  } else if (kind >= 3 && kind <= 12) {
    system.lowers.refresh();
    for (const auto& entry : system.lowers.entries) {
      const auto cell = static_cast<stratum::grid_no>(entry.cell);
      const stratum::int_point_t c = stratum::from_grid_no(cell);
      if (cell >= 0 && c.x >= r.x0 && c.x < r.x1 && c.y >= r.y0 && c.y < r.y1) return false;
    }
    for (const auto& [id, object] : system.units) {
      const auto* v = dynamic_cast<const unit::unit_t*>(object.get());
      if (v && detail_steps::static_row(v->current_row) && detail_steps::overlaps(*v->area(), r)) return false;
    }
  }
  if (keep_doorways && system.stratum && *system.stratum) {
    const stratum::implement_t& floor = *system.stratum->get();
    const std::int32_t room = floor.room_of_cell(floor.cell_of(p));
    if (room < 0) {
      static constexpr std::int32_t dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
      static constexpr std::int32_t dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
      for (int d = 0; d < 8; ++d)
        if (floor.room_of_cell(floor.cell_of({p.x + dx[d], p.y + dy[d]})) != -1) return false;
    } else {
      for (stratum::grid_no exit : floor.room_exit_cells(static_cast<std::uint32_t>(room))) {
        const stratum::int_point_t e = floor.point_of(exit);
        if (std::abs(e.x - p.x) + std::abs(e.y - p.y) < 2) return false;
      }
    }
  }
  return true;
}

}  // namespace varune::battle::logic
