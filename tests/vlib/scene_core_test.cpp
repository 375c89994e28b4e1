/*
 * Drives a scene core through a body on the process stack and checks how a frame turns into steps,
 * input, time and drawing. Frame() polls the devices and updates the body, while probes in the
 * core record the step data they are given. The step tests vary boosters, fast-forward, pausing,
 * window activity, modal owners and story hooks, and others cover tokens, holds, callbacks and
 * teardown. The draw tests use a recording device and compare its Clear calls, the guard order and
 * the pixels. A new core's first update has zero time, so timed tests call Warm() first.
 */
#include "vlib/scene_core.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "scene_fixture.h"
#include "vlib/pre_shared.h"

namespace VARUNE_TEST_NS {

using namespace scenetest;
using varune::core::core_t;
using varune::pre_shared::make_pre_shared;

constexpr double kFrame = 1.0 / 60.0;

// A scene on top of the facade process stack, one frame at a time.
class SceneCoreTest : public ::testing::Test {
 protected:
  // The body shares the core, so the scene lives until both references are gone. The probe is kept
  // by the test so that its records can be read after each frame.
  void SetUp() override {
    core = make_pre_shared<test_core_t>();
    body = std::make_unique<body_t>("Battle", core);
    probe = add_probe(*core);
  }
  // Releases in the reverse order of SetUp. The shell is a fixture member and is still there while
  // the scene comes down.
  void TearDown() override {
    probe.reset();
    body.reset();
    core.reset();
  }

  // The shell's frame: poll, then update the top process.
  void Frame(double t) {
    // A step that follows no new poll has its input off, so leaving this out would fail the input
    // checks of nearly every frame.
    shell.new_poll();
    body->Update(t);
  }
  // The first update after a core is made runs with zero time.
  void Warm() {
    Frame(kFrame);
    // Drops the records of the zero-time step, so that index 0 is the first step with real time.
    probe->steps.clear();
    probe->inputs.clear();
  }

