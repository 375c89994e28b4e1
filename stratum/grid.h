#pragma once
// The floor grid: cell numbers, integer and float grid points, half-open
// cell rectangles, the eight directions and the mapping into the 3-D world
// where the floor is drawn. Free functions over plain values and the three
// program-wide dimensions of the floor built last.
#include <cstdint>
#include <limits>

#include "vlib/d3dx_math.h"

namespace varune::stratum {

// The current floor: written only by the floor object when it is built or
// restored; every operation below reads them at the moment of the call.
extern std::uint32_t floor_width;
extern std::uint32_t floor_height;
extern std::uint32_t floor_cell_count;
// Sets all three (the cell count is the product).
void set_floor_size(std::uint32_t width, std::uint32_t height);

// A cell number: x + y * floor_width; -1 for no cell.
using grid_no = std::int32_t;

constexpr std::int32_t unset_coord = std::numeric_limits<std::int32_t>::min();  // 0x80000000
constexpr float world_cell_size = 5.0f;

// A grid point; over int32 0x80000000 means unset, over float a NaN does.
template <class T>
struct horizontal_t {
  T x{};
  T y{};
  friend bool operator==(const horizontal_t&, const horizontal_t&) = default;
};
using int_point_t = horizontal_t<std::int32_t>;
using float_point_t = horizontal_t<float>;

// A half-open cell rectangle: x1 and y1 are one past the last cell.
template <class T>
struct h_rect_t {
  T x0{};
  T y0{};
  T x1{};
  T y1{};
  friend bool operator==(const h_rect_t&, const h_rect_t&) = default;
};
using cell_rect_t = h_rect_t<std::int32_t>;

constexpr int_point_t unset_point{unset_coord, unset_coord};
// x1 - 1 and y1 - 1 are unset too.
constexpr cell_rect_t unset_rect{unset_coord, unset_coord, unset_coord + 1, unset_coord + 1};

// -1 unless 0 <= x < floor_width and 0 <= y < floor_height (compared as
// unsigned, so negative and unset coordinates give -1).
grid_no to_grid_no(int_point_t p);
// (n mod width, n div width) for n below the cell count (as unsigned), else
// the unset point.
int_point_t from_grid_no(grid_no n);
// Unset coordinates become NaN.
float_point_t to_float_point(int_point_t p);
// Each coordinate rounded half to even; NaN (and anything outside int32)
// becomes unset.
int_point_t to_int_point(float_point_t p);
// Per axis the centre of the first and the last cell: a + (b - a) * 0.5 with
// a = x0, b = x1 - 1 (a itself when a == b); an unset coordinate is NaN.
float_point_t rect_center(const cell_rect_t& r);
// Halfway between the two centres, axis by axis.
float_point_t rects_midpoint(const cell_rect_t& a, const cell_rect_t& b);

// Directions 0..7 clockwise from up (towards row 0).
int_point_t dir_offset(std::int32_t dir);   // (0, 0) for any other value
D3DXVECTOR2 dir_unit(std::int32_t dir);      // diagonals +-1/sqrt(2); (0, 0) otherwise
std::int32_t turn_dir(std::int32_t dir, std::int32_t count);  // -1 when dir is not 0..7

// atan2(dy, dx) + pi/2 (direction 0 has heading 0); NaN for (0, 0).
float heading_of(D3DXVECTOR2 v);
// atan2(-z, x) + pi/2; NaN when x and z are both 0.
float heading_of_world(const D3DXVECTOR3& v);

// X = (gx - W * 0.5) * 5, Z = ((H - 1 - gy) - H * 0.5) * 5, Y = 0; a NaN
// coordinate gives a NaN on its own axis only.
D3DXVECTOR3 grid_to_world(float_point_t p);
// The same with Y = h (0 when h is NaN).
D3DXVECTOR3 point_to_world(float_point_t p, float h);
D3DXVECTOR3 rect_to_world(const cell_rect_t& r);
D3DXVECTOR3 grid_no_to_world(grid_no n);

}  // namespace varune::stratum
