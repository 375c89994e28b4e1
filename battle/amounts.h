#pragma once
// Amounts of the battle rules scaled by the configuration and the
// difficulty.
#include <cstdint>

namespace varune::battle {

class system_t;

// The difficulty's amount factor: its real at byte 188 (1.0 without a
// difficulty row).
float difficulty_amount_factor(const system_t& system);
// value x configuration 52 (while a unit keeps the battle staying) x
// configuration 56 + 3k (after turn milestone k fired) x the difficulty's
// factor, rounded half up (its integer part after adding 0.5).
std::int32_t scaled_amount(const system_t& system, std::int32_t value, bool staying);

}  // namespace varune::battle
