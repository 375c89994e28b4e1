/*
 * Runs battle scripts and checks the scenes that come of them. The SceneScript test runs a chunk,
 * drives the presentation and then inspects the system's lists, the debug lines and the counters
 * in main_test_hooks, which SetUp resets so that they count from zero. The BattleSim tests go
 * through run_battle_sim instead and judge the text transcript and the error it returns.
 */
#include <gtest/gtest.h>

#include <lua.hpp>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "battle/scene/lifecycle.h"
#include "battle/main/main.h"
#include "battle/script/script_port.h"
#include "battle/scene/system.h"
#include "script/LuaScript.h"
#include "script/bind/ports.h"
#include "tests/battle/script_battle_fixture.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_sim.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "tests/support/temp_dir.h"
#include "vlib/debugdraw.h"
#include "vlib/input_dispatch.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
using testsupport::rec_presentation_t;

std::string fixture_text(const std::string& relative) {
  std::ifstream in(testsupport::source_path(relative), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class SceneScript : public floortest::ScriptBattleTest {
 protected:
  void SetUp() override {
    ScriptBattleTest::SetUp();
    vb::main_test_hooks() = {};
  }
  std::string run(const std::string& chunk) { return run_chunk(chunk); }
  // Sources are held weakly, and those that have ended or have no first line are skipped. An empty
  // result therefore means that no live source has text, which is how the test sees the scene's
  // lines go.
  std::vector<std::string> debug_lines(vb::system_t& system) const {
    std::vector<std::string> lines;
    for (const auto& weak : system.debug->implement->text_raw->sources) {
      auto source = weak.lock();
      const char* line = source ? source->line(0) : nullptr;
      if (line) lines.emplace_back(line);
    }
    return lines;
  }

};

TEST_F(SceneScript, RunStartsOneSceneThatEndsItself) {
  std::string script = fixture_text("fixtures/battle/sim_basic.scb");
  // The floor of this fixture's dungeon that asks for no notice.
  const std::size_t at = script.find("1207");
  ASSERT_NE(at, std::string::npos);
  // Both numbers have four characters, and only the first occurrence is replaced. The assertion
  // above stops the test if the fixture no longer contains the number.
  script.replace(at, 4, "1201");
  ASSERT_EQ(run(script), "");
  vb::system_t* system = vb::current_system();
  ASSERT_NE(system, nullptr);
  rec->drive(0.0);
  std::shared_ptr<vb::main_t> scene = system->main.lock();
  ASSERT_NE(scene, nullptr);
  EXPECT_EQ(scene->turn_mark, system->scene_turn_mark.data());
  int inputs = 0;
  // The list stores pointers to one base of the scene, so the scene is cast to that base before
  // the addresses are compared.
  for (const auto& entry : system->input_list.entries())
    if (entry.lock().get() == static_cast<varune::inputter::node_t*>(scene.get())) ++inputs;
  EXPECT_EQ(inputs, 1);
  int owned = 0;
  for (const auto& entry : system->owned)
    if (entry.get() == static_cast<varune::suicider::node_t*>(scene.get())) ++owned;
  EXPECT_EQ(owned, 1);
  int nodes = 0;
  // These entries are untyped, so the scene is first cast to the suicider base and then to void. A
  // direct cast could give another address, because bases of one object may lie at different
  // offsets.
  for (const auto& entry : system->scene_nodes)
    if (entry.lock().get() == static_cast<void*>(static_cast<varune::suicider::node_t*>(scene.get()))) ++nodes;
  EXPECT_EQ(nodes, 1);
  const std::vector<std::string> lines = debug_lines(*system);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0].rfind("OffScreen world(", 0), 0u) << lines[0];
  // Only the start of each line is compared, since the remaining numbers are not fixed here. Where
  // this line has nan, the integer line below shows the smallest 32-bit value.
  EXPECT_EQ(lines[1].rfind("grid(nan,nan) internal(", 0), 0u) << lines[1];
  EXPECT_EQ(lines[2].rfind("grid(-2147483648,-2147483648) internal(", 0), 0u) << lines[2];

  // The scene's handler registers the key tables while input is on.
  system->input_flag = true;
  varune::inputter::state_t step;
  step.foreground = step.top = step.running = step.top_running = true;
  step.input_enabled = true;
  system->input_list.dispatch(step);
  // The slot is filled by the handler, so a value other than 0 shows that the dispatch reached the
  // scene.
  EXPECT_NE(scene->key_slot_a, 0);

  // A second run while the scene lives makes nothing.
  ASSERT_EQ(run("assert(_BTL_Run())"), "");
  rec->drive(0.0);
  EXPECT_EQ(vb::main_test_hooks().constructed, 1);
  EXPECT_EQ(system->main.lock(), scene);

  vb::main_t* raw = scene.get();
  // The test's own reference goes first, so that ending the scene can also destroy it. The raw
  // pointer must not be used after the next line.
  scene.reset();
  ASSERT_TRUE(raw->suicide());
  EXPECT_EQ(vb::main_test_hooks().destroyed, 1);
  EXPECT_TRUE(system->main.expired());
  EXPECT_TRUE(debug_lines(*system).empty());
  // The scene registered its keys in the dispatch above, and its end must leave all three
  // registries empty.
  for (int which = 0; which < 3; ++which) EXPECT_TRUE(varune::key_table_registry(which).entries().empty()) << which;

  // The next run starts a new scene.
  ASSERT_EQ(run("assert(_BTL_Run())"), "");
  rec->drive(0.0);
  EXPECT_FALSE(system->main.expired());
  EXPECT_EQ(vb::main_test_hooks().constructed, 2);
}

