#include "interface/core/implement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "battle/ports/not_built.h"
#include "interface/core/cockpit.h"
#include "interface/core/commands.h"
#include "tests/interface/support/battle_stage.h"
#include "tests/support/golden.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::battle_stage_t;

// A key-0 command that names itself in the frame trace and finishes on the
// step number `finish_on` (0: never).
class probe_t : public vi::sustained_command_t, public varune::advancer::node_t, public testsupport::traced_t {
 public:
  probe_t(vi::implement_t* owner, std::string label, int finish_on)
      : vi::sustained_command_t(owner), varune::advancer::node_t(0), label(std::move(label)), finish_on(finish_on) {}
  void advance(const varune::inputter::state_t&) override {
    if (++steps == finish_on) varune::driver::finish_command(*this);
  }
  std::string trace_name() const override { return label; }

  std::string label;
  int finish_on;
  int steps = 0;
};

// Frame order: A, B, the wait_drives, key-0 nodes in insertion order, the
// core; a wait started mid-pass is stepped after the core in that frame and
// in its key-0 place from the next one.
TEST(PresentationCore, FrameOrder) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  core.main_node()->push(std::make_shared<probe_t>(&core, "probe 1", 0));
  auto second = std::make_shared<probe_t>(&core, "probe 2", 1);
  core.blocking_node()->push(second);
  // Finishing on its first step starts a wait that keeps A busy one frame more.
  second->push(core.make_wait_time(0.02));
  second.reset();
  core.main_node()->push(std::make_shared<probe_t>(&core, "probe 3", 0));
  core.wait_drive([&stage] { stage.note("wait_drive 1 fired"); });
  core.wait_drive([&stage] { stage.note("wait_drive 2 fired"); });
  for (int i = 0; i < 4; ++i) stage.step(1.0 / 60.0);
  EXPECT_TRUE(testsupport::MatchesGoldenTextIn("interface/golden", "frame_order", stage.frames_text()));
  EXPECT_EQ(stage.trace(), "B: probe 1\nB: probe 3\n");
}

TEST(PresentationCore, OrderKeysAndMembers) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  EXPECT_EQ(core.priority, 0x7FFFFFFD);
  EXPECT_EQ(static_cast<std::uint32_t>(core.container_a->engine()->priority), 0x80000002u);
  EXPECT_EQ(static_cast<std::uint32_t>(core.container_b->engine()->priority), 0x80000003u);
  EXPECT_EQ(core.main_node().get(), core.raw_b);
  EXPECT_EQ(core.blocking_node().get(), core.raw_a);
  ASSERT_NE(core.cockpit, nullptr);
  EXPECT_EQ(core.cockpit->owner, &core);
  EXPECT_EQ(core.cockpit->core, stage.scene.get());
  EXPECT_EQ(core.cockpit->dp_value, 0);
  EXPECT_EQ(vi::battle_hud_menu_flag(), 1);
  EXPECT_EQ(core.cockpit->dark_light_state(), (vi::dark_light_t{false, -1, 0}));
  EXPECT_EQ(core.find_actor(0), nullptr);
  EXPECT_EQ(core.find_actor(7), nullptr);
  EXPECT_TRUE(core.drained());
}

// callback -> wait 0.5 -> callback on A keeps A busy until the wait
// finishes: the summed 1/fps falls short of 0.5 by about 1e-16 at 15, 30
// and 72 steps.
TEST(PresentationCore, BlockingChainDrainsOnTheStepTheWaitFinishes) {
  struct case_t {
    double fps;
    int step;
  };
  for (const case_t c : {case_t{30, 16}, case_t{60, 31}, case_t{144, 73}}) {
    battle_stage_t stage;
    vi::implement_t& core = stage.core();
    int ran = 0;
    auto first = core.call([&ran] { ++ran; });
    first->push(core.make_wait_time(0.5))->push(core.call([&ran] { ++ran; }));
    core.blocking_node()->push(std::move(first));
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(core.drained());
    EXPECT_EQ(stage.steps_until([&core] { return core.drained(); }, c.fps), c.step) << c.fps;
    EXPECT_EQ(ran, 2);
  }
}