  shell_t shell;
  std::shared_ptr<test_core_t> core;
  std::unique_ptr<body_t> body;
  std::shared_ptr<probe_t> probe;
};

TEST_F(SceneCoreTest, FirstUpdateRunsWithZeroTimeThenFrameTime) {
  Frame(kFrame);
  ASSERT_EQ(probe->steps.size(), 1u);
  EXPECT_EQ(probe->steps[0].frame_time, 0.0);
  Frame(kFrame);
  ASSERT_EQ(probe->steps.size(), 2u);
  const seen_t& s = probe->steps[1];
  EXPECT_EQ(s.frame_time, kFrame);
  EXPECT_EQ(s.advance_time, kFrame);
  EXPECT_TRUE(s.foreground && s.top && s.running && s.top_running && s.input_enabled);
  EXPECT_FALSE(s.paused || s.boosted);
  // Input first, then advance, once each.
  EXPECT_EQ(probe->inputs.size(), 2u);
}

TEST_F(SceneCoreTest, BoosterSplitsTheFrameIntoStepsOfTheRefreshRate) {
  struct Case {
    std::uint32_t interval;
    double frame;
    int steps;
  };
  const Case cases[] = {
      {0, 1.0 / 60.0, 2},             // vsync on: at least two steps
      {0x80000000u, 1.0 / 60.0, 1},   // vsync off: one, plus one extra tiny step
      {0x80000000u, 0.05, 3},         // ceil(0.05 x 59)
      {0, 0.05, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.frame);
    PresentationInterval = c.interval;
    // The number of booster steps depends on PresentationInterval, so it is reset once the
    // interval of this case is set.
    varune::core::reset_booster_steps();
    auto scene = make_pre_shared<test_core_t>();
    // This body goes on the stack above the fixture's, which makes its scene the top one.
    body_t top("Battle", scene);
    auto seen = add_probe(*scene);
    shell.new_poll();
    top.Update(c.frame);  // zero time
    seen->steps.clear();
    // Ten seconds outlast the frame, so the booster covers all of it.
    scene->add_booster(10.0);
    shell.new_poll();
    top.Update(c.frame);
    std::vector<double> times;
    for (const seen_t& s : seen->steps) times.push_back(s.frame_time);
    // The steps share the frame evenly, for example 0.05 / 3 each for three steps. The times are
    // compared exactly, so this division has to match the core's own.
    std::vector<double> expected(static_cast<std::size_t>(c.steps), c.frame / c.steps);
    // With one step the frame ends with one extra step of the tiny time.
    if (c.steps == 1) expected.push_back(varune::core::kTinyTime);
    EXPECT_EQ(times, expected);
  }
}

TEST_F(SceneCoreTest, BoosterFeedsFreshInputToEveryStep) {
  PresentationInterval = 0;  // vsync on: two steps of 1/120
  varune::core::reset_booster_steps();
  auto scene = make_pre_shared<test_core_t>();
  body_t top("Battle", scene);
  auto seen = add_probe(*scene);
  shell.new_poll();
  top.Update(kFrame);
  seen->steps.clear();
  seen->inputs.clear();
  scene->add_booster(1.0);
  // Only polls made by the update itself are counted here; new_poll() stands for the shell's and
  // does not add to the number.
  const int polls = shell.polls;
  shell.new_poll();
  top.Update(kFrame);
  ASSERT_EQ(seen->steps.size(), 2u);
  EXPECT_EQ(seen->steps[0].frame_time, 1.0 / 120.0);
  EXPECT_EQ(seen->steps[1].frame_time, 1.0 / 120.0);
  EXPECT_EQ(seen->steps[0].advance_time, 1.0 / 120.0);
  // Input before each step and once more at the end, with a poll before
  // the second step and before the last input.
  EXPECT_EQ(seen->inputs.size(), 3u);
  EXPECT_EQ(shell.polls - polls, 2);
}

TEST_F(SceneCoreTest, AddBoosterLengthensARunningBoosterAndMakesANewOneAfterItEnded) {
  Warm();
  // A booster's time is the larger of what is left and what is asked for: after 0.5, asking for
  // 0.1 changes nothing, 0.8 raises it and 0.0 again changes nothing.
  core->add_booster(0.5);
  auto first = core->booster.lock();
  ASSERT_TRUE(first);
  // An unchanged count shows that the second call reused the booster instead of adding another
  // node.
  const std::size_t owned = core->owned.size();
  core->add_booster(0.1);
  EXPECT_EQ(core->booster.lock(), first);
  EXPECT_EQ(first->remaining, 0.5);
  EXPECT_EQ(core->owned.size(), owned);
  core->add_booster(0.8);
  EXPECT_EQ(first->remaining, 0.8);
  core->add_booster(0.0);
  EXPECT_EQ(first->remaining, 0.8);

  first->remaining = 0.01;  // runs out within this frame's two steps
  Frame(kFrame);
  // A cleared container marks the booster as ended. The weak pointer still finds it, so
  // add_booster cannot go by lock() alone when it decides whether to make a new one.
  EXPECT_EQ(first->container, nullptr);
  EXPECT_EQ(core->booster.lock(), first);  // kept until the next draw
  core->add_booster(0.2);
  auto second = core->booster.lock();
  ASSERT_TRUE(second);
  EXPECT_NE(second, first);
  EXPECT_EQ(second->remaining, 0.2);

  // The draw releases the ended booster.
  std::weak_ptr<core_t::advance_booster_t> old = first;
  // The test's own reference has to go first, or the pointer could not expire. That it is still
  // alive afterwards shows the core keeping it until the draw.
  first.reset();
  EXPECT_FALSE(old.expired());
  body->Draw();
  EXPECT_TRUE(old.expired());
}

TEST_F(SceneCoreTest, FastForwardBoostsOnlyTheTopScene) {
  Warm();
  shell.input.keys[29] = 0x80;  // left Ctrl
  Frame(kFrame);
  ASSERT_EQ(probe->steps.size(), 1u);
  // The test core's factor of 5 stretches the advance time, while the step still counts as a
  // single one.
  EXPECT_DOUBLE_EQ(probe->steps[0].advance_time, 5.0 * kFrame);
  EXPECT_TRUE(probe->steps[0].boosted);
  // The step in Warm() left no entry, and losing the top place below adds a false.
  EXPECT_EQ(core->boosts, std::vector<bool>{true});
  EXPECT_TRUE(core->boosted_step);

  // A scene that is not on top runs at its own pace.
  auto other = make_pre_shared<test_core_t>();
  body_t above("Camp", other);
  // Frame() still updates the fixture's body, which now lies under the camp.
  Frame(kFrame);
  ASSERT_EQ(probe->steps.size(), 2u);
  EXPECT_EQ(probe->steps[1].advance_time, kFrame);
  EXPECT_FALSE(probe->steps[1].boosted);
  EXPECT_FALSE(probe->steps[1].top_running);
  EXPECT_EQ(core->boosts, (std::vector<bool>{true, false}));
}

TEST_F(SceneCoreTest, FastForwardNeedsAFactorAboveOneAndNoBlocker) {
  Warm();
  shell.input.keys[157] = 0x80;  // right Ctrl
  core->factor = 1.0;            // the camp scene
  Frame(kFrame);
  EXPECT_EQ(probe->steps.back().advance_time, kFrame);
  EXPECT_FALSE(probe->steps.back().boosted);

  core->factor = 5.0;
  // The blocker is held weakly: fast-forward returns as soon as the last strong reference goes,
  // with no call to remove it.
  auto blocker = std::make_shared<int>(1);
  core->state->add_boost_blocker(blocker);
  Frame(kFrame);
  EXPECT_EQ(probe->steps.back().advance_time, kFrame);
  blocker.reset();
  Frame(kFrame);
  EXPECT_DOUBLE_EQ(probe->steps.back().advance_time, 5.0 * kFrame);
}

TEST_F(SceneCoreTest, TimeScaleMultipliesTheTopScenesTime) {
  Warm();
  core->state->time_scale = 0.5;
  Frame(kFrame);
  EXPECT_EQ(probe->steps.back().advance_time, 0.5 * kFrame);
  shell.input.keys[29] = 0x80;
  Frame(kFrame);
  // The scale and the fast-forward factor multiply: 0.5 x 5 = 2.5.
  EXPECT_DOUBLE_EQ(probe->steps.back().advance_time, 2.5 * kFrame);
  core->state->time_scale = 1.0;
}

TEST_F(SceneCoreTest, ActivationSuppressesInputForAQuarterSecondOfFrameTime) {
  Warm();
  body->HandleMessage(shell.window, varune::core::kActivateMessage, 1, 0);
  std::vector<bool> enabled;
  // Each step looks at the block before the frame time is taken off. The third frame still sees
  // 0.05 left and stays blocked, and the fourth finds -0.05 and gets its input back.
  for (int i = 0; i < 4; ++i) {
    Frame(0.1);
    enabled.push_back(probe->steps.back().input_enabled);
  }
  // 0.25 -> 0.15 -> 0.05 -> -0.05.
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true}));

  // Deactivation: the next step is not in the foreground.
  body->HandleMessage(shell.window, varune::core::kActivateMessage, 0, 0);
  EXPECT_FALSE(core->state->window_active);
  Frame(0.1);
  EXPECT_FALSE(probe->steps.back().foreground);
  EXPECT_FALSE(probe->steps.back().input_enabled);

  // Messages of other windows change nothing.
  body->HandleMessage(reinterpret_cast<sys::HWND>(0x999), varune::core::kActivateMessage, 1, 0);
  EXPECT_FALSE(core->state->window_active);
}

