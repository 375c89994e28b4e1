// The save, load, restart and quit flows: what is asked, spoken, played,
// saved or loaded and reported, in order, against a recording save
// service, the scripts' voice table and the story's sound sink.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/save_file.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "script/LuaScript.h"
#include "sys/codepage.h"
#include "sys/main_window.h"
#include "sysmenu/flows.h"
#include "tests/sys/scoped_env.h"
#include "tests/sysmenu/sysmenu_fixture.h"

#include <lua.hpp>

namespace VARUNE_TEST_NS {

using namespace sysmenutest;
namespace sm = varune::sysmenu;

// The flows hand out CP932 text; this makes it comparable with the UTF-8 literals of these tests.
std::string U(const std::string& cp932) { return sys::Cp932ToUtf8(cp932); }

// Saves and loads answer scripted codes; slots hold titles (UTF-8 here).
class recording_saves_t : public sm::save_service_t {
 public:
  // Keeps a reference to the caller's log, so service calls, voices, sounds and callbacks fall
  // into one ordered list. That log has to outlive this object.
  explicit recording_saves_t(std::vector<std::string>& log) : log_(log) {}
  int save(std::uint32_t command) override {
    log_.push_back("save " + std::to_string(command));
    return code;
  }
  int load(std::uint32_t command) override {
    log_.push_back("load " + std::to_string(command));
    return code;
  }
  // A slot without an entry is unused, which is different from a slot with an empty title: only
  // the former lets a save go ahead without a question.
  std::optional<std::string> slot_title(int slot) override {
    const auto it = titles.find(slot);
    if (it == titles.end()) return std::nullopt;
    return sys::Utf8ToCp932(it->second);
  }
  std::string state_title() override { return sys::Utf8ToCp932(title); }
  // Tells the flow whether a failed load left the running game intact. The default, false, means
  // that the load ended it.
  bool load_kept_game() override { return kept; }

  // The answer of both save and load; 0 is success.
  int code = 0;
  bool kept = false;
  std::map<int, std::string> titles;
  std::string title = "洞窟";

