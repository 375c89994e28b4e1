/*
 * Runs scenes inside two process templates and checks when their bodies enter the process stack,
 * run, go idle and leave it. The stepping template starts its body suspended under the run of
 * script screens, and resume and suspend switch it between running and idle while the body lives
 * on. The immediate template runs its body at once and gives it up at the first draw without a
 * live busy token. Both scene classes steer this through busy_tokens, and stack order is compared
 * by process name, bottom first.
 */
#include "vlib/process_body.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "scene_fixture.h"
#include "tests/support/log_capture.h"
#include "vlib/pre_shared.h"

namespace VARUNE_TEST_NS {

using namespace scenetest;
using varune::pre_shared::make_pre_shared;
using strings = std::vector<std::string>;

constexpr double kFrame = 1.0 / 60.0;

// A camp-like scene: a plain core kept busy by a token the test holds.
class camp_t : public varune::core::core_t {
 public:
  // The scene takes no share in the token, so the test alone decides how long the scene is busy.
  // An expired or default token is not listed at all, and such a scene ends at its first draw.
  explicit camp_t(const std::shared_ptr<camp_t>& self, std::weak_ptr<const void> busy = {})
      : core_t(self, nullptr, nullptr) {
    if (!busy.expired()) busy_tokens.tokens.push_back(std::move(busy));
    attach();
  }
  ~camp_t() override { ++destroyed(); }
  static int& destroyed() {
    static int n = 0;
    return n;
  }
};

// A battle-like scene: a stepping core holding its own busy token until its
// first step, counting its suspensions.
class battle_t : public varune::core::stepping::core_t {
 public:
  explicit battle_t(const std::shared_ptr<battle_t>& self) : varune::core::stepping::core_t(self, nullptr, nullptr) {
    // The core has the only strong reference and the list merely watches it, so the step that
    // clears held also makes the scene idle.
    held = std::make_shared<int>(1);
    busy_tokens.tokens.push_back(held);
    attach();
  }
  void on_suspend() override { ++suspensions; }
  int suspensions = 0;
};

// A screen that only has a name.
class screen_t : public CProcess {
 public:
  explicit screen_t(std::string name) : CProcess(std::move(name)) {}
};

class ProcessBodyTest : public ::testing::Test {
 protected:
  // The loop ends because deleting a process takes it off the stack. Templates are locals of the
  // test bodies, so their bodies are released before this runs.
  void TearDown() override {
    // Screens the tests left behind.
    while (CProcess* top = GetTopProcess()) delete top;
  }
  static strings stack_names() {
    strings out;
    for (const CProcess* p : GetProcessStack()) out.push_back(p->name());
    return out;
  }
  // Screens made with new; the fixture deletes whatever is left.
  static CProcess* screen(const char* name) { return new screen_t(name); }

