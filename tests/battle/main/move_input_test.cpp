// The battle scene's movement and facing input on a hand-made floor: the
// move decoder's keys, floor clicks with their first due and repeat times,
// the held left button; the facing decoder's clicks, automatic turn and
// hovering; the hover search and the delayed facing mark.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstring>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "battle/scene/lifecycle.h"
#include "battle/main/main.h"
#include "battle/ports/widget_stack.h"
#include "battle/unit/type_word.h"
#include "platform/clock.h"
#include "platform/clock_seam.h"
#include "sys/clock.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/fake_input.h"
#include "tests/support/manual_clock.h"
#include "vlib/input_dispatch.h"
#include "vlib/input_info.h"
#include "vlib/inputter_state.h"

namespace VARUNE_TEST_NS {

namespace vu = varune::battle::unit;
namespace vb = varune::battle;

constexpr std::uint8_t kReturn = 0x1C;    // action 2
constexpr std::uint8_t kLControl = 0x1D;  // action 1
constexpr std::uint8_t kKeyA = 0x1E;

const std::vector<std::string> kRoom = {"#######",
                                        "#11111#",
                                        "#11111#",
                                        "#11111#",
                                        "#11111#",
                                        "#11111#",
                                        "#######"};

class MoveInput : public ruletest::RuleTest {
 protected:
  void SetUp() override {
    RuleTest::SetUp();
    floor(kRoom);
    vb::main_test_hooks() = {};
    vb::click_state() = {};
    varune::click_repeat_setting = 0;
    clock.counter_value = 5000;
    sys::SetClockSource(&clock);
    RestartSecondsForTest();
    vb::install_widget_top_query([] { return static_cast<const void*>(nullptr); });
    vb::save_pending() = false;
    scene = vb::make_main(*system, system->scene_turn_mark.data());
    system->main = scene;
    keys = varune::data::default_key_config();
    varune::data::rebuild_key_overlaps(keys);
    scene->key_config = &keys;
    system->scene_turn_mark = {system->turn_first, system->turn_second};
    scene->hold_until = -1.0;
    scene->in_control = true;
    input.frame.frame_time = 0.02;
    // The basic attack: the cells the range gives for the facing.
    std::memset(attack.bytes, 0, sizeof attack.bytes);
    const std::int32_t id = 0x10000001, range = 0x220000F1;
    std::memcpy(attack.bytes, &id, 4);
    std::memcpy(attack.bytes + 12, &range, 4);
    attack.bytes[84] = 0x20;  // reach mode 2
  }
  void TearDown() override {
    if (scene) scene->suicide();
    scene.reset();
    vb::install_widget_top_query(nullptr);
    sys::SetClockSource(nullptr);
    RestartSecondsForTest();
    vb::click_state() = {};
    varune::click_repeat_setting = 0;
    RuleTest::TearDown();
  }
  void at(double seconds) { clock.counter_value = 5000 + static_cast<std::int64_t>(seconds * 1000.0 + 0.5); }
  void arm(vu::unit_t& u) {
    u.basic_skill = std::make_unique<vu::basic_skill_record_t>();
    u.basic_skill->row = &attack;
  }
  // The player's range: straight ahead and the diagonal, the cells of
  // `ahead` (dx, dy pairs facing north) and `diagonal` (facing north-east).
  void range(const std::string& ahead, const std::string& diagonal) {
    range_file("{\"570425585\": {\"1\": [0, [" + ahead + "], [" + diagonal + "]]}}");
  }
  vb::main_t::move_command_t move() { return scene->decode_move_command(input.frame); }
  vb::main_t::facing_command_t facing() { return scene->decode_facing(input.frame); }
  void hold(int key, bool down) {
    input.key(key, down);
    input.step();
  }
  std::vector<std::string> labels(const std::string& name) {
    std::vector<std::string> out;
    for (const auto& c : rec->calls)
      if (c.label == name) out.push_back(c.args);
    return out;
  }

