#pragma once
// The AI's usage tests of the floor-state, item-loss and trap kinds: whether
// one candidate target is worth the effect. Each answers kRowGrants (the
// target makes the row usable) or kRowNoOpinion; the usage filter picks the
// test by the row's kind and hands it to the memoised per-row check.
#include <cstdint>

#include "battle/logic/usage_rate.h"

namespace varune::info {
struct skillinf_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::logic {

// A static unit, or an enemy under the dormant condition.
bool is_inactive_unit(const unit::unit_t& unit);

// Whether an enemy-side user is in contact with an active enemy-side
// target: always for a user with foe bit 0x02, else when the areas touch.
bool alert_contact_test(const unit::unit_t& user, const unit::unit_t& target);

std::int32_t alert_usage_test(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t& row,
                              std::int32_t mode);
std::int32_t anacoustic_usage_test(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t& row,
                                   std::int32_t mode);
std::int32_t dealert_usage_test(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t& row,
                                std::int32_t mode);
std::int32_t deanacoustic_usage_test(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t& row,
                                     std::int32_t mode);
std::int32_t loss_usage_test(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t& row,
                             std::int32_t mode);
std::int32_t drop_items_usage_test(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t& row,
                                   std::int32_t mode);
std::int32_t forget_item_usage_test(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t& row,
                                    std::int32_t mode);
std::int32_t add_trap_usage_test(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t& row,
                                 std::int32_t mode);
// Kind 22: merge mode (row word at 32 not 0) draws at the merge counts of
// the target and its partner, gather mode at the user's gather counter
// (raised once a turn); both on the dungeon record's combine source.
std::int32_t combine_usage_test(unit::unit_t& user, unit::unit_t* target, const info::skillinf_t& row,
                                std::int32_t mode);

// The row's chance curve (floats at 52, 56, 60, 64: x0, x1, y0, y1) at x,
// unclamped.
double usage_chance_curve(const info::skillinf_t& row, double x);

// The usage test of the row's kind; empty for a kind without one, or when
// the row does not offer it (byte 85 bit 0x10 clear or byte 86 bit 0x20
// set).
row_check_t usage_test_of(const info::skillinf_t& row);

// Runs the row's usage test for the candidate through the memo: true when
// it grants (the candidate is then marked usable); false for a row without
// a test.
bool ai_usage_filter(const row_check_context_t& context, row_candidate_t& candidate, const info::skillinf_t& row,
                     row_check_cache_t& cache, std::int32_t mode);

}  // namespace varune::battle::logic