 private:
  std::vector<std::string>& log_;
};

// Runs the flows against a recorder. Voices come from a Lua table, sounds from a replaced sink,
// and saves from the scripted service, and all of them write to one log, so a single comparison
// checks what happened and in which order.
class Flows : public MenuLayerTest {
 protected:
  void SetUp() override {
    MenuLayerTest::SetUp();
    MakeDevice(sys::gfx::Backend::Null);
    // Logs the bare name of a sound, so "a\\b\\se001.ogg" becomes "se001". Without a separator
    // find_last_of gives npos, and adding 1 wraps to 0, which keeps the whole string.
    varune::adv::scene_ports().play_sound = [this](const char* path, std::int32_t, std::uint32_t, float) {
      std::string p = path;
      p = p.substr(p.find_last_of("\\/") + 1);
      log.push_back(p.substr(0, p.find('.')));
    };
    sm::install_save_service(&saves);
    create_script_stack();
    open_script_libraries();
    L = script_stack()->state;
    // The fixture travels as the closure's upvalue, because a Lua C function has no other way to
    // reach it. The pointer stays valid since TearDown destroys the scripts first.
    lua_pushlightuserdata(L, this);
    lua_pushcclosure(L, &Heard, 1);
    lua_setglobal(L, "heard");
    Voices("false");
    // The quit flow switches this off while it asks, so it is set on before and after each test.
    sys::EnableCloseRequest(true);
  }
  void TearDown() override {
    destroy_script_stack();
    // The service is a member of this fixture, so it has to be taken out before the fixture goes.
    sm::install_save_service(nullptr);
    sys::EnableCloseRequest(true);
    MenuLayerTest::TearDown();
  }
  static int Heard(lua_State* L) {
    static_cast<Flows*>(lua_touserdata(L, lua_upvalueindex(1)))->log.push_back(std::string("voice ") + lua_tostring(L, 1));
    return 0;
  }
  // Every voice is heard; each answers `spoke` (a Lua expression).
  void Voices(const std::string& spoke) {
    // Replaces the whole table, so a later call changes the answer of every label. With "true" a
    // line reads: system_voice.pre_save = function() heard('pre_save') return true end.
    std::string chunk = "system_voice = {}\n";
    for (const char* label : {"pre_save", "pre_save_no_ask", "post_save", "pre_load", "pre_load_no_ask", "post_load",
                              "pre_restart", "post_restart", "pre_quit", "post_quit"}) {
      chunk += std::string("system_voice.") + label + " = function() heard('" + label + "') return " + spoke + " end\n";
    }
    ASSERT_EQ(luaL_dostring(L, chunk.c_str()), 0) << lua_tostring(L, -1);
  }
  // The message boxes on the stack (its front is the top), bottom first:
  // their text rows joined.
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    // The stack's front is the top, so it is walked backwards to list the lowest box first.
    for (auto it = sm::menu_stack().rbegin(); it != sm::menu_stack().rend(); ++it) {
      const auto& m = *it;
      auto* box = dynamic_cast<sm::messagebox_t*>(m.get());
      if (!box) continue;
      std::string rows;
      // Rows are joined with "|", so a blank row in a message shows up as "| |".
      for (int r = 0; r < box->text_rows(); ++r) rows += (r ? "|" : "") + U(box->menu().GetItemAt(0, r)->text);
      out.push_back(rows);
    }
    return out;
  }
  // Null when no menu is open and also when the top one is not a message box; tests that call
  // through it directly rely on a box being there.
  std::shared_ptr<sm::messagebox_t> Top() {
    return sm::menu_stack().empty() ? nullptr : std::dynamic_pointer_cast<sm::messagebox_t>(sm::menu_stack().front());
  }
  sm::saveload_done_t Done() {
    // The callback given to the flows. Its place in the log shows when the result was reported
    // relative to voices and sounds.
    return [this](int r) { log.push_back("done " + std::to_string(r)); };
  }
  // The posted messages, as "message wparam lparam".
  std::vector<std::string> Posted() {
    // Empties the queue as it reads. Tests also call it just to discard earlier messages before
    // the step they check.
    std::vector<std::string> out;
    sys::MSG msg{};
    while (sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE)) {
      if (msg.message == 1110) continue;  // the layer's own
      out.push_back(std::to_string(msg.message) + " " + std::to_string(msg.wParam) + " " +
                    std::to_string(msg.lParam));
    }
    return out;
  }

  std::vector<std::string> log;
  // Takes a reference to the log, which is therefore declared first.
  recording_saves_t saves{log};
  lua_State* L = nullptr;
};

TEST_F(Flows, QuestionTextsKeepTheirLineEnds) {
  // Slots count from 0 but are shown from 1 in three digits: slot 4 appears as 005.
  EXPECT_EQ(U(sm::save_question(sys::Utf8ToCp932("洞窟"), 4, sys::Utf8ToCp932("森の奥"))),
            "   『洞窟』を\r\n005『森の奥』に\r\n上書き保存します。よろしいですか？");
  EXPECT_EQ(U(sm::save_question("", 0, "")), "   『』を\r\n001『』に\r\n上書き保存します。よろしいですか？");
  EXPECT_EQ(U(sm::load_question("")), "『』を\r\nロードします。よろしいですか？");
  // Titles of any length: no fixed buffer.
  const std::string long_title(5000, 'a');
  // Slot 99 on both sides keeps the number part equal, so the difference is exactly the two
  // titles, 2 * 5000 bytes.
  EXPECT_EQ(sm::save_question(long_title, 99, long_title).size(), 2 * long_title.size() +
                                                                      sm::save_question("", 99, "").size());
}