TEST_F(SceneCoreTest, InputWaitsForANewPollOfTheDevices) {
  Warm();
  // Calls Update() directly instead of Frame(), so that the poll is the one already used.
  // Otherwise a press could be acted on twice.
  body->Update(kFrame);  // no poll since the last update
  EXPECT_FALSE(probe->steps.back().input_enabled);
  Frame(kFrame);
  EXPECT_TRUE(probe->steps.back().input_enabled);
}

TEST_F(SceneCoreTest, PausedSceneGetsNoAdvanceTimeAndNoInput) {
  Warm();
  body->paused = true;
  Frame(kFrame);
  const seen_t& s = probe->steps.back();
  // The frame time goes on while the advance time stands still. The paused scene counts as running
  // but not as top-running, and it is the latter that goes with input here.
  EXPECT_EQ(s.frame_time, kFrame);
  EXPECT_EQ(s.advance_time, 0.0);
  EXPECT_TRUE(s.running);
  EXPECT_TRUE(s.paused);
  EXPECT_FALSE(s.top_running);
  EXPECT_FALSE(s.input_enabled);
}

TEST_F(SceneCoreTest, NotRunningWhileInactiveProcessSystemMenuOrInactiveWindowWithPausing) {
  Warm();
  struct Case {
    bool process_active, window_active, menu_open;
    int pause_inactive;
    bool running;
  };
  // An inactive process or an open system menu stops the scene whatever PauseInactive says. An
  // inactive window stops it only with PauseInactive set, which is the difference between the last
  // two rows.
  const Case cases[] = {
      {true, true, false, 1, true},   {false, true, false, 0, false}, {true, true, true, 0, false},
      {true, false, false, 1, false}, {true, false, false, 0, true},
  };
  for (const Case& c : cases) {
    body->active = c.process_active;
    shell.active = c.window_active;
    system_menu_open() = c.menu_open;
    PauseInactive = c.pause_inactive;
    Frame(kFrame);
    const seen_t& s = probe->steps.back();
    EXPECT_EQ(s.running, c.running);
    EXPECT_EQ(s.advance_time, c.running ? kFrame : 0.0);
    // foreground follows the window alone: a scene stopped by the menu or by its process still
    // reports it as true.
    EXPECT_EQ(s.foreground, c.window_active);
  }
  system_menu_open() = false;
}

TEST_F(SceneCoreTest, ModalOwnerStopsEveryScene) {
  Warm();
  auto modal = std::make_shared<int>(1);
  // The owner is watched weakly, so a modal that simply disappears lets the scenes run again.
  core->state->modal_owner = modal;
  Frame(kFrame);
  EXPECT_FALSE(probe->steps.back().running);
  EXPECT_FALSE(probe->steps.back().input_enabled);
  EXPECT_EQ(probe->steps.back().advance_time, kFrame);  // the record's time stays
  modal.reset();
  Frame(kFrame);
  EXPECT_TRUE(probe->steps.back().running);
}

TEST_F(SceneCoreTest, SystemMenuNotificationsReacquireAndBlockInput) {
  Warm();
  varune::system_menu::notify(true);
  // Opening the menu only leaves a request. The next step acts on it, runs outside the foreground
  // and clears it.
  EXPECT_TRUE(core->state->reacquire);
  Frame(kFrame);
  EXPECT_FALSE(probe->steps.back().foreground);
  EXPECT_FALSE(core->state->reacquire);
  varune::system_menu::notify(false);
  // Closing the menu starts the same input block as block_input(), so the key or click that closed
  // it need not reach the scene.
  EXPECT_EQ(core->state->input_block, varune::core::kInputBlockSeconds);
  // The core leaves the list with its teardown.
  const int before = varune::system_menu::notification_count();
  {
    auto other = make_pre_shared<test_core_t>();
    // A core enters the notification list while it is being made, before it has a body or a frame.
    EXPECT_EQ(varune::system_menu::notification_count(), before + 1);
  }
  EXPECT_EQ(varune::system_menu::notification_count(), before);
}

// An input node that blocks input; a later one must see it off.
class blocker_t : public varune::inputter::node_t {
 public:
  explicit blocker_t(core_t& core) : core_(core) {}
  // Runs in the middle of the input pass, so nodes before it have had live input and nodes after
  // it find input off.
  void input(varune::inputter::state_t&) override { core_.block_input(); }

 private:
  // A plain reference, so the core has to outlive the node.
  core_t& core_;
};

