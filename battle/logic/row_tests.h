#pragma once
// Whether an effect row would do anything to a target, as the NPC skill
// choice asks before it commits: each effect kind's own test, its answer
// memoised per target, and the pick of the best target.
#include <cstdint>
#include <set>
#include <vector>

#include "battle/logic/usage_rate.h"
#include "stratum/grid.h"

namespace varune::info {
struct skillinf_t;
}

namespace varune::battle::logic {

// The row takes part in the target tests: byte 85 bit 0x10 set ("gated")
// and byte 86 bit 0x20 clear (not "exempt").
bool row_is_target_tested(const info::skillinf_t& row);

// The kind's test; empty for a kind without one and for kinds 16 and 63,
// which row_applies answers itself.
row_check_t row_test_of(std::int32_t kind);

// The per-target test of one row. False for a row that is not target
// tested or of a kind without a test, and when the target is missing or
// on no side the row names. Otherwise the kind's answer (cached per target
// in `cache`, a cached answer wins): 0 sets the entry's `usable` (works)
// and answers true; 1 answers true and, for kind 37 only, puts the
// context's key into `records` when given; 3 false; anything else true.
bool row_applies(const row_check_context_t& context, const info::skillinf_t& row, row_candidate_t& entry,
                 row_check_cache_t& cache, std::set<std::int32_t>* records);

// The same over the targets of a trial's options: true at the first target
// for which the row applies. Kind 16 asks the detector test, kind 63 a
// test that always answers 0, kind 37 asks with the acting unit's boss bit
// as the flag.
bool row_applies_to_groups(const row_check_context_t& context, const info::skillinf_t& row,
                           std::vector<row_candidate_t>& options, row_check_cache_t& cache,
                           std::set<std::int32_t>* records);

// The best target: one that passed the effect tests (`usable`) before one
// that did not; then one whose centre lies in `direction` from `origin`;
// then the nearer to `reference` (king moves, corner to corner). Equal
// targets keep the first; an empty list gives its end.
std::vector<row_candidate_t>::const_iterator best_target(const std::vector<row_candidate_t>& targets,
                                                         stratum::float_point_t origin, std::int32_t direction,
                                                         const stratum::cell_rect_t& reference);

}  // namespace varune::battle::logic