  testsupport::manual_clock_t clock;
  testsupport::fake_input_t input;
  std::shared_ptr<vb::main_t> scene;
  varune::data::KEYCFG keys;
  varune::info::skillinf_t attack{};
};

std::string shown(const vb::main_t::move_command_t& c) {
  return std::to_string(c.kind) + "," + std::to_string(c.direction);
}

TEST_F(MoveInput, KeysGiveStayOrWalkOn) {
  put(vu::friend_player, 3, 3, 0);
  struct case_t {
    const char* what;
    std::vector<int> held;
    bool bind_stay;
    std::string expected;
  };
  const case_t cases[] = {
      {"nothing", {}, false, "0,-1"},
      {"RETURN alone walks on", {kReturn}, false, "3,-1"},
      {"RETURN with the act key stays", {kReturn, kLControl}, false, "2,-1"},
      {"the stay binding", {kKeyA}, true, "2,-1"},
      {"RETURN and the act key with a stay binding on the keyboard", {kReturn, kLControl}, true, "3,-1"},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.what);
    keys.action4.key = c.bind_stay ? kKeyA : 0;
    for (int k : c.held) input.key(k, true);
    input.step();
    EXPECT_EQ(shown(move()), c.expected);
    for (int k : c.held) input.key(k, false);
    input.step();
  }
  // Out of control, or with the frame's input taken: nothing.
  hold(kReturn, true);
  scene->in_control = false;
  EXPECT_EQ(shown(move()), "0,-1");
  scene->in_control = true;
  input.frame.unconsumed = false;
  EXPECT_EQ(shown(move()), "0,-1");
}

TEST_F(MoveInput, ALatchedConfirmIsHonouredOnceWithin300Ms) {
  put(vu::friend_player, 3, 3, 0);
  scene->confirm_latch = {4.8, 1, 0};
  at(5.0);
  EXPECT_EQ(shown(move()), "3,-1") << "0.2 s old";
  EXPECT_EQ(shown(move()), "0,-1") << "cleared on reading";
  scene->confirm_latch = {4.69, 1, 0};
  EXPECT_EQ(shown(move()), "0,-1") << "0.31 s old";
}

TEST_F(MoveInput, AFloorClickStepsAfterItsFirstDueTimeAndThenItsRepeatTime) {
  put(vu::friend_player, 3, 3, 0);
  struct case_t {
    const char* what;
    std::int32_t setting;
    bool key_held;
    double wait;  // 0.05 + k x 0.02
  };
  // The clock only moves forward: each case starts 10 s after the last.
  double t = 0.0;
  for (const case_t& c : {case_t{"setting 0, a key held: k = 5", 0, true, 0.15},
                          case_t{"setting 0, nothing held: k = 1", 0, false, 0.07},
                          case_t{"setting 1, a key held: k = 1", 1, true, 0.07}}) {
    SCOPED_TRACE(c.what);
    t += 10.0;
    vb::click_state() = {};
    varune::click_repeat_setting = c.setting;
    hold(kLControl, c.key_held);
    at(t);
    input.click(2, 1, 1.0f);
    EXPECT_EQ(shown(move()), "0,-1") << "first seen";
    EXPECT_NEAR(vb::click_state().first_due, t + c.wait, 1e-9);
    at(t + c.wait - 0.01);
    EXPECT_EQ(shown(move()), "0,-1");
    at(t + c.wait + 0.01);
    EXPECT_EQ(shown(move()), "1,2");
    EXPECT_FALSE(varune::pointer_manager().pending_click) << "consumed";
    EXPECT_EQ(scene->hover.last_x, vb::pointer_pick_t::kNoCell);
    if (c.key_held) {
      // The repeat waits as long again from the step.
      at(t + 2 * c.wait);
      EXPECT_EQ(shown(move()), "0,-1");
      at(t + 2 * c.wait + 0.02);
      EXPECT_EQ(shown(move()), "1,2");
    }
    // The click gone: both times start again.
    input.click(0, 0);
    EXPECT_EQ(shown(move()), "0,-1");
    EXPECT_EQ(vb::click_state().first_due, 0.0);
    EXPECT_EQ(vb::click_state().repeat_time, 0.0);
    hold(kLControl, false);
  }
}

TEST_F(MoveInput, DiagonalOnlyIgnoresStraightClicks) {
  put(vu::friend_player, 3, 3, 0);
  scene->diagonal_only = true;
  at(1.0);
  input.click(2, 2, 1.0f);
  move();
  at(2.0);
  EXPECT_EQ(shown(move()), "0,-1");
  EXPECT_EQ(scene->walk_plan, nullptr) << "a straight click is no plan either";
  vb::click_state() = {};
  input.click(3, 2, 1.0f);
  move();
  at(3.0);
  EXPECT_EQ(shown(move()), "1,3");
}

