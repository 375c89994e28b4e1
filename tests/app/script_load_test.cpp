// A script's _LoadGameData on a running story: the load is posted and runs
// through the window's command, the system menus' flow and the game data,
// once the script's step has returned. With the flag false a refused load
// shows nothing and the script goes on; with it true the player is warned
// and the script still goes on where it was; a good save resumes the
// script at its label.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/main_window.h"
#include "data/game_record.h"
#include "data/game_reset.h"
#include "data/save_file.h"
#include "data/saveload.h"
#include "script/runner.h"
#include "script/save_story_port.h"
#include "sys/codepage.h"
#include "sys/message_queue.h"
#include "sysmenu/host.h"
#include "sysmenu/message_box.h"
#include "tests/data/save_fakes.h"
#include "tests/support/story_harness.h"

namespace VARUNE_TEST_NS {

namespace data = varune::data;

constexpr char kLoadingScript[] = R"(
story_steps('ld_main', {
  top = {
    function() print('ld: a damaged slot, quietly') _LoadGameData(5, false) end,
    function() print('ld: went on') end,
    function() print('ld: a label the script lacks, warned') _LoadGameData(6, true) end,
    function() print('ld: went on after the warning') end,
    function() print('ld: a good slot') _LoadGameData(7, false) end,
    function() print('ld: still here') end,
  },
  resumed = {
    function() print('ld: resumed with ' .. GetVar('Marker')) end,
  },
})
function load_init() print('ld: load_init') end
)";

class ScriptLoad : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = data::set_story_save_port(&varune::story::script_save_port());
    testsupport::ResetSaveState();
    varune::reset_game_state();
    h.add_script("ld_main", kLoadingScript);
  }
  void TearDown() override {
    varune::sysmenu::close_all_menus();
    data::set_story_save_port(previous_);
    testsupport::ResetSaveState();
    varune::reset_game_state();
  }
  // A save of the loading script at the label, with "Marker" set.
  void WriteSave(int slot, const char* label) {
    data::save_record_t r;
    r.header.marker = data::kSaveMarker;
    data::set_header_text(r.header.filename, sizeof r.header.filename, "ld_main");
    data::set_header_text(r.header.label, sizeof r.header.label, label);
    r.section1 = data::build_script_chunk({{"Marker", 42}});
    ASSERT_TRUE(data::write_game_record(r.section1));
    ASSERT_TRUE(data::write_save_file(data::slot_file_path(slot), r, true));
  }
  // One frame, then the posted messages as the window takes them: its
  // commands go to the window's command handler.
  void Frame() {
    h.step();
    sys::MSG msg{};
    while (sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE)) {
      if (msg.message != sys::WM_COMMAND) continue;
      commands.push_back(static_cast<unsigned>(msg.wParam & 0xFFFF));
      varune::app::OnCommand(nullptr, msg.wParam, msg.lParam);
    }
  }
  // Frames until the log has the line (at most 60).
  bool FramesUntil(const std::string& line) {
    for (int i = 0; i < 60; ++i) {
      if (!h.lines(line).empty()) return true;
      Frame();
    }
    return !h.lines(line).empty();
  }
  // The texts of the message boxes open on the system menus' stack.
  static std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    for (const auto& m : varune::sysmenu::menu_stack()) {
      auto* box = dynamic_cast<varune::sysmenu::messagebox_t*>(m.get());
      if (!box) continue;
      std::string rows;
      for (int r = 0; r < box->text_rows(); ++r) rows += sys::Cp932ToUtf8(box->menu().GetItemAt(0, r)->text);
      out.push_back(rows);
    }
    return out;
  }

  testsupport::story_harness_t h;
  std::vector<unsigned> commands;

 private:
  data::story_save_port_t* previous_ = nullptr;
};

