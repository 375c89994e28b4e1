/*
 * Converts between cell numbers, cell points, float points and world positions, and handles the
 * eight directions, which run clockwise from 0 for up. Cell numbers and world positions depend on
 * the size last passed to set_floor_size, so that call must come first, and a number made under
 * one width means another cell under a different one. An unset coordinate travels through the
 * float conversions as NaN and turns back into an unset one.
 */
#include "stratum/grid.h"

#include "stratum/direction.h"

#include <cmath>
#include <numbers>

#include "vlib/fmath.h"

namespace varune::stratum {

std::uint32_t floor_width = 0;
std::uint32_t floor_height = 0;
std::uint32_t floor_cell_count = 0;

// The three values must change together: from_grid_no checks against the count but divides by the
// width.
void set_floor_size(std::uint32_t width, std::uint32_t height) {
  floor_width = width;
  floor_height = height;
  floor_cell_count = width * height;
}

namespace detail_grid {

float coord_to_float(std::int32_t v) {
  return v == unset_coord ? std::numeric_limits<float>::quiet_NaN() : static_cast<float>(v);
}

std::int32_t float_to_coord(float v) {
  if (std::isnan(v)) return unset_coord;
  const float r = round_half_even(v);
  // Casting a float outside the 32-bit range is undefined, so such values become unset. The upper
  // bound is exclusive because 2147483648 itself does not fit.
  if (!(r >= -2147483648.0f && r < 2147483648.0f)) return unset_coord;
  return static_cast<std::int32_t>(r);
}

// The centre of cells a..b on one axis.
float span_center(std::int32_t a, std::int32_t b) {
  if (a == unset_coord || b == unset_coord) return std::numeric_limits<float>::quiet_NaN();
  const float fa = static_cast<float>(a);
  if (a == b) return fa;
  return fa + (static_cast<float>(b) - fa) * 0.5f;
}

// Equal inputs come back exactly; a NaN on either side gives NaN.
float halfway(float a, float b) {
  if (a == b) return a;
  return a + (b - a) * 0.5f;
}

constexpr int_point_t kSteps[8] = {{0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}, {-1, -1}};

}  // namespace detail_grid

// As unsigned numbers negative coordinates become huge, so one comparison per axis rejects both
// ends. With a width of 25, (3, 2) gives 53.
grid_no to_grid_no(int_point_t p) {
  const auto x = static_cast<std::uint32_t>(p.x);
  const auto y = static_cast<std::uint32_t>(p.y);
  if (x >= floor_width || y >= floor_height) return -1;
  return static_cast<grid_no>(x + y * floor_width);
}

int_point_t from_grid_no(grid_no n) {
  const auto u = static_cast<std::uint32_t>(n);
  if (u >= floor_cell_count || floor_width == 0) return unset_point;
  return {static_cast<std::int32_t>(u % floor_width), static_cast<std::int32_t>(u / floor_width)};
}

float_point_t to_float_point(int_point_t p) {
  return {detail_grid::coord_to_float(p.x), detail_grid::coord_to_float(p.y)};
}

int_point_t to_int_point(float_point_t p) {
  return {detail_grid::float_to_coord(p.x), detail_grid::float_to_coord(p.y)};
}

// x1 and y1 lie one past the last cell: x from 2 to 6 covers cells 2 to 5, with centre 3.5. The
// subtraction is unsigned so that it wraps instead of overflowing.
float_point_t rect_center(const cell_rect_t& r) {
  const auto last = [](std::int32_t v) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(v) - 1u);
  };
  return {detail_grid::span_center(r.x0, last(r.x1)), detail_grid::span_center(r.y0, last(r.y1))};
}

float_point_t rects_midpoint(const cell_rect_t& a, const cell_rect_t& b) {
  const float_point_t p = rect_center(a);
  const float_point_t q = rect_center(b);
  return {detail_grid::halfway(p.x, q.x), detail_grid::halfway(p.y, q.y)};
}

int_point_t dir_offset(std::int32_t dir) {
  if (dir < 0 || dir > 7) return {0, 0};
  return detail_grid::kSteps[dir];
}

D3DXVECTOR2 dir_unit(std::int32_t dir) {
  if (dir < 0 || dir > 7) return {0.0f, 0.0f};
  const int_point_t s = detail_grid::kSteps[dir];
  // Diagonal steps are scaled by about 0.7071, giving every direction length 1.
  const float k = (s.x != 0 && s.y != 0) ? static_cast<float>(std::numbers::sqrt2 / 2.0) : 1.0f;
  return {static_cast<float>(s.x) * k, static_cast<float>(s.y) * k};
}

std::int32_t turn_dir(std::int32_t dir, std::int32_t count) {
  if (dir < 0 || dir > 7) return -1;
  std::int64_t s = static_cast<std::int64_t>(dir) + count;
  // A negative sum lands in 1 to 8, and the last remainder turns 8 into 0. Direction 1 turned by
  // -3 gives -2, then 6.
  if (s < 0) s = s % 8 + 8;
  return static_cast<std::int32_t>(s % 8);
}

float heading_of(D3DXVECTOR2 v) {
  if (v.x == 0.0f && v.y == 0.0f) return std::numeric_limits<float>::quiet_NaN();
  // The added quarter turn makes up, (0, -1), heading 0 and right a quarter turn, matching the
  // direction numbers.
  return std::atan2(v.y, v.x) + static_cast<float>(std::numbers::pi / 2.0);
}

std::int32_t angle_to_direction(float angle) {
  constexpr float two_pi = 6.2831855f;
  if (std::isnan(angle)) return -1;
  const float wrapped = wrap_to_period(angle, two_pi);
  const float eighths = varune::round_half_even(wrapped * 8.0f / two_pi);
  if (!std::isfinite(eighths)) return -1;
  // An angle just short of a full turn can round to 8, which has to become direction 0 again.
  return ((static_cast<std::int32_t>(eighths) % 8) + 8) % 8;
}

float heading_of_world(const D3DXVECTOR3& v) {
  if (v.x == 0.0f && v.z == 0.0f) return std::numeric_limits<float>::quiet_NaN();
  // World z grows opposite to grid y, hence the sign change that makes this agree with heading_of.
  return std::atan2(-v.z, v.x) + static_cast<float>(std::numbers::pi / 2.0);
}

D3DXVECTOR3 grid_to_world(float_point_t p) { return point_to_world(p, 0.0f); }

// Centres the floor on the origin and flips y: on a 24 x 20 floor the point (12, 9) lands at x 0,
// z 0. A NaN height becomes 0, but NaN in the point carries over to x and z.
D3DXVECTOR3 point_to_world(float_point_t p, float h) {
  const auto w = static_cast<float>(floor_width);
  const auto hh = static_cast<float>(floor_height);
  const float x = (p.x - w * 0.5f) * world_cell_size;
  const float z = ((hh - 1.0f - p.y) - hh * 0.5f) * world_cell_size;
  return {x, std::isnan(h) ? 0.0f : h, z};
}

D3DXVECTOR3 rect_to_world(const cell_rect_t& r) { return grid_to_world(rect_center(r)); }

// A number outside the floor yields NaN in x and z, so callers must test for it.
D3DXVECTOR3 grid_no_to_world(grid_no n) { return grid_to_world(to_float_point(from_grid_no(n))); }

}  // namespace varune::stratum
