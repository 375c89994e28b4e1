// The system, text-layout, menu and cancel-label script functions.
#include "data/save_file.h"
#include "platform/shell_settings.h"
#include "script/bind/system_calls.h"
#include "script/story_hook.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "tests/script/lua_fixture.h"

namespace VARUNE_TEST_NS {

using varune::story::story;
using varune::story::variables;

// Answers 0 to each message and does nothing else, so the window never acts on what the tests
// post.
sys::LRESULT Quiet(sys::HWND, sys::UINT, sys::WPARAM, sys::LPARAM) { return 0; }

// A main window whose posted messages the test takes.
class SystemBindings : public scripttest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    // Messages left by an earlier test would otherwise be the first that next_post returns.
    sys::ResetMessageQueue();
    window_ = sys::CreateMainWindow("t", 64, 64, &Quiet);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    // The window goes first and the queue is emptied after it, so that nothing posted up to then
    // reaches the next test.
    sys::ReleaseMainWindow();
    sys::ResetMessageQueue();
    LuaFixture::TearDown();
  }
  // The next posted message as {message, wParam}; {0, 0} when none waits.
  std::pair<sys::UINT, sys::WPARAM> next_post() {
    sys::MSG msg;
    // The message is removed as it is read, so each call moves on to the next one; the null window
    // means that no window is singled out.
    if (!sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE)) return {0, 0};
    return {msg.message, msg.wParam};
  }

  sys::HWND window_ = nullptr;
};

TEST_F(SystemBindings, SlotCommandsPostTheIdAndTheModeCode) {
  // The low word is a base plus the slot: 40400 + 3 for saving, 40200 + 110 for loading. The high
  // word comes from the mode: 0 for mode 0, 0x7F00 for a positive one and 0x7F01 for -1. Slots 111
  // and -2 are out of range and give an id of 0, but the message is still posted with its mode
  // code.
  struct Case {
    const char* call;
    sys::WPARAM wparam;
  } const cases[] = {
      {"_SaveGameFile(3, 0)", 40403},
      {"_SaveGameFile(3, 1)", 40403 | 0x7F00u << 16},
      {"_SaveGameFile(3, -1)", 40403 | 0x7F01u << 16},
      {"_SaveGameFile(111, 0)", 0},
      {"_SaveGameFile(-2, 5)", 0x7F00u << 16},
      {"_LoadGameFile(110, 0)", 40310},
      // _LoadGameData never asks; with its flag false a refused load says
      // nothing.
      {"_LoadGameData(4, true)", 40204 | 0x7F01u << 16},
      {"_LoadGameData(4, false)", 40204 | 0x7F02u << 16},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(run(c.call), "") << c.call;
    const auto [message, wparam] = next_post();
    // next_post also gives a wParam of 0 when the queue is empty, so for the row that expects 0
    // only this check proves that a message was posted.
    EXPECT_EQ(message, sys::WM_COMMAND) << c.call;
    EXPECT_EQ(wparam, c.wparam) << c.call;
  }
}

TEST_F(SystemBindings, LoadingSlotMinusOneTakesTheNewestSave) {
  varune::data::load_slot_headers(true);
  auto& table = varune::data::slot_table();
  // Only these slots: not the saves of this machine's own runs.
  for (auto& slot : table) slot = {};
  // The newest time, 200, sits neither in the first used slot nor in the last, so choosing by slot
  // number would fail. Slot 7 gives 40200 + 7.
  table[5].present = 1;
  table[5].saved_at = 100;
  table[7].present = 1;
  table[7].saved_at = 200;
  table[103].present = 1;
  table[103].saved_at = 150;
  ASSERT_EQ(run("_LoadGameFile(-1, 0)"), "");
  EXPECT_EQ(next_post().second, 40207u);
  // The slot table is shared, so the invented saves must not stay for other tests.
  varune::data::clear_slot_table();
}

