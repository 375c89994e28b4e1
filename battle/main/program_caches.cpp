// test_reset_program_caches (declared beside the decision serial, which the
// tests include): it reaches the caches of every layer, so it lives here.
#include "battle/records/decision_serial.h"
#include "battle/setup/player_entry.h"

#include "battle/logic/action.h"
#include "battle/logic/predicates.h"
#include "battle/logic/range_table.h"
#include "battle/ports/not_built.h"
#include "battle/step/effect_helpers.h"
#include "battle/unit/unit.h"

namespace varune::battle {

void test_reset_program_caches() {
  test_set_decision_serial(0);
  forget_not_built_yet();
  unit::reset_unit_program_state();
  step::reset_step_program_state();
  forget_entry_voice();
  logic::drop_range_table();
  logic::test_set_action_serial(0);
  logic::reset_saved_streams();
}

}  // namespace varune::battle