TEST_F(Flows, SaveAsksOnlyBeforeOverwritingAUsedNormalSlot) {
  saves.titles = {{4, "森の奥"}, {0, "quick"}, {105, "auto"}, {110, "interrupt"}};
  struct row_t {
    int slot, ask, notice;
    std::vector<std::string> log;
    std::vector<std::string> boxes;
  };
  // Slots below 100 map to command 40400 + slot and the rest to 40500 + (slot - 100), so 42 gives
  // 40442 and 105 gives 40505. An ask of -1 suppresses the question; an ask of 1 cannot force one
  // on slot 110. A notice of 0 shows the success box and -1 hides it. Where a question stands, the
  // log ends there: nothing is saved until it is answered.
  const row_t rows[] = {
      {42, 0, 0, {"voice pre_save_no_ask", "save 40442", "done 0", "voice post_save", "se001"},
       {"ゲームデータを保存しました。"}},
      {4, 0, 0, {"voice pre_save", "se001"},
       {"   『洞窟』を|005『森の奥』に|上書き保存します。よろしいですか？"}},
      {0, 0, 0, {"voice pre_save", "se001"}, {"   『洞窟』を|001『quick』に|上書き保存します。よろしいですか？"}},
      {4, -1, -1, {"voice pre_save_no_ask", "save 40404", "done 0", "voice post_save", "se001"}, {}},
      {105, 0, 0, {"voice pre_save_no_ask", "save 40505", "done 0", "voice post_save", "se001"},
       {"ゲームデータを保存しました。"}},
      {110, 1, -1, {"voice pre_save_no_ask", "save 40510", "done 0", "voice post_save", "se001"}, {}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.slot);
    log.clear();
    sm::save_and_notify(r.slot, 0, false, r.ask, r.notice, Done());
    EXPECT_EQ(log, r.log);
    EXPECT_EQ(Boxes(), r.boxes);
    // Removes the box a row left open, so the next row's list starts empty.
    sm::close_all_menus();
  }
}

TEST_F(Flows, OverwriteQuestionAnswered) {
  saves.titles = {{4, "森の奥"}};
  sm::save_and_notify(4, 0, false, 0, 0, Done());
  auto box = Top();
  ASSERT_TRUE(box);
  // The cursor starts on "いいえ"; Escape answers No with one cancel sound.
  EXPECT_EQ(U(box->menu().GetItemAt(0, box->menu().GetCursor().row)->text), "いいえ");
  // Drops the voice and sound of the question itself, leaving only what the answer causes.
  log.clear();
  box->menu().Report(false, nullptr, false);
  // Refusing reports -1 and never reaches the service. The callback runs before the cancel sound.
  EXPECT_EQ(log, (std::vector<std::string>{"done -1", "se002"}));
  EXPECT_TRUE(Boxes().empty());

  sm::save_and_notify(4, 0, false, 0, 0, Done());
  log.clear();
  // 6 is Yes and 7 is No. Only now does the save run, followed by the callback, the voice and the
  // success box.
  Top()->finish(6);
  EXPECT_EQ(log, (std::vector<std::string>{"save 40404", "done 0", "voice post_save", "se001"}));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"ゲームデータを保存しました。"});
}

TEST_F(Flows, FailedSaveWarnsWithTheWholeText) {
  saves.code = 2;
  // The notice of -1 silences the success box only; a failure is shown regardless. The true passed
  // here puts the box in the system group, which is checked at the end.
  sm::save_and_notify(42, 0, true, 0, -1, Done());
  EXPECT_EQ(log, (std::vector<std::string>{"voice pre_save_no_ask", "save 40442", "done 2", "se003"}));
  // Stops the test before the list is indexed below.
  ASSERT_EQ(Boxes().size(), 1u);
  EXPECT_EQ(Boxes()[0],
            "ゲームデータの保存に失敗しました。| |セーブが出来ない原因としてセキュリティソフトの影響が考えられます。|"
            "お手数ですが、一時的に機能を停止するか除外指定してみてください。|"
            "詳しくはお使いのセキュリティソフトのマニュアルをご覧ください。");
  EXPECT_TRUE(Top()->system_group());
}

