// The end of a battle: the defeat question and its answers, the victory
// check and "win_event", the exit request's leaving, the set-up completion
// of a floor and the log builders of item requests.
#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/scene/lifecycle.h"
#include "battle/main/main.h"
#include "battle/main/questions.h"
#include "battle/main/scene_callbacks.h"
#include "battle/ports/widget_stack.h"
#include "battle/unit/type_word.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/item_calls.h"
#include "platform/clock.h"
#include "platform/clock_seam.h"
#include "platform/input.h"
#include "sys/clock.h"
#include "tests/battle/main/scene_fixture.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/fake_input.h"
#include "tests/support/log_capture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "vlib/input_dispatch.h"
#include "vlib/pre_shared.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;

// Runs the end checks of a battle scene by hand and reads back what they did. Each test sets
// units, flags and `win_event` on the shared system, calls `check()` to commit one frame of input,
// then inspects the recording presentation `rec`: its boxes, screens, script requests and calls.
// Time passes when a test calls `rec->drive`, and callbacks run when a test answers a box, closes
// a screen or calls `run_named_callbacks`, so the order of these calls in a test is the order of
// events in the battle.
class EndWatch : public testsupport::SceneTest {
 protected:
  void SetUp() override {
    SceneTest::SetUp();
    system->opening_pending = false;
    auto& texts = varune::bt_text_table();
    // The table is emptied and filled by hand, so it holds just the entries set here. A test that
    // needs group 2 adds its own, and one of them relies on those entries being absent.
    texts.needs_loading = false;
    texts.groups.clear();
    // The text mixes one usable `%s` with an escaped percent sign and three specifiers that have
    // no argument, so one string covers the whole restricted format.
    texts.groups[0].singles[26] = varune::text_handle_t("%s has fallen. 100%% lost? %s %n %d");
    texts.groups[0].singles[27] = varune::text_handle_t("Leave");
    texts.groups[1].singles[12] = varune::text_handle_t("Ayame");
    // Variable 0 is the index of the name in group 1: 12 finds "Ayame", while 999 finds nothing
    // and gives an empty name.
    varune::data::set_ivalue(0, 12);
    // The sound table outlives the fixture and the replacement captures `this`. It has to be put
    // back in TearDown, or a later sound would call into a destroyed object.
    saved_sounds = vb::driver_sounds();
    vb::driver_sounds().play = [this](const char* name, float) { sounds.push_back(name); };
  }
  void TearDown() override {
    vb::driver_sounds() = saved_sounds;
    SceneTest::TearDown();
  }
  // Places a unit facing 4 and enters it in the system's map under its id. The cached active
  // player has to be dropped with every change of the map, or the checks could go on using the
  // player found before.
  std::shared_ptr<testsupport::unit_double_t> put(std::uint32_t type, std::int32_t x, std::int32_t y) {
    auto u = world.add(0x100, type, x, y, 4);
    system->units[u->id] = u;
    system->active_player_cache.reset();
    return u;
  }
  void remove(const std::shared_ptr<testsupport::unit_double_t>& u) {
    system->units.erase(u->id);
    system->active_player_cache.reset();
  }
  // Reads through `scene`, so it must not be called once a test has reset that pointer.
  bool ended() const { return scene->container == nullptr; }
  // The end watch, as every accepted command runs it.
  void check() { scene->commit_input(frame, false); }
  // Gives the calls with exactly this label in the order they were made, each as "args <- parent",
  // such as "seconds=2 <- last". A call without arguments starts with a space: " <- main".
  std::vector<std::string> commands(const std::string& label) {
    std::vector<std::string> out;
    for (const auto& c : rec->calls)
      if (c.label == label) out.push_back(c.args + " <- " + c.parent);
    return out;
  }
  // Null stands for no box and also for more than one, so a null check on the result catches a
  // duplicate question too.
  std::shared_ptr<testsupport::rec_presentation_t::box_t> only_box() {
    return rec->boxes.size() == 1 ? rec->boxes[0] : nullptr;
  }

  std::vector<std::string> sounds;
  vb::driver_sounds_t saved_sounds;
};

// ---- defeat ----

