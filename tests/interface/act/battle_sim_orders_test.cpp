#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "interface/act/order_link.h"
#include "tests/support/battle_sim.h"
#include "tests/support/golden.h"
#include "tests/support/temp_dir.h"

namespace VARUNE_TEST_NS {

std::string read_fixture(const std::string& relative) {
  std::ifstream in(testsupport::source_path("") / relative, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The installed order player plays a scenario's orders in a headless battle:
// the trace of the commands' start times is the reviewed golden.
TEST(BattleSimOrders, TwoOrdersPlayThroughThePresentationLink) {
  testsupport::battle_sim_options_t options;
  options.script = read_fixture("fixtures/battle/scenarios/play_two_orders.scb");
  ASSERT_FALSE(options.script.empty());
  options.script_name = "play_two_orders.scb";
  options.frames = 24;
  options.orders = "two_orders";
  options.link = std::make_shared<varune::battle::act::order_link_t>();
  const testsupport::battle_sim_result_t result = testsupport::run_battle_sim(options);
  ASSERT_TRUE(result.ok) << result.error << "\n" << result.transcript;
  EXPECT_NE(result.transcript.find("orders two_orders"), std::string::npos);
  EXPECT_TRUE(testsupport::MatchesGoldenText("play_two_orders", result.trace));
  // Without the order player the port fake only logs the list.
  options.link = nullptr;
  const testsupport::battle_sim_result_t dropped = testsupport::run_battle_sim(options);
  EXPECT_EQ(dropped.trace.find("make_release_all_callback"), std::string::npos);
  // An unknown scenario is refused.
  options.orders = "three_orders";
  EXPECT_FALSE(testsupport::run_battle_sim(options).ok);
}

// The short orders of one unit in a headless battle: the log line, the
// marker, the hit with its pop-up, the level-up's camera work, the death
// with its "kill" event (run by the battle's request queue) and a removal.
TEST(BattleSimOrders, ShortOrdersPlayThroughThePresentationLink) {
  testsupport::battle_sim_options_t options;
  options.script = read_fixture("fixtures/battle/scenarios/play_two_orders.scb");
  options.script_name = "play_two_orders.scb";
  options.frames = 90;
  options.orders = "short_orders";
  options.link = std::make_shared<varune::battle::act::order_link_t>();
  const testsupport::battle_sim_result_t result = testsupport::run_battle_sim(options);
  ASSERT_TRUE(result.ok) << result.error << "\n" << result.transcript;
  EXPECT_TRUE(testsupport::MatchesGoldenText("play_short_orders", result.trace));
}

// One battle step: two enemies step together, one attacks the player and
// the other steps again once the attack has ended.
TEST(BattleSimOrders, BattleStepPlaysThroughThePresentationLink) {
  testsupport::battle_sim_options_t options;
  options.script = read_fixture("fixtures/battle/scenarios/play_two_orders.scb");
  options.script_name = "play_two_orders.scb";
  options.frames = 60;
  options.orders = "battle_step";
  options.link = std::make_shared<varune::battle::act::order_link_t>();
  const testsupport::battle_sim_result_t result = testsupport::run_battle_sim(options);
  ASSERT_TRUE(result.ok) << result.error << "\n" << result.transcript;
  EXPECT_TRUE(testsupport::MatchesGoldenText("play_battle_step", result.trace));
}

}  // namespace VARUNE_TEST_NS