TEST_F(ScriptLoad, ARefusedLoadLetsTheScriptGoOnAndAGoodOneResumesAtItsLabel) {
  {
    const std::filesystem::path damaged(data::slot_file_path(5));
    std::filesystem::create_directories(damaged.parent_path());
    std::ofstream(damaged, std::ios::binary) << std::string(300, '\x5A');
  }
  WriteSave(6, "nowhere");
  WriteSave(7, "resumed");
  ASSERT_TRUE(h.start("ld_main"));

  ASSERT_TRUE(FramesUntil("ld: a damaged slot, quietly"));
  ASSERT_TRUE(FramesUntil("ld: went on")) << h.log();
  EXPECT_TRUE(Boxes().empty()) << "a quiet refusal shows nothing";
  EXPECT_NE(h.log().find("saveload:LoadGameData: error. "), std::string::npos) << "it is logged";
  EXPECT_STREQ(frame_name_at(0), "ld_main");

  ASSERT_TRUE(FramesUntil("ld: a label the script lacks, warned"));
  for (int i = 0; i < 3 && Boxes().empty(); ++i) Frame();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"ゲームデータのロードに失敗しました。"});
  EXPECT_NE(h.log().find("the script \"ld_main\" has no label \"nowhere\" to resume at"), std::string::npos)
      << h.log();
  // Closed, the warning leaves the running story as it was: no restart.
  varune::sysmenu::close_all_menus();
  ASSERT_TRUE(FramesUntil("ld: went on after the warning")) << h.log();
  const std::vector<unsigned> load_commands{40205, 40206};
  EXPECT_EQ(commands, load_commands) << "no restart of the scripts (41036) was asked for";
  EXPECT_TRUE(h.lines("ld: load_init").empty());

  ASSERT_TRUE(FramesUntil("ld: a good slot"));
  ASSERT_TRUE(FramesUntil("ld: resumed with 42")) << h.log();
  EXPECT_EQ(h.lines("ld: load_init").size(), 1u);
  EXPECT_TRUE(h.lines("ld: still here").empty()) << "the load ended the old story";
  EXPECT_STREQ(frame_label_at(0), "resumed");
  EXPECT_EQ(data::last_loaded_slot(), 7);
}

// Before a load is decided, whether its script has the saved label is asked
// apart from the running scripts: the file's top level never runs in them,
// whether the load then goes ahead or is refused. A top level that stops on
// a game function before it can answer lets the load try.
TEST_F(ScriptLoad, TheLabelCheckRunsNothingInTheRunningScripts) {
  h.add_script("ld_other", R"(
probe_ran = true
print('ld: other loaded')
story_steps('ld_other', { here = { function() print('ld: other entered') end } })
)");
  h.add_script("ld_busy", R"(
busy_marker = GetVar('Marker')
story_steps('ld_busy', { here = { function() print('ld: busy entered') end } })
)");
  auto write = [](int slot, const char* file, const char* label) {
    data::save_record_t r;
    r.header.marker = data::kSaveMarker;
    data::set_header_text(r.header.filename, sizeof r.header.filename, file);
    data::set_header_text(r.header.label, sizeof r.header.label, label);
    r.section1 = data::build_script_chunk({{"Marker", 1}});
    ASSERT_TRUE(data::write_game_record(r.section1));
    ASSERT_TRUE(data::write_save_file(data::slot_file_path(slot), r, true));
  };
  write(11, "ld_other", "gone");
  write(12, "ld_busy", "here");
  write(13, "ld_other", "here");
  ASSERT_TRUE(h.start("ld_main"));
  Frame();
  ScriptStack* runner = script_stack();
  ASSERT_TRUE(runner);
  auto live_global = [&](const char* name) {
    lua_getglobal(script_stack()->state, name);
    const bool set = !lua_isnil(script_stack()->state, -1);
    lua_pop(script_stack()->state, 1);
    return set;
  };
  const std::size_t loaded = runner->loaded_scripts.size();
  EXPECT_EQ(data::LoadGameData(data::kLoadCommandBase + 11, false), data::kSaveBadRecord);
  EXPECT_NE(h.log().find("the script \"ld_other\" has no label \"gone\" to resume at"), std::string::npos) << h.log();
  EXPECT_EQ(runner->loaded_scripts.size(), loaded) << "nothing loaded into the running scripts";
  EXPECT_FALSE(live_global("probe_ran"));
  EXPECT_FALSE(live_global("_ld_other_exist_"));
  EXPECT_TRUE(h.lines("ld: other loaded").empty()) << "its top level printed nothing";
  EXPECT_TRUE(data::last_load_kept_game());

  // The top level stops on a game function, which the check's own state
  // lacks: the load goes ahead, and the new scripts have the label.
  EXPECT_EQ(data::LoadGameData(data::kLoadCommandBase + 12, false), data::kSaveDone) << h.log();
  EXPECT_STREQ(frame_label_at(0), "here");

  // A label the script has: the load goes ahead and its top level runs once,
  // in the new scripts.
  ASSERT_EQ(data::LoadGameData(data::kLoadCommandBase + 13, false), data::kSaveDone);
  EXPECT_EQ(h.lines("ld: other loaded").size(), 1u) << h.log();
  EXPECT_TRUE(live_global("probe_ran"));
}

}  // namespace VARUNE_TEST_NS