TEST(PresentationCore, WaitDriveFiresOnTheNextPassInCreationOrder) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  std::vector<std::string> fired;
  std::shared_ptr<void> held;
  core.wait_drive([&] {
    fired.push_back("first");
    // Pushes a one-step wait onto A: the second waits for A to drain again.
    core.blocking_node()->push(core.make_wait_time(0.0));
  });
  core.wait_drive([&] { fired.push_back("second"); });
  EXPECT_TRUE(fired.empty()) << "never inside the call";
  stage.step(1.0 / 60.0);
  // The pushed wait ran later in the same pass, after the second had looked.
  EXPECT_EQ(fired, (std::vector<std::string>{"first"}));
  stage.step(1.0 / 60.0);
  EXPECT_EQ(fired, (std::vector<std::string>{"first", "second"}));
  // An endless watch on B holds nothing up; an empty function calls nothing
  // and still leaves.
  auto token = std::make_shared<int>(0);
  core.main_node()->push(core.make_wait_watch(token));
  held = core.wait_drive([&] { fired.push_back("third"); });
  const std::weak_ptr<void> empty_drive = core.wait_drive(nullptr);
  stage.step(1.0 / 60.0);
  EXPECT_EQ(fired.back(), "third");
  EXPECT_TRUE(empty_drive.expired());
  stage.step(1.0 / 60.0);
  EXPECT_EQ(fired.size(), 3u) << "a held wait_drive fires once";
  // A has drained but B still watches: the scene is idle only when B's
  // watch ends too.
  EXPECT_TRUE(core.drained());
  EXPECT_FALSE(core.commands_idle());
  token.reset();
  stage.step(1.0 / 60.0);
  EXPECT_TRUE(core.commands_idle());
}

// Everything goes with the core and the scene: no wait_drive fires, and
// commands outliving the core do nothing.
TEST(PresentationCore, DestroyedWithRunningCommandsPendingDrivesAndHolders) {
  int fired = 0;
  std::shared_ptr<varune::driver::node_t> outliving;
  auto token = std::make_shared<int>(1);
  {
    battle_stage_t stage;
    vi::implement_t& core = stage.core();
    core.blocking_node()->push(core.make_wait_time(5.0))->push(core.call([&fired] { ++fired; }));
    core.main_node()->push(core.make_wait_adv());
    outliving = core.main_node()->push(core.make_wait_watch(token));
    core.wait_drive([&fired] { ++fired; });
    core.wait_drive([&fired] { ++fired; });
    vi::make_unsell(*stage.scene, 100.0, std::make_shared<int>(3));
    vi::make_watcher(*stage.scene, token, std::make_shared<int>(4));
    stage.step(1.0 / 60.0);
    stage.presentation.reset();  // the core first, the scene after
    token.reset();
    stage.step(1.0 / 60.0);
  }
  EXPECT_EQ(fired, 0);
  EXPECT_EQ(std::dynamic_pointer_cast<vi::command_t>(outliving)->live_owner(), nullptr);
}

TEST(PresentationCore, KeepAliveHoldersRunOnRunningSteps) {
  battle_stage_t stage;
  auto timed = std::make_shared<int>(1);
  auto watched_object = std::make_shared<int>(2);
  auto by_watch = std::make_shared<int>(3);
  std::weak_ptr<int> timed_watch = timed, by_watch_watch = by_watch;
  vi::make_unsell(*stage.scene, 0.05, std::move(timed));
  vi::make_watcher(*stage.scene, watched_object, std::move(by_watch));
  stage.step(0.04);
  stage.step(0.04, {.running = false, .top_running = false});
  EXPECT_FALSE(timed_watch.expired());
  stage.step(0.02);
  EXPECT_TRUE(timed_watch.expired()) << "0.05 s of running steps";
  watched_object.reset();
  stage.step(0.01, {.running = false, .top_running = false});
  EXPECT_FALSE(by_watch_watch.expired());
  stage.step(0.01);
  EXPECT_TRUE(by_watch_watch.expired());
}

TEST(PresentationCore, ResiduumKeepsTheFirstRecordOfAUnit) {
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  vi::residuum_t first;
  first.at = D3DXVECTOR3(1.0f, 2.0f, 3.0f);
  vi::residuum_t second;
  second.at = D3DXVECTOR3(9.0f, 9.0f, 9.0f);
  EXPECT_TRUE(core.keep_residuum(5, first));
  EXPECT_FALSE(core.keep_residuum(5, second));
  EXPECT_EQ(core.residua->at(5).position().x, 1.0f);
  EXPECT_EQ(core.residua->at(5).position().z, 3.0f);
}

// Operations of later parts answer as the stub did, with one log line each.
TEST(PresentationCore, OperationsNotBuiltYetLogOnceAndGiveEmptyCommands) {
  varune::battle::forget_not_built_yet();
  testsupport::LogCapture log;
  battle_stage_t stage;
  vi::implement_t& core = stage.core();
  auto a = core.milestone(1, false);
  auto b = core.milestone(1, false);
  ASSERT_NE(a, nullptr);
  EXPECT_NE(std::dynamic_pointer_cast<varune::driver::dummy_t>(a), nullptr);
  EXPECT_EQ(std::dynamic_pointer_cast<vi::command_t>(core.make_wait_time(1.0))->owner, &core);
  const std::string text = log.utf8();
  const std::string line = "not built yet: interface_t::milestone";
  ASSERT_NE(text.find(line), std::string::npos) << text;
  EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "once";
  EXPECT_EQ(text.find("interface_t::make_presentation"), std::string::npos);
  EXPECT_EQ(text.find("interface_t::make_wait_time"), std::string::npos);
}

}  // namespace VARUNE_TEST_NS
