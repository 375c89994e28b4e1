#pragma once
// Amounts of the battle rules scaled by the configuration and the
// difficulty.
#include <cstdint>

namespace varune::battle {

class system_t;

}  // namespace varune::battle

namespace varune::info {
struct skill_set_t;
}  // namespace varune::info

namespace varune::battle {

// The difficulty's amount factor: its real at byte 188 (1.0 without a
// difficulty row).
float difficulty_amount_factor(const system_t& system);
// value x configuration 52 (while a unit keeps the battle staying) x
// configuration 56 + 3k (after turn milestone k fired) x the difficulty's
// factor, rounded half up (its integer part after adding 0.5).
std::int32_t scaled_amount(const system_t& system, std::int32_t value, bool staying);

// The party's skill set for the companions that are not erased. The
// system remembers it and looks it up again only after the program-wide
// valet counter moved (a valet made, summoned or announced).
const info::skill_set_t& valet_skill_set(system_t& system);

}  // namespace varune::battle

namespace varune::battle::logic {

// The skill set for the number of present companions; rebuilt when the
// companion list changed (valet_revision).
const info::skill_set_t& party_skill_set();
// The number of companion entries not marked absent.
std::int32_t present_companion_count();
// Drops the built set (the program-wide reset of the saved streams).
void forget_party_skill_set();

}  // namespace varune::battle::logic
