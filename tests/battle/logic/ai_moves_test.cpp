// NPC movement decisions on generated floors: the transcript of 10,000
// decisions equals its golden on every run, most decisions move, and every
// move leaves the unit where it may stand.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "tests/support/golden.h"
#include "tests/support/move_sim.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

std::string moves_scenario() {
  std::ifstream in(testsupport::source_path("fixtures/battle/scenarios/ai_moves.txt"));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(AiMoves, TenThousandDecisionsRepeatTheirGoldenAndMostMove) {
  const std::string scenario = moves_scenario();
  ASSERT_FALSE(scenario.empty());
  const testsupport::move_sim_result_t first = testsupport::run_move_sim(scenario);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_EQ(first.decisions, 10000);
  EXPECT_GE(first.moved * 10, first.decisions * 6) << first.moved << " of " << first.decisions << " moved";
  EXPECT_EQ(first.misplaced, 0);
  // One serial per decision, five floors.
  int floors = 0;
  for (std::size_t at = first.transcript.find("serials: "); at != std::string::npos;
       at = first.transcript.find("serials: ", at + 1)) {
    EXPECT_EQ(first.transcript.substr(at, 14), "serials: 2000\n");
    ++floors;
  }
  EXPECT_EQ(floors, 5);
  EXPECT_TRUE(testsupport::MatchesGoldenText("ai_moves", first.transcript));
  const testsupport::move_sim_result_t second = testsupport::run_move_sim(scenario);
  EXPECT_EQ(second.transcript, first.transcript);
}

}  // namespace VARUNE_TEST_NS
