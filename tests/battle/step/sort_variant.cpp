// Built at -O2 whatever the test program's level (see battle_support.cmake).
#include "tests/battle/step/sort_variant.h"

#include "battle/step/orderings.h"
#include "vlib/rng.h"

namespace {  // on purpose: this file is built alone, outside the unity batches

// A comparator type of this file's own, so its sort is instantiated here.
struct random_answer_o2_t {
  varune::xorshift64_t* engine;
  bool operator()(std::int32_t, std::int32_t) const { return (engine->next() & 1u) != 0; }
};

}  // namespace

namespace testsupport {

std::vector<std::int32_t> sort_with_random_answers_o2(std::uint64_t seed, int lists) {
  varune::xorshift64_t engine{seed};
  std::vector<std::int32_t> out;
  for (int l = 0; l < lists; ++l) {
    std::vector<std::int32_t> list(engine.next() % 81u);
    for (auto& v : list) v = static_cast<std::int32_t>(engine.next() % 100u);
    varune::battle::step::battle_sort(list.begin(), list.end(), random_answer_o2_t{&engine});
    out.insert(out.end(), list.begin(), list.end());
  }
  return out;
}

}  // namespace testsupport
