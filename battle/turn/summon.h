#pragma once
// The candidates of a summon: item kinds of the caller's group drawn from
// the drop tables with their weights at the caller's level.
#include <cstdint>
#include <utility>
#include <vector>

namespace varune::info {
struct unitinf_t;
}

namespace varune::battle::step {

struct summon_candidates_t {
  std::int32_t level = 0;
  std::int32_t group = 0;
  std::vector<std::pair<double, const info::unitinf_t*>> entries;  // {weight, row}
  double total = 0.0;
};

// The difficulty's drop rows that apply in the floor's mode, then the
// general rows not met there: a non-negative id whose top byte is not 0, 1,
// 38, 41 or 42, a weight above 0 at the level, a unit row of class (bytes
// 12..15) 6..11 and group (bytes 32..35) equal to the caller's.
void collect_summon_candidates(std::int32_t difficulty, summon_candidates_t& candidates);

}  // namespace varune::battle::step
