#include "vlib/global_xorshift.h"

#include "vlib/rng.h"

namespace varune {

namespace detail_global_xorshift {

xorshift128_t& state() {
  static xorshift128_t s = [] {
    xorshift128_t fresh;
    seed128_t::seed(fresh, take_seed_record());
    return fresh;
  }();
  return s;
}

}  // namespace detail_global_xorshift

std::uint32_t global_xorshift_next() { return detail_global_xorshift::state().next(); }

void global_xorshift_seed(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w) {
  xorshift128_t& s = detail_global_xorshift::state();
  s.x = x;
  s.y = y;
  s.z = z;
  s.w = w;
}

void global_xorshift_reseed() { seed128_t::seed(detail_global_xorshift::state(), take_seed_record()); }

}  // namespace varune