TEST_F(EndWatch, DefeatAsksOnceWithTheNameInARestrictedFormatAndNoLeavesAtOnce) {
  // No unit has been put on the floor, so the missing player alone makes this a defeat.
  check();
  ASSERT_EQ(rec->boxes.size(), 1u);
  const auto box = only_box();
  EXPECT_EQ(box->kind, "query");
  // One "%s" is supplied; the second, "%n" and "%d" stay as they are.
  EXPECT_EQ(box->text, "Ayame has fallen. 100% lost? %s %n %d");
  EXPECT_EQ(box->answer_text, "Leave");
  EXPECT_TRUE(box->default_choice);
  EXPECT_EQ(system->requests.size(), 1u);
  // Asking clears the watch, and this is what keeps the second check below silent.
  EXPECT_FALSE(scene->defeat_watch);
  EXPECT_EQ(sounds, (std::vector<std::string>{"se001"}));
  EXPECT_TRUE(rec->radar.flag) << "the radar's mode record is flagged";
  // The stack refers to the box weakly; the entry counts as open while something else keeps the
  // box alive.
  ASSERT_EQ(system->window_stack.size(), 1u);
  EXPECT_FALSE(system->window_stack[0].expired());
  EXPECT_FALSE(ended());
  EXPECT_TRUE(scene->is_waiting()) << "the box holds the scene";

  // A second defeat in the same scene asks nothing.
  check();
  EXPECT_EQ(rec->boxes.size(), 1u);
  EXPECT_EQ(system->requests.size(), 1u);

  box->answer(false);
  EXPECT_TRUE(ended());
}

TEST_F(EndWatch, DefeatTakesTheEmptyNameWhenVariableZeroNamesNoText) {
  varune::data::set_ivalue(0, 999);
  check();
  ASSERT_NE(only_box(), nullptr);
  EXPECT_EQ(only_box()->text, " has fallen. 100% lost? %s %n %d");
}

TEST_F(EndWatch, DefeatNeedsInputReadyNoControlAndNoPlayer) {
  auto player = put(vu::friend_player, 3, 4);
  check();
  EXPECT_TRUE(rec->boxes.empty()) << "the player is there";
  remove(player);
  // A frame that does not accept input also takes away the control gained while the player was
  // there, so the last check meets all three conditions.
  frame.accepting = false;
  check();
  EXPECT_TRUE(rec->boxes.empty()) << "input not ready";
  // A refused check must leave the watch set, otherwise the defeat would be missed once input is
  // ready again.
  EXPECT_TRUE(scene->defeat_watch);
  frame.accepting = true;
  check();
  EXPECT_EQ(rec->boxes.size(), 1u);
}

TEST_F(EndWatch, YesLeavesAfterTheLogsClickWaitWhenTheLogHasLines) {
  check();
  const auto box = only_box();
  ASSERT_NE(box, nullptr);
  // The line is added after the question was asked: the log is looked at when the answer arrives,
  // not when the box is made.
  rec->log_lines.push_back({1, "line", false});
  // The question has already played "se001". Clearing the list shows that the sound found below
  // belongs to the answer.
  sounds.clear();
  box->answer(true);
  EXPECT_FALSE(ended()) << "the click wait comes first";
  ASSERT_EQ(rec->screens.size(), 1u);
  EXPECT_EQ(rec->screens[0].kind, "log_click_wait");
  EXPECT_EQ(sounds, (std::vector<std::string>{"se001"}));
  EXPECT_TRUE(scene->is_waiting());
  // Closing the click wait is what lets the scene leave.
  rec->close_screen(0);
  EXPECT_TRUE(ended());
}

TEST_F(EndWatch, YesWithoutLinesToAcknowledgeLeavesAtOnce) {
  check();
  ASSERT_NE(only_box(), nullptr);
  only_box()->answer(true);
  EXPECT_TRUE(rec->screens.empty());
  EXPECT_TRUE(ended());
}

TEST_F(EndWatch, AutoEndEndsTheSceneInTheSameFrameWithoutAQuestion) {
  system->auto_end = true;
  check();
  EXPECT_TRUE(rec->boxes.empty());
  EXPECT_TRUE(ended());
  // The request is still recorded although no question is shown.
  EXPECT_EQ(system->requests.size(), 1u);
}

