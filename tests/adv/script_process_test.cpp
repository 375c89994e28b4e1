// The story scene's screen through the shell's frame step and the real
// runner: its life with the call frames, the per-frame script step, the
// advance inputs, the waits, the input latch and cancelling to a label.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "adv/backlog_view.h"
#include "adv/message_frame.h"
#include "adv/script_process.h"
#include "adv/story_scene.h"
#include "platform/process.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "platform/volume_requests.h"
#include "render/image_cache.h"
#include "script/LuaScript.h"
#include "script/runner.h"
#include "script/story_backlog.h"
#include "script/story_hook.h"
#include "script/story_sound.h"
#include "script/story_state.h"
#include "sys/audio.h"
#include "sys/gfx/direct3d.h"
#include "sys/input.h"
#include "sys/settings_store.h"
#include "tests/platform/wave_fixtures.h"
#include "tests/support/story_harness.h"

namespace VARUNE_TEST_NS {

using strings = std::vector<std::string>;
using testsupport::story_harness_t;
using varune::story::story;

// Lines that begin with any of the prefixes, in log order.
strings lines_of(const story_harness_t& h, const strings& prefixes) {
  // The log is walked once in the outer loop and the prefixes in the inner one, so lines of
  // different prefixes come out interleaved as they were logged, not grouped by prefix.
  strings out;
  for (const std::string& line : h.lines("")) {
    for (const std::string& p : prefixes) {
      // A search that may start no later than position 0 can match just the beginning of the line,
      // so this is a prefix test.
      if (line.rfind(p, 0) == 0) {
        out.push_back(line);
        // A line that begins with two of the prefixes is still taken once.
        break;
      }
    }
  }
  return out;
}

// The script's n outlives the steps: top calls the label sub while n is 1, and a later run of top,
// with n at 2 or more, returns nothing. Without the counter the return from sub could lead
// straight into another call.
TEST(ScriptProcessLife, EachCallFrameHasItsOwnStoryScreen) {
  story_harness_t h;
  h.add_script("t",
               "n = 0\n"
               "story_steps('t', {\n"
               "  top = function() n = n + 1; if n == 1 then return 'c', 't', 'sub' end end,\n"
               "  sub = {function() end, function() return 'r', nil, nil end},\n"
               "})\n");
  ASSERT_TRUE(h.start("t")) << h.log();
  ASSERT_EQ(GetProcessStack().size(), 1u);
  EXPECT_EQ(GetTopProcess()->name(), "Script");
  // The name alone would not prove the type, since a plain CProcess can be given any name, as the
  // camps in these tests are.
  EXPECT_NE(dynamic_cast<CScriptProcess*>(GetTopProcess()), nullptr);

  h.step();  // 'c' pushes a frame and its screen
  ASSERT_EQ(GetProcessStack().size(), 2u);
  EXPECT_NE(dynamic_cast<CScriptProcess*>(GetProcessStack()[1]), nullptr);
  h.step();  // 'r' pops it
  ASSERT_EQ(GetProcessStack().size(), 1u) << h.log();
  // Process stack and call frames shrink together: one screen and one frame remain, as before the
  // call.
  EXPECT_EQ(script_stack()->frames.size(), 1u);
}

TEST(ScriptProcessLife, TheHookAnswersByTheTopScreen) {
  story_harness_t h;
  EXPECT_EQ(story_event_hook(nullptr, may_return, 0, 0), 0) << "an empty stack";
  // The constructor puts the process on the stack by itself, and deleting the process takes it off
  // again. With this screen on top, which is no story screen, may_return gets the same 0 as with
  // no screen at all.
  CProcess* camp = new CProcess("Camp");
  EXPECT_EQ(story_event_hook(nullptr, may_return, 0, 0), 0);
  // Entering a frame puts a story screen above the camp, so the may_return that was answered with
  // 0 a moment ago now gets 1.
  EXPECT_EQ(story_event_hook(nullptr, frame_entered, 1, 0), 1);
  EXPECT_EQ(story_event_hook(nullptr, may_return, 0, 0), 1);
  // These kinds are answered with 1 while a story screen is on top, and they neither push nor pop:
  // the camp and the story screen stay.
  for (int kind : {0, 1, 9}) {
    EXPECT_EQ(story_event_hook(nullptr, kind, 0, 0), 1) << kind;
    EXPECT_EQ(GetProcessStack().size(), 2u) << kind;
  }
  // Leaving the frame removes the story screen alone. The camp was made by the test, which
  // therefore deletes it itself.
  EXPECT_EQ(story_event_hook(nullptr, frame_left, 0, 0), 1);
  EXPECT_EQ(GetProcessStack(), ProcessStack{camp});
  delete camp;
}

TEST(ScriptProcessStep, OneLoopCallPerFrameAndAJumpRunsTheNewLabelAtOnce) {
  story_harness_t h;
  h.add_fixture_script("st_loop");
  ASSERT_TRUE(h.start("st_loop")) << h.log();
  h.steps(3);
  // Three steps give four loop calls: the jump happens in the third step, after "loop top 3", and
  // the new label's loop runs in that same step as number 4.
  EXPECT_EQ(lines_of(h, {"loop ", "jump "}),
            (strings{"jump top", "loop top 1", "loop top 2", "loop top 3", "jump second", "loop second 4"}));
  h.steps(3);
  const strings after = lines_of(h, {"loop "});
  // Three more steps without a jump add one loop call each, so 4 + 3 = 7 lines in all.
  ASSERT_EQ(after.size(), 7u);
  EXPECT_EQ(after.back(), "loop second 7");
  EXPECT_EQ(GetProcessStack().size(), 1u);
}

TEST(ScriptProcessDraw, TheStoryScreenIsDrawnBlackBeforeTheOverlays) {
  story_harness_t h;
  h.add_fixture_script("st_page");
  ASSERT_TRUE(h.start("st_page"));
  sys::gfx::SetCallRecording(true);
  // The result is dropped on purpose: taking the log empties it, so that the next take holds the
  // calls of the one step below.
  sys::gfx::TakeCallLog();
  h.step();
  const std::vector<std::string> calls = sys::gfx::TakeCallLog();
  sys::gfx::SetCallRecording(false);
  // The layer draw: the back buffer black, the depth buffer, then the
  // display rectangle in the background colour.
  const auto clear = std::find(calls.begin(), calls.end(), "Clear(0, 0x1, 0xff000000, 0, 0)");
  // This has to be an ASSERT, because the next check reads the element after the one found.
  // Reading that neighbour also demands that the two clears follow each other directly.
  ASSERT_NE(clear, calls.end());
  EXPECT_EQ(*std::next(clear), "Clear(0, 0x2, 0x00000000, 1, 0)");
  const auto present = std::find(calls.begin(), calls.end(), "Present()");
  ASSERT_NE(clear, calls.end());
  EXPECT_LT(clear, present);
}

TEST(FrameMillis, TruncatedAtLeastOneAndZeroWithoutTime) {
  struct Case {
    double dt;
    std::uint32_t ms;
  };
  // Seconds become whole milliseconds by cutting off the fraction: 1/60 s is 16.67 ms and gives
  // 16, 0.0999999 s gives 99. A positive time under a millisecond is raised to 1, so 0.0004 s
  // still moves the waits on, while zero and negative times give 0.
  for (const Case& c : {Case{0.0004, 1}, Case{0.016, 16}, Case{1.0 / 60, 16}, Case{0.0, 0}, Case{-0.5, 0},
                        Case{0.0999999, 99}}) {
    EXPECT_EQ(varune::adv::frame_millis(c.dt), c.ms) << c.dt;
  }
}

// A page of st_page waits; `press` is one frame of input.
class AdvanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Custom keys 1, 4 and 5: F1, F4 and F5.
    std::int32_t keys[12] = {};
    keys[1] = sys::DIK_F1;
    keys[4] = sys::DIK_F4;
    keys[5] = sys::DIK_F5;
    WriteRegistryValue(HKEY_CURRENT_USER, "custom", "KeyCustom", sys::REG_BINARY, keys, sizeof keys);
    // The reset comes after the write and before the story starts, so that the keys just written
    // count. TearDown resets again to keep them out of later tests.
    ResetCustomKeyTable();
    h.add_fixture_script("st_page");
    ASSERT_TRUE(h.start("st_page")) << h.log();
    h.step();
    ASSERT_EQ(story().page_wait, 1);
    h.steps(6);  // "Hello" is revealed by then: an advance ends the page
    // With no "resumed" line logged so far, the tests can read resumed() as the number of advances
    // they caused themselves.
    ASSERT_TRUE(h.lines("resumed").empty()) << "the page waits";
  }
  void TearDown() override { ResetCustomKeyTable(); }
  int resumed() const { return static_cast<int>(h.lines("resumed").size()); }

  story_harness_t h;
};

