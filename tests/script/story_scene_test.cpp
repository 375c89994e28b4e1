// A whole story scene run headless: the script's commands reach the
// recording ports in order, and a replay from the save point takes the
// recorded answers and shows nothing until its page.
#include "platform/file_path.h"
#include "script/bind/story_calls.h"
#include "script/runner.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

using scripttest::Call;
using varune::story::story;

class StoryScene : public scripttest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    story().system_flags[1] = 1;  // story saves on
    ports.rig2d.models["chara"] = {};
  }

  // The story scene's frames: the script runs while nothing waits; a menu
  // is answered with `choice`; 100 ms pass per frame.
  void play(std::size_t choice, int max_frames = 100) {
    double now = 1000;
    for (int i = 0; i < max_frames && !script_stack()->frames.empty(); ++i) {
      now += 0.1;
      story().wait.tick(now, 100);
      ports.story.frame(0.1);
      if (story().menu && ports.menu.shown) {
        ASSERT_TRUE(varune::bind::choose_menu_item(choice));
        ports.menu.shown.reset();
      }
      if (story().wait.paused(now) || story().menu) continue;
      ASSERT_TRUE(RunScript()) << log.utf8();
    }
  }
  std::vector<std::string> methods() {
    std::vector<std::string> out;
    for (const Call& c : ports.journal) out.push_back(c.method);
    return out;
  }

  testsupport::ScopedEnv program_dir{"VARUNE_PROGRAM_DIR", testsupport::source_path("fixtures").string()};
  std::string scene_path = GetFilePath(CurrentDataPathTable, 7, "s_scene");
};

TEST_F(StoryScene, CommandsReachThePortsInOrder) {
  ASSERT_TRUE(ExecScript(scene_path.c_str(), "top"));
  play(1);
  EXPECT_TRUE(script_stack()->frames.empty());
  EXPECT_EQ(eval("ended"), "true");
  EXPECT_EQ(eval("include_runs"), "1");
  const std::vector<std::string> expected = {
      "save_game",
      "rebuild_frames", "set_face", "set_face", "show_read_mode_indicator", "page",
      "make_colour_layer", "make_sprite", "start_sprite_motion", "commit_run_items",
      "set_me_flag", "make_layer", "set_me_flag", "start_named_motion",
      "show_choice_menu",
      "set_face", "show_read_mode_indicator", "page",
      "settle_message_windows", "show_read_mode_indicator",
      "show_read_mode_indicator", "page",
  };
  EXPECT_EQ(methods(), expected);
  EXPECT_EQ(ports.journal.front(), (Call{"save_game", {"chapter1", "Chapter 1", "false"}}));
  EXPECT_EQ(ports.journal.at(5), (Call{"page", {"1", "top", "0"}}));
  bool chosen_logged = false;
  for (const auto& e : varune::story::get_backlog().entries()) chosen_logged = chosen_logged || e->lines.at(0) == " no ";
  EXPECT_TRUE(chosen_logged) << "the chosen text is in the backlog";
  EXPECT_TRUE(story().window().lines.empty()) << "every page laid its lines out";
  EXPECT_EQ(story().page_counter, 3);
  EXPECT_EQ(story().replay.answers, (std::vector<varune::story::answer_t>{{1, 0}}));
  EXPECT_EQ(story().rig2d_commands.size(), 1u);
  EXPECT_TRUE(ports.story.planes.size() >= 2u);
}

TEST_F(StoryScene, AReplayTakesTheAnswersUpToItsPage) {
  ASSERT_TRUE(ExecScript(scene_path.c_str(), "top"));
  play(0);
  const std::vector<varune::story::answer_t> answers = story().replay.answers;
  ASSERT_EQ(answers, (std::vector<varune::story::answer_t>{{0, 10}}));

  // Loading the save: the answers and the page count of the save come back,
  // and the script runs again from the save point without waiting.
  story() = {};
  story().system_flags[1] = 1;
  story().replay.replaying = true;
  story().replay.answers = answers;
  story().replay_target = 2;
  varune::story::variables().script.set_int("Code", -7);
  ports.journal.clear();
  ports.menu.calls.clear();
  ASSERT_TRUE(ExecScript(scene_path.c_str(), "top"));
  play(0, 7);
  EXPECT_TRUE(ports.menu.calls.empty()) << "no menu shows while replaying";
  EXPECT_EQ(varune::story::variables().script.get_int("Code"), 10);
  for (const Call& c : ports.journal) EXPECT_NE(c.method, "save_game") << "a replay sets no save point";
  EXPECT_FALSE(story().replay.replaying) << "ended at page 2";
  EXPECT_EQ(story().wait.wait_ms, 500u) << "waits count again after the replay";
}

}  // namespace VARUNE_TEST_NS
