// Scaled battle amounts.
#include "battle/amounts.h"

#include "battle/btConfig.h"
#include "battle/system.h"
#include "data/info_tables.h"

namespace varune::battle {

float difficulty_amount_factor(const system_t& system) {
  return system.difficulty ? system.difficulty->f32(188) : 1.0f;
}

std::int32_t scaled_amount(const system_t& system, std::int32_t value, bool staying) {
  double v = static_cast<double>(value);
  if (staying) v *= config_real(52, 1.0);
  if (system.rate_index >= 0) v *= config_real(56 + 3 * system.rate_index, 1.0);
  return static_cast<std::int32_t>(static_cast<double>(difficulty_amount_factor(system)) * v + 0.5);
}

}  // namespace varune::battle