TEST_F(AdvanceTest, EachAdvanceInputResumesTheScriptOnce) {
  struct Case {
    const char* what;
    std::function<void(story_harness_t&, bool)> apply;
  };
  // The returned lambda outlives this call, so it holds the key code by value. Its harness
  // parameter hides nothing it needs: the harness comes in anew at each use.
  auto key = [](int code) { return [code](story_harness_t& h, bool down) { h.input.key(code, down); }; };
  const std::vector<Case> cases = {
      {"Return", key(sys::DIK_RETURN)},
      {"Numpad Enter", key(sys::DIK_NUMPADENTER)},
      {"Down", key(sys::DIK_DOWN)},
      {"Numpad 2", key(sys::DIK_NUMPAD2)},
      {"custom key 1", key(sys::DIK_F1)},
      {"custom key 4", key(sys::DIK_F4)},
      {"pad button 0", [](story_harness_t& h, bool down) { h.input.pad_button(0, down); }},
      {"left click", [](story_harness_t& h, bool down) { h.input.mouse_button(0, down); }},
      {"wheel notch", [](story_harness_t& h, bool down) { h.input.wheel(down ? -120 : 0); }},
      {"stick", [](story_harness_t& h, bool down) { h.input.stick(0, down ? 900 : 0); }},
  };
  // Each case on a fresh page: the first case uses the page of SetUp.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(cases[i].what);
    if (i > 0) {
      // Later rounds do not wait for the script to reach another page; they set the wait, the
      // shown window and a line count by hand. That is why the "resumed" lines are compared for
      // the first case alone, and the other cases are judged by the story's state.
      varune::story::story().page_wait = 1;
      varune::story::show_window(true);
      varune::story::story().window().line_count = 1;
    }
    const int before = resumed();
    cases[i].apply(h, true);
    // The press lasts one frame. The release and three further frames follow, so an input that
    // fired on its release too would show as a second resume in the first case.
    h.step();
    cases[i].apply(h, false);
    h.steps(3);
    EXPECT_EQ(story().page_wait, 0);
    // The advance closes the page as well as ending the wait: the line count falls from the 1 set
    // above to -1, and both windows have show state 0.
    EXPECT_EQ(story().window().line_count, -1);
    EXPECT_EQ(story().windows[0].show_state, 0);
    EXPECT_EQ(story().windows[1].show_state, 0);
    if (i == 0) {
      EXPECT_EQ(resumed() - before, 1);
    }
  }
}

