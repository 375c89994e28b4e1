#include "battle/logic/actions/valet_places.h"

#include <cmath>
#include <cstdlib>

#include "battle/logic/range_table.h"
#include "battle/step/geometry.h"
#include "battle/system.h"
#include "stratum/rogue_map.h"
#include "battle/unit/unit.h"
#include "vlib/fmath.h"

namespace varune::battle::logic {

namespace detail_valet_places {

constexpr float kPi = 3.14159265358979323846f;

std::int32_t mod8(std::int32_t d) { return ((d % 8) + 8) % 8; }

// atan2 + pi/2 in single precision; NaN for (0, 0).
float angle_of(std::int32_t dx, std::int32_t dy) {
  if (dx == 0 && dy == 0) return NAN;
  return std::atan2(static_cast<float>(dy), static_cast<float>(dx)) + kPi / 2.0f;
}

// Into [-pi, pi).
float wrap_half(float x) { return wrap_to_period(x + kPi, 2.0f * kPi) - kPi; }

std::int32_t chebyshev(stratum::int_point_t a, stratum::int_point_t b) {
  return std::max(std::abs(a.x - b.x), std::abs(a.y - b.y));
}

}  // namespace detail_valet_places

namespace dv = detail_valet_places;

bool cell_open_and_free(const battle::system_t& system, stratum::int_point_t p) {
  if (rule_cell(&system, p).walkable == 0) return false;
  for (const auto& [id, object] : system.units) {
    const unit::area_t* a = object ? object->area() : nullptr;
    if (a && a->x0 <= p.x && p.x < a->x1 && a->y0 <= p.y && p.y < a->y1) return false;
  }
  return true;
}

std::array<stratum::int_point_t, 8> ring_order(std::int32_t dir) {
  static constexpr std::int32_t kTurns[8] = {0, -1, 1, -2, 2, -3, 3, 4};
  std::array<stratum::int_point_t, 8> out{};
  for (std::size_t k = 0; k < 8; ++k) out[k] = stratum::dir_offset(dv::mod8(dv::mod8(dir) + kTurns[k]));
  return out;
}

std::int32_t behind_sector(stratum::int_point_t o, std::int32_t dir, stratum::int_point_t cell) {
  const std::int32_t to =
      step::direction_index_of(static_cast<float>(cell.x - o.x), static_cast<float>(cell.y - o.y));
  return dv::mod8(to - dir - 4);
}

const std::array<double, 8>& follow_penalty() {
  static const std::array<double, 8> table = [] {
    std::array<double, 8> t{};
    for (std::size_t i = 0; i < 8; ++i)
      t[i] = std::pow(std::floor(static_cast<double>(i + 1) / 2.0) * 0.25 * std::sqrt(4.1), 2.0);
    return t;
  }();
  return table;
}

float facing_angle(std::int32_t dir) {
  const stratum::int_point_t d = stratum::dir_offset(dir);
  return dv::angle_of(d.x, d.y);
}

bool candidate_ring_less(stratum::int_point_t a, stratum::int_point_t b, stratum::int_point_t o, float facing) {
  const std::int32_t ra = dv::chebyshev(a, o), rb = dv::chebyshev(b, o);
  if (ra != rb) return ra < rb;
  const float aa = dv::angle_of(a.x - o.x, a.y - o.y), ab = dv::angle_of(b.x - o.x, b.y - o.y);
  const float ka = round_half_even(std::fabs(dv::wrap_half(aa - facing)) / 0.2617994f);
  const float kb = round_half_even(std::fabs(dv::wrap_half(ab - facing)) / 0.2617994f);
  // NaN steps compare as equal.
  if (ka != kb && !std::isnan(ka) && !std::isnan(kb)) return ka < kb;
  return dv::wrap_half(aa - ab) < 0.0f;
}

bool place_near(const battle::system_t& system, unit::unit_t& valet, stratum::int_point_t toward,
                stratum::int_point_t c, std::int32_t dir) {
  for (std::int32_t r = 1; r <= 7; ++r) {
    bool found = false;
    stratum::int_point_t best{};
    std::int32_t best_distance = 0;
    for (std::int32_t y = c.y - r; y <= c.y + r; ++y) {
      for (std::int32_t x = c.x - r; x <= c.x + r; ++x) {
        if (std::max(std::abs(x - c.x), std::abs(y - c.y)) != r) continue;
        if (!cell_open_and_free(system, {x, y})) continue;
        const std::int32_t d = std::abs(x - toward.x) + std::abs(y - toward.y);
        if (!found || d < best_distance) {
          found = true;
          best = {x, y};
          best_distance = d;
        }
      }
    }
    if (found) {
      valet.has_area_t::area = {best.x, best.y, best.x + valet.size, best.y + valet.size};
      valet.dir = dir;
      return true;
    }
  }
  return false;
}

}  // namespace varune::battle::logic