TEST(BattleSim, RunsTheBasicScriptTheSameWayTwice) {
  testsupport::battle_sim_options_t options;
  options.script = fixture_text("fixtures/battle/sim_basic.scb");
  options.script_name = "sim_basic.scb";
  const testsupport::battle_sim_result_t first = testsupport::run_battle_sim(options);
  ASSERT_TRUE(first.ok) << first.error << "\n" << first.transcript;
  // The same options are used again in the same process, so any state left over from the first run
  // would show as a difference between the transcripts.
  const testsupport::battle_sim_result_t second = testsupport::run_battle_sim(options);
  EXPECT_EQ(first.transcript, second.transcript);
  EXPECT_EQ(first.scenes_made, 1);
  EXPECT_EQ(first.scenes_ended, 1) << "the release ends the scene";
  const std::string& t = first.transcript;
  // The options set no frame count, so this pins the default at 120 frames. The newline in the
  // pattern keeps a longer number such as 1200 from matching.
  EXPECT_NE(t.find("frame 120\n"), std::string::npos);
  EXPECT_EQ(t.find("frame 121\n"), std::string::npos);
  // The opening notice: a log line and a box the scene waits for.
  EXPECT_NE(t.find("call post_log(stamp="), std::string::npos) << t;
  EXPECT_NE(t.find("call make_notice_msgbox(text=\"The floor is quiet.\")"), std::string::npos) << t;
  EXPECT_NE(t.find("scene waiting=1"), std::string::npos) << t;
  // The pointer at (0, 0) lies inside the 1280 x 720 screen.
  EXPECT_NE(t.find("debug on screen world("), std::string::npos) << t;
}

TEST(BattleSim, ScriptedKeysAndErrors) {
  testsupport::battle_sim_options_t options;
  options.script = "error('stop here')";
  options.frames = 2;
  testsupport::battle_sim_result_t result = testsupport::run_battle_sim(options);
  EXPECT_FALSE(result.ok);
  EXPECT_NE(result.error.find("stop here"), std::string::npos) << result.error;
  // The script fails before a battle exists, yet both requested frames are still run and the
  // release is still reported.
  EXPECT_NE(result.transcript.find("frame 1\n  no battle\nframe 2\nreleased"), std::string::npos)
      << result.transcript;

  options.keys = "1 key 28 1\n2 nonsense\n";
  result = testsupport::run_battle_sim(options);
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.error, "keys line 2: want \"<frame> key|button <code> <0|1>\"");
  EXPECT_TRUE(result.transcript.empty()) << "nothing ran";
}

}  // namespace VARUNE_TEST_NS