TEST_F(SystemBindings, QuitAsksThroughTheQuitSequenceOrCloses) {
  ASSERT_EQ(run("_QuitGame(true)"), "");
  EXPECT_EQ(next_post().first, 1034u);
  ASSERT_EQ(run("_QuitGame(false)"), "");
  EXPECT_EQ(next_post().first, sys::WM_CLOSE);
}

TEST_F(SystemBindings, ResetSystemFlagPutsDefaultsBackAndIgnoresUnknownIds) {
  // The flags start at 1 so that a reset to 0 shows. Flag 0 starts at 0 because its default is 1.
  for (int i = 0; i < 26; ++i) story().system_flags[i] = 1;
  story().system_flags[0] = 0;
  // Valid ids run from 0 to 25; these two lie just outside and must change nothing.
  ASSERT_EQ(run("_ResetSystemFlag(26); _ResetSystemFlag(-1)"), "");
  for (int i = 0; i < 26; ++i) EXPECT_EQ(story().system_flags[i], i == 0 ? 0 : 1) << i;
  ASSERT_EQ(run("for i = 0, 25 do _ResetSystemFlag(i) end"), "");
  for (int i = 0; i < 26; ++i) {
    // Flag 22 keeps its 1 in the array because its reset works on the strict wait's state and not
    // on this entry.
    const int expected = (i == 0 || i == 2 || i == 7 || i == 9 || i == 10) ? 1 : (i == 22 ? 1 : 0);
    EXPECT_EQ(story().system_flags[i], expected) << i;
  }
  // Flag 22 reads the strict wait ended by a click; its reset gives 0.
  story().wait.strict_wait_state = -1;
  EXPECT_EQ(eval("_GetSystemFlag(22)"), "true");
  ASSERT_EQ(run("_ResetSystemFlag(22)"), "");
  EXPECT_EQ(story().wait.strict_wait_state, 0);
  EXPECT_EQ(eval("_GetSystemFlag(22)"), "false");
}

TEST_F(SystemBindings, SetSystemFlagAnswersThePreviousStateExceptForTheFixedOnes) {
  EXPECT_EQ(eval("_SetSystemFlag(3, true)"), "false");
  EXPECT_EQ(eval("_SetSystemFlag(3, true)"), "true");
  EXPECT_EQ(eval("_GetSystemFlag(3)"), "true");
  // These ids answer false whatever is asked, and the check below shows that flag 7 was not
  // written either.
  for (const char* id : {"7", "15", "22", "26", "-1"}) {
    EXPECT_EQ(eval(std::string("_SetSystemFlag(") + id + ", true)"), "false") << id;
  }
  EXPECT_EQ(story().system_flags[7], 0);
  scripttest::skip_switch_stand_in_t skip;
  // Flags 14 and 23 act on the skip mode: setting 14 turns it on and clearing 23 turns it off.
  // Both answer false, even though the mode is on when 23 is cleared, so the answer is not the
  // mode's previous state.
  EXPECT_EQ(eval("_SetSystemFlag(14, true)"), "false");
  EXPECT_TRUE(story().skip_mode);
  EXPECT_EQ(eval("_IsEffectSkip()"), "true");
  EXPECT_EQ(eval("_SetSystemFlag(23, false)"), "false");
  EXPECT_FALSE(story().skip_mode);
}

TEST(SystemCalls, VersionNumberCapsTheMinorPart) {
  FixedFileInfo info{};
  // The result is the major part times 256 plus a minor part: 1.2 with 3 gives 256 + 2 * 10 + 3 =
  // 279. For 1.30 the minor part would be 300; it stops at 255, so it cannot run into the major
  // part, and the result is 511.
  info.product_version_ms = 1u << 16 | 2;
  info.product_version_ls = 3u << 16;
  EXPECT_EQ(varune::bind::version_number(&info), 279);
  info.product_version_ms = 1u << 16 | 30;
  info.product_version_ls = 0;
  EXPECT_EQ(varune::bind::version_number(&info), 511);
  // The major part stops at 255 as well. Without any version data the result is 256, the same as
  // for 1.0.
  info.product_version_ms = 300u << 16;
  EXPECT_EQ(varune::bind::version_number(&info), 255 * 256);
  EXPECT_EQ(varune::bind::version_number(nullptr), 256);
}

