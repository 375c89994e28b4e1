#pragma once
// Small services of the effect actions and the rule core: the battle's
// random engine as the logic reaches it, the skill rows of one skill id,
// the units relocated during an action, and a few predicates.
#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "stratum/grid.h"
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
// The rows one use of the skill runs: the skill's own row and its effect
// rows (the skill id with bit 0x00800000) in file order, the rows flagged
// to go first ahead of the skill's row.
std::vector<const info::skillinf_t*> effect_rows(const info::skillinf_t& row);

inline bool differs_from(std::int32_t a, std::int32_t b) { return a != b; }

// Units that effect actions placed or moved during the current action:
// program-wide, emptied by the position snapshot's refresh and read.
std::vector<std::weak_ptr<unit::unit_t>>& relocated_units();
void note_relocated(const std::shared_ptr<unit::unit_t>& unit);

// Units made during the current action (split, shrink, change of a
// target): program-wide, in the order made.
std::vector<std::shared_ptr<unit::unit_t>>& made_units();
void note_made(const std::shared_ptr<unit::unit_t>& unit);

// The factor record of an effect action: an empty list, a factor 1.0 and a
// count 0.
struct factor_record_t {
  std::vector<std::int32_t> list;
  double factor = 1.0;
  std::int32_t count = 0;
};
std::unique_ptr<factor_record_t> make_factor_record();

// The record of one effect action's work, made from 17 values in this
// order: four 64-bit values, an int, a weak reference (copied), four ints,
// two areas, three ints, a flag and a second flag; the zero word and the
// flag's negation are the record's own.
struct effect_action_record_t {
  std::array<std::uint64_t, 4> words{};
  std::uint64_t zero = 0;
  std::int32_t value = 0;
  std::weak_ptr<void> reference;
  std::array<std::int32_t, 4> ints{};
  stratum::cell_rect_t first_area{};
  stratum::cell_rect_t second_area{};
  std::array<std::int32_t, 3> more_ints{};
  std::uint8_t flag = 0;
  std::uint8_t not_flag = 1;
  std::uint8_t second_flag = 0;
};
std::unique_ptr<effect_action_record_t> make_action_record(
    std::uint64_t w0, std::uint64_t w1, std::uint64_t w2, std::uint64_t w3, std::int32_t value,
    const std::weak_ptr<void>& reference, std::int32_t i0, std::int32_t i1, std::int32_t i2, std::int32_t i3,
    const stratum::cell_rect_t& first_area, const stratum::cell_rect_t& second_area, std::int32_t j0,
    std::int32_t j1, std::int32_t j2, bool flag, bool second_flag);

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