// While a camp runs the story's update beneath itself (busy depth 1) the
// camp has the input: a key press neither advances nor reaches the buttons.
TEST_F(AdvanceTest, NoInputIsTakenWhileACampDrivesTheStory) {
  // The depth is shared state behind a reference, so it has to go back to 0 by hand. The same
  // Return press is then repeated and does advance, which shows that the depth held the page and
  // not a stuck wait.
  varune::story::script_busy_depth() = 1;
  h.story_input.calls.clear();
  h.input.key(sys::DIK_RETURN, true);
  h.step();
  h.input.key(sys::DIK_RETURN, false);
  h.step();
  EXPECT_EQ(story().page_wait, 1);
  EXPECT_TRUE(h.story_input.calls.empty());
  varune::story::script_busy_depth() = 0;
  h.input.key(sys::DIK_RETURN, true);
  h.step();
  h.input.key(sys::DIK_RETURN, false);
  EXPECT_EQ(story().page_wait, 0);
}

TEST_F(AdvanceTest, AWheelNotchAdvancesOnlyPastTheHalfNotch) {
  h.input.wheel(-60);  // 59 - 60 = -1: not below -60
  h.step();
  EXPECT_EQ(story().page_wait, 1);
  // Put back to 59 by hand, so that the second notch starts from the rest value whatever the first
  // one left behind.
  story().wheel_accumulator = 59;
  h.input.wheel(-120);  // 59 - 120 = -61
  h.step();
  EXPECT_EQ(story().page_wait, 0);
  EXPECT_EQ(resumed(), 1);
  EXPECT_EQ(story().wheel_accumulator, 59) << "back to the rest value";
}

TEST_F(AdvanceTest, PadButtonThreeTogglesSkipInsteadOfAdvancing) {
  // An unread page is not skipped unless "MsgSkipUnseen" is on.
  h.input.pad_button(3, true);
  h.step();
  h.input.pad_button(3, false);
  h.step();
  EXPECT_FALSE(story().skip_mode);
  EXPECT_EQ(story().page_wait, 1) << "no advance";
  EXPECT_EQ(resumed(), 0);
  // The setting is global and is put back right after the step. The checks follow the reset, so a
  // failing one cannot leave it switched on for other tests.
  MsgSkipUnseen = 1;
  h.input.pad_button(3, true);
  h.step();
  h.input.pad_button(3, false);
  MsgSkipUnseen = 0;
  EXPECT_TRUE(story().skip_mode);
  EXPECT_TRUE(story().skip_active);
  EXPECT_EQ(resumed(), 1) << "skipping ends the page without input";
}

