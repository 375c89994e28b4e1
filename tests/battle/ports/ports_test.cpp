/*
 * Checks the ports through which battle code reaches AI, driver, camp, widgets and presentation.
 * The PortStubs tests run without fakes: operations that aren't built give a neutral answer and
 * log one line however often they are called. The PortFakes tests create a ports_t, after which
 * the same vb:: accessors reach fakes that record calls and answer from scripted data. Ports,
 * caches and the presentation maker are program-wide, so the tests put back what they change.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "battle/records/decision_serial.h"
#include "battle/unit/controllers.h"
#include "battle/ports/ai.h"
#include "battle/ports/camp.h"
#include "platform/shell_settings.h"
#include "battle/ports/driver.h"
#include "battle/ports/widget_stack.h"
#include "battle/ports/facade.h"
#include "battle/ports/presentation_link.h"
#include "battle/act/orders.h"
#include "battle/logic/use.h"
#include "data/info_tables.h"
#include "battle/ports/turn_step.h"
#include "tests/support/battle_world.h"
#include "tests/support/log_capture.h"
#include "tests/support/port_fakes.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;

// Moves on by one character after a match, so overlapping matches count too: "aa" occurs twice in
// "aaa".
int count_of(const std::string& text, const std::string& part) {
  int n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// Clears the program caches on both sides of a test, so nothing an earlier battle left behind
// changes an answer here.
class PortStubs : public ::testing::Test {
 protected:
  void SetUp() override { vb::test_reset_program_caches(); }
  void TearDown() override { vb::test_reset_program_caches(); }
};

TEST_F(PortStubs, EachOperationLogsOnceAndAnswersNeutrally) {
  // With an empty story access installed, story_variable() below comes down to its logging answer
  // of 0.
  vb::install_story_access({});  // before the script bindings
  testsupport::battle_world_t world;
  auto unit = world.add(0x100, 0, 2, 2);
  auto iface = varune::Interface::make_stub_presentation({});
  testsupport::LogCapture log;
  vb::act::order_list_t orders;
  // The second round must add no log lines; that is how logging once is told from logging at every
  // call.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(vb::ai().decide_npc_action(orders, 0, *unit, 0, 0, 0, true, true, false), 0);
    const vb::walk_over_result_t walk = vb::driver().walk_over_items(*unit);
    EXPECT_TRUE(walk.left.empty() && walk.taken.empty() && !walk.deferred) << "a unit outside a battle takes nothing";
    EXPECT_FALSE(vb::driver().index_special_test(3, true)) << "no battle runs: no interface to ask";
    vb::presentation().play_orders(*iface, orders);
    EXPECT_EQ(vb::camp().story_variable("x"), 0);
    EXPECT_EQ(vb::widget_stack_top(), nullptr) << "an empty widget stack";
  }
  // The deciding call got this list twice and answered 0, so it must not have left an order in it.
  EXPECT_TRUE(orders.empty());
  const std::string text = log.utf8();
  EXPECT_EQ(count_of(text, "ai_port::decide_npc_action"), 0) << "the real dispatch answers";
  EXPECT_EQ(count_of(text, "driver_port::index_special_test"), 0) << "the battle interface answers";
  for (const char* line : {"not built yet: presentation_link::play_orders", "not built yet: camp_port::story_variable",
                           "not built yet: widget_stack::top"}) {
    EXPECT_EQ(count_of(text, line), 1) << line << "\n" << text;
  }
}

TEST_F(PortStubs, TheDisplayAnswersNeedNoCamp) {
  testsupport::LogCapture log;
  // The switch is a global of the program, so its value is kept and put back after the loop.
  const int saved = EnableImageCache;
  // The value 2 shows that anything other than zero turns the setting on, not just 1.
  for (const int setting : {0, 1, 2}) {
    EnableImageCache = setting;
    EXPECT_EQ(vb::camp().valet_preparation_setting(), setting != 0) << "the image cache switch " << setting;
    EXPECT_FALSE(vb::camp().status_hidden());
  }
  EnableImageCache = saved;
  EXPECT_FALSE(log.contains("not built yet")) << log.utf8();
}

TEST_F(PortStubs, StubFacadeGivesEmptyCommandsAndLogsOnce) {
  testsupport::LogCapture log;
  // No maker is installed at this point, so the stub presentation comes back and the call itself
  // leaves a log line.
  auto iface = varune::Interface::make_presentation({});
  ASSERT_NE(iface, nullptr);
  for (int i = 0; i < 2; ++i) {
    auto command = iface->set_height(0x20000001, 1.5f);
    ASSERT_NE(command, nullptr);
    // A command that isn't built is a dummy_t rather than null, so callers can push it on a
    // timeline without a check.
    EXPECT_NE(std::dynamic_pointer_cast<varune::driver::dummy_t>(command), nullptr);
    EXPECT_FALSE(iface->is_fading(0x20000001));
    EXPECT_EQ(iface->actor_motion_length(0x20000001, varune::basic_string_t<char>("DEAD")), 0.0);
  }
  // Its timelines are real: a command pushed on the main one runs.
  iface->main_node()->push(iface->sound("sc001", 1.0f));
  const std::string text = log.utf8();
  EXPECT_EQ(count_of(text, "not built yet: interface_t::set_height"), 1) << text;
  EXPECT_EQ(count_of(text, "not built yet: interface_t::is_fading"), 1);
  EXPECT_EQ(count_of(text, "not built yet: interface_t::make_presentation"), 1);
}

TEST_F(PortStubs, InstalledMakerIsUsed) {
  int made = 0;
  varune::Interface::install_presentation_maker([&made](const varune::Interface::presentation_setup_t& setup) {
    ++made;
    return varune::Interface::make_stub_presentation(setup);
  });
  auto iface = varune::Interface::make_presentation({});
  EXPECT_EQ(made, 1);
  // The maker holds a reference to the local `made`, so it must be taken out before the test
  // returns. The count staying at 1 proves that it is no longer called.
  varune::Interface::install_presentation_maker(nullptr);
  EXPECT_NE(varune::Interface::make_presentation({}), nullptr);
  EXPECT_EQ(made, 1);
}

TEST(PortFakes, RecordCallsAndAnswerFromTheirScript) {
  // From here on the vb:: accessors reach the fakes held by this object.
  testsupport::ports_t ports;
  testsupport::battle_world_t world;
  auto unit = world.add(0x100, 0, 2, 2);
  // Driver: three lists.
  vb::walk_over_result_t scripted;
  scripted.taken.resize(2);
  scripted.deferred = true;
  // Answers are queued in the fake; this one is used up by the walk below.
  ports.driver->walk_answers.push_back(scripted);
  const vb::walk_over_result_t walk = vb::driver().walk_over_items(*unit);
  EXPECT_EQ(walk.left.size(), 0u);
  EXPECT_EQ(walk.taken.size(), 2u);
  EXPECT_TRUE(walk.deferred);
  varune::info::skillinf_t row{};
  // One row serves one call: the first prepare_item_use gets a result and the second, with the
  // queue empty, gets null. The row is passed by pointer and must stay alive until then.
  ports.driver->use_rows.push_back(&row);
  EXPECT_NE(vb::driver().prepare_item_use(4, -1), nullptr);
  EXPECT_EQ(vb::driver().prepare_item_use(4, -1), nullptr);
  vb::camp().set_story_variable("flag", 3);
  EXPECT_EQ(vb::camp().story_variable("flag"), 3);
  const std::string id = std::to_string(unit->id);
  // Calls to different ports share one list in the order they were made, and the call that
  // answered null is listed as well.
  EXPECT_EQ(ports.dump(),
            "driver_port::walk_over_items(#" + id + ")\n"
            "driver_port::prepare_item_use(4 -1)\n"
            "driver_port::prepare_item_use(4 -1)\n"
            "camp_port::set_story_variable(flag=3)\n"
            "camp_port::story_variable(flag)\n");
}

TEST(PortFakes, ScriptedNpcWalksToThePlayerAndActsNextToIt) {
  vb::test_reset_program_caches();
  testsupport::ports_t ports;
  testsupport::battle_world_t world;
  auto player = world.add(0x100, vb::unit::friend_player, 5, 2);
  auto enemy = world.add(0x100, 0, 2, 2);
  // Asked again at every decision, so clearing it further down takes the player away from the
  // script.
  ports.ai->player = [&player] { return player.get(); };
  vb::logic::ai_t ai(*enemy);
  // Kept to show at the end that the scripted decisions draw nothing from these two random
  // engines.
  const auto seed2 = ai.seeds[2].x;
  const auto seed3 = ai.seeds[3].x;
  // Starts the decision serial at 1 and so must come before the decisions that are counted: three
  // of them bring it to 4.
  vb::on_battle_created();
  vb::act::order_list_t orders;
  // The enemy stands at x 2 and the player at x 5. Two decisions answer -1 and step east to 3 and
  // then 4; the third finds the player one cell away and answers 1 without moving.
  EXPECT_EQ(vb::ai().decide_npc_action(orders, 0, *enemy, 0, player->id, 0, true, true, false), -1);
  EXPECT_EQ(enemy->area()->x0, 3);
  EXPECT_EQ(enemy->dir, 2);
  EXPECT_EQ(vb::ai().decide_npc_action(orders, 0, *enemy, 0, player->id, 0, true, true, false), -1);
  EXPECT_EQ(vb::ai().decide_npc_action(orders, 0, *enemy, 0, player->id, 0, true, true, false), 1)
      << "next to the player: an attack";
  EXPECT_EQ(enemy->area()->x0, 4);
  EXPECT_EQ(orders.size(), 2u);
  EXPECT_EQ(vb::decision_serial(), 4u);  // 1 + one per decision
  EXPECT_EQ(ai.seeds[2].x, seed2);
  EXPECT_EQ(ai.seeds[3].x, seed3);
  ports.ai->player = nullptr;
  EXPECT_EQ(vb::ai().decide_npc_action(orders, 0, *enemy, 0, 0, 0, true, true, false), 0) << "no player: nothing";
  vb::test_reset_program_caches();
}

TEST(PortFakes, PresentationLinkKeepsTheOrderDump) {
  testsupport::ports_t ports;
  auto iface = varune::Interface::make_stub_presentation({});
  vb::act::order_list_t orders;
  auto step = std::make_shared<vb::act::still_t>();
  step->unit = 0x20000003;
  orders.push_back(step);
  vb::presentation().play_orders(*iface, orders);
  ASSERT_EQ(ports.presentation->dumps.size(), 1u);
  // 0x20000003 is 536870915 in decimal. The direction was not set above, so -1 is the default of a
  // still_t.
  EXPECT_EQ(ports.presentation->dumps[0], "still_t unit=536870915 direction=-1\n");
}

}  // namespace VARUNE_TEST_NS