TEST_F(EndWatch, NoBoxEndsTheSceneAtOnce) {
  // Without a presentation no box can be made, and a scene waiting for an answer would hang. The
  // pointer is put back before anything else uses it.
  varune::Interface::interface_t* saved = scene->presentation;
  scene->presentation = nullptr;
  check();
  scene->presentation = saved;
  EXPECT_TRUE(ended());
}

TEST_F(EndWatch, AnAnswerAfterTheSceneIsGoneDoesNothing) {
  check();
  const auto box = only_box();
  ASSERT_NE(box, nullptr);
  scene->suicide();
  scene.reset();
  // The open box must not own the scene. If its callback held a strong reference, this would fail.
  EXPECT_TRUE(system->main.expired());
  // With a line in the log, an answer that still reached the scene would open a click wait, so the
  // empty screen list below proves that nothing ran.
  rec->log_lines.push_back({1, "line", false});
  box->answer(true);
  EXPECT_TRUE(rec->screens.empty());
}

// ---- victory ----

TEST_F(EndWatch, VictoryRequestOneWaitsForControlToBeRegainedTwoChecksAtOnce) {
  put(vu::friend_player, 3, 4);
  check();
  ASSERT_TRUE(scene->in_control);
  system->win_event = 1;
  check();
  EXPECT_TRUE(commands("script_request").empty()) << "control was not regained";
  EXPECT_EQ(system->win_event, 1);

  // One frame without input loses control and the next regains it, which is the moment a request
  // of 1 waits for.
  frame.accepting = false;
  check();
  frame.accepting = true;
  check();
  EXPECT_EQ(system->win_event, 0);
  // The wait before the script request is 0 s here and 2 s when `auto_end` is set.
  EXPECT_EQ(commands("make_wait_time"), (std::vector<std::string>{"seconds=0 <- last"}));
  ASSERT_EQ(commands("script_request").size(), 1u);

  // Once the presentation is through, control comes back; a request of 2
  // is then checked without losing control first.
  rec->drive(0.1);
  rec->run_named_callbacks();
  check();
  ASSERT_TRUE(scene->in_control);
  system->win_event = 2;
  check();
  EXPECT_EQ(system->win_event, 0);
  EXPECT_EQ(commands("script_request").size(), 2u) << "checked in the same frame";
}

TEST_F(EndWatch, AUnitWithAFoeByteKeepsTheBattleGoing) {
  put(vu::friend_player, 3, 4);
  auto enemy = put(vu::foe_class1, 5, 4);
  put(vu::friend_valet, 2, 4);
  check();
  system->win_event = 2;
  check();
  // With a foe left, the request drops from 2 to 1 instead of being cleared, so the victory is
  // checked again when control is next regained. The player and the valet do not count as foes.
  EXPECT_EQ(system->win_event, 1);
  EXPECT_TRUE(commands("script_request").empty());
  remove(enemy);
  // Set to 2 again because the remaining 1 would wait for control to be lost and regained.
  system->win_event = 2;
  check();
  EXPECT_EQ(system->win_event, 0);
  EXPECT_EQ(commands("script_request").size(), 1u);
}

TEST_F(EndWatch, AutoEndWinsAfterTwoSecondsAndTheCallbackEndsTheSceneOnce) {
  put(vu::friend_player, 3, 4);
  system->auto_end = true;
  check();
  system->win_event = 2;
  check();
  EXPECT_EQ(commands("make_wait_time"), (std::vector<std::string>{"seconds=2 <- last"}));
  // Half of the 2 s wait: the request must not be out yet. The second drive completes the wait and
  // sends it.
  rec->drive(1.0);
  EXPECT_TRUE(rec->requests.empty());
  rec->drive(1.0);
  ASSERT_EQ(rec->requests.size(), 1u);
  EXPECT_EQ(rec->requests[0].label, "win_event");
  EXPECT_FALSE(rec->requests[0].first);
  ASSERT_TRUE(rec->requests[0].second);
  // A copy is kept so that the callback can be called again after the scene has ended, after the
  // scene is freed and after the system is freed. It has to cope with each state in turn.
  const auto on_end = rec->requests[0].second;
  rec->run_named_callbacks();
  EXPECT_TRUE(ended());
  on_end();  // the scene has ended: nothing
  EXPECT_TRUE(ended());
  scene.reset();
  on_end();  // the scene is gone
  system.reset();
  on_end();  // the system is gone
}