TEST_F(Flows, LoadAsksForEveryNormalSlot) {
  saves.titles = {{3, "森の奥"}};
  struct row_t {
    int slot, ask, notice;
    std::vector<std::string> log;
    std::vector<std::string> boxes;
  };
  // Loading asks even for the unused slot 8, where saving would not, since it gives up the running
  // game. Commands are 40200 + slot, or 40300 + (slot - 100) from 100 on. The notice differs from
  // saving: 0 shows no box after a load and 1 does.
  const row_t rows[] = {
      {3, 0, 0, {"voice pre_load", "se001"}, {"『森の奥』を|ロードします。よろしいですか？"}},
      {8, 0, 0, {"voice pre_load", "se001"}, {"『』を|ロードします。よろしいですか？"}},
      {8, -1, 0, {"voice pre_load_no_ask", "load 40208", "done 0", "voice post_load"}, {}},
      {8, -1, 1, {"voice pre_load_no_ask", "load 40208", "done 0", "voice post_load"}, {"ゲームデータをロードしました。"}},
      {105, 1, 0, {"voice pre_load_no_ask", "load 40305", "done 0", "voice post_load"}, {}},
      {110, 0, 1, {"voice pre_load_no_ask", "load 40310", "done 0", "voice post_load"}, {"ゲームデータをロードしました。"}},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(std::to_string(r.slot) + " ask " + std::to_string(r.ask));
    log.clear();
    sm::load_and_notify(r.slot, 0, false, r.ask, r.notice, Done());
    EXPECT_EQ(log, r.log);
    EXPECT_EQ(Boxes(), r.boxes);
    sm::close_all_menus();
  }
}

TEST_F(Flows, LoadResultsMarkTheSceneChangedAndAFailureRestartsTheScripts) {
  struct row_t {
    int code;
    bool changed;
  };
  // Codes 0 and 3 mark the caller's record as changed, 1 and 5 do not. The service reports that
  // the game was not kept, so each failure has to lead to a restart.
  for (const row_t r : {row_t{0, true}, row_t{3, true}, row_t{1, false}, row_t{5, false}}) {
    SCOPED_TRACE(r.code);
    saves.code = r.code;
    // A menu below keeps the caller record alive.
    auto below = Box("below", 0);
    // Discards whatever opening the lower box posted, so the later checks see the load's messages
    // alone.
    Posted();
    sm::load_and_notify(100, 0, false, 0, 0, Done());
    auto caller = sm::toplevel_menu_t::caller_t::current();
    ASSERT_TRUE(caller);
    EXPECT_EQ(caller->changed, r.changed);
    if (r.code == 0) {
      EXPECT_EQ(Boxes(), std::vector<std::string>{"below"});
    } else {
      EXPECT_EQ(Boxes(), (std::vector<std::string>{"below", "ゲームデータのロードに失敗しました。"}));
      // The restart waits for the warning to be closed. Posting it at once would take the box away
      // before it could be read.
      EXPECT_TRUE(Posted().empty());
      Top()->menu().Report(false, nullptr, false);  // closed any way at all
      // 273 is WM_COMMAND, and 41036 is the command that restarts the scripts.
      EXPECT_EQ(Posted(), std::vector<std::string>{"273 41036 0"});
    }
    // The test's own reference would otherwise keep this record alive into the next row.
    caller.reset();
    sm::close_all_menus();
  }
}

