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

namespace varune::battle::unit {
class unit_t;
}  // namespace varune::battle::unit

namespace varune::battle {

// The difficulty's amount factor: its real at byte 188 (1.0 without a
// difficulty row).
float difficulty_amount_factor(const system_t& system);
// value x configuration 52 (while a unit keeps the battle staying) x
// configuration 56 + 3k (after turn milestone k fired) x the difficulty's
// factor, rounded half up (its integer part after adding 0.5).
std::int32_t scaled_amount(const system_t& system, std::int32_t value, bool staying);
// scaled_amount of configuration integer `config_id` (default 1), staying
// while has_staying_unit answers (never for ids 49 and 50).
std::int32_t scaled_config_amount(system_t& system, std::int32_t config_id);

// A unit's stay value: its life. At 1.0 or more the unit keeps the battle
// staying (the staying list, BTL_IsStayEnemy, the status refresh).
double stay_value(const unit::unit_t& unit);
// The staying list read as a stack: entries whose unit is gone or no
// longer stays are dropped from the top until one stays (true) or the list
// is empty (false).
bool has_staying_unit(system_t& system);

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