TEST_F(AdvanceTest, EscapeBackspaceAndCustomKeyFiveAdvanceOnlyAHiddenWindow) {
  for (int code : {int{sys::DIK_ESCAPE}, int{sys::DIK_BACK}, int{sys::DIK_F5}}) {
    SCOPED_TRACE(code);
    // Shown: no advance (Escape hides the window instead).
    varune::story::show_window(true);
    h.input.key(code, true);
    h.step();
    h.input.key(code, false);
    // The frame with the key up makes the next press a new one. Without it the hidden half of the
    // round could begin with a key that still counts as held.
    h.step();
    EXPECT_EQ(story().page_wait, 1);
    // Hidden: the key shows the window again, the page still waits.
    varune::story::hide_windows(true);
    h.input.key(code, true);
    h.step();
    h.input.key(code, false);
    h.step();
    EXPECT_EQ(story().page_wait, 1);
    EXPECT_TRUE(story().window().shown());
  }
  // Three keys, each pressed once with the window shown and once with it hidden, make six presses,
  // and none of them resumes the script.
  EXPECT_EQ(resumed(), 0);
}

TEST_F(AdvanceTest, SpaceTogglesTheWindowsDuringAPageWait) {
  h.input.key(sys::DIK_SPACE, true);
  h.step();
  h.input.key(sys::DIK_SPACE, false);
  EXPECT_FALSE(story().window().shown());
  // A frame with Space up lies between the presses, so that the second counts as a fresh press and
  // toggles back.
  h.step();
  h.input.key(sys::DIK_SPACE, true);
  h.step();
  h.input.key(sys::DIK_SPACE, false);
  EXPECT_TRUE(story().window().shown());
  EXPECT_EQ(story().page_wait, 1);
  EXPECT_EQ(resumed(), 0);
}

TEST_F(AdvanceTest, CancelToALabelEndsThePageWaitAndPlaysTheCancelSound) {
  // The label is set in the running script's own state. It changes what Escape does: with a cancel
  // label the key ends the page wait, without one it just hides the window.
  ASSERT_TRUE(luaL_dostring(script_stack()->state, "_SetCancelLabel('x')") == 0);
  // Any value other than 59 serves here: the check for 59 below then proves that the cancel reset
  // the accumulator.
  story().wheel_accumulator = 10;
  h.input.key(sys::DIK_ESCAPE, true);
  h.step();
  h.input.key(sys::DIK_ESCAPE, false);
  story_screen_t* screen = find_story_screen();
  ASSERT_NE(screen, nullptr);
  EXPECT_EQ(screen->cancel_input, 1);
  EXPECT_EQ(story().page_wait, 0);
  EXPECT_EQ(story().wheel_accumulator, 59);
  ASSERT_EQ(h.sounds.size(), 1u);
  EXPECT_NE(h.sounds[0].path.find("se002"), std::string::npos) << h.sounds[0].path;
  // The level is shifted by 10000 because DirectSound counts volume from -10000, silence, up to 0,
  // full volume.
  EXPECT_EQ(h.sounds[0].volume, ApplyMasterVolume(EffectChannelLevel) - 10000);
  EXPECT_EQ(h.sounds[0].flags, 0x80u);
  EXPECT_EQ(h.sounds[0].gain, 1.0f);
  EXPECT_EQ(resumed(), 1) << "resumed in the same frame";
  lua_State* L = script_stack()->state;
  // Lua joins both answers into one string, so a single comparison covers them. The string has to
  // be popped afterwards, since this is the stack of the script that is still running.
  ASSERT_EQ(luaL_dostring(L, "return tostring(_IsCancelInput()) .. ' ' .. tostring(_GetCancelLabel())"), 0);
  EXPECT_STREQ(lua_tostring(L, -1), "true x");
  lua_pop(L, 1);
}

