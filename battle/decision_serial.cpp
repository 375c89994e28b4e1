/*
 * Keeps one process-wide counter that numbers decisions, and resets it together with the other
 * program-wide battle state for tests.
 */
#include "battle/decision_serial.h"
#include "battle/player_entry.h"

#include "battle/logic/action.h"
#include "battle/logic/predicates.h"
#include "battle/logic/range_table.h"
#include "battle/ports/not_built.h"
#include "battle/step/effect_helpers.h"
#include "battle/unit/unit.h"

namespace varune::battle {

namespace detail_decision_serial {
std::uint64_t g_serial = 0;
}  // namespace detail_decision_serial

std::uint64_t decision_serial() { return detail_decision_serial::g_serial; }

// Returns the new value, so the first call after on_battle_created gives 2.
std::uint64_t advance_decision_serial() { return ++detail_decision_serial::g_serial; }

void on_battle_created() { detail_decision_serial::g_serial = 1; }

// The serial goes back to 0 here, unlike the 1 that a created battle starts with.
void test_reset_program_caches() {
  detail_decision_serial::g_serial = 0;
  forget_not_built_yet();
  unit::reset_unit_program_state();
  step::reset_step_program_state();
  forget_entry_voice();
  logic::drop_range_table();
  logic::test_set_action_serial(0);
  logic::reset_saved_streams();
}

void test_set_decision_serial(std::uint64_t value) { detail_decision_serial::g_serial = value; }

}  // namespace varune::battle
