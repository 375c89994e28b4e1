#pragma once
// Small services of the effect actions and the rule core: the battle's
// random engine as the logic reaches it, the skill rows of one skill id,
// the units relocated during an action, and a few predicates.
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "vlib/rng.h"

namespace varune::info {
struct skillinf_t;
}
namespace varune::battle {
class system_data_t;
}
namespace varune::battle::unit {
class unit_t;
}

namespace varune::battle::step {

// The battle's random engine of the rules: the trap engine, through the
// system's pointer to it.
Xorshift::xorshift_t<64>& battle_engine(system_data_t& system);

// The rows of the skill table (sorted by skill id) with the record's skill
// id; the table is loaded first.
std::span<const info::skillinf_t> equal_range_skillinf(const info::skillinf_t& record);

inline bool differs_from(std::int32_t a, std::int32_t b) { return a != b; }

// Units that effect actions placed or moved during the current action:
// program-wide, emptied by the position snapshot's refresh and read.
std::vector<std::weak_ptr<unit::unit_t>>& relocated_units();
void note_relocated(const std::shared_ptr<unit::unit_t>& unit);

// The factor record of an effect action: an empty list, a factor 1.0 and a
// count 0.
struct factor_record_t {
  std::vector<std::int32_t> list;
  double factor = 1.0;
  std::int32_t count = 0;
};
std::unique_ptr<factor_record_t> make_factor_record();

// Puts the program-wide lists and counters of the step back to their start.
void reset_step_program_state();

}  // namespace varune::battle::step
