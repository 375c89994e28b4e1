#pragma once
// Program-wide values that several subsystems read: layout values of camp
// screens, the bounds of the uniform real draws, the sprite player's mirror
// matrices and corner names, the unit ground square of the character
// display, and the keys that the battle scene treats specially. The tables
// are function-local statics made on first use.
#include <array>
#include <cfloat>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "vlib/d3dx_math.h"

namespace varune {

// Rounding to nearest with ties to even (as the FPU's default mode does).
constexpr double round_half_even(double v) {
  double base = static_cast<double>(static_cast<long long>(v));
  if (base > v) base -= 1.0;  // floor
  const double fraction = v - base;
  if (fraction > 0.5) return base + 1.0;
  if (fraction < 0.5) return base;
  return static_cast<long long>(base) % 2 == 0 ? base : base + 1.0;
}

// Layout values on the logical 1280 x 720 screen.
namespace layout {
// The camp's unit status viewer.
inline constexpr float status_viewer_left = static_cast<float>(round_half_even(24.0));
inline constexpr float status_viewer_column = static_cast<float>(round_half_even(290.0));
inline constexpr float status_viewer_width =
    static_cast<float>(round_half_even(1216.0) - round_half_even(290.0));
// The camp's speech and information balloon: a box centred horizontally,
// 16.2 above the bottom edge.
inline constexpr float balloon_width = static_cast<float>(2.0 * round_half_even(448.0));
inline constexpr float balloon_height = static_cast<float>(round_half_even(144.0));
inline constexpr float balloon_x = (1280.0f - balloon_width) / 2.0f;
inline constexpr float balloon_y = static_cast<float>(round_half_even(720.0 - 144.0 - 16.2));
// A spacing of the camp's settings pages.
inline constexpr float camp_spacing = static_cast<float>(round_half_even(20.4));
}  // namespace layout

// The (lower, upper) bounds of the uniform real draws.
template <class T>
struct real_bounds_t {
  T lower;
  T upper;
};
// The largest float below 1 and the largest double below 1.
inline constexpr float largest_float_below_one = 0x1.fffffep-1f;    // 0.99999994
inline constexpr double largest_double_below_one = 0x1.fffffffffffffp-1;
inline constexpr real_bounds_t<float> unit_float_bounds{0.0f, largest_float_below_one};
inline constexpr real_bounds_t<float> normal_float_bounds{FLT_MIN, largest_float_below_one};
inline constexpr real_bounds_t<double> closed_double_bounds{0.0, 1.0};
inline constexpr real_bounds_t<double> unit_double_bounds{0.0, largest_double_below_one};
inline constexpr real_bounds_t<double> normal_double_bounds{DBL_MIN, largest_double_below_one};

// The sprite player's mirror matrices: scaling (-1, 1, 1) and (1, -1, 1).
const D3DXMATRIX& mirror_x_matrix();
const D3DXMATRIX& mirror_y_matrix();
// The sprite player's corner names "LT", "RT", "LB", "RB".
std::span<const std::string, 4> corner_names();

// A vertex of the character display: position, ARGB colour, texture place.
struct ground_vertex_t {
  float x, y, z;
  std::uint32_t colour;
  float u, v;
};
static_assert(sizeof(ground_vertex_t) == 24);
// The unit square in the ground plane centred on the origin, white, with
// its texture corners: (-0.5, 0, -0.5), (0.5, 0, -0.5), (-0.5, 0, 0.5),
// (0.5, 0, 0.5).
std::span<const ground_vertex_t, 4> ground_square();

// The 45 DirectInput key codes, sorted, that the battle scene driver treats
// specially (system, media, web and function keys).
std::span<const std::uint8_t> battle_special_keys();
bool is_battle_special_key(std::uint8_t code);

}  // namespace varune