TEST_F(EndWatch, WithoutAutoEndWinEventCarriesNoEndCallback) {
  put(vu::friend_player, 3, 4);
  check();
  system->win_event = 2;
  check();
  rec->drive(0.1);
  ASSERT_EQ(rec->requests.size(), 1u);
  // The script request is made all the same, but its end does not end the scene.
  EXPECT_FALSE(rec->requests[0].second);
}

// ---- the exit request and the exit answer ----

TEST_F(EndWatch, LeaveFloorRecordsTheExitOnlyWhileNoneIsRecorded) {
  auto player = put(vu::friend_player, 3, 4);
  const vb::exit_request_t request{scene, 0x1234, true, player->id};
  // The node handed over lies behind a 1 s wait, so the motion is queued after it. The first drive
  // below uses up the wait and the second lets the motion and its callback run.
  request.leave_floor(rec->main_node()->push(rec->make_wait_time(1.0)));
  // An exit is stored as the pair of 4 and the request's number; before any exit the first value
  // is -1.
  EXPECT_EQ(varune::data::result_section().first, 4);
  EXPECT_EQ(varune::data::result_section().second, 0x1234);
  EXPECT_TRUE(ended());
  ASSERT_EQ(commands("play_motion").size(), 1u);
  EXPECT_NE(commands("play_motion")[0].find("kind=9"), std::string::npos) << commands("play_motion")[0];
  // The scene has ended while its motion still has to play. This weak entry stays alive until
  // then.
  ASSERT_EQ(system->presentation_waits.size(), 1u);
  EXPECT_FALSE(system->presentation_waits[0].expired());
  rec->drive(1.0);
  rec->drive(0.1);
  EXPECT_TRUE(system->presentation_waits[0].expired()) << "the callback after the motion lets go";

  // An earlier exit is kept.
  const vb::exit_request_t later{scene, 0x999, false, 0};
  // A number is already stored, so 0x999 is dropped and 0x1234 stays.
  later.leave_floor(rec->main_node());
  EXPECT_EQ(varune::data::result_section().second, 0x1234);
}

TEST_F(EndWatch, LeaveFloorAfterTheSceneIsGoneOnlyRecordsTheExit) {
  const vb::exit_request_t request{scene, 77, true, 5};
  scene->suicide();
  scene.reset();
  // The result is written without the scene, but the motion and the presentation wait both need it
  // and are left out.
  request.leave_floor(rec->main_node());
  EXPECT_EQ(varune::data::result_section().first, 4);
  EXPECT_EQ(varune::data::result_section().second, 77);
  EXPECT_TRUE(commands("play_motion").empty());
  EXPECT_TRUE(system->presentation_waits.empty());
}

TEST_F(EndWatch, RunLeaveWithoutALeaveFunctionLogsAndThrowsNothing) {
  // Both functions are empty, and answering No still goes through the leave step, which has to
  // notice that there is nothing to call.
  vb::exit_answer_t answer{scene, {}, {}};
  testsupport::LogCapture log;
  EXPECT_NO_THROW(answer.answer(false));
  EXPECT_TRUE(log.contains("no leave function"));
  EXPECT_FALSE(ended());
}

