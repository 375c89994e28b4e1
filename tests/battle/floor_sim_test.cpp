// The generated-floor scenario of battle_sim without the order player: its
// hand-derived lines, its defeats and summons, its determinism (another
// seed, the heap turned around), and the scenario errors.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <vector>

#include "tests/support/floor_sim.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

// An unreadable file gives an empty string and no error here, so callers need to check for empty
// before they run the scenario.
std::string floor_scenario(const std::string& name) {
  std::ifstream in(testsupport::source_path("fixtures/battle/scenarios/" + name));
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST(FloorSim, MixedFloorStatesItsHandDerivedLinesAndRepeatsItself) {
  testsupport::floor_sim_options_t options;
  options.scenario = floor_scenario("mixed_floor.txt");
  ASSERT_FALSE(options.scenario.empty());
  const testsupport::floor_sim_result_t first = testsupport::run_floor_sim(options);
  ASSERT_TRUE(first.ok) << first.error;
  // 100 steps; the 24 that name a unit gone (the Wisp captured at step 5,
  // the Imps defeated at steps 14 and 48) are skipped.
  EXPECT_EQ(first.steps_run, 76);
  EXPECT_NE(first.transcript.find("step 100: "), std::string::npos);
  // A step whose unit has left is reported as gone and not counted in steps_run, but it keeps its
  // number: 100 - 24 = 76, and the last line is still step 100.
  EXPECT_NE(first.transcript.find("step 17: V2 0x10000031: E4 is gone"), std::string::npos);
  EXPECT_NE(first.transcript.find("step 100: P 0x10000030: E9 is gone"), std::string::npos);
  // The call of step 13 brings two monsters of the floor's table.
  EXPECT_NE(first.transcript.find("step 13: E7 0x10000036: result 1\n"), std::string::npos);
  EXPECT_NE(first.transcript.find("  joined: S3@56,58/0 S4@55,57/2\n"), std::string::npos);
  // The expected lines come with the result; requiring at least two keeps the loop below from
  // passing on an empty list.
  ASSERT_GE(first.expected.size(), 2u);
  for (const std::string& line : first.expected)
    EXPECT_NE(first.transcript.find(line), std::string::npos) << line << "\n" << first.transcript;
  // The ten enemies and the party are on the floor.
  EXPECT_NE(first.transcript.find(" E10@"), std::string::npos);
  EXPECT_NE(first.transcript.find(" V3@"), std::string::npos);
  // A run must start from fresh state, since the same options have to give the same text. Another
  // seed must change it, which shows that the random numbers reach the transcript.
  EXPECT_EQ(testsupport::run_floor_sim(options).transcript, first.transcript);
  options.seed = 8;
  EXPECT_NE(testsupport::run_floor_sim(options).transcript, first.transcript);
}

// The "life L/M" values of the final unit dump.
std::vector<double> final_lives(const std::string& transcript) {
  std::vector<double> lives;
  // rfind takes the last dump; without one the list is empty, which the caller must reject or its
  // loop would check nothing.
  const std::size_t units = transcript.rfind("\nunits:\n");
  if (units == std::string::npos) return lives;
  // " life " is six characters, so at + 6 is where the number starts, and stod stops at the slash:
  // " life 12/30" gives 12.
  for (std::size_t at = transcript.find(" life ", units); at != std::string::npos;
       at = transcript.find(" life ", at + 1))
    lives.push_back(std::stod(transcript.substr(at + 6)));
  return lives;
}

TEST(FloorSim, DefeatedUnitsLeaveTheFloorAndSummonedOnesJoinIt) {
  testsupport::floor_sim_options_t options;
  options.scenario = floor_scenario("mixed_floor.txt");
  const testsupport::floor_sim_result_t result = testsupport::run_floor_sim(options);
  ASSERT_TRUE(result.ok) << result.error;
  EXPECT_NE(result.transcript.find("  left: E"), std::string::npos) << "an enemy was defeated";
  EXPECT_NE(result.transcript.find("  joined: S1@"), std::string::npos) << "the summon's units are named";
  const std::vector<double> lives = final_lives(result.transcript);
  ASSERT_FALSE(lives.empty());
  for (const double life : lives) EXPECT_GE(life, 1.0) << "a unit below 1 life stays on the floor";
}

TEST(FloorSim, TheHeapTurnedAroundGivesTheSameDump) {
  testsupport::floor_sim_options_t options;
  options.scenario = floor_scenario("mixed_floor.txt");
  const testsupport::floor_sim_result_t first = testsupport::run_floor_sim(options);
  ASSERT_TRUE(first.ok) << first.error;
  // Only the heap option differs between the two runs, so a unit order or choice that depended on
  // addresses could show up as a different transcript.
  options.reversed_heap = true;
  const testsupport::floor_sim_result_t turned = testsupport::run_floor_sim(options);
  ASSERT_TRUE(turned.ok) << turned.error;
  EXPECT_EQ(turned.transcript, first.transcript);
}

TEST(FloorSim, BadScenariosSayWhy) {
  struct case_t {
    const char* text;
    const char* error;
  };
  // A bad line, counted from 1, is reported ahead of a missing part: "player x" also has no step,
  // yet the bad number is named. Messages without a line number concern the scenario as a whole.
  for (const case_t& c : std::vector<case_t>{
           {"generate 1\nstep P 0x10000030\n", "no player"},
           {"generate 1\nplayer 0x200\n", "no step"},
           {"player 0x200\nstep P 0x10000030\nwhat\n", "line 3: cannot read \"what\""},
           {"player x\n", "line 1: bad number in \"player x\""},
           {"player 0x200\nseed luck 3\n", "line 2: no generator \"luck\""},
           {"player 0x200\nstep P 0x10000030 far E1\n", "line 2: cannot read \"step P 0x10000030 far E1\""},
       }) {
    testsupport::floor_sim_options_t options;
    options.scenario = c.text;
    const testsupport::floor_sim_result_t result = testsupport::run_floor_sim(options);
    EXPECT_FALSE(result.ok) << c.text;
    EXPECT_EQ(result.error, c.error) << c.text;
  }
  // A player without a unit row cannot enter.
  testsupport::floor_sim_options_t options;
  // All the parts are present and readable, so this one fails when the player enters the floor and
  // not while the text is read.
  options.scenario = "generate 3\nplayer 0x200\nstep P 0x10000030\n";
  const testsupport::floor_sim_result_t result = testsupport::run_floor_sim(options);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "the player cannot enter");
}

}  // namespace VARUNE_TEST_NS