TEST_F(SceneCoreTest, BlockInputTurnsInputOffForTheRestOfTheStep) {
  Warm();
  auto blocker = std::make_shared<blocker_t>(*core);
  // Input goes in insertion order: the probe (added first) sees it on.
  core->input_list.add(blocker);
  // Added after the blocker, so that its input comes later in the same pass.
  auto late = add_probe(*core);
  Frame(kFrame);
  EXPECT_TRUE(probe->inputs.back().input_enabled);
  EXPECT_FALSE(late->inputs.back().input_enabled);
  EXPECT_EQ(core->state->input_block, varune::core::kInputBlockSeconds);
  // The pointer to the step's data is set only while a step runs and is null again between
  // updates.
  EXPECT_EQ(core->state->current_step, nullptr);
}

// Asks for one more step a number of times.
class again_t : public varune::advancer::node_t {
 public:
  explicit again_t(core_t& core, int times) : core_(core), times_(times) {}
  void advance(const varune::inputter::state_t& step) override {
    times.push_back(step.frame_time);
    // The count drops on every call, so a node made with 2 asks twice and is advanced three times
    // in all.
    if (times_-- > 0) core_.step_again = true;
  }
  std::vector<double> times;

 private:
  core_t& core_;
  int times_;
};

TEST_F(SceneCoreTest, StepAgainRunsExtraStepsWithTheTinyTime) {
  Warm();
  auto again = std::make_shared<again_t>(*core, 2);
  core->advance_list.add(again);
  const int polls = shell.polls;
  Frame(kFrame);
  // The first step takes the whole frame time. The repeats get the tiny time, so repeating does
  // not noticeably move the scene on.
  EXPECT_EQ(again->times, (std::vector<double>{kFrame, varune::core::kTinyTime, varune::core::kTinyTime}));
  EXPECT_EQ(shell.polls - polls, 2);
}

TEST_F(SceneCoreTest, PadButtonTenPostsTheSystemMenuCommandOnItsPress) {
  Warm();
  auto again = std::make_shared<again_t>(*core, 3);
  core->advance_list.add(again);
  shell.input.pad_state.js.rgbButtons[9] = 0x80;
  // A press is a button that is down now and was up before; both states are set by hand because no
  // real device changes them.
  shell.input.previous_pad_state.js.rgbButtons[9] = 0;
  Frame(kFrame);  // three extra steps, each polled; the press counts
  // Four steps run, but only the three extra ones poll, and each poll sees the same press.
  EXPECT_EQ(shell.system_menu_commands, 3);
  shell.input.previous_pad_state.js.rgbButtons[9] = 0x80;  // held
  again = std::make_shared<again_t>(*core, 2);
  core->advance_list.add(again);
  // Two more polls happen here, but the button was already down before them, so neither counts as
  // a press.
  Frame(kFrame);
  EXPECT_EQ(shell.system_menu_commands, 3);
}

// Runs a callback in its advance.
class call_t : public varune::advancer::node_t {
 public:
  explicit call_t(std::function<void()> f) : f_(std::move(f)) {}
  void advance(const varune::inputter::state_t&) override { f_(); }

 private:
  std::function<void()> f_;
};

// The first step drops both the body and the core from inside an advance. The update must keep the
// core alive by itself until its steps are done and let go at the end.
TEST_F(SceneCoreTest, SceneReleasedInsideAStepFinishesItsUpdate) {
  Warm();
  std::weak_ptr<core_t> watch = core;
  auto release = std::make_shared<call_t>([this] {
    body.reset();
    core.reset();
  });
  core->advance_list.add(release);
  core->add_booster(1.0);  // more steps after the release
  // A raw pointer, so that the test holds no reference of its own during the update.
  core_t* raw = core.get();
  shell.new_poll();
  raw->update(body.get(), false, kFrame);
  EXPECT_TRUE(watch.expired());
  // The booster splits the frame into two steps, and the second one ran after the release. The
  // callback runs in it again, where resetting empty pointers does nothing.
  EXPECT_EQ(probe->steps.size(), 2u);
}

TEST_F(SceneCoreTest, TimedHoldsRunOutAndLeaveAtTheNextUpdate) {
  Warm();
  auto held = std::make_shared<int>(7);
  std::weak_ptr<int> watch = held;
  // The hold takes over the test's reference, so the value lives exactly as long as its entry.
  core->timed_holds.push_back({0.05, std::move(held)});
  Frame(0.03);
  EXPECT_FALSE(watch.expired());
  Frame(0.03);  // runs out
  EXPECT_FALSE(watch.expired());
  // 0.05 - 0.03 - 0.03 falls below zero. The entry is marked with NaN and stays for now, and the
  // next update removes it together with its value.
  EXPECT_TRUE(std::isnan(core->timed_holds[0].remaining));
  Frame(0.03);
  EXPECT_TRUE(watch.expired());
  EXPECT_TRUE(core->timed_holds.empty());
}

TEST_F(SceneCoreTest, RestoreCallbacksRunWhileTheirTokenLives) {
  int a = 0, b = 0;
  auto token_a = core->add_restore_callback([&a] { ++a; });
  auto token_b = core->add_restore_callback([&b] { ++b; });
  // A null function still gives a token, so callers need no special case, but it gets no entry
  // that could be called later.
  auto empty = core->add_restore_callback(nullptr);  // refused
  EXPECT_TRUE(empty);
  EXPECT_EQ(core->restore_callbacks.size(), 2u);
  body->HandleMessage(shell.window, varune::core::kRestoreMessage, 0, 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 1);
  EXPECT_EQ(shell.sound_resets, 1);
  // Dropping the token unregisters the callback. Its entry leaves the list only with the next
  // restore message, which skips it.
  token_a.reset();
  body->HandleMessage(shell.window, varune::core::kRestoreMessage, 0, 0);
  EXPECT_EQ(a, 1);
  EXPECT_EQ(b, 2);
  EXPECT_EQ(core->restore_callbacks.size(), 1u);
}