// A load refused before it changed anything left the running game as it
// was: its warning does not restart the scripts, and a quiet load (the
// scripts' _LoadGameData with false) shows and plays nothing. A load that
// ended the game warns and restarts however it was asked.
TEST_F(Flows, ALoadRefusedBeforeItChangedTheGameLeavesItWhereItWas) {
  struct row_t {
    int code;
    bool kept;
    int ask;
    std::vector<std::string> log;
    bool warned, restarts;
  };
  // Two things decide the outcome. If the game was kept, a quiet load shows and plays nothing, an
  // ordinary one warns, and neither restarts. If it was not kept, the quiet flag is ignored: the
  // warning appears and the restart follows. Code 3 stands in both kinds of row, so the code alone
  // does not settle it.
  const row_t rows[] = {
      {3, true, -1, {"voice pre_load_no_ask", "load 40208", "done 3", "se003"}, true, false},
      {1, true, sm::kQuietLoad, {"voice pre_load_no_ask", "load 40208", "done 1"}, false, false},
      {3, true, sm::kQuietLoad, {"voice pre_load_no_ask", "load 40208", "done 3"}, false, false},
      {3, false, sm::kQuietLoad, {"voice pre_load_no_ask", "load 40208", "done 3", "se003"}, true, true},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(std::to_string(r.code) + (r.kept ? " kept" : " ended") + " ask " + std::to_string(r.ask));
    saves.code = r.code;
    saves.kept = r.kept;
    log.clear();
    auto below = Box("below", 0);
    Posted();
    sm::load_and_notify(8, 0, false, r.ask, 0, Done());
    auto caller = sm::toplevel_menu_t::caller_t::current();
    ASSERT_TRUE(caller);
    EXPECT_EQ(caller->changed, !r.kept) << "the game changed only where the load ended it";
    EXPECT_EQ(log, r.log);
    if (r.warned) {
      EXPECT_EQ(Boxes(), (std::vector<std::string>{"below", "ゲームデータのロードに失敗しました。"}));
      Top()->menu().Report(false, nullptr, false);
      // Even without a restart the warning is closed first, to show that closing it posts nothing.
      EXPECT_EQ(Posted(), r.restarts ? std::vector<std::string>{"273 41036 0"} : std::vector<std::string>{});
    } else {
      EXPECT_EQ(Boxes(), std::vector<std::string>{"below"});
      EXPECT_TRUE(Posted().empty());
    }
    caller.reset();
    sm::close_all_menus();
  }
}

TEST_F(Flows, CommandsMapToSlots) {
  saves.titles = {{7, "七"}};
  struct row_t {
    unsigned command;
    int ask, notice;
    bool load;
    std::vector<std::string> log;
    size_t boxes;
  };
  // The slot comes back out of the command: 40407 is slot 7 and 40305 is slot 105. 45000 and 40511
  // lie outside the known ranges, as 40510 is the last of its group; they play the error sound and
  // reach neither voice nor service. No "done" is logged because this entry point takes no
  // callback.
  const row_t rows[] = {
      {40400, -1, -1, false, {"voice pre_save_no_ask", "save 40400", "voice post_save", "se001"}, 0},
      {40200, 1, -1, true, {"voice pre_load", "se001"}, 1},
      {40305, 0, 0, true, {"voice pre_load_no_ask", "load 40305", "voice post_load"}, 0},
      {40407, -1, 0, false, {"voice pre_save_no_ask", "save 40407", "voice post_save", "se001"}, 1},
      {40407, 1, 0, false, {"voice pre_save", "se001"}, 1},
      {45000, 0, 0, false, {"se003"}, 0},
      {40511, 0, 0, false, {"se003"}, 0},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(r.command);
    log.clear();
    // True means the command was a load. A refused command gives false, the same as a save, so the
    // result does not tell success.
    EXPECT_EQ(sm::save_load_by_command(r.command, r.ask, r.notice), r.load);
    EXPECT_EQ(log, r.log);
    EXPECT_EQ(Boxes().size(), r.boxes);
    sm::close_all_menus();
  }
}