TEST_F(EndWatch, AskThenRunCallsTheMotionWithTheBoxAndTheMotionWaitsForIt) {
  auto player = put(vu::friend_player, 3, 4);
  const vb::exit_request_t request{scene, 1, true, player->id};
  const auto box = vb::ask_then_run(*scene, rec->main_node(), varune::text_handle_t("Fall?"),
                                    varune::text_handle_t("Yes"), vb::make_leave_function(request),
                                    vb::make_motion_function(request));
  ASSERT_FALSE(box.expired());
  EXPECT_EQ(sounds, (std::vector<std::string>{"se001"}));
  EXPECT_EQ(commands("play_motion").size(), 1u);
  // While the box is alive the motion is followed by a watch on it instead of a timed wait, so it
  // lasts as long as the player takes to answer.
  EXPECT_EQ(commands("make_wait_watch").size(), 1u);
  EXPECT_TRUE(commands("make_wait_time").empty());
  only_box()->answer(true);
  EXPECT_TRUE(ended());
  EXPECT_EQ(varune::data::result_section().first, 4);
  EXPECT_EQ(varune::data::result_section().second, 1);
}

TEST_F(EndWatch, TheMotionWaitsHalfASecondWhenTheBoxIsAlreadyGone) {
  const vb::exit_request_t request{scene, 1, true, 9};
  // An empty weak pointer stands for a box that has already closed. There is nothing to watch, so
  // a fixed wait of 0.5 s takes its place.
  vb::make_motion_function(request)(rec->main_node(), std::weak_ptr<const void>());
  EXPECT_EQ(commands("make_wait_time"), (std::vector<std::string>{"seconds=0.5 <- last"}));
  // Without a unit nothing is played.
  const vb::exit_request_t no_unit{scene, 1, true, 0};
  vb::make_motion_function(no_unit)(rec->main_node(), std::weak_ptr<const void>());
  // The count is still 1 from the first request: unit id 0 means that there is no unit to move.
  EXPECT_EQ(commands("play_motion").size(), 1u);
}

TEST_F(EndWatch, ThePlainExitAnswerLeavesOnYesOnly) {
  const vb::exit_request_t request{scene, 3, false, 0};
  const auto callback = vb::make_exit_answer_callback(request);
  callback(false);
  EXPECT_FALSE(ended());
  // No must leave the result untouched as well as the scene running.
  EXPECT_EQ(varune::data::result_section().first, -1);
  callback(true);
  EXPECT_TRUE(ended());
  EXPECT_EQ(varune::data::result_section().first, 4);
}

// ---- set-up completion ----

// A turn step whose opening orders leave a command on the presentation.
class opening_turn_step_t : public testsupport::turn_step_fake_t {
 public:
  // Takes the address of the fixture's presentation pointer and reads it at the time of the call.
  // The fixture must therefore outlive the step, and tests install the usual step again when they
  // are done.
  opening_turn_step_t(testsupport::port_log_t* log, testsupport::rec_presentation_t** rec, double seconds)
      : turn_step_fake_t(log), rec_(rec), seconds_(seconds) {}
  void player_moved_orders(std::vector<std::shared_ptr<vb::act::order_t>>& orders, vu::unit_t& unit,
                           std::int32_t new_cell, std::int32_t old_cell, std::int32_t mode, bool force) override {
    // The base call writes the log entry that the tests search for, so it has to stay.
    turn_step_fake_t::player_moved_orders(orders, unit, new_cell, old_cell, mode, force);
    orders.push_back(std::make_shared<vb::act::turnend_t>());
    (*rec_)->main_node()->push((*rec_)->make_wait_time(seconds_));
  }

 private:
  testsupport::rec_presentation_t** rec_;
  double seconds_;
};

TEST_F(EndWatch, SetUpWithoutAPlayerOnlyReleasesTheHolderAndSetsTheFlag) {
  system->init_booster = std::make_shared<std::int32_t>(0);
  // The serial is compared afterwards to show that no decision was counted when there is no
  // player.
  const std::uint64_t serial = vb::decision_serial();
  system->on_initialized();
  EXPECT_EQ(system->init_booster, nullptr);
  EXPECT_TRUE(system->initialized);
  EXPECT_TRUE(commands("floor_opening_command").empty());
  EXPECT_EQ(vb::decision_serial(), serial);
  EXPECT_EQ(ports.dump().find("player_moved_orders"), std::string::npos);
}