TEST_F(SceneCoreTest, RestoreCallbackMayRegisterAnother) {
  int inner = 0;
  std::shared_ptr<int> inner_token;
  auto token = core->add_restore_callback([&] {
    // Adds to the list while the list is being walked, so the walk must cope with the storage
    // moving underneath it.
    if (!inner_token) inner_token = core->add_restore_callback([&inner] { ++inner; });
  });
  // The returned tokens are dropped at once. The eight dead entries make the walk clean up in the
  // same pass in which the first callback adds a new one.
  for (int i = 0; i < 8; ++i) core->add_restore_callback([] {});  // expired at once
  body->HandleMessage(shell.window, varune::core::kRestoreMessage, 0, 0);
  // A callback registered during the pass is still called in that pass, since only one message was
  // sent.
  EXPECT_EQ(inner, 1);
}

TEST_F(SceneCoreTest, DrawReportsBusyTokensAndCompactsTheirList) {
  // With no token listed the scene is idle from the start, and the draw reports false.
  EXPECT_FALSE(body->Draw());
  auto token = std::make_shared<int>(1);
  core->busy_tokens.tokens.push_back(token);
  EXPECT_TRUE(body->Draw());
  // Expired tokens behind a live one stay until the list grows past its
  // threshold, then all leave at once.
  std::vector<std::shared_ptr<int>> shortlived;
  for (int i = 0; i < 9; ++i) {
    shortlived.push_back(std::make_shared<int>(i));
    core->busy_tokens.tokens.push_back(shortlived.back());
  }
  // The live token is now at both ends of the list with nine entries between them, eleven in all.
  core->busy_tokens.tokens.push_back(token);
  shortlived.clear();
  EXPECT_TRUE(body->Draw());
  // The nine dead entries are gone. Both entries of the live token stay, because the clean-up
  // removes expired tokens and not duplicates.
  EXPECT_EQ(core->busy_tokens.tokens.size(), 2u);
  EXPECT_EQ(core->busy_tokens.purge_threshold, 34);
  token.reset();
  EXPECT_FALSE(body->Draw());
}

TEST_F(SceneCoreTest, SteppingCoreReleasesItsTokenAndSkipsTheNextTime) {
  Warm();
  auto held = std::make_shared<int>(1);
  // The core's reference keeps the token alive once the test drops its own below, so the scene
  // stays busy until the core steps.
  core->held = held;
  core->busy_tokens.tokens.push_back(held);
  held.reset();
  EXPECT_TRUE(body->Draw());
  const int mouse = shell.mouse_polls;
  // Does three things that are checked below: it polls the mouse, lets go of the token and makes
  // the next update run with zero time, so that time spent before the step is not counted.
  core->step();
  EXPECT_EQ(shell.mouse_polls, mouse + 1);
  EXPECT_FALSE(body->Draw());
  Frame(kFrame);
  EXPECT_EQ(probe->steps.back().frame_time, 0.0);
}

// A node that ends itself in its first advance; it must see on_suicide.
class leaver_t : public varune::advancer::node_t,
                 public varune::suicider::node_t,
                 public varune::suicider::has_on_suicide {
 public:
  explicit leaver_t(std::vector<bool>* log) : log_(log) {}
  void advance(const varune::inputter::state_t&) override { suicide(); }
  void on_suicide(bool by_owner) override { log_->push_back(by_owner); }

 private:
  std::vector<bool>* log_;
};

TEST_F(SceneCoreTest, TeardownReleasesOwnedNodesByTheOwner) {
  std::vector<bool> log;
  auto kept = std::make_shared<leaver_t>(&log);
  // The node is owned by the core but is in no advance list, so only the teardown can end it.
  varune::suicider::container_t::adopt(core->owned, kept);
  std::weak_ptr<probe_t> watch = probe;
  probe.reset();
  body.reset();
  core.reset();
  // The value true shows that the owner ended the node. The test still holds the node, so the call
  // does not depend on its destruction.
  EXPECT_EQ(log, std::vector<bool>{true});
  EXPECT_TRUE(watch.expired());
}

TEST_F(SceneCoreTest, TakeAlongHolderKeepsValuesUntilTheirLeadersAreGone) {
  using holder_t = varune::core::TAKE_ALONG_HOLDER::take_along_holder_t<std::shared_ptr<const int>>;
  auto holder = std::make_shared<holder_t>();
  auto leader_a = std::make_shared<int>(1);
  auto leader_b = std::make_shared<int>(2);
  auto value_a = std::make_shared<const int>(10);
  auto value_b = std::make_shared<const int>(20);
  std::weak_ptr<const int> watch_a = value_a, watch_b = value_b;
  // Each pair keeps its value for as long as its leader lives; the value is moved in, so the
  // holder has the only strong reference.
  holder->add(leader_a, std::move(value_a));
  holder->add(leader_b, std::move(value_b));
  // The node is attached to the core and keeps the holder, which is why the test can drop both of
  // its references below.
  auto node = varune::core::TAKE_ALONG_HOLDER::make(*core, holder);
  std::weak_ptr<varune::core::TAKE_ALONG_HOLDER::implement_t> watch_node = node;
  holder.reset();
  EXPECT_TRUE(node->attached());
  node.reset();
  Warm();

  // Only pairs at the back are released.
  leader_a.reset();
  Frame(kFrame);
  // Pair a comes first in the list and the live pair b lies behind it, so a's value stays although
  // its leader is gone.
  EXPECT_FALSE(watch_a.expired());
  leader_b.reset();
  Frame(kFrame);
  // With b's leader gone as well, the back pair leaves, then a's, which is now at the back, and
  // the emptied holder's node ends in the same frame.
  EXPECT_TRUE(watch_a.expired());
  EXPECT_TRUE(watch_b.expired());
  EXPECT_TRUE(watch_node.expired());
}