// A page of st_page waits; the input comes from the input layer's devices,
// polled by the frame as in the game, and a click's press and release
// arrive together before one frame (a touchpad's tap).
class QuickClickTest : public ::testing::Test {
 protected:
  void SetUp() override {
    h.add_fixture_script("st_page");
    ASSERT_TRUE(h.start("st_page")) << h.log();
    // One step to reach the page and six to reveal its text, so that the tap turns the page
    // instead of completing the text.
    h.steps(7);  // "Hello" is revealed
    ASSERT_EQ(story().page_wait, 1);
  }
  void TearDown() override {
    // The view goes before the backlog's records are reset, so that no open view is left over
    // records that are gone.
    varune::adv::destroy_view();
    varune::story::get_backlog().reset();
  }
  void tap(int button) {
    // Both events come before the frame, so the button is already up when the frame polls. A check
    // of the held state alone would miss the click; the press itself has to be remembered.
    sys::InjectMouseButton(button, true);
    sys::InjectMouseButton(button, false);
  }
  story_harness_t h{story_harness_t::device_t::recording, testsupport::fake_input_t::mode_t::devices};
};

TEST_F(QuickClickTest, ALeftTapTurnsThePage) {
  tap(0);
  h.step();
  EXPECT_EQ(story().page_wait, 0);
  h.steps(3);
  EXPECT_EQ(h.lines("resumed").size(), 1u) << "the release in the next frame turns nothing more";
}

TEST_F(QuickClickTest, ARightTapClosesTheBacklog) {
  for (const char* text : {"one", "two"}) varune::story::get_backlog().record_message(text, "Alice", "", "");
  varune::adv::open_view(false);
  ASSERT_TRUE(varune::adv::is_view_open());
  h.steps(30);  // opening guards the input for a moment
  // Checked a second time so that the closing below can be put down to the tap and not to the
  // thirty frames before it.
  ASSERT_TRUE(varune::adv::is_view_open());
  tap(1);
  h.step();
  EXPECT_FALSE(varune::adv::is_view_open());
  EXPECT_EQ(story().page_wait, 1) << "the page still waits";
}

// Waits, frames of 16 ms.
class WaitTest : public ::testing::Test {
 protected:
  // Runs `first` as the first step; each later frame adds "resumed <n>".
  void start(const std::string& first) {
    // The text of `first` becomes the body of the script's first function, so it must be complete
    // Lua statements. The second function logs a growing number each time it runs.
    h.add_script("w",
                 "resumed = 0\n"
                 "story_steps('w', {top = {function() " +
                     first +
                     " end, function() resumed = resumed + 1 print('resumed ' .. resumed) end}})\n");
    ASSERT_TRUE(h.start("w")) << h.log();
    // A frame of 16.5 ms is cut to 16 by frame_millis. The half millisecond to spare keeps a
    // rounding error in the double from turning it into 15.
    h.step(0.0165);
  }
  // The frame (1-based, after the first step) in which the script resumed;
  // 0 when not within `limit` frames.
  int resumed_in(int limit) {
    for (int i = 1; i <= limit; ++i) {
      h.step(0.0165);
      // Returning at the first "resumed" line leaves the later frames unrun. Frames count from 1,
      // so a result of 0 cannot be mistaken for one.
      if (!h.lines("resumed").empty()) return i;
    }
    return 0;
  }
  story_harness_t h;
};

TEST_F(WaitTest, ATimedWaitOfATenthResumesInTheSeventhFrame) {
  start("_wait('', 0.1, false)");
  // The wait is 100 ms: six frames of 16 ms make 96, which is too little, and the seventh makes
  // 112.
  EXPECT_EQ(resumed_in(20), 7) << h.log();
}

TEST_F(WaitTest, AutoModeArmsTheIntervalAndResumesInTheSixtyThirdFrame) {
  // Without time per character the page's own auto wait stays at the
  // interval (one character at 60 ms per 2 bytes would make it 2000).
  const int unit = MsgAutoUnit;
  // This must be set before start(), whose step runs _page and works out the automatic wait there.
  MsgAutoUnit = 0;
  start("_SetSystemFlag(3, true) _name('A') _text('x') _page(1, 0, true)");
  EXPECT_EQ(story().auto_wait_armed, 1000);
  EXPECT_EQ(story().wait.wait_ms, 1000u);
  // The wait is 1000 ms: 62 frames of 16 ms make 992, and the 63rd makes 1008.
  EXPECT_EQ(resumed_in(100), 63);
  MsgAutoUnit = unit;
}

