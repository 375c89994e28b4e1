#pragma once
// The battle sort fed a comparator that answers at random, built once in
// the test program's own optimisation and once at -O2 (sort_variant.cpp):
// both must give the same lists.
#include <cstdint>
#include <vector>

namespace testsupport {

// `lists` lists of up to 80 values, each sorted with a comparator whose
// answers come from a xorshift64 engine seeded with `seed`; the results
// concatenated.
std::vector<std::int32_t> sort_with_random_answers_o2(std::uint64_t seed, int lists);

}  // namespace testsupport
