// The story-script holder and the stepping process over the real runner:
// a battle made from a story script queues a call of one of its labels,
// the call starts a story screen above the battle, and when the story
// returns the battle becomes idle and is suspended below the script screen.
#include "vlib/story_holder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "script/script_host_port.h"
#include "script/story_hook.h"
#include "tests/script/script_fixture.h"
#include "tests/support/battle_shell.h"
#include "platform/input.h"
#include "vlib/input_info.h"
#include "vlib/pre_shared.h"
#include "vlib/process_body.h"
#include "vlib/script_host_port.h"
#include "vlib/system_menu_port.h"

namespace scripttest {
namespace VARUNE_TEST_NS {

using strings = std::vector<std::string>;

class battle_t : public varune::core::stepping::core_t, public varune::core::has_adv_t {
 public:
  explicit battle_t(const std::shared_ptr<battle_t>& self)
      : varune::core::stepping::core_t(self, nullptr, nullptr), has_adv_t(static_cast<core_t&>(*this)) {
    holder_adv = this;
    held = std::make_shared<int>(1);
    busy_tokens.tokens.push_back(held);
    attach();
  }
  void on_suspend() override { ++suspensions; }
  int suspensions = 0;
};

// The battle tests' shell (an active main window, a fake input record) with
// a poll count the test moves.
class shell_t : public testsupport::battle_shell_t {
 public:
  void new_poll() {
    if (++input.poll_count == 0) input.poll_count = 1;
  }
};

class StoryHolderRunnerTest : public ScriptFixture {
 protected:
  void SetUp() override {
    ScriptFixture::SetUp();
    runner->script_event_hook = &story_event_hook;
    ASSERT_TRUE(LoadScript(script_file("t_stage").c_str())) << log.all();
  }
  void TearDown() override {
    varune::script_host::port() = varune::script_host::default_port();
    ScriptFixture::TearDown();
  }
  static strings screens() {
    strings out;
    for (const CProcess* p : GetProcessStack()) out.push_back(p->name());
    return out;
  }
  std::string trace_text() {
    return eval("table.concat(trace, ', ')");
  }

  shell_t shell;
};

TEST_F(StoryHolderRunnerTest, QueuedLabelRunsAsAStoryAboveTheBattle) {
  ASSERT_TRUE(ExecScript(script_file("t_stage").c_str(), "top"));
  ASSERT_EQ(screens(), strings{"Script"});

  varune::process::stepping::process_t<battle_t> battle;
  ASSERT_EQ(battle.start([] { return varune::pre_shared::make_pre_shared<battle_t>(); }), 1);
  EXPECT_EQ(screens(), (strings{"Battle", "Script"})) << "made suspended below the script";
  auto* body = battle.current();
  auto* scene = static_cast<battle_t*>(body->stepping_core);
  EXPECT_EQ(scene->default_file.view(), script_file("t_stage"));
  EXPECT_EQ(scene->script_state, L);

  battle.resume();
  EXPECT_EQ(screens(), (strings{"Script", "Battle"}));
  varune::core::has_adv_t::queued_call_t call;
  call.label = varune::string_t("scene");
  int done = 0;
  call.completion = [&done] { ++done; };
  scene->queue_call(std::move(call));
  ASSERT_EQ(run("trace = {}"), "");

  shell.new_poll();
  body->Update(1.0 / 60.0);
  EXPECT_TRUE(scene->in_call);
  EXPECT_EQ(trace_text(), "jump t_stage:scene");
  EXPECT_EQ(screens(), (strings{"Script", "Battle", "Script"}));
  ASSERT_EQ(runner->frames.size(), 2u);
  EXPECT_EQ(runner->frames.back().label, "scene");
  EXPECT_EQ(body->Draw(), 1) << "busy while the story runs";

  // The story returns: its screen goes, the battle is on top again.
  ASSERT_EQ(run("plan['t_stage:scene'] = {{'r'}}"), "");
  ASSERT_TRUE(RunScript()) << log.all();
  EXPECT_EQ(screens(), (strings{"Script", "Battle"}));
  shell.new_poll();
  body->Update(1.0 / 60.0);
  EXPECT_EQ(done, 1);

  // Nothing queued and no token: the draw suspends the battle.
  EXPECT_EQ(body->Draw(), 1);
  EXPECT_EQ(screens(), (strings{"Battle", "Script"}));
  EXPECT_FALSE(battle.running);
  EXPECT_EQ(scene->suspensions, 1);
}

TEST_F(StoryHolderRunnerTest, LabelCallWithoutAPathUsesTheInnermostFrame) {
  EXPECT_FALSE(call_script_label("", "scene")) << "no frame";
  EXPECT_EQ(runner->frames.size(), 0u);
  ASSERT_TRUE(ExecScript(script_file("t_stage").c_str(), "top"));
  ASSERT_EQ(run("trace = {}"), "");
  EXPECT_EQ(varune::script_host::call_script_label("", "scene"), 1);
  EXPECT_EQ(trace_text(), "jump t_stage:scene");
  EXPECT_EQ(screens(), (strings{"Script", "Script"}));
  EXPECT_EQ(varune::script_host::call_script_label(script_file("t_missing").c_str(), "x"), 0);
  EXPECT_EQ(runner->frames.size(), 2u);
  EXPECT_EQ(varune::script_host::frame_name(0), std::string("t_stage"));
  EXPECT_EQ(varune::script_host::frame_name(2), nullptr);
  EXPECT_EQ(varune::script_host::state(), L);
}

}  // namespace
}  // namespace scripttest