TEST_F(WaitTest, AStrictWaitHoldsUntilTheClockAndAClickEndsIt) {
  // The deadline is a point on the GetTimer() clock, not a length. Five frames of 16.5 ms pass
  // about 83 ms, well short of 200, so the resume that follows comes from the click.
  start("_strict_wait(GetTimer() + 0.2, true)");
  EXPECT_EQ(story().wait.strict_wait_state, 1);
  EXPECT_EQ(resumed_in(5), 0);
  h.input.mouse_button(0, true);
  h.step(0.0165);
  h.input.mouse_button(0, false);
  EXPECT_EQ(h.lines("resumed").size(), 1u);
  lua_State* L = script_stack()->state;
  // Flag 22 is true once a click has cut the strict wait short. It survives the reading here and
  // goes when the script resets it.
  ASSERT_EQ(luaL_dostring(L, "return tostring(_GetSystemFlag(22))"), 0);
  EXPECT_STREQ(lua_tostring(L, -1), "true");
  lua_pop(L, 1);
  ASSERT_EQ(luaL_dostring(L, "_ResetSystemFlag(22) return tostring(_GetSystemFlag(22))"), 0);
  EXPECT_STREQ(lua_tostring(L, -1), "false");
  lua_pop(L, 1);
}

TEST_F(WaitTest, AStrictWaitWithoutInputRunsOutOnTheClock) {
  start("_strict_wait(GetTimer() + 0.1, true)");
  const int frame = resumed_in(20);
  // A range, because this wait is measured on the clock and not in whole milliseconds: six frames
  // make 0.099 s and seven make 0.1155 s, so the deadline of 0.1 s lies close to a frame's edge.
  EXPECT_GE(frame, 6) << h.log();
  EXPECT_LE(frame, 8);
  EXPECT_EQ(story().wait.strict_wait_state, 0);
}

TEST_F(WaitTest, APageTurnsARunningStrictStateIntoMinusOne) {
  start("_strict_wait(GetTimer() + 5, true) _page(1, 0, false)");
  // The page comes in the same step with nearly five seconds still to run. The state goes to -1,
  // not to the 0 of a wait that ran out, and the deadline is cleared.
  EXPECT_EQ(story().wait.strict_wait_state, -1);
  EXPECT_EQ(story().wait.strict_deadline, 0.0);
}

TEST(PageWait, WaitSecondsAreClampedAndNonPositiveOnesAddNothing) {
  struct Case {
    double seconds;
    std::uint32_t ms;
  };
  const double nan = std::nan("");
  // The bounds must be applied before the conversion, since turning NaN or a too large double into
  // a 32-bit integer is undefined in C++. 1e12 s stops at the largest value, while 4294967.294 s,
  // one millisecond below it, still comes through exactly.
  for (const Case& c : {Case{0.5, 500}, Case{0, 0}, Case{-3, 0}, Case{nan, 0}, Case{1e12, 0xFFFFFFFFu},
                        Case{4294967.294, 4294967294u}}) {
    EXPECT_EQ(varune::story::page_wait_millis(0, c.seconds), c.ms) << c.seconds;
  }
  // The first argument is a wait in milliseconds that the seconds are added to: 7 + 250 = 257. NaN
  // leaves the 7 as it was.
  EXPECT_EQ(varune::story::page_wait_millis(7, 0.25), 257u);
  EXPECT_EQ(varune::story::page_wait_millis(7, nan), 7u);
}

TEST(InputLatch, AScreenPushedByTheScriptLeavesTheStoryScreenAndLatchesInput) {
  story_harness_t h;
  h.add_script("c",
               "story_steps('c', {top = {function() _SetSystemFlag(19, true) _SetSystemFlag(17, true) "
               "_SetSystemFlag(18, true) _frame('f', 'b', true) push_screen('Camp') end}})\n");
  ASSERT_TRUE(h.start("c")) << h.log();
  // Registered between start and step: the runner's state exists by then, and the script looks the
  // name up when the step calls it.
  lua_register(script_stack()->state, "push_screen", [](lua_State* L) -> int {
    new CProcess(lua_tostring(L, 1));
    return 0;
  });
  h.step();
  ASSERT_EQ(GetTopProcess()->name(), "Camp");
  EXPECT_TRUE(story().input_latch);
  // The script set these three flags and a window frame just before it pushed the camp, so the
  // cleared values come from leaving the story screen.
  for (int n : {17, 18, 19}) EXPECT_EQ(story().system_flags[n], 0) << n;
  EXPECT_EQ(story().current_window, 0);
  for (const auto& w : story().windows) {
    EXPECT_EQ(w.frame_name, "");
    EXPECT_EQ(w.line_count, -1);
  }

  // Left and Return held from the camp; the camp goes.
  h.input.key(sys::DIK_LEFT, true);
  h.input.key(sys::DIK_RETURN, true);
  h.step();
  delete GetTopProcess();
  // Cleared once the camp is gone, so that the list holds what the story screen itself asks for
  // while the latch is set.
  h.story_input.calls.clear();
  h.steps(3);
  EXPECT_TRUE(h.story_input.calls.empty()) << "the latch holds the backlog and the buttons";
  EXPECT_EQ(h.story_input.bar_steps > 0, true) << "the bar steps every frame";
  // Left goes up while Return stays down. The latch ends all the same, and in that very frame the
  // backlog and then the buttons are asked for input once each.
  h.input.key(sys::DIK_LEFT, false);
  h.step();
  EXPECT_FALSE(story().input_latch);
  EXPECT_EQ(h.story_input.calls, (strings{"backlog_input", "button_input"}));
  h.input.key(sys::DIK_RETURN, false);
}

