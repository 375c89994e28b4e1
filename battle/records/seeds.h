#pragma once
// The battle's master random state and the rule engines derived from it.
// The master state is a xorshift128 filled from the floor's seed variables
// (script integer variables 6 to 11); every rule engine of a battle is a
// 64-bit xorshift made from one of its words, so a floor set up from the
// same variables draws the same numbers.
#include <cstdint>

#include "vlib/rng.h"

namespace varune::battle {

// Advances a xorshift128 state by `count` steps (0 leaves it unchanged).
void xorshift128_discard(xorshift128_t& state, std::uint64_t count);

// The master state from the script integer variables: x, y, z, w from
// variables 8 to 11, stirred by variables 6 and 7; never all zero.
xorshift128_t seeds_from_variables();

// A rule engine: high word = word (a & 3) of `seeds` (x, y, z, w) rotated
// left by (a & 31) bits, low word 0xCBBF7A44, then advanced b steps.
Xorshift::xorshift_t<64> engine_from_seeds(const xorshift128_t& seeds, std::int32_t a, std::uint64_t b);

}  // namespace varune::battle
