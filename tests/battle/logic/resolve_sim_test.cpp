// The resolution scenario of battle_sim: its golden, the hand-derived
// lines it states, and its determinism (a second run, and units allocated
// in reverse order).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "battle/logic/action_factory.h"
#include "tests/support/golden.h"
#include "tests/support/resolve_sim.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

// A file that cannot be opened gives an empty string and no error, which is why each caller checks
// for text before running it.
std::string scenario_text(const std::string& name) {
  std::ifstream in(testsupport::source_path("fixtures/battle/scenarios/" + name));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(ResolveSim, BasicScenarioMatchesItsGoldenAndItsHandDerivedLines) {
  const std::string text = scenario_text("resolve_basic.txt");
  ASSERT_FALSE(text.empty());
  const testsupport::resolve_sim_result_t first = testsupport::run_resolve_sim(text);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_TRUE(testsupport::MatchesGoldenText("resolve_basic", first.transcript));
  // Without this check a scenario that states no lines would pass the loop below without testing
  // anything.
  ASSERT_FALSE(first.expected.empty());
  for (const std::string& line : first.expected)
    EXPECT_NE(first.transcript.find(line), std::string::npos) << line << "\n" << first.transcript;
  const testsupport::resolve_sim_result_t again = testsupport::run_resolve_sim(text);
  EXPECT_EQ(again.transcript, first.transcript);
  // The flag allocates the units in reverse order. A transcript that depended on addresses, for
  // instance through a container sorted by pointer, would come out different here.
  const testsupport::resolve_sim_result_t reversed = testsupport::run_resolve_sim(text, true);
  EXPECT_EQ(reversed.transcript, first.transcript);
}

// The attack scenarios: the real attack, condition and inflict classes.
// Their hand-derived lines come from attack_scenarios.py beside this test.
class AttackScenario : public ::testing::TestWithParam<const char*> {};

TEST_P(AttackScenario, MatchesItsGoldenAndItsHandDerivedLines) {
  const std::string name = GetParam();
  const std::string text = scenario_text(name + ".txt");
  ASSERT_FALSE(text.empty());
  const testsupport::resolve_sim_result_t first = testsupport::run_resolve_sim(text);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_TRUE(testsupport::MatchesGoldenText(name, first.transcript));
  // Guards the loop against a scenario whose stated lines were lost: each attack scenario has to
  // bring at least three.
  ASSERT_GE(first.expected.size(), 3u);
  for (const std::string& line : first.expected)
    EXPECT_NE(first.transcript.find(line), std::string::npos) << line << "\n" << first.transcript;
  EXPECT_EQ(testsupport::run_resolve_sim(text).transcript, first.transcript);
  EXPECT_EQ(testsupport::run_resolve_sim(text, true).transcript, first.transcript);
}

// Each name serves twice, as the scenario file without its ending and as the name of the golden
// text, so a new scenario needs both.
INSTANTIATE_TEST_SUITE_P(Attacks, AttackScenario,
                         ::testing::Values("attack_basic", "attack_area_conditions", "reactions_costs",
                                           "warp_steal_capture", "movement_knockback", "defeats_rewards",
                                           "summon_call_bomb"));

// One skill row of every kind with a class, through the real factory.
TEST(ResolveSim, EveryKindMakesItsActionAndMatchesItsGolden) {
  const std::string text = scenario_text("every_kind.txt");
  ASSERT_FALSE(text.empty());
  const testsupport::resolve_sim_result_t first = testsupport::run_resolve_sim(text);
  ASSERT_TRUE(first.ok) << first.error;
  EXPECT_TRUE(testsupport::MatchesGoldenText("every_kind", first.transcript));
  for (std::int32_t kind = 2; kind <= 90; ++kind) {
    // The word after the number keeps kinds apart: without it, a search for kind 8 would also be
    // satisfied by the line of kind 80.
    const bool made = first.transcript.find("make real kind " + std::to_string(kind) + " serial") != std::string::npos;
    // Tested in both directions: a kind with a class must be made, and a kind listed as classless
    // must not appear in the transcript.
    EXPECT_EQ(made, !varune::battle::logic::is_classless_kind(kind)) << kind;
  }
  for (const std::string& line : first.expected)
    EXPECT_NE(first.transcript.find(line), std::string::npos) << line;
  EXPECT_EQ(testsupport::run_resolve_sim(text).transcript, first.transcript);
  EXPECT_EQ(testsupport::run_resolve_sim(text, true).transcript, first.transcript);
}

// The first line is well formed, so the error has to name the second, counting from 1.
TEST(ResolveSim, BadScenarioLinesAreReported) {
  const testsupport::resolve_sim_result_t r = testsupport::run_resolve_sim("unit P P 1 1\nwhatever 3\n");
  EXPECT_FALSE(r.ok);
  EXPECT_NE(r.error.find("line 2"), std::string::npos) << r.error;
}

}  // namespace VARUNE_TEST_NS
