#include "vlib/global_xorshift.h"

namespace varune {

namespace {
struct xorshift128_state_t {
  std::uint32_t x = 123456789u;
  std::uint32_t y = 362436069u;
  std::uint32_t z = 521288629u;
  std::uint32_t w = 88675123u;
};
xorshift128_state_t g_state;
}  // namespace

std::uint32_t global_xorshift_next() {
  const std::uint32_t t = g_state.x ^ (g_state.x << 11);
  g_state.x = g_state.y;
  g_state.y = g_state.z;
  g_state.z = g_state.w;
  g_state.w = g_state.w ^ (g_state.w >> 19) ^ t ^ (t >> 8);
  return g_state.w;
}

void global_xorshift_seed(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) {
  g_state.x = x;
  g_state.y = y;
  g_state.z = z;
  g_state.w = w;
}

}  // namespace varune
