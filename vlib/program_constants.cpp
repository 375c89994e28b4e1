/*
 * Supplies fixed tables and matrices shared across the program. The key table is built and sorted
 * at compile time, and the lookup relies on that order. The matrices, corner names and ground
 * square are built on the first call of their accessor and live until the program ends, so the
 * returned references and spans stay valid.
 */
#include "vlib/program_constants.h"

#include <algorithm>

#include "sys/input.h"

namespace varune {

namespace detail_program_constants {

// The size must match the list: a shorter list would be padded with zero codes, which would then
// count as special keys.
constexpr std::array<std::uint8_t, 45> kSpecialKeys = [] {
  std::array<std::uint8_t, 45> keys = {
      sys::DIK_ESCAPE,      sys::DIK_CAPITAL,      sys::DIK_PAUSE,       sys::DIK_SYSRQ,
      sys::DIK_LMENU,       sys::DIK_RMENU,        sys::DIK_LWIN,        sys::DIK_RWIN,
      sys::DIK_APPS,        sys::DIK_KANJI,        sys::DIK_POWER,       sys::DIK_SLEEP,
      sys::DIK_WAKE,        sys::DIK_WEBHOME,      sys::DIK_WEBSEARCH,   sys::DIK_WEBFAVORITES,
      sys::DIK_WEBREFRESH,  sys::DIK_WEBSTOP,      sys::DIK_WEBFORWARD,  sys::DIK_WEBBACK,
      sys::DIK_MYCOMPUTER,  sys::DIK_MAIL,         sys::DIK_CALCULATOR,  sys::DIK_MUTE,
      sys::DIK_VOLUMEDOWN,  sys::DIK_VOLUMEUP,     sys::DIK_F1,          sys::DIK_F2,
      sys::DIK_F3,          sys::DIK_F4,           sys::DIK_F5,          sys::DIK_F6,
      sys::DIK_F7,          sys::DIK_F8,           sys::DIK_F9,          sys::DIK_F10,
      sys::DIK_F11,         sys::DIK_F12,          sys::DIK_F13,         sys::DIK_F14,
      sys::DIK_F15,         sys::DIK_MEDIASELECT,  sys::DIK_PLAYPAUSE,   sys::DIK_MEDIASTOP,
      sys::DIK_NEXTTRACK};
  std::sort(keys.begin(), keys.end());
  return keys;
}();
// Comparing neighbours is enough to find duplicates because the array is already sorted.
static_assert(std::adjacent_find(kSpecialKeys.begin(), kSpecialKeys.end()) == kSpecialKeys.end(),
              "the special keys are distinct");

// Returns the matrix by value so that the statics below can be const and initialised in one
// expression.
D3DXMATRIX scaling(float x, float y, float z) {
  D3DXMATRIX m;
  D3DXMatrixScaling(&m, x, y, z);
  return m;
}

}  // namespace detail_program_constants

const D3DXMATRIX& mirror_x_matrix() {
  static const D3DXMATRIX m = detail_program_constants::scaling(-1.0f, 1.0f, 1.0f);
  return m;
}

const D3DXMATRIX& mirror_y_matrix() {
  static const D3DXMATRIX m = detail_program_constants::scaling(1.0f, -1.0f, 1.0f);
  return m;
}

std::span<const std::string, 4> corner_names() {
  // Left comes before right and top before bottom, so index 2 is "LB".
  static const std::array<std::string, 4> names = {"LT", "RT", "LB", "RB"};
  return names;
}

std::span<const ground_vertex_t, 4> ground_square() {
  // x changes fastest, then z, and the texture place is the position plus 0.5: the third vertex,
  // at x -0.5 and z 0.5, gets u 0 and v 1.
  static const std::array<ground_vertex_t, 4> square = {{
      {-0.5f, 0.0f, -0.5f, 0xFFFFFFFFu, 0.0f, 0.0f},
      {0.5f, 0.0f, -0.5f, 0xFFFFFFFFu, 1.0f, 0.0f},
      {-0.5f, 0.0f, 0.5f, 0xFFFFFFFFu, 0.0f, 1.0f},
      {0.5f, 0.0f, 0.5f, 0xFFFFFFFFu, 1.0f, 1.0f},
  }};
  return square;
}

std::span<const std::uint8_t> battle_special_keys() { return detail_program_constants::kSpecialKeys; }

bool is_battle_special_key(std::uint8_t code) {
  const auto& keys = detail_program_constants::kSpecialKeys;
  // Needs the ascending order made by the sort above; a code absent from the table gives false.
  return std::binary_search(keys.begin(), keys.end(), code);
}

}  // namespace varune