TEST_F(EndWatch, SetUpPlaysTheOpeningOfThePlayersCellToTheEnd) {
  system->floor_entry.width = 10;
  system->floor_entry.height = 8;
  struct case_t {
    std::int32_t x, y;
    std::string cell;
  };
  // A cell number is y * width + x, so (3, 4) on a floor 10 wide gives 4 * 10 + 3 = 43. The other
  // cases lie just outside, at x = 10, x = -1 and y = 8, and give -1 instead of a number that
  // would belong to another row.
  for (const case_t& c : {case_t{3, 4, "43"}, case_t{10, 4, "-1"}, case_t{-1, 0, "-1"}, case_t{3, 8, "-1"}}) {
    SCOPED_TRACE(c.cell);
    system->units.clear();
    auto player = put(vu::friend_player, c.x, c.y);
    auto step = std::make_shared<opening_turn_step_t>(&ports.log, &rec, 3.0);
    vb::install_turn_step(step);
    // Both records are emptied for each case, so a call left from the case before cannot satisfy
    // the checks.
    ports.log.clear();
    rec->calls.clear();
    // A fresh holder is what lets the opening run again. The second call further down gets none
    // and so plays nothing.
    system->init_booster = std::make_shared<std::int32_t>(0);
    system->initialized = false;
    const std::uint64_t serial = vb::decision_serial();
    system->on_initialized();
    EXPECT_TRUE(system->initialized);
    EXPECT_EQ(commands("floor_opening_command"), (std::vector<std::string>{" <- main"}));
    EXPECT_EQ(vb::decision_serial(), serial + 1);
    // The arguments after the unit are the new cell, the old cell (-1, as the player comes from
    // nowhere), mode 0 and the force mark.
    EXPECT_NE(ports.dump().find("player_moved_orders(#" + std::to_string(player->id) + " " + c.cell + " -1 0 force)"),
              std::string::npos)
        << ports.dump();
    EXPECT_EQ(ports.presentation->dumps.size() > 0, true);
    EXPECT_TRUE(rec->commands_idle()) << "run to the end inside the call";
    EXPECT_EQ(commands("step_commands").size(), 6u) << "3 s in steps of 0.5 s";
    EXPECT_FALSE(system->fresh);

    // A second call only sets the flag again.
    rec->calls.clear();
    system->initialized = false;
    system->on_initialized();
    EXPECT_TRUE(system->initialized);
    EXPECT_TRUE(rec->calls.empty());
  }
  // The last installed step points into this fixture and would be left dangling after the test.
  vb::install_turn_step(ports.turn_step);
}

TEST_F(EndWatch, SetUpHandsTheDisplayOptionOfBitZeroOfTheDisplayByte) {
  put(vu::friend_player, 3, 4);
  // The values 2 and 3 show that the next bit has no influence: 2 gives option 0 and 3 gives
  // option 1.
  for (const std::uint8_t flags : {0x00, 0x01, 0x02, 0x03}) {
    SCOPED_TRACE(static_cast<int>(flags));
    varune::data::dungeon_store_t::body_for_change(varune::data::dungeon_store()).map_flags = flags;
    rec->calls.clear();
    // Renewing the holder is enough to repeat the set-up, although `initialized` stays true from
    // the round before.
    system->init_booster = std::make_shared<std::int32_t>(0);
    system->on_initialized();
    std::vector<std::string> options;
    for (const auto& c : rec->calls)
      if (c.label == "set_floor_display_option") options.push_back(c.args);
    EXPECT_EQ(options, (std::vector<std::string>{(flags & 1) ? "option=1" : "option=0"}));
  }
}

TEST_F(EndWatch, AnOpeningThatNeverEndsStopsAtTheBoundWithOneLogLine) {
  put(vu::friend_player, 3, 4);
  auto step =
      std::make_shared<opening_turn_step_t>(&ports.log, &rec, std::numeric_limits<double>::infinity());
  vb::install_turn_step(step);
  system->init_booster = std::make_shared<std::int32_t>(0);
  testsupport::LogCapture log;
  // The infinite wait cannot be used up, so the call returns because of its step bound. At 0.5 s a
  // step, 600 steps are 300 s of presentation time.
  system->on_initialized();
  vb::install_turn_step(ports.turn_step);
  EXPECT_TRUE(system->initialized);
  EXPECT_EQ(commands("step_commands").size(), 600u);
  // The unfinished command is left on the presentation, yet the floor still counts as initialized.
  EXPECT_FALSE(rec->commands_idle());
  EXPECT_TRUE(log.contains("did not finish"));
}

