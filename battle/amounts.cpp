// Scaled battle amounts.
#include "battle/amounts.h"

#include "battle/btConfig.h"
#include "battle/logic/predicates.h"
#include "battle/system.h"
#include "battle/unit/valet.h"
#include "data/info_tables.h"
#include "data/levels.h"

namespace varune::battle {

// Multiplies battle amounts by configured rates and the difficulty's factor, and keeps the valet
// skill set at hand. A missing difficulty row leaves the amount unchanged.
float difficulty_amount_factor(const system_t& system) {
  return system.difficulty ? system.difficulty->get(info::fields::difficulty::amount_rate) : 1.0f;
}

std::int32_t scaled_amount(const system_t& system, std::int32_t value, bool staying) {
  double v = static_cast<double>(value);
  if (staying) v *= config_real(52, 1.0);
  // A negative index means no rate applies; index 1 reads configuration 59.
  if (system.rate_index >= 0) v *= config_real(56 + 3 * system.rate_index, 1.0);
  return static_cast<std::int32_t>(static_cast<double>(difficulty_amount_factor(system)) * v + 0.5);
}

const info::skill_set_t& valet_skill_set(system_t& system) {
  // The stored pointer is renewed whenever the valet revision has moved on, so a stale set is not
  // returned.
  if (!system.valet_skill_set || system.valet_generation != unit::valet_revision()) {
    system.valet_skill_set = &logic::party_skill_set();
    system.valet_generation = unit::valet_revision();
  }
  return *system.valet_skill_set;
}

}  // namespace varune::battle