TEST_F(MoveInput, AClickTowardAVisibleNeighbourStaysFacingIt) {
  auto player = put(vu::friend_player, 3, 3, 0);
  auto enemy = put(vu::foe_class1, 4, 3);
  double t = 0.0;
  for (const bool hidden : {true, false}) {
    SCOPED_TRACE(hidden);
    t += 10.0;
    vb::click_state() = {};
    enemy->view_token = hidden ? std::make_shared<int>(0) : nullptr;
    scene->walk_plan = std::make_unique<varune::click_record_t>();
    for (auto& link : keys.action3.key_overlaps) link->state = 0;
    at(t);
    input.click(2, 2, 1.0f);
    move();
    at(t + 1.0);
    const vb::main_t::move_command_t r = move();
    if (hidden) {
      EXPECT_EQ(shown(r), "0,-1");
      ASSERT_NE(scene->walk_plan, nullptr) << "the click waits as a plan";
      EXPECT_EQ(scene->walk_plan->direction, 2);
      EXPECT_TRUE(varune::pointer_manager().pending_click);
      continue;
    }
    EXPECT_EQ(shown(r), "2,2");
    EXPECT_EQ(scene->walk_plan, nullptr);
    EXPECT_FALSE(varune::pointer_manager().pending_click);
    ASSERT_FALSE(keys.action3.key_overlaps.empty()) << "SPACE is shared with the menu key";
    for (auto& link : keys.action3.key_overlaps) EXPECT_EQ(link->state, 2);
  }
  EXPECT_EQ(player->dir, 0) << "the decoder turns nobody";
}

TEST_F(MoveInput, AHeldLeftButtonStepsAtOnceThenAfterTheHoldTime) {
  put(vu::friend_player, 3, 3, 0);
  scene->pick->direction = 2;
  scene->pick->offset_x = 3.0f;
  scene->pick->pointer_input = 1;
  at(1.0);
  input.mouse_button(0, true);
  input.step();
  EXPECT_EQ(shown(move()), "1,2") << "the first step at once";
  EXPECT_DOUBLE_EQ(vb::click_state().hold_start, 1.0 + 0.05 + 5 * 0.02);
  scene->last_step_kind = 1;
  input.step();
  at(1.14);
  EXPECT_EQ(shown(move()), "0,-1");
  at(1.16);
  EXPECT_EQ(shown(move()), "1,2");
  // Released: the hold and the step kind start again.
  input.mouse_button(0, false);
  input.step();
  EXPECT_EQ(shown(move()), "0,-1");
  EXPECT_EQ(vb::click_state().hold_start, 0.0);
  EXPECT_EQ(scene->last_step_kind, 0);
  // Held without a fresh press after a pause: nothing.
  input.mouse_button(0, true);
  input.step();
  input.step();
  EXPECT_EQ(shown(move()), "0,-1");
}

// With the left button held toward a visible neighbour the player stays,
// unless the last step was a walk on or an action: those wait for the
// button's release instead of passing turn after turn.
TEST_F(MoveInput, AHeldButtonTowardAVisibleNeighbourStaysOnlyAfterAMoveOrStay) {
  put(vu::friend_player, 3, 3, 0);
  put(vu::foe_class1, 4, 3);
  scene->pick->direction = 2;
  scene->pick->offset_x = 1.0f;
  scene->pick->angle = std::numbers::pi_v<float> / 2.0f;
  scene->pick->pointer_input = 1;
  struct case_t {
    std::int32_t last_step_kind;
    const char* expected;
  };
  const case_t cases[] = {{0, "2,-1"}, {1, "2,-1"}, {2, "2,-1"}, {3, "0,-1"}, {4, "0,-1"}, {5, "2,-1"}};
  double t = 1.0;
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.last_step_kind);
    at(t += 1.0);
    input.mouse_button(0, false);
    input.step();
    move();
    vb::click_state().hold_start = 0.0;
    input.mouse_button(0, true);
    input.step();
    scene->last_step_kind = c.last_step_kind;
    EXPECT_EQ(shown(move()), c.expected);
  }
}