// ---- log builders ----

class LogBuilders : public EndWatch {
 protected:
  // The item is marked as identified, and the tests use different stack counts so that the two
  // names can be told apart.
  static varune::data::item_t slot(std::int32_t id, std::int32_t stack) {
    varune::data::item_t s;
    s.id = id;
    s.flags = varune::data::item_t::identified;
    s.count = stack;
    return s;
  }
  // Turns each log order into "text@timing", for example "Identified.@4". An order of another type
  // becomes "?", so it shows up as a mismatch instead of being skipped.
  static std::vector<std::string> texts(const vb::logic::suborder_list_t& list) {
    std::vector<std::string> out;
    for (const auto& part : list) {
      const auto* line = dynamic_cast<const vb::act::show_log_t<0>*>(part.get());
      out.push_back(line ? std::string(line->text.view()) + "@" + std::to_string(line->timing) : "?");
    }
    return out;
  }
  // The expected names come from the game's own formatter, so these tests check where a name goes
  // and not how it is written.
  static std::string name(const varune::data::item_t& s) {
    return std::string(varune::data::item_calls_t::format_item_name_count(s).view());
  }
};

TEST_F(LogBuilders, ItemSetBuilderOneLinePerSlotThenTheIdentifiedLine) {
  auto& g2 = varune::bt_text_table().groups[2].singles;
  g2[97] = varune::text_handle_t("Got <item>.");
  g2[256] = varune::text_handle_t("Identified.");
  const auto a = slot(0x02000001, 2);
  const auto b = slot(0x02000002, 3);
  struct case_t {
    std::vector<varune::data::item_t> slots;
    bool outcome;
    std::vector<std::string> lines;
  };
  // The third case inserts b before a and still expects a first: the lines follow the order of the
  // set, not of insertion. The second shows that the identified line does not depend on there
  // being any slot.
  const std::vector<case_t> cases = {
      {{}, false, {}},
      {{}, true, {"Identified.@4"}},
      {{b, a}, false, {"Got " + name(a) + ".@4", "Got " + name(b) + ".@4"}},
      {{a, b}, true, {"Got " + name(a) + ".@4", "Got " + name(b) + ".@4", "Identified.@4"}},
  };
  for (const case_t& c : cases) {
    vb::item_slot_set_t set(c.slots.begin(), c.slots.end());
    bool outcome = c.outcome;
    // The set is moved into the builder, so the local one must not be read after this.
    const auto builder = vb::make_item_set_log_builder(std::move(set), outcome);
    outcome = !outcome;  // the builder keeps its own copy
    vb::logic::suborder_list_t list;
    builder(list);
    EXPECT_EQ(texts(list), c.lines);
  }
}

TEST_F(LogBuilders, EmptyTextsAppendNothingAndThePairFillsBothNames) {
  auto& g2 = varune::bt_text_table().groups[2].singles;
  const auto a = slot(0x02000001, 2);
  const auto b = slot(0x02000002, 3);
  vb::logic::suborder_list_t list;
  // The outcome is true so that both the missing item text and the missing identified text are
  // reached.
  vb::make_item_set_log_builder({a}, true)(list);
  vb::make_item_pair_log_builder(a, b)(list);
  EXPECT_TRUE(list.empty()) << "entries 97, 256 and 101 are missing";

  g2[101] = varune::text_handle_t("<item> became <item2>.");
  // Builders append to the list they are given. It is still empty here, so the single line comes
  // from this call.
  vb::make_item_pair_log_builder(a, b)(list);
  EXPECT_EQ(texts(list), (std::vector<std::string>{name(a) + " became " + name(b) + ".@4"}));

  list.clear();
  // This builder adds no line for a valid item, even with entry 101 now present.
  vb::make_inert_log_builder(a)(list);
  EXPECT_TRUE(list.empty());
}

}  // namespace VARUNE_TEST_NS