TEST_F(SystemBindings, ScreenSizesComeFromTheShellButTheBasesAreFixed) {
  ports.shell.width = 1920;
  ports.shell.height = 1080;
  EXPECT_EQ(number("_ClientWidth()"), 1920);
  EXPECT_EQ(number("_ClientHeight()"), 1080);
  EXPECT_EQ(number("_ClientWidthBase()"), 1280);
  EXPECT_EQ(number("_ClientHeightBase()"), 720);
  const DrawingRect saved = DrawingRectangle;
  // The rectangle holds edges, so the sizes are differences: 1380 - 100 = 1280 and 740 - 20 = 720.
  // It is a global, hence the saved copy that is put back.
  DrawingRectangle = {100, 20, 1380, 740};
  EXPECT_EQ(number("_VisualWidth()"), 1280);
  EXPECT_EQ(number("_VisualHeight()"), 720);
  DrawingRectangle = saved;
}

TEST_F(SystemBindings, MessagesShowAtAFractionOfThePictureAreaUnlessReplaying) {
  story().snapshot.hold = 0;  // the first frame's check has run
  const DrawingRect saved = DrawingRectangle;
  // The area is 640 high and starts at 40, so a fraction of 0.5 lands at 40 + 320 = 360.
  DrawingRectangle = {0, 40, 1280, 680};
  for (bool replay : {false, true}) {
    // Each round sets just one of the two conditions, which shows that either alone keeps the
    // message away.
    story().messages_suppressed = !replay;
    story().replay.replaying = replay;
    ASSERT_EQ(run("_Message('hidden', true, 0.5)"), "");
    EXPECT_TRUE(ports.menu.calls.empty());
  }
  story().messages_suppressed = false;
  story().replay.replaying = false;
  variables().script.set_int("Code", 12);
  ASSERT_EQ(run("_Message('code #1/*x', false, 0.5)"), "");
  const std::vector<scripttest::Call> expected = {{"show_message_box", {"code 12/*x", "360", "false"}}};
  EXPECT_EQ(ports.menu.calls, expected) << "global words expanded";
  EXPECT_TRUE(story().snapshot.pending) << "a message asks for the save-point snapshot";
  DrawingRectangle = saved;
}

TEST_F(SystemBindings, TextSizesFollowTheBaseFontAndTheWindowFont) {
  // Both heights here are nine more than their font size: 22 and 31 for the base, 30 and 39 for
  // the window's own font.
  story().base_text_size = 20;
  EXPECT_EQ(number("_GetTextFontSizeBase()"), 22);
  EXPECT_EQ(number("_GetTextHeightBase()"), 31);
  EXPECT_EQ(number("_GetTextFontSize()"), 22) << "a window font of size 0 takes the base";
  story().window().font.height = 30;
  EXPECT_EQ(number("_GetTextFontSize()"), 30);
  EXPECT_EQ(number("_GetTextHeight()"), 39);
}