TEST_F(SceneCoreTest, CursorManagerKnowsTheCore) {
  auto& cores = varune::input_info::cursor_manager().cores;
  ASSERT_FALSE(cores.empty());
  // The manager only watches the cursors; the newest core is at the back of its list.
  EXPECT_EQ(cores.back().lock(), core->cursor);
  Warm();
  EXPECT_EQ(core->cursor->step_counter, 2);  // one bump per step
}

// ---------------------------------------------------------------------------
// Drawing on the recording device.

class SceneDrawTest : public ::testing::Test {
 protected:
  // Sets the screen globals before the device and the core are made, then empties both logs, so
  // that a test sees only what its own draws add.
  void Make(UINT width, UINT height, DrawingRect rect, D3DFORMAT depth = D3DFMT_D24S8) {
    ConfiguredScreenWidth = static_cast<int>(width);
    ConfiguredScreenHeight = static_cast<int>(height);
    DrawingRectangle = rect;
    device = std::make_unique<device_t>(width, height, depth);
    register_port(device->dev);
    core = make_pre_shared<test_core_t>();
    body = std::make_unique<body_t>("Battle", core);
    sys::gfx::TakeCallLog();
    guard_log().clear();
  }
  // The device goes last, after the scene that drew on it.
  void TearDown() override {
    body.reset();
    core.reset();
    device.reset();
  }
  std::vector<std::string> Clears() {
    std::vector<std::string> clears;
    // Taking the log also empties it, so each call covers only what happened since the last one.
    for (const auto& line : sys::gfx::TakeCallLog())
      if (line.rfind("Clear(", 0) == 0) clears.push_back(line);
    return clears;
  }

  shell_t shell;
  std::unique_ptr<device_t> device;
  std::shared_ptr<test_core_t> core;
  std::unique_ptr<body_t> body;
};

TEST_F(SceneDrawTest, DrawClearsToOpaqueBlackAndRestoresTheWorldTransform) {
  Make(1280, 720, {0, 0, 1280, 720});
  // Fills the target with a colour that is not black, so that the clear can be seen in the pixels.
  device->fill(0xFF336699);
  sys::gfx::TakeCallLog();
  body->Draw();
  // The letterbox of an exact fit has two empty bars: no clear of its own.
  EXPECT_EQ(Clears(), std::vector<std::string>{"Clear(0, 0x7, 0xff000000, 1, 0)"});
  const auto px = device->pixels();
  EXPECT_EQ(device_t::at(px, 1280, 0, 0), 0xFF000000u);
  EXPECT_EQ(device_t::at(px, 1280, 1279, 719), 0xFF000000u);
  // The guards are undone in the reverse order of their making, blend before filter before flat,
  // so each one restores the state it found.
  EXPECT_EQ(guard_log(), (std::vector<std::string>{"flat", "filter 1", "blend 1", "world identity", "~blend",
                                                   "~filter", "~flat"}));
}

TEST_F(SceneDrawTest, ClearWithoutStencilWhenTheDepthBufferHasNone) {
  Make(1280, 720, {0, 0, 1280, 720}, D3DFMT_D16);
  device->fill(0xFF336699);
  sys::gfx::TakeCallLog();
  body->Draw();
  // In Direct3D the flags are 1 for colour, 2 for depth and 4 for stencil. A D16 buffer has no
  // stencil, so the full clear is followed by one without that bit.
  EXPECT_EQ(Clears(), (std::vector<std::string>{"Clear(0, 0x7, 0xff000000, 1, 0)",
                                                "Clear(0, 0x3, 0xff000000, 1, 0)"}));
  EXPECT_EQ(device_t::at(device->pixels(), 1280, 640, 360), 0xFF000000u);
}

TEST_F(SceneDrawTest, SeeThroughDrawsTheProcessBelowOnceWithoutClearingColour) {
  Make(1280, 720, {0, 0, 1280, 720});
  // A process joins the stack on top when it is made, so the body has to be made again after the
  // painter to lie above it.
  body.reset();
  painter_t below(device->dev, 0xFFFFFFFF);
  body = std::make_unique<body_t>("Battle", core);
  core->see_through = true;
  sys::gfx::TakeCallLog();
  body->Draw();
  EXPECT_EQ(below.draws, 1);
  EXPECT_TRUE(body->visible);
  // The first clear is the painter's own. The scene then clears only depth and stencil, which
  // keeps the painted picture as its background.
  EXPECT_EQ(Clears(), (std::vector<std::string>{"Clear(0, 0x1, 0xffffffff, 1, 0)",
                                                "Clear(0, 0x6, 0x00000000, 1, 0)"}));
  EXPECT_EQ(device_t::at(device->pixels(), 1280, 640, 360), 0xFFFFFFFFu);

  // An invisible process below is skipped; a scene not on top draws none.
  below.visible = false;
  body->Draw();
  EXPECT_EQ(below.draws, 1);
  below.visible = true;
  // With another scene on top this one draws no process below it, so the painter's count stays at
  // 1.
  body_t above("Other", make_pre_shared<test_core_t>());
  body->Draw();
  EXPECT_EQ(below.draws, 1);
}

