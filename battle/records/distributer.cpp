/*
 * Prepares and runs weighted draws: prepare() orders the entries and fixes the range, then
 * pick_value() spends one draw of the engine and subtracts weights as it walks. Because
 * set_total() is virtual, prepare() on a hit-check picker also sets its margin.
 */
#include "battle/records/distributer.h"

#include <algorithm>
#include <utility>

#include "battle/records/seeds.h"

namespace varune::battle {

void distributer_t<void>::set_total(double total) {
  if (total > 0.0) {
    low = 0.0;
    high = total - 1.0;
  }
}

void distributer_t<void>::prepare() {
  const std::size_t n = entries.size();
  if (n >= 3) {
    Xorshift::xorshift_t<64> copy = engine;
    for (std::size_t i = 1; i < n; ++i) {
      const auto j = static_cast<std::size_t>(uniform_int(copy, 0, static_cast<std::int32_t>(i)));
      if (j != i) std::swap(entries[i], entries[j]);
    }
  }
  if (n >= 2) {
    std::size_t heaviest = n - 1;
    // Walking from the back with a strict comparison keeps the last of equal weights.
    for (std::size_t i = n - 1; i-- > 0;) {
      if (entries[i].weight > entries[heaviest].weight) heaviest = i;
    }
    std::rotate(entries.begin(), entries.begin() + static_cast<std::ptrdiff_t>(heaviest) + 1, entries.end());
  }
  double total = 0.0;
  for (const entry_t& entry : entries) total += entry.weight;
  set_total(total);
}

std::int32_t distributer_t<void>::pick_value(std::int32_t fallback) {
  // With weights 2, 3, 5 the range is [0, 9): a unit draw of 0.5 gives e = 4.5, the first entry
  // leaves 2.5, and the second is picked because 3 > 2.5.
  double e = engine.draw_unit() * (high - low) + low;
  for (const entry_t& entry : entries) {
    if (entry.weight > e) return entry.value;
    e -= entry.weight;
  }
  return fallback;
}

hitcheck_distributer_t<void>::hitcheck_distributer_t(const xorshift128_t& seeds, std::int32_t a)
    : distributer_t<void>(engine_from_seeds(seeds, a, 0)), hit_engine(engine_from_seeds(seeds, a, 0)) {}

void hitcheck_distributer_t<void>::set_total(double total) {
  distributer_t<void>::set_total(total);
  margin = total > 0.0 ? 0.1 : 0.0;
}

}  // namespace varune::battle
