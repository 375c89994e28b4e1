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