TEST_F(SceneDrawTest, SeeThroughHidesTheSceneWhileTheProcessBelowDraws) {
  Make(1280, 720, {0, 0, 1280, 720});
  body.reset();
  painter_t below(device->dev, 0xFF00FF00);
  body = std::make_unique<body_t>("Battle", core);
  // The painter notes this body's visible flag each time it draws.
  below.watch = body.get();
  core->see_through = true;
  body->Draw();
  EXPECT_TRUE(body->visible);
  body->visible = false;  // a hidden scene stays hidden
  body->Draw();
  // The flag is off during both draws and afterwards goes back to its earlier value, not simply to
  // true.
  EXPECT_EQ(below.watched_visible, (std::vector<bool>{false, false}));
  EXPECT_FALSE(body->visible);
}

TEST_F(SceneDrawTest, LetterboxClearsTheBarsBesideAScreenOfScaleOne) {
  // A 1280 x 720 screen in the middle of a 1440 x 900 back buffer.
  Make(1440, 900, {80, 90, 1360, 810});
  body.reset();
  painter_t below(device->dev, 0xFFFFFFFF);
  body = std::make_unique<body_t>("Battle", core);
  core->see_through = true;
  sys::gfx::TakeCallLog();
  body->Draw();
  // The third clear covers two rectangles, the side bars x 0 to 79 and 1360 to 1439, with colour
  // and depth only.
  EXPECT_EQ(Clears(), (std::vector<std::string>{"Clear(0, 0x1, 0xffffffff, 1, 0)",
                                                "Clear(0, 0x6, 0x00000000, 1, 0)",
                                                "Clear(2, 0x3, 0xff000000, 0, 0)"}));
  const auto px = device->pixels();
  // (1440 - 1280) / 2 = 80, so column 79 is the last black one on the left and column 1360 the
  // first on the right.
  EXPECT_EQ(device_t::at(px, 1440, 79, 450), 0xFF000000u);
  EXPECT_EQ(device_t::at(px, 1440, 80, 450), 0xFFFFFFFFu);
  EXPECT_EQ(device_t::at(px, 1440, 1359, 450), 0xFFFFFFFFu);
  EXPECT_EQ(device_t::at(px, 1440, 1360, 450), 0xFF000000u);
  EXPECT_EQ(device_t::at(px, 1440, 0, 899), 0xFF000000u);
  // Only the side bars: the bands above and below are left to the full clear.
  EXPECT_EQ(device_t::at(px, 1440, 640, 10), 0xFFFFFFFFu);
}

TEST_F(SceneDrawTest, LetterboxClearsTheBandsAboveAndBelowAScaledScreen) {
  // Scale 1.125: 1440 x 810, centred vertically.
  Make(1440, 900, {0, 45, 1440, 855});
  body.reset();
  painter_t below(device->dev, 0xFFFFFFFF);
  body = std::make_unique<body_t>("Battle", core);
  core->see_through = true;
  body->Draw();
  const auto px = device->pixels();
  // 720 x 1.125 = 810 and (900 - 810) / 2 = 45, so the bands are rows 0 to 44 and 855 to 899. The
  // screen takes the full width, and column 0 keeps the painted colour.
  EXPECT_EQ(device_t::at(px, 1440, 700, 44), 0xFF000000u);
  EXPECT_EQ(device_t::at(px, 1440, 700, 45), 0xFFFFFFFFu);
  EXPECT_EQ(device_t::at(px, 1440, 700, 854), 0xFFFFFFFFu);
  EXPECT_EQ(device_t::at(px, 1440, 700, 855), 0xFF000000u);
  EXPECT_EQ(device_t::at(px, 1440, 0, 450), 0xFFFFFFFFu);
}

// A draw node that records its passes and the context it was given.
class drawn_t : public varune::draw::node_t {
 public:
  drawn_t(std::vector<std::string>* log, std::string name, std::int32_t priority)
      : varune::draw::node_t(priority, 1.0f), log_(log), name_(std::move(name)) {}
  // The entry says "guarded" only when the context carries a filter guard, so the log shows which
  // passes ran with one.
  void prepare(varune::draw_context_t& context) override {
    log_->push_back("prepare " + name_ + (context.filter_guard ? " guarded" : ""));
  }
  void draw(varune::draw_context_t& context) override {
    log_->push_back("draw " + name_ + " filter " + std::to_string(context.filter) +
                    (context.filter_guard ? " guarded" : ""));
  }

 private:
  std::vector<std::string>* log_;
  std::string name_;
};

