/*
 * Turns script variables into one master state and derives engines from it. seeds_from_variables()
 * fills four words, steps them, may swap two, steps them again and replaces an all-zero result;
 * engine_from_seeds() reads one word and leaves the master unchanged.
 */
#include "battle/records/seeds.h"

#include <utility>

#include "data/game_record.h"

namespace varune::battle {

void xorshift128_discard(xorshift128_t& state, std::uint64_t count) {
  for (; count != 0; --count) state.next();
}

xorshift128_t seeds_from_variables() {
  const auto& ivalues = data::ivalue_values();
  const std::size_t count = ivalues.size();
  xorshift128_t s;
  s.x = static_cast<std::uint32_t>(data::get_ivalue(8));
  s.y = static_cast<std::uint32_t>(data::get_ivalue(9));
  s.z = static_cast<std::uint32_t>(data::get_ivalue(10));
  s.w = static_cast<std::uint32_t>(data::get_ivalue(11));
  const std::uint32_t v = static_cast<std::uint32_t>(data::get_ivalue(6)) >> 16;
  std::uint32_t n = 0;
  if (count >= 8) {
    const std::int32_t serial = data::get_ivalue(7);
    // n lies in 3 to 34. With v = 5 and serial = 9, n = 12 + 3 = 15, and 9 % 7 = 2 swaps x and z.
    n = ((v ^ static_cast<std::uint32_t>(serial)) & 31u) + 3u;
    xorshift128_discard(s, n);
    switch (serial % 7) {  // a negative remainder swaps nothing
      case 1: std::swap(s.x, s.y); break;
      case 2: std::swap(s.x, s.z); break;
      case 3: std::swap(s.x, s.w); break;
      case 4: std::swap(s.y, s.z); break;
      case 5: std::swap(s.y, s.w); break;
      case 6: std::swap(s.z, s.w); break;
      default: break;
    }
  } else {
    n = (v & 31u) + 3u;
    xorshift128_discard(s, n);
  }
  xorshift128_discard(s, n);
  // An all-zero xorshift state would stay zero forever, so fixed words replace it.
  if (s.x == 0 && s.y == 0 && s.z == 0 && s.w == 0) {
    s.x = 123456789u;
    s.y = 362436069u;
    s.z = 521288629u;
    s.w = 0;
  }
  return s;
}

Xorshift::xorshift_t<64> engine_from_seeds(const xorshift128_t& seeds, std::int32_t a, std::uint64_t b) {
  const std::uint32_t words[4] = {seeds.x, seeds.y, seeds.z, seeds.w};
  const std::uint32_t word = words[static_cast<std::uint32_t>(a) & 3u];
  const unsigned r = static_cast<std::uint32_t>(a) & 31u;
  // Rotation by 0 is split off because shifting a 32-bit word by 32 is undefined.
  const std::uint32_t high = r == 0 ? word : (word << r) | (word >> (32u - r));
  Xorshift::xorshift_t<64> engine;
  // The nonzero low word keeps the engine's state from being zero even when the chosen word is 0.
  engine.set_words(0xCBBF7A44u, high);
  engine.discard(b);
  return engine;
}

}  // namespace varune::battle