TEST_F(Flows, RestartAsksThenRestartsTheScripts) {
  EXPECT_TRUE(sm::pre_restart());
  EXPECT_EQ(log, (std::vector<std::string>{"voice pre_restart", "se001"}));
  EXPECT_EQ(Boxes(), std::vector<std::string>{"タイトルに戻ってもよろしいですか？"});
  log.clear();
  Top()->finish(7);
  EXPECT_EQ(log, std::vector<std::string>{"se002"});
  // Yes: the restart ends every process, the menu layer's host process
  // among them, while the box is still held and the frame step holds the
  // host's process (the answer comes in the host's update).
  sm::pre_restart();
  log.clear();
  {
    ASSERT_TRUE(HostOnStack());
    // The hold keeps the host's process alive through the restart, as the frame step does in the
    // game. Without it the answer would not be tested in the situation where the restart removes
    // the process that is delivering it.
    ProcessHold frame_step(*(FindProcess("SystemMenu") - 1));
    Top()->finish(6);
  }
  // The restart made the scripts anew: the old runner's voice table is gone.
  EXPECT_EQ(log, (std::vector<std::string>{"se001"}));
  EXPECT_FALSE(HostOnStack());
}

TEST_F(Flows, QuitAsksOnceAndSwitchesTheCloseButton) {
  sm::pre_quit();
  // The second call finds the question already open and must add no box, voice or sound.
  sm::pre_quit();
  EXPECT_EQ(Boxes(), std::vector<std::string>{"本当に終了してもよろしいですか？"});
  EXPECT_EQ(log, (std::vector<std::string>{"voice pre_quit", "se001"}));
  // Off while the question stands, so the window's close button cannot start another quit. Each
  // way of leaving without quitting has to switch it on again, or the window could no longer be
  // closed.
  EXPECT_FALSE(sys::CloseRequestEnabled());
  Top()->finish(7);
  EXPECT_TRUE(sys::CloseRequestEnabled());
  EXPECT_TRUE(Posted().empty());

  // Closed unanswered (F6 closing every menu): on again.
  sm::pre_quit();
  EXPECT_FALSE(sys::CloseRequestEnabled());
  sm::close_all_menus();
  EXPECT_TRUE(sys::CloseRequestEnabled());

  // Yes without a speaking voice: 1034 at once.
  Posted();
  log.clear();
  sm::pre_quit();
  Top()->finish(6);
  EXPECT_EQ(log, (std::vector<std::string>{"voice pre_quit", "se001", "voice post_quit", "se001"}));
  EXPECT_EQ(Posted(), std::vector<std::string>{"1034 0 0"});
}

TEST_F(Flows, QuitWaitsForTheVoiceLeft) {
  Voices("true");
  sm::pre_quit();
  Top()->finish(6);
  // No voice plays here: the wait is 0, before 1034.
  EXPECT_EQ(Posted(), (std::vector<std::string>{"1036 0 1", "1034 0 0"}));
  struct row_t {
    double seconds;
    int ms;
  };
  // Seconds become milliseconds within 0 to 60000: 2.5 gives 2500, -1 gives 0 and 1e9 is cut to
  // one minute. Infinity and NaN give 0, not the upper limit; they have to be caught before the
  // conversion, as turning them into an int is undefined.
  for (const row_t r : {row_t{2.5, 2500}, row_t{0, 0}, row_t{-1, 0}, row_t{1e9, 60000},
                        row_t{std::numeric_limits<double>::infinity(), 0},
                        row_t{std::numeric_limits<double>::quiet_NaN(), 0}}) {
    EXPECT_EQ(sm::quit_wait_ms(r.seconds), r.ms) << r.seconds;
  }
}

// The real service on save files in a fresh user folder: a stored title
// comes from the slot's file; a damaged file is an empty slot to the save
// question and a failed load with its warning, never a crash.
class FlowsOnSaveFiles : public Flows {
 protected:
  void SetUp() override {
    Flows::SetUp();
    InstallFilePathTables();
    // Installing null takes out the recorder that the base SetUp put in and brings back the real
    // service. The order matters, since the base would put the recorder in again.
    sm::install_save_service(nullptr);
    // The slot table outlives a test, so headers read for another folder are dropped here and
    // again at the end.
    varune::data::clear_slot_table();
  }
  void TearDown() override {
    varune::data::clear_slot_table();
    Flows::TearDown();
  }
  testsupport::ScopedEnv user{"VARUNE_USER_DIR", (root.path() / "documents").string()};
};