TEST_F(SystemBindings, TextLayoutAndMenuSettingsAreStored) {
  // A column count of 0 is not stored as it is but replaced by 28.
  ASSERT_EQ(run("_SetTextColumn(0)"), "");
  EXPECT_EQ(story().text_columns, 28);
  ASSERT_EQ(run("_SetTextColumn(40)"), "");
  EXPECT_EQ(number("_GetTextColumn()"), 40);
  // With fixed columns the answer is 28, although the script has set 40.
  ports.story.fixed_columns = true;
  EXPECT_EQ(number("_GetTextColumn()"), 28);
  ASSERT_EQ(run("_SetTextDrawPoint(-20000, 5)"), "");
  // The far negative x is stored as the largest int and not as -20000, while y is kept as given.
  EXPECT_EQ(story().text_draw_x, 2147483647);
  EXPECT_EQ(story().text_draw_y, 5);
  ASSERT_EQ(run("_SetMenuColor(128, 300, 0, 255)"), "");
  // The arguments fill the bytes from the highest down, and each keeps only its low 8 bits: 300 is
  // 0x12C and leaves 0x2C, it is not limited to 0xFF.
  EXPECT_EQ(story().menu_colour, 0x802C00FFu);
  ASSERT_EQ(run("_SetMenuPos(0.25, 0.75); _SetEnterCursor(true, false, true)"), "");
  EXPECT_FLOAT_EQ(story().menu_x, 0.25f);
  EXPECT_FLOAT_EQ(story().menu_y, 0.75f);
  EXPECT_TRUE(story().enter_cursor[0] && !story().enter_cursor[1] && story().enter_cursor[2]);
  ASSERT_EQ(run("_SetMenuDefaultFrame('frame9')"), "");
  ASSERT_EQ(ports.menu.calls.size(), 1u);
  // Only this part of the path is compared, so the folder before it and any ending after it are
  // left open.
  EXPECT_NE(ports.menu.calls[0].args[0].find("bmp/frame9"), std::string::npos) << ports.menu.calls[0].args[0];
}

TEST_F(SystemBindings, CancelLabelLivesOnTheStoryScreen) {
  EXPECT_EQ(eval("_GetCancelLabel()"), "nil") << "no story screen";
  EXPECT_EQ(eval("_IsCancelInput()"), "false");
  ASSERT_EQ(run("_SetCancelLabel('Back')"), "") << "without a screen nothing changes";
  {
    // The screen is not passed to anything: while it exists the script functions find it by
    // themselves. The block ends its life before the fixture is torn down.
    story_screen_t screen;
    ASSERT_EQ(run("_SetCancelLabel('Back')"), "");
    EXPECT_EQ(eval("_GetCancelLabel()"), "Back");
    screen.cancel_input = 1;
    EXPECT_EQ(eval("_IsCancelInput()"), "true");
    ASSERT_EQ(run("_SetCancelLabel('Skip')"), "");
    EXPECT_EQ(screen.cancel_input, 1) << "a label leaves the flag";
    // An empty label takes the label away: it also clears the input flag, which a change of text
    // leaves alone, and reading it gives nil.
    ASSERT_EQ(run("_SetCancelLabel('')"), "");
    EXPECT_EQ(screen.cancel_label, "");
    EXPECT_EQ(screen.cancel_input, 0);
    EXPECT_EQ(eval("_GetCancelLabel()"), "nil");
  }
}

TEST_F(SystemBindings, MenusAndShellCommandsGoThroughTheirPorts) {
  EXPECT_EQ(eval("_SaveMenu(true)"), "true");
  EXPECT_EQ(eval("_LoadMenu()"), "true");
  ASSERT_EQ(run("_OpenConfig(); _ChangeScreen(); _InitVar(true); _RecordLog('a', 'b', nil, 'd')"), "");
  const std::vector<scripttest::Call> expected = {
      {"open_save_menu", {"1", "true"}},
      {"open_load_menu", {"1"}},
      {"open_settings_dialog", {"41012"}},
      {"change_screen_mode", {}},
      {"run_initialized_script", {"true"}},
  };
  // The journal spans the ports, so this also checks the order between them. _RecordLog adds no
  // entry to it.
  EXPECT_EQ(ports.journal, expected);
  // The three answers are joined into one text, so a single comparison covers them all.
  EXPECT_EQ(eval("_ImportMenu()") + eval("_IsAvailableExport()") + eval("_ApplyImportData()"), "falsefalsefalse");
}

}  // namespace VARUNE_TEST_NS
