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
namespace varune::data {
struct result_t;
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

// The level state a summon hands to the restore of a valet's record.
struct valet_level_state_t {
  std::int32_t level = 0;
  std::int32_t highest = 0;
  std::int32_t experience = 0;
};
// The saved record of the valet kind, made when missing: 0 when there is
// none; -1 when the kind's row is missing or is not a companion row; else
// the record takes the level state and the answer is the assignment's
// result kind (2 a new highest level, 1 risen, 0 unchanged, -1 fallen).
std::int32_t restore_valet_state(std::int32_t kind, const valet_level_state_t& state);

// The result section of the game record, marked changed (it is encoded
// again before the record is saved).
data::result_t& result_section_for_update();

// Puts the program-wide lists and counters of the step back to their start.
void reset_step_program_state();

}  // namespace varune::battle::step