TEST_F(FlowsOnSaveFiles, TitlesComeFromTheFilesAndADamagedOneFailsCleanly) {
  using namespace varune::data;
  save_record_t record;
  record.header.marker = kSaveMarker;
  set_header_text(record.header.title, sizeof record.header.title, sys::Utf8ToCp932("森の奥").c_str());
  record.section1 = {0, 0, 0, 0};
  ASSERT_TRUE(write_save_file(slot_file_path(3), record, true));
  // Two kinds of damage: slot 5 has content that is no valid save, slot 6 is only three bytes
  // long. Slot 7, used further down, has no file at all.
  for (int slot : {5, 6}) {
    std::filesystem::path path(slot_file_path(slot));
    std::ofstream(path, std::ios::binary) << (slot == 5 ? std::string("ZF\x01\x02garbage") : std::string(3, 'x'));
  }
  // The running game's title comes from this shared record. It is reset at the end so that the
  // title does not reach other tests.
  set_header_text(normal_record().header.title, sizeof normal_record().header.title,
                  sys::Utf8ToCp932("洞窟").c_str());

  sm::save_and_notify(3, 0, false, 0, 0, Done());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"   『洞窟』を|004『森の奥』に|上書き保存します。よろしいですか？"});
  sm::close_all_menus();
  sm::load_and_notify(5, 0, false, 0, 0, Done());
  EXPECT_EQ(Boxes(), std::vector<std::string>{"『』を|ロードします。よろしいですか？"});
  sm::close_all_menus();

  for (int slot : {5, 6, 7}) {
    SCOPED_TRACE(slot);
    log.clear();
    sm::load_and_notify(slot, 0, false, -1, 1, Done());
    // Three entries, not four: the real service writes no "load" line. The size is checked first
    // because the entries are indexed next.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "voice pre_load_no_ask");
    // Any failure code will do, as the three slots fail for different reasons; what counts is the
    // error sound and the one warning.
    EXPECT_NE(log[1], "done 0");
    EXPECT_EQ(log[2], "se003");
    EXPECT_EQ(Boxes(), std::vector<std::string>{"ゲームデータのロードに失敗しました。"});
    sm::close_all_menus();
  }
  normal_record().reset();
}

// A folder in a slot file's place: the slot reads as damaged, and a save
// into it fails with a notice that names the folder, not the security
// software.
TEST_F(FlowsOnSaveFiles, ASaveIntoAFolderNamesIt) {
  using namespace varune::data;
  // A folder under the slot's file name makes the write fail on any platform, without touching
  // permissions.
  std::filesystem::create_directories(std::filesystem::path(slot_file_path(8)));
  normal_record().header.marker = kSaveMarker;
  set_header_text(normal_record().header.filename, 32, "story");
  set_header_text(normal_record().header.label, 32, "camp");
  load_slot_headers(true);
  EXPECT_TRUE(slot_table()[8].damaged);
  EXPECT_EQ(slot_item_text(8), "データ破損");
  // The damaged slot counts as unused, so no overwrite question comes and the save goes straight
  // to its failure.
  sm::save_and_notify(8, 0, false, 0, 0, Done());
  EXPECT_EQ(log, (std::vector<std::string>{"voice pre_save_no_ask", "done 2", "se003"}));
  // The file name counts from 1 like the slot numbers on screen, so slot 8 is save009.dat.
  EXPECT_EQ(Boxes(), std::vector<std::string>{"ゲームデータの保存に失敗しました。| |セーブファイル「save009.dat」の場所に"
                                              "同じ名前のフォルダがあるため、書き込めません。"});
  normal_record().reset();
}

}  // namespace VARUNE_TEST_NS