TEST_F(SceneDrawTest, NodesPrepareUnsortedThenDrawSortedUnderTheGuards) {
  ScreenScale = 1.5;  // linear filtering
  Make(1920, 1080, {0, 0, 1920, 1080});
  std::vector<std::string> log;
  auto late = std::make_shared<drawn_t>(&log, "late", 500);
  auto early = std::make_shared<drawn_t>(&log, "early", -3);
  core->draw_list.add(late);
  core->draw_list.add(early);
  body->Draw();
  // Preparing follows the order of adding, and drawing goes by rising priority, -3 before 500.
  // Only the draw pass gets a guarded context.
  EXPECT_EQ(log, (std::vector<std::string>{"prepare late", "prepare early", "draw early filter 2 guarded",
                                           "draw late filter 2 guarded"}));
  EXPECT_EQ(guard_log()[1], "filter 2");
  // The device's filters are back after the draw.
  EXPECT_EQ(device->sampler(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT));
}

}  // namespace

namespace VARUNE_TEST_NS {

// A 3-D holder that draws the 2-D layers around a pretend 3-D scene.
class holder_3d_t : public varune::core::holder_3d_i {
 public:
  explicit holder_3d_t(std::vector<std::string>* log) : log_(log) {}
  void attach(core_t&) override { log_->push_back("attach"); }
  // The holder decides when each part runs: it prepares once, draws layer 0, then its own scene,
  // then layer 1 on top.
  void draw_3d(const std::function<void()>& prepare, const std::function<void(int)>& layer) override {
    prepare();
    layer(0);
    log_->push_back("3d scene");
    layer(1);
  }

 private:
  std::vector<std::string>* log_;
};

// A story holder whose step hook starts a story scene when asked.
class holder_adv_t : public varune::core::holder_adv_i {
 public:
  // The count rises before the comparison and so starts at 1, which means that a start_at of 0
  // never matches.
  bool step_hook() override { return ++steps == start_at; }
  void draw_hook() override { ++draws; }
  int start_at = 0;  // the call that starts a story scene
  int steps = 0;
  int draws = 0;
};

class holder_core_t : public varune::core::stepping::core_t {
 public:
  // The core gets plain pointers to the holders, so they must outlive it; null means that there is
  // no such holder.
  holder_core_t(const std::shared_ptr<holder_core_t>& self, varune::core::holder_3d_i* h3d,
                varune::core::holder_adv_i* adv)
      : varune::core::stepping::core_t(self, h3d, adv) {
    attach();
  }
};

TEST_F(SceneDrawTest, ThreeDHolderDrawsNegativePrioritiesInsideTheSceneAndTheRestOverIt) {
  Make(1280, 720, {0, 0, 1280, 720});
  std::vector<std::string> log;
  holder_3d_t holder(&log);
  auto scene = make_pre_shared<holder_core_t>(&holder, nullptr);
  body_t top("Battle", scene);
  auto below = std::make_shared<drawn_t>(&log, "below", -5);
  auto over = std::make_shared<drawn_t>(&log, "over", 7);
  // Added in the opposite order to their priorities, so that the layers and not the order of
  // adding decide when each is drawn.
  scene->draw_list.add(over);
  scene->draw_list.add(below);
  guard_log().clear();
  top.Draw();
  // The holder was attached while the scene was being made, before any draw. Priority -5 goes into
  // layer 0 and priority 7 into layer 1.
  EXPECT_EQ(log, (std::vector<std::string>{"attach", "prepare over", "prepare below",
                                           "draw below filter 1 guarded", "3d scene",
                                           "draw over filter 1 guarded"}));
  // The prepare pass runs under a filter guard of its own; each layer in the
  // flat state with a guarded context.
  EXPECT_EQ(guard_log(), (std::vector<std::string>{"filter 1", "~filter", "flat", "filter 1", "blend 1", "~blend",
                                                   "~filter", "~flat", "flat", "filter 1", "blend 1",
                                                   "world identity", "~blend", "~filter", "~flat"}));
}

TEST_F(SceneCoreTest, StoryHookRunsInTopRunningStepsAndEndsTheFramesStepping) {
  holder_adv_t story;
  auto scene = make_pre_shared<holder_core_t>(nullptr, &story);
  body_t top("Battle", scene);
  auto seen = add_probe(*scene);
  shell.new_poll();
  top.Update(kFrame);
  // Once before the steps and once at the end of the step.
  EXPECT_EQ(story.steps, 2);
  top.Draw();
  EXPECT_EQ(story.draws, 1);

  // A story scene started at the end of a step ends the update: no extra
  // steps although a node asked for them.
  auto again = std::make_shared<again_t>(*scene, 5);
  scene->advance_list.add(again);
  // Two calls have been made so far, so this picks the fourth: the third comes before the steps
  // and the fourth at the end of the first step.
  story.start_at = story.steps + 2;
  shell.new_poll();
  top.Update(kFrame);
  EXPECT_EQ(story.steps, 4);
  // The node wanted five more steps and got none, because the started story ended the update after
  // the first.
  EXPECT_EQ(again->times.size(), 1u);

  // Started before the steps: they run, but not top-running (no hook).
  story.start_at = story.steps + 1;
  shell.new_poll();
  top.Update(kFrame);
  // Only the call before the steps was made. It started the story, so the step was not top-running
  // and skipped the call at its end.
  EXPECT_EQ(story.steps, 5);
  EXPECT_FALSE(seen->steps.back().top_running);
  EXPECT_TRUE(seen->steps.back().running);

  // Paused: no hook at all.
  top.paused = true;
  shell.new_poll();
  top.Update(kFrame);
  EXPECT_EQ(story.steps, 5);
}

}  // namespace