TEST(InputLatch, AReturnHeldSinceTheCampDoesNotAdvance) {
  story_harness_t h;
  h.add_fixture_script("st_page");
  ASSERT_TRUE(h.start("st_page"));
  h.step();
  ASSERT_EQ(story().page_wait, 1);
  CProcess* camp = new CProcess("Camp");
  h.input.key(sys::DIK_RETURN, true);
  h.steps(2);
  delete camp;
  // Set by hand because the test pushed this camp itself, not the script during its step.
  story().input_latch = true;
  h.steps(3);
  EXPECT_EQ(story().page_wait, 1);
  EXPECT_TRUE(h.lines("resumed").empty());
  // Return needs a frame in which it is up before a press counts again, so the held key does
  // nothing and the fresh press turns the page.
  h.input.key(sys::DIK_RETURN, false);
  h.step();
  h.input.key(sys::DIK_RETURN, true);
  h.step();
  EXPECT_EQ(story().page_wait, 0);
}

// A voiced page with a looping keyed sound, on a real sound device.
class SceneSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Switched before the device opens, and switched back in TearDown after the device has shut
    // down.
    sys::SetAudioManualPull(true);
    ASSERT_EQ(DirectSound::Initialize(reinterpret_cast<sys::HWND>(0x7300)), sys::S_OK);
    // A tenth of a second of silence: 4410 frames at 44100 Hz, each of 4 bytes for two channels of
    // 16 bits. The same data serves as sound and as voice.
    const std::string wave = wavefixture::Wav(2, 44100, 16, std::string(4410 * 4, '\0'));
    h.folder.write("program/sound/rain.wav", wave);
    h.folder.write("program/voice/v1.wav", wave);
    h.add_script("st_sound", R"(story_steps("st_sound", {
  top = {
    function()
      _playsound("rain", "rain", 100, 1)
      _playvoice("v1", false)
      _text("Hello")
      _page(1, 0, true)
    end,
    function() print("resumed") end,
  },
}))");
    ASSERT_TRUE(h.start("st_sound")) << h.log();
    h.steps(6);
    ASSERT_EQ(story().page_wait, 1);
    ASSERT_EQ(varune::story::sound_state().sounds.size(), 1u) << h.log();
    ASSERT_EQ(varune::story::sound_state().voices.size(), 1u) << h.log();
  }
  void TearDown() override {
    VoiceSkip = 0;
    // The sounds are released while the device that holds their buffers still exists; shutting it
    // down first would leave them pointing at nothing.
    varune::story::reset_sounds();
    DirectSound::Shutdown();
    sys::SetAudioManualPull(false);
  }
  static bool live(const DSSound* buffer) {
    for (const DSSound* b : DirectSound::Instance()->buffers) {
      // Compares addresses and never looks into the buffer, so it may be asked about one that has
      // already been released.
      if (b == buffer) return true;
    }
    return false;
  }

  story_harness_t h;
};

// Ending the story stops the scene's looping sounds: a restart or a load's
// replay would otherwise start them again.
TEST_F(SceneSoundTest, StoryShutdownStopsAndReleasesTheLoopingSounds) {
  // The pointer is taken before the shutdown, since the entry that holds it is gone afterwards.
  // From then on it is used for comparison alone.
  const DSSound* rain = varune::story::sound_state().sounds[0].buffer;
  ASSERT_TRUE(live(rain));
  varune::adv::story_shutdown();
  EXPECT_TRUE(varune::story::sound_state().sounds.empty());
  EXPECT_FALSE(live(rain));
}

