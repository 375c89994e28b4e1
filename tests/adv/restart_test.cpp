// The restart of the game scripts: a new runner ("reload" again, "init"
// only once per program run), then the label "restart" of the top frame's
// script, or of the start script when "initialized" pushed no frame.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

#include "adv/story_scene.h"
#include "platform/file_path.h"
#include "platform/process.h"
#include "script/bind/utility_globals.h"
#include "script/runner.h"
#include "script/script_host_port.h"
#include "script/story_hook.h"
#include "script/story_state.h"
#include "tests/support/story_harness.h"

namespace VARUNE_TEST_NS {

using testsupport::story_harness_t;

// test_call_label(stem, label): call_script_label as _MeCall does.
int test_call_label(lua_State* L) {
  const char* stem = lua_tostring(L, 1);
  const char* path = GetFilePath(CurrentDataPathTable, 7, stem ? stem : "");
  const std::string p = path ? path : "";
  const char* label = lua_tostring(L, 2);
  lua_pushboolean(L, call_script_label(p.c_str(), label ? label : ""));
  return 1;
}

// test_request_restart(): asks for a restart during the script's step.
int test_request_restart(lua_State*) {
  varune::story::story().restart_requested = true;
  return 0;
}

const varune::bind::UtilityGlobal kTestGlobals[] = {{"test_call_label", &test_call_label},
                                                    {"test_request_restart", &test_request_restart}};

class Restart : public ::testing::Test {
 protected:
  void SetUp() override {
    varune::bind::set_utility_globals(kTestGlobals);
    std::ifstream helper(testsupport::source_path("fixtures/script/_story_steps.scb"), std::ios::binary);
    std::stringstream global;
    global << helper.rdbuf();
    global << "\nfunction reload() print('reload') end\nfunction init() print('first init') end\n"
              "function initialized(new_game)\n"
              "  print('initialized')\n"
              "  if GetGlobalVar('push') == 1 then test_call_label('rs_a', 'top') end\n"
              "end\n";
    h_.add_script("_global", global.str());
    h_.add_script("rs_a", "story_steps('rs_a', {top = function() end, restart = function() end})");
    scripts_initialised() = false;
  }
  void TearDown() override { varune::bind::set_utility_globals({}); }

  story_harness_t h_;
};

TEST_F(Restart, ANewRunnerThenTheLabelRestart) {
  ASSERT_TRUE(script_init());
  EXPECT_EQ(h_.lines("reload").size(), 1u);
  EXPECT_EQ(h_.lines("first init").size(), 1u);
  struct row_t {
    const char* what;
    int push;
    const char* top_script;  // the start script's text, or null for none
    bool result;
    const char* stem;
  };
  const row_t rows[] = {
      {"a frame pushed by initialized", 1, nullptr, true, "rs_a"},
      {"no frame: the start script", 0, "story_steps('top', {top = function() end, restart = function() end})", true,
       "top"},
      {"a start script without the label", 0, "story_steps('top', {top = function() end})", false, nullptr},
  };
  std::size_t reloads = 1;
  for (const row_t& row : rows) {
    varune::story::variables().global.set_int("push", row.push);
    if (row.top_script) h_.add_script("top", row.top_script);
    EXPECT_EQ(varune::adv::restart_game_scripts(), row.result) << row.what;
    ++reloads;
    EXPECT_EQ(h_.lines("reload").size(), reloads) << row.what << ": a new runner";
    EXPECT_EQ(h_.lines("first init").size(), 1u) << row.what << ": init once per program run";
    ASSERT_NE(script_stack(), nullptr);
    if (row.result) {
      ASSERT_EQ(script_stack()->frames.size(), 1u) << row.what;
      EXPECT_STREQ(frame_name_at(0), row.stem) << row.what;
      EXPECT_STREQ(frame_label_at(0), "restart") << row.what;
    } else {
      EXPECT_TRUE(script_stack()->frames.empty()) << row.what << ": nothing runs";
    }
  }
  EXPECT_EQ(h_.lines("initialized").size(), 3u);
}

// Asked for from inside the scene's update (here by the script's step), the
// restart runs at the end of that update: the process that asked is gone
// afterwards and the new runner goes on at "restart".
TEST_F(Restart, ARestartAskedDuringTheUpdateRunsAtItsEnd) {
  h_.add_script("top",
                "story_steps('top', {"
                "  top = {function() print('asking') test_request_restart() end,"
                "         function() _wait('', 1000, false) end},"
                "  restart = {function() print('restarted') end, function() _wait('', 1000, false) end}})");
  ASSERT_TRUE(h_.start("top")) << h_.log();
  const std::size_t reloads = h_.lines("reload").size();
  h_.step();
  ASSERT_EQ(h_.lines("asking").size(), 1u) << h_.log();
  EXPECT_EQ(h_.lines("reload").size(), reloads + 1) << "a new runner";
  EXPECT_FALSE(varune::story::story().restart_requested);
  ASSERT_NE(script_stack(), nullptr);
  ASSERT_EQ(script_stack()->frames.size(), 1u);
  EXPECT_STREQ(frame_label_at(0), "restart");
  EXPECT_TRUE(IsTopProcess("Script"));
  EXPECT_EQ(GetProcessStack().size(), 1u) << "only the new scene's process";
  h_.steps(2);
  EXPECT_EQ(h_.lines("restarted").size(), 1u) << h_.log();
  EXPECT_EQ(h_.lines("asking").size(), 1u);
}

}  // namespace VARUNE_TEST_NS
