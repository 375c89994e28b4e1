#include "battle/logic/controllers.h"

#include "battle/unit/unit.h"

namespace varune::battle::logic {

void log_t::reset() { moved = false; }

ai_t::ai_t() = default;

ai_t::ai_t(const unit::unit_t& unit) {
  const Xorshift::xorshift_t<64>& source = unit.seeds_in_use ? *unit.seeds_in_use : unit.seeds;
  for (auto& s : seeds) s = source;
  seeds[1].discard(1);
  seeds[2].discard(2);
  seeds[3].discard(3);
}

void ai_t::reset() {
  moved = false;
  for (int i = 0; i < 4; ++i) step_flags[static_cast<std::size_t>(i)] = false;
  step_flags[6] = false;
}

}  // namespace varune::battle::logic