// Space toggles the windows; with "VoiceSkip" on it also silences the voices.
TEST_F(SceneSoundTest, TheWindowToggleStopsTheVoicesOnlyWithVoiceSkip) {
  for (const int skip : {0, 1}) {
    SCOPED_TRACE(skip);
    VoiceSkip = skip;
    // The second round needs a voice to silence, so one is started if the first round's has gone.
    if (varune::story::sound_state().voices.empty()) {
      ASSERT_TRUE(varune::story::play_voice("v1"));
    }
    // The rounds begin with opposite window states, because the first toggle hides what the second
    // shows again. The test therefore asks for a change and not for a fixed state.
    const bool shown = story().window().shown();
    h.input.key(sys::DIK_SPACE, true);
    h.step();
    h.input.key(sys::DIK_SPACE, false);
    h.step();
    EXPECT_NE(story().window().shown(), shown) << "the windows toggled";
    EXPECT_EQ(story().page_wait, 1);
    EXPECT_EQ(varune::story::sound_state().voices.empty(), skip == 1);
  }
  EXPECT_TRUE(h.lines("resumed").empty());
}

TEST(StoryShutdown, FlagsWaitsAndCountersReturnToTheStart) {
  for (const bool strict : {false, true}) {
    SCOPED_TRACE(strict);
    story_harness_t h;
    h.add_fixture_script("st_page");
    ASSERT_TRUE(h.start("st_page"));
    h.step();
    auto& s = story();
    // Even flags start at 1 and odd ones at 0, so that both a cleared and a kept flag can be told
    // apart. Flags 0 and 2 are then set to 0 because the shutdown is to raise them to 1; flag 1 is
    // 0 already.
    for (int n = 0; n < 26; ++n) s.system_flags[n] = n % 2 == 0 ? 1 : 0;
    s.system_flags[0] = s.system_flags[2] = 0;
    const std::int32_t keep[3] = {s.system_flags[9], s.system_flags[10], s.system_flags[15]};
    s.wait.strict_wait_state = strict ? 1 : 0;
    s.wait.wait_ms = 300;
    s.wait.strict_deadline = 5;
    s.page_counter = 7;
    s.save_point_unlabelled = false;
    s.background_colour = 0xFF112233u;
    s.text_columns = 12;
    s.text_draw_x = 4;
    s.auto_wait_armed = 9;
    MsgBtnAutoHide = strict ? 1 : 0;
    // Neither 0 nor 1, so that both results checked at the end must have been written by the
    // shutdown.
    varune::adv::message_frame().progress = 0.4;
    GetImageBytes("no_such_picture.png");  // a lookup the image cache counts
    ASSERT_GT(GetImageCacheStats().lookups, 0u);
    h.log();

    varune::adv::story_shutdown();

    for (int n : {0, 1, 2}) EXPECT_EQ(s.system_flags[n], 1) << n;
    // The list leaves out 9, 10 and 15, which keep their values, and 22, which depends on the
    // strict wait.
    for (int n : {3, 4, 5, 6, 7, 8, 11, 12, 13, 14, 16, 17, 18, 19, 20, 21, 23, 24, 25}) {
      EXPECT_EQ(s.system_flags[n], 0) << n;
    }
    EXPECT_EQ(s.system_flags[9], keep[0]);
    EXPECT_EQ(s.system_flags[10], keep[1]);
    EXPECT_EQ(s.system_flags[15], keep[2]);
    // Flag 22 is even and so was 1 before. Ending up false without a strict wait shows that the
    // shutdown writes it in both cases.
    EXPECT_EQ(varune::story::system_flag(22), strict);
    EXPECT_EQ(s.wait.wait_ms, 0u);
    EXPECT_EQ(s.wait.strict_deadline, 0.0);
    EXPECT_EQ(s.auto_wait_armed, 0);
    EXPECT_EQ(s.page_wait, 0);
    EXPECT_EQ(s.page_counter, 0);
    EXPECT_TRUE(s.save_point_unlabelled);
    EXPECT_EQ(s.background_colour, 0xFF000000u);
    EXPECT_EQ(s.text_columns, 28);
    EXPECT_EQ(s.text_draw_x, varune::story::story_t::kUnsetPoint);
    EXPECT_TRUE(GetProcessStack().empty());
    // The shutdown runs the scripts' "initialized" again, and the last such line carries the
    // argument true.
    EXPECT_EQ(h.lines("initialized ").back(), "initialized true");
    EXPECT_EQ(h.music_stops, 1);
    EXPECT_EQ(GetImageCacheStats().lookups, 0u) << "the kept pictures go with the story";
    EXPECT_EQ(varune::adv::message_frame().progress, strict ? 0.0 : 1.0) << "the buttons' bar, by MsgBtnAutoHide";
    MsgBtnAutoHide = 0;
  }
}

}  // namespace VARUNE_TEST_NS