// At a corridor's bend the held button follows the floor: the pointer lies
// east, a little north, beyond the wall, so the step slides north round the
// corner; a pointer a little south slides the other way, into the wall, and
// no step is made. A click toward the same point steps the same way.
TEST_F(MoveInput, TheHeldButtonFollowsACorridorRoundItsBend) {
  floor({"#######",
         "###...#",
         "###.###",
         "###.###",
         "#######"});
  put(vu::friend_player, 3, 3, 0);
  scene->pick->pointer_input = 1;
  scene->pick->direction = 2;
  scene->pick->offset_x = 3.0f;
  struct case_t {
    float dy;  // the pointer's offset along the floor's height
    const char* expected;
  };
  for (const case_t c : {case_t{-0.5f, "1,0"}, case_t{0.5f, "0,-1"}}) {
    SCOPED_TRACE(c.dy);
    scene->pick->offset_z = c.dy;
    scene->pick->angle = std::atan2(c.dy, 3.0f) + std::numbers::pi_v<float> / 2.0f;
    scene->last_step_kind = 0;
    at(1.0);
    input.mouse_button(0, true);
    input.step();
    EXPECT_EQ(shown(move()), c.expected);
    input.mouse_button(0, false);
    input.step();
    EXPECT_EQ(shown(move()), "0,-1");
  }
  // A click three cells east, a little north.
  scene->pick->offset_z = -0.5f;
  scene->pick->angle = std::atan2(-0.5f, 3.0f) + std::numbers::pi_v<float> / 2.0f;
  at(2.0);
  input.click(2, 1, 3.0f);
  EXPECT_EQ(shown(move()), "0,-1") << "first seen";
  at(3.0);
  EXPECT_EQ(shown(move()), "1,0");
}

// A command takes the frame's input from the nodes after the scene too, so
// that a screen the command opens does not take the same press; a frame
// without a command leaves it to them.
TEST_F(MoveInput, ACommandTakesTheFramesInputFromTheNodesAfterTheScene) {
  put(vu::friend_player, 3, 3, 0);
  varune::inputter::state_t step;
  step.input_enabled = true;
  step.running = true;
  step.top_running = true;
  step.foreground = true;
  scene->input(step);
  EXPECT_TRUE(step.input_enabled) << "nothing pressed";
  hold(kReturn, true);
  scene->input(step);
  EXPECT_FALSE(step.input_enabled) << "Return walked on";
}

TEST_F(MoveInput, FacingClicksWaitAfterATurnUnlessImmediate) {
  put(vu::friend_player, 3, 3, 0);
  scene->turn_mode = true;
  double t = 0.0;
  struct case_t {
    const char* what;
    std::int32_t kind;
    double after;
    bool diagonal_only;
    std::int32_t direction;
    std::int32_t expected;
  };
  for (const case_t& c : {case_t{"0.10 s after", 1, 0.10, false, 3, -1},
                          case_t{"0.11 s after", 1, 0.11, false, 3, 3},
                          case_t{"immediate at once", 2, 0.0, false, 3, 3},
                          case_t{"straight under diagonal-only", 2, 0.5, true, 2, -1},
                          case_t{"diagonal under diagonal-only", 2, 0.5, true, 5, 5}}) {
    SCOPED_TRACE(c.what);
    t += 10.0;
    at(t);
    scene->turn_player(0, false);
    scene->diagonal_only = c.diagonal_only;
    at(t + c.after);
    input.click(c.direction, c.kind, 1.0f);
    EXPECT_EQ(facing().direction, c.expected);
    EXPECT_EQ(varune::pointer_manager().pending_click.has_value(), c.expected == -1) << "a taken click is consumed";
  }
}

TEST_F(MoveInput, FacingTakesTheWalkPlanThenTheSystemsOwnClick) {
  put(vu::friend_player, 3, 3, 0);
  scene->diagonal_only = true;
  at(1.0);
  // The plan is taken out even when it gives nothing; the system's own
  // click may be straight.
  scene->walk_plan = std::make_unique<varune::click_record_t>(varune::click_record_t{2, 2, 0.0, 1.0f});
  system->input_click = {4, 2, 0.0, 1.0f};
  const vb::main_t::facing_command_t r = facing();
  EXPECT_EQ(r.direction, 4);
  EXPECT_FALSE(r.hover);
  EXPECT_EQ(scene->walk_plan, nullptr);
}

