// The camp scene on the process stack: what it drives beneath itself, how
// it draws, how it ends, a camp started from inside the driven script, the
// system menu's closing and the party switch.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "sys/gfx/direct3d.h"
#include "tests/camp/camp_fixture.h"
#include "vlib/system_menu_port.h"

namespace VARUNE_TEST_NS {

using namespace camptest;

// The index of the first call-log line starting with `prefix` at or after
// `from`, or -1.
int FindCall(const std::vector<std::string>& log, const std::string& prefix, int from = 0) {
  // A failed search may be passed on as `from`: -1 is raised to 0, so the next search runs from
  // the top instead of indexing out of range.
  for (int i = std::max(from, 0); i < static_cast<int>(log.size()); ++i) {
    // Looking backwards from position 0 can match only at the very start, so a prefix found later
    // in a line does not count.
    if (log[static_cast<std::size_t>(i)].rfind(prefix, 0) == 0) return i;
  }
  return -1;
}

varune::inputter::state_t Accepting() {
  varune::inputter::state_t s;
  s.input_enabled = true;
  return s;
}

TEST_F(CampTest, ACampOverTheScriptDrivesItDrawsItBeneathAndEndsWithItsLastNode) {
  fake_process_t* script = Fake("Script");
  int destroyed = 0;
  auto facility = std::make_shared<test_facility_t>(&destroyed, /*drive_script=*/true, /*script_opened=*/true);
  // The shared pointer is moved into the camp below. A weak one lets the test reach the facility
  // without keeping it alive, which the destruction checks at the end depend on.
  const std::weak_ptr<test_facility_t> weak_facility = facility;
  ASSERT_TRUE(vc::start_camp(std::move(facility)));
  ASSERT_NE(Scene(), nullptr);
  EXPECT_EQ(GetTopProcess()->name(), "Camp");
  EXPECT_TRUE(varune::battle::camp().camp_open());
  EXPECT_EQ(vc::live_camp_nodes(), 1);

  // Two frames, because the first step carries no time and the second does. Emptying the call log
  // before each frame keeps earlier calls out, and starting each search at the previous hit proves
  // the order script, clear, menu.
  for (int i = 0; i < 2; ++i) {
    sys::gfx::TakeCallLog();
    Frame(0.1);
    const std::vector<std::string> log = sys::gfx::TakeCallLog();
    const int drawn = FindCall(log, "Draw Script");
    const int clear = FindCall(log, "Clear(0, 0x6,", drawn);  // depth and stencil only
    const int menu = FindCall(log, "DrawPrimitive", clear);
    EXPECT_GE(drawn, 0);
    EXPECT_GT(clear, drawn);
    EXPECT_GT(menu, clear) << "the menu is drawn over the cleared depth";
    // Clear flags are 0x1 for colour, 0x2 for depth and 0x4 for stencil: 0x7 would wipe the
    // script's picture, while 0x6 keeps it and lets the menu draw over it.
    EXPECT_EQ(FindCall(log, "Clear(0, 0x7,"), -1) << "the screen beneath is not cleared";
  }
  ASSERT_EQ(script->updates.size(), 2u);
  EXPECT_EQ(script->updates[0].dt, 0.0) << "a new scene's first step has no time";
  EXPECT_EQ(script->updates[1].dt, 0.1);
  for (const update_seen_t& u : script->updates) {
    EXPECT_TRUE(u.top) << "raised to the top for its update";
    EXPECT_FALSE(u.camp_active);
    EXPECT_EQ(u.busy, 1);
  }
  // The depth was 1 inside the script's update, so 0 here shows that the camp's raise was undone
  // when the update returned.
  EXPECT_EQ(varune::story::script_busy_depth(), 0);
  EXPECT_EQ(GetTopProcess()->name(), "Camp");
  EXPECT_TRUE(Scene()->see_through);
  EXPECT_EQ(Scene()->boost_factor(), 1.0) << "fast-forward never speeds the camp up";

  // Cancelling the only node ends the camp after the next draw.
  std::shared_ptr<test_node_t> root = weak_facility.lock()->root.lock();
  varune::inputter::state_t state = Accepting();
  root->on_cancel(state, false);
  // The test's own reference has to go before the nodes are counted, or it would itself keep the
  // root alive.
  root.reset();
  EXPECT_FALSE(state.input_enabled);
  EXPECT_EQ(sounds, (std::vector<std::string>{"se002"}));
  EXPECT_EQ(vc::live_camp_nodes(), 0);
  EXPECT_TRUE(varune::battle::camp().camp_open());
  Frame(0.1);
  EXPECT_EQ(vc::camp_process().body, nullptr);
  // With the camp gone the lookup is expected to answer begin(), so that value alone does not show
  // that a process was found.
  EXPECT_EQ(FindProcess("Camp"), GetProcessStack().begin());
  EXPECT_EQ(destroyed, 1);
  EXPECT_TRUE(weak_facility.expired());
  EXPECT_TRUE(vc::current_camp_system().expired());
  EXPECT_FALSE(varune::battle::camp().camp_open());
  EXPECT_EQ(GetTopProcess(), script);
}

TEST_F(CampTest, TheFacilityFlagsChooseTheDrivenProcess) {
  struct case_t {
    const char* name;
    bool drive_script, script_opened;
    int script_updates, battle_updates;
    bool battle_raised;
  };
  const case_t cases[] = {
      {"script", true, true, 1, 0, false},
      {"dungeon", false, false, 0, 1, false},  // "Battle" is updated where it stands
      {"shop", false, true, 0, 0, false},
  };
  for (const case_t& c : cases) {
    // Both fakes are made before the camp, so the stack reads Battle, Script, Camp. Battle is
    // therefore not the top unless the camp raises it.
    fake_process_t* battle = Fake("Battle");
    fake_process_t* script = Fake("Script");
    ASSERT_TRUE(vc::start_camp(std::make_shared<test_facility_t>(nullptr, c.drive_script, c.script_opened)));
    Frame(0.1);
    EXPECT_EQ(static_cast<int>(script->updates.size()), c.script_updates) << c.name;
    ASSERT_EQ(static_cast<int>(battle->updates.size()), c.battle_updates) << c.name;
    // Unlike a driven script, the battle is stepped without being raised, with the camp still
    // active and the story's busy depth left at 0.
    if (c.battle_updates) {
      EXPECT_FALSE(battle->updates[0].top) << c.name;
      EXPECT_TRUE(battle->updates[0].camp_active) << c.name;
      EXPECT_EQ(battle->updates[0].busy, 0) << c.name;
    }
    // The camp goes first, since a body that still exists would make the next case's start fail
    // and the camp drives the fakes. Forget also takes them off the fixture's list, so TearDown
    // does not delete them twice.
    vc::camp_process().body->Release();
    Forget(battle);
    Forget(script);
  }
}

TEST_F(CampTest, ADrivenProcessThatLeftTheStackEndsItsAdvancer) {
  fake_process_t* script = Fake("Script");
  ASSERT_TRUE(vc::start_camp(std::make_shared<test_facility_t>(nullptr, true, true)));
  Frame(0.1);
  Forget(script);
  Frame(0.1);  // the advancer finds no process and removes itself
  EXPECT_EQ(GetTopProcess()->name(), "Camp");
  EXPECT_EQ(vc::live_camp_nodes(), 1);
}

TEST_F(CampTest, AScriptScreenRenewedByAJumpIsDrivenInItsPlace) {
  fake_process_t* script = Fake("Script");
  ASSERT_TRUE(vc::start_camp(std::make_shared<test_facility_t>(nullptr, true, true)));
  Frame(0.1);
  Forget(script);
  fake_process_t* renewed = Fake("Script");
  // The renewed screen was pushed above the camp. Without this raise, Frame would update it
  // directly as the top process and the single update counted below would not come from the camp.
  RaiseProcess(vc::camp_process().body);
  Frame(0.1);
  ASSERT_EQ(renewed->updates.size(), 1u);
  EXPECT_TRUE(renewed->updates[0].top) << "raised for its update";
  EXPECT_EQ(GetTopProcess()->name(), "Camp");
  vc::camp_process().body->Release();
}

// The script beneath starts another camp inside its own update: the running
// body and core stay alive until that update returns, and nothing new starts.
TEST_F(CampTest, ACampStartedByTheDrivenScriptIsRefusedAndTheRunningOneSurvivesTheUpdate) {
  fake_process_t* script = Fake("Script");
  ASSERT_TRUE(vc::start_camp(std::make_shared<test_facility_t>(nullptr, true, true)));
  int second_destroyed = 0;
  bool second_started = true;
  script->on_update = [&] {
    // Clearing the hook first limits it to one start. The fake runs a copy of the hook, so
    // replacing the member here does not destroy the running function.
    script->on_update = nullptr;
    second_started = vc::start_camp(std::make_shared<test_facility_t>(&second_destroyed, true, true));
  };
  Frame(0.1);  // ASan watches the camp's update and draw after the release
  EXPECT_TRUE(second_started) << "the launch answered -1 (a body still existed): non-zero counts as started";
  EXPECT_EQ(second_destroyed, 1) << "the new facility is released";
  // Although the second start opens nothing, it does end the running camp: once the frame is over
  // there is no body and the script is on top again.
  EXPECT_EQ(vc::camp_process().body, nullptr);
  EXPECT_EQ(GetTopProcess(), script);
  EXPECT_TRUE(vc::current_camp_system().expired());
}

TEST_F(CampTest, ClosingTheSystemMenuPutsTheCampBelowItAndRefreshesTheNewestNode) {
  auto facility = std::make_shared<test_facility_t>(nullptr, false, true);
  test_facility_t* raw = facility.get();
  ASSERT_TRUE(vc::start_camp(std::move(facility)));
  const std::shared_ptr<test_node_t> root = raw->root.lock();
  fake_process_t* menu = Fake("SystemMenu");
  fake_process_t* other = Fake("Other");
  // Opening the camp may already have moved the cursor, so the checks compare with this count
  // rather than with zero.
  const int moves = root->cursor_moves;

  varune::system_menu::notify(false, /*changed=*/true);
  EXPECT_EQ(GetTopProcess(), other);
  EXPECT_EQ(root->cursor_moves, moves);

  // The stack goes from Camp, SystemMenu, Other to Other, Camp, SystemMenu: the menu stays above
  // the camp, and both pass the unrelated screen.
  varune::system_menu::notify(false);
  const ProcessStack& stack = GetProcessStack();
  ASSERT_GE(stack.size(), 3u);
  EXPECT_EQ(stack.back(), menu);
  EXPECT_EQ(stack[stack.size() - 2]->name(), "Camp");
  EXPECT_EQ(root->cursor_moves, moves + 1);

  varune::system_menu::notify(true);  // an opening changes nothing
  EXPECT_EQ(stack.back(), menu);
  EXPECT_EQ(root->cursor_moves, moves + 1);
}

TEST_F(CampTest, APartySwitchReachesTheLiveNodesInOrder) {
  auto facility = std::make_shared<test_facility_t>(nullptr, false, true);
  test_facility_t* raw = facility.get();
  ASSERT_TRUE(vc::start_camp(std::move(facility)));
  std::vector<std::string> log;
  const std::shared_ptr<test_node_t> root = raw->root.lock();
  root->switch_log = &log;
  std::shared_ptr<test_node_t> a = open_node(*Scene(), root, "a");
  std::shared_ptr<test_node_t> b = open_node(*Scene(), a, "b");
  a->switch_log = b->switch_log = &log;
  ASSERT_EQ(Scene()->switch_player_listeners.size(), 3u);
  // Closing the node and dropping the test's reference together let its listener entry expire. Its
  // child b stays open and must still be told, after root.
  a->suicide();
  a.reset();
  varune::battle::camp().player_switched(7);
  EXPECT_EQ(log, (std::vector<std::string>{"root 7", "b 7"}));
  // The list shrinks from 3 to 2 during the switch itself.
  EXPECT_EQ(Scene()->switch_player_listeners.size(), 2u) << "the expired entry left the list";

  vc::camp_process().body->Release();
  // The test still holds root and b with their logs attached, so an empty log shows that the port
  // no longer reaches them, not that they are gone.
  log.clear();
  varune::battle::camp().player_switched(8);  // no camp: nobody is told
  EXPECT_TRUE(log.empty());
}

}  // namespace VARUNE_TEST_NS