  shell_t shell;
};

using battle_process_t = varune::process::stepping::process_t<battle_t>;
using camp_process_t = varune::process::immediate::process_t<camp_t>;

std::function<std::shared_ptr<battle_t>()> battle_factory() {
  return [] { return make_pre_shared<battle_t>(); };
}

TEST_F(ProcessBodyTest, SuspendBringsTheScriptRunBeneathTheBattleBackAboveIt) {
  struct case_t {
    const char* what;
    strings below;  // bottom first; the battle body goes on top
    strings after;
  };
  // In the first case the walk starts under the new body, passes both Script screens, stops at X
  // and puts the two back on top in their old order. In the second, B lies directly under the
  // body, so the walk ends at once and the Script further down stays where it is.
  const case_t cases[] = {
      {"two script screens over another one", {"X", "Script", "Script"}, {"X", "Battle", "Script", "Script"}},
      {"the walk stops at another name", {"Script", "B"}, {"Script", "B", "Battle"}},
      {"alone on the stack", {}, {"Battle"}},
      {"only script screens", {"Script"}, {"Battle", "Script"}},
  };
  for (const case_t& c : cases) {
    std::vector<CProcess*> below;
    for (const std::string& name : c.below) below.push_back(screen(name.c_str()));
    {
      battle_process_t battle;
      ASSERT_EQ(battle.start(battle_factory()), 1) << c.what;
      // start() suspends at once.
      EXPECT_EQ(stack_names(), c.after) << c.what;
      // The two screens share one name, so only their addresses can show that they were not
      // swapped.
      if (c.below.size() >= 2 && c.below.back() == "Script") {
        // The script screens keep their own order.
        const ProcessStack& stack = GetProcessStack();
        EXPECT_EQ(stack[stack.size() - 2], below[below.size() - 2]) << c.what;
        EXPECT_EQ(stack.back(), below.back()) << c.what;
      }
    }
    EXPECT_EQ(stack_names(), c.below) << c.what << ": the template's end releases the body";
    // Empties the stack for the next case; the fixture cleans up only after the whole test.
    for (CProcess* p : below) delete p;
  }
}

// Follows one body through start, resume, an idle draw and explicit suspends. The suspension count
// goes 0, 1, 2 and stays at 2, because it rises only when a running battle stops.
TEST_F(ProcessBodyTest, BattleIsMadeSuspendedThenResumedAndSuspendedWhenIdle) {
  CProcess* script = screen("Script");
  battle_process_t battle;
  EXPECT_STREQ(battle.name, "Battle");
  ASSERT_EQ(battle.start(battle_factory()), 1);
  EXPECT_EQ(battle.start(battle_factory()), -1) << "a body exists";
  auto* body = battle.current();
  ASSERT_NE(body, nullptr);
  EXPECT_FALSE(body->active);
  EXPECT_FALSE(body->visible);
  EXPECT_EQ(body->started, 0);
  EXPECT_FALSE(battle.running);
  auto* core = static_cast<battle_t*>(body->stepping_core);
  EXPECT_EQ(core, body->core_raw);
  EXPECT_EQ(core->suspensions, 0) << "not running yet: no on_suspend";
  EXPECT_EQ(GetTopProcess(), script);

  battle.resume();
  EXPECT_EQ(GetTopProcess(), body);
  EXPECT_TRUE(battle.running);
  EXPECT_TRUE(body->active);
  EXPECT_EQ(body->started, 1);
  EXPECT_EQ(core->held, nullptr) << "the core's step released its token";
  battle.resume();  // already running: only raised
  // The second resume adds no step, or this would be 3.
  EXPECT_EQ(shell.mouse_polls, 2) << "attach and one step";

  // No busy token left: the draw suspends and keeps the body on the stack.
  shell.new_poll();
  EXPECT_EQ(body->Update(kFrame), 1);
  // The draw returns 1 although it has just suspended the battle; for the camp an idle draw
  // returns 0 and ends the body.
  EXPECT_EQ(body->Draw(), 1);
  EXPECT_FALSE(battle.running);
  EXPECT_FALSE(body->active);
  EXPECT_EQ(body->started, 0);
  EXPECT_EQ(core->suspensions, 1);
  EXPECT_EQ(stack_names(), (strings{"Battle", "Script"}));
  EXPECT_EQ(battle.current(), body);

  // Suspending a body that is not on top changes no order.
  battle.resume();
  RaiseProcess(script);
  battle.suspend();
  EXPECT_EQ(stack_names(), (strings{"Battle", "Script"}));
  EXPECT_EQ(core->suspensions, 2);
  battle.suspend();
  EXPECT_EQ(core->suspensions, 2) << "only a running battle is told";
  delete script;
}

TEST_F(ProcessBodyTest, CampRunsAtOnceAndEndsAtTheFirstDrawWithoutABusyToken) {
  camp_t::destroyed() = 0;
  auto busy = std::make_shared<int>(1);
  camp_process_t camp;
  EXPECT_STREQ(camp.name, "Camp");
  ASSERT_EQ(camp.start([&busy] { return make_pre_shared<camp_t>(busy); }), 1);
  EXPECT_EQ(camp.start([] { return make_pre_shared<camp_t>(); }), -1);
  auto* body = camp.current();
  ASSERT_NE(body, nullptr);
  EXPECT_EQ(GetTopProcess(), body);
  EXPECT_TRUE(body->active);
  EXPECT_TRUE(body->visible);
  EXPECT_EQ(body->started, 1);

  shell.new_poll();
  EXPECT_EQ(body->Update(kFrame), 1);
  EXPECT_EQ(body->Draw(), 1) << "busy";
  EXPECT_EQ(body->HandleMessage(shell.window, 0x0006, 1, 0), 1);

  // This was the last strong reference, so the listed token expires. The next draw makes the
  // template give up the body, and the body pointer is not used after it.
  busy.reset();
  EXPECT_EQ(body->Draw(), 0);
  EXPECT_EQ(camp.current(), nullptr);
  EXPECT_TRUE(GetProcessStack().empty()) << "the body left the stack";
  EXPECT_EQ(camp_t::destroyed(), 1) << "and dropped its scene";

  // A new camp may start now.
  EXPECT_EQ(camp.start([] { return make_pre_shared<camp_t>(); }), 1);
  EXPECT_EQ(camp.current()->Draw(), 0);
  EXPECT_EQ(camp_t::destroyed(), 2);
}

TEST_F(ProcessBodyTest, PauseReachesTheCoresUpdate) {
  camp_process_t camp;
  auto busy = std::make_shared<int>(1);
  ASSERT_EQ(camp.start([&busy] { return make_pre_shared<camp_t>(busy); }), 1);
  auto* body = camp.current();
  auto probe = add_probe(*body->core);
  for (bool paused : {false, true}) {
    body->paused = paused;
    // Without a new poll the step would have its input off for that reason alone, and the unpaused
    // pass would fail.
    shell.new_poll();
    body->Update(kFrame);
    ASSERT_FALSE(probe->steps.empty());
    EXPECT_EQ(probe->steps.back().paused, paused);
    EXPECT_EQ(probe->steps.back().input_enabled, !paused);
  }
}

TEST_F(ProcessBodyTest, FactoriesThatMakeNothing) {
  camp_process_t camp;
  battle_process_t battle;
  EXPECT_THROW(camp.start({}), std::bad_function_call);
  EXPECT_THROW(battle.start({}), std::bad_function_call);
  testsupport::LogCapture log;
  // The result 0, and not -1, also shows that the throwing calls above left no body behind.
  EXPECT_EQ(camp.start([] { return std::shared_ptr<camp_t>(); }), 0);
  EXPECT_EQ(battle.start([] { return std::shared_ptr<battle_t>(); }), 0);
  EXPECT_TRUE(log.contains("error: Camp: the factory made no scene."));
  EXPECT_TRUE(log.contains("error: Battle: the factory made no scene."));
  EXPECT_TRUE(GetProcessStack().empty());
  EXPECT_EQ(camp.body, nullptr);
  EXPECT_EQ(battle.body, nullptr);
}

TEST_F(ProcessBodyTest, BodyHeldElsewhereOutlivesItsTemplate) {
  CProcess* kept = nullptr;
  {
    camp_process_t camp;
    ASSERT_EQ(camp.start([] { return make_pre_shared<camp_t>(); }), 1);
    kept = camp.current();
    // With this reference the body survives the scope's end, where the template drops its own. The
    // Release below is then the last one, so it returns 0 and takes the body off the stack.
    kept->AddRef();
  }
  ASSERT_EQ(GetProcessStack().size(), 1u);
  // Without its template the body only reports that it is idle.
  EXPECT_EQ(kept->Draw(), 0);
  EXPECT_EQ(kept->Release(), 0);
  EXPECT_TRUE(GetProcessStack().empty());
}

}  // namespace