TEST_F(MoveInput, TheAutomaticTurnPicksTheNearestOfEightElseTheFirstClockwise) {
  // Ahead: the next cell and the one beyond.
  range("0, -1, 0, -2", "1, -1, 2, -2");
  auto player = put(vu::friend_player, 3, 3, 0);
  arm(*player);
  const std::int32_t dx[8] = {0, 1, 1, 1, 0, -1, -1, -1};
  const std::int32_t dy[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
  std::shared_ptr<testsupport::unit_double_t> foes[8];
  // Direction 1 holds its foe two cells away; the others next to the player.
  for (std::int32_t d = 0; d < 8; ++d) {
    const std::int32_t n = d == 1 ? 2 : 1;
    foes[d] = put(vu::foe_class1, 3 + n * dx[d], 3 + n * dy[d]);
  }
  auto turn = [&] {
    scene->turn_request = {true, false};
    return facing().direction;
  };
  EXPECT_EQ(turn(), 2) << "all eight: the nearest, the first of equals from facing + 1";
  EXPECT_EQ(scene->turn_request.fired, false) << "read and cleared";
  player->dir = 2;
  EXPECT_EQ(turn(), 3) << "from the new facing + 1";
  // Seven directions: the first found from facing + 1, near or not.
  player->dir = 0;
  system->units.erase(foes[5]->id);
  EXPECT_EQ(turn(), 1);
  // Without the request, or under the record that stops it: nothing.
  EXPECT_EQ(facing().direction, -1);
  player->condition_map.emplace(0, vu::condition_entry_t{0x24000006, 0, nullptr, nullptr, 3.0});
  EXPECT_EQ(turn(), -1);
}

TEST_F(MoveInput, HoveringTurnsOnlyWhenThePointerMovedAndNothingIsTargeted) {
  put(vu::friend_player, 3, 3, 0);
  scene->pick->direction = 3;
  scene->pick->screen_y = 50.0f;
  struct case_t {
    const char* what;
    float x;
    bool moved;
    bool no_target;
    std::int32_t expected;
  };
  float x = 100.0f;
  for (const case_t& c : {case_t{"moved", 1.0f, true, true, 3}, case_t{"still", 0.0f, true, true, -1},
                          case_t{"the manager saw no move", 1.0f, false, true, -1},
                          case_t{"a target hovered", 1.0f, true, false, -1}}) {
    SCOPED_TRACE(c.what);
    x += c.x;
    scene->pick->screen_x = x;
    input.pointer(true, c.moved);
    scene->hover.no_target = c.no_target;
    const vb::main_t::facing_command_t r = facing();
    EXPECT_EQ(r.direction, c.expected);
    EXPECT_EQ(r.hover, c.expected != -1);
  }
}

TEST_F(MoveInput, TheHoverIsSearchedOnlyWhenThePointerChangesCell) {
  // The eight cells around, whatever the facing.
  range_file("{\"570425585\": {\"1\": [0, [0, -1, 1, -1, 1, 0, 1, 1, 0, 1, -1, 1, -1, 0, -1, -1]]}}");
  auto player = put(vu::friend_player, 3, 3, 0);
  arm(*player);
  put(vu::foe_class1, 4, 4);
  input.pointer(true, true);
  auto point = [&](std::int32_t x, std::int32_t y) {
    scene->pick->cell_x = x;
    scene->pick->cell_y = y;
    scene->update_hover();
  };
  point(4, 4);
  EXPECT_EQ(vb::main_test_hooks().unit_searches, 1);
  EXPECT_TRUE(scene->hover.valid);
  EXPECT_FALSE(scene->hover.own);
  EXPECT_EQ(scene->hover.x0, 4);
  point(4, 4);
  EXPECT_EQ(vb::main_test_hooks().unit_searches, 1) << "the same cell: no new search";
  point(3, 3);
  EXPECT_TRUE(scene->hover.valid && scene->hover.own) << "the player's own cell needs no search";
  EXPECT_EQ(vb::main_test_hooks().unit_searches, 1);
  point(1, 1);
  EXPECT_FALSE(scene->hover.valid) << "nobody there";
  EXPECT_EQ(vb::main_test_hooks().unit_searches, 2);
  // A rehover forces the same cell again; no active pointer drops it.
  scene->hover.last_x = vb::pointer_pick_t::kNoCell;
  point(1, 1);
  EXPECT_EQ(vb::main_test_hooks().unit_searches, 3);
  input.pointer(false, false);
  point(4, 4);
  EXPECT_FALSE(scene->hover.valid);
}

TEST_F(MoveInput, TheFacingMarkWaitsAndShowsOnlyAUnitInReach) {
  range("0, -1", "1, -1");
  auto player = put(vu::friend_player, 3, 3, 2);
  arm(*player);
  put(vu::foe_class1, 4, 3);  // east, in reach while facing 2
  at(1.0);
  // The mark of a new facing comes at once; the same facing waits 0.1 s.
  scene->update_facing_mark(false);
  EXPECT_EQ(scene->facing_mark.due, DBL_MAX);
  EXPECT_EQ(labels("make_area_mark"), (std::vector<std::string>{"colour=0xFFFFD680 cells=4,3"}));
  rec->calls.clear();
  scene->update_facing_mark(true);
  EXPECT_EQ(scene->facing_mark.mark, nullptr);
  at(2.0);
  scene->update_facing_mark(false);
  at(2.09);
  scene->update_facing_mark(false);
  EXPECT_TRUE(labels("make_area_mark").empty()) << "up to 0.1 s";
  at(2.11);
  scene->update_facing_mark(false);
  EXPECT_EQ(labels("make_area_mark").size(), 1u);
  // Turned away from the unit: the mark goes on the next frame.
  player->dir = 0;
  scene->update_facing_mark(false);
  EXPECT_EQ(scene->facing_mark.mark, nullptr);
  EXPECT_EQ(scene->facing_mark.facing, 0);
  EXPECT_EQ(labels("make_area_mark").size(), 1u);
}

// The keys and the pad reach the decoder through the step record's cursor:
// a fired direction becomes the pending click, which stays until a command
// takes it; a held direction that does not fire adds nothing.
TEST_F(MoveInput, AFiredDirectionOfTheCursorIsTheFramesClickUntilTaken) {
  put(vu::friend_player, 3, 3, 0);
  scene->last_step_kind = 0;
  varune::input_info::input_inf_t::cursor_t cursor;
  varune::inputter::state_t step;
  step.frame_time = 0.02;
  step.input_enabled = step.foreground = step.top_running = true;
  step.cursor = &cursor;
  struct case_t {
    const char* what;
    int fire;
    int dir8;
    bool pending;
    std::int32_t kind;
  };
  for (const case_t& c : {case_t{"held, not firing", -1, 2, false, 0}, case_t{"no direction", 2, -1, false, 0},
                          case_t{"an auto-repeat", 1, 4, true, 1}, case_t{"a press", 2, 2, true, 2}}) {
    SCOPED_TRACE(c.what);
    varune::pointer_manager().pending_click.reset();
    cursor.combined.fire = c.fire;
    cursor.combined.dir8 = c.dir8;
    varune::pointer_manager().take_direction(cursor.combined);
    ASSERT_EQ(varune::pointer_manager().pending_click.has_value(), c.pending);
    if (!c.pending) continue;
    EXPECT_EQ(varune::pointer_manager().pending_click->direction, c.dir8);
    EXPECT_EQ(varune::pointer_manager().pending_click->kind, c.kind);
  }
  // A press steps the player east once its first due time passed; the
  // frames in between carry the click though the key no longer fires.
  varune::pointer_manager().pending_click.reset();
  at(1.0);
  cursor.combined.fire = 2;
  cursor.combined.dir8 = 2;
  scene->input(step);
  cursor.combined.fire = -1;
  EXPECT_EQ(scene->last_step_kind, 0) << "not before the first due time";
  EXPECT_TRUE(varune::pointer_manager().pending_click);
  at(1.5);
  scene->input(step);
  EXPECT_EQ(scene->last_step_kind, 1) << "a move step";
  EXPECT_FALSE(varune::pointer_manager().pending_click) << "taken by the step";
}

}  // namespace VARUNE_TEST_NS
