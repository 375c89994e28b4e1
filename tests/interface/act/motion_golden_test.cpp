// A motion of the fixture table played for a two-target action (the
// motion_trace tool's action): the timing record after the prepass and the
// start time of every command.
#include <gtest/gtest.h>

#include <string>

#include "data/game_reset.h"
#include "interface/act/motion_table.h"
#include "tests/support/golden.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"
#include "tools/motion_trace/motion_trace.h"

namespace VARUNE_TEST_NS {

namespace va = varune::battle::act;

TEST(MotionGolden, StepPartsOfThreeGroupsForTwoTargets) {
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", testsupport::source_path("data/act/step").string()};
  va::drop_motion_table();
  std::string text;
  ASSERT_TRUE(motiontrace::trace_motion({100, 9, 128}, text)) << "set 9 falls back to set 0";
  EXPECT_TRUE(testsupport::MatchesGoldenText("motion_step", text));
  va::drop_motion_table();
  varune::clear_reset_hooks(varune::reset_hook_t::presentation_tables);
}

}  // namespace VARUNE_TEST_NS
