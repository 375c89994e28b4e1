/*
 * Drives the game window, its screen modes, its dialogs and the login parameter lookup against a
 * simulated desktop, and checks the state the shell leaves behind. A test plants its input first,
 * such as a registry value, a display list, a dialog driver or a failing device call, then calls
 * the shell and reads the window, the presentation parameters or the messages that Pump returns.
 * Dialogs open while Pump handles messages, so a dialog driver must be set before it runs. Shell
 * state, login parameters and frame state are shared through global accessors, which is why
 * several tests put values back before they end.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>

#include "platform/shell_settings.h"
#include "app/about_box.h"
#include "app/cursor.h"
#include "app/dialog_mode.h"
#include "app/frame.h"
#include "app/launcher.h"
#include "app/launcher_settings_page.h"
#include "app/message_page.h"
#include "app/news_page.h"
#include "app/online_dialogs.h"
#include "app/other_page.h"
#include "app/placement.h"
#include "app/settings_dialog.h"
#include "app/sound_page.h"
#include "app/system_info_page.h"
#include "app/text_input.h"
#include "app/variable_list_window.h"
#include "app/voice_page.h"
#include "tests/app/shell_fixture.h"

namespace apptest {
namespace VARUNE_TEST_NS {

// The value is four 32-bit integers in the order left, top, right, bottom. The last two are edges,
// not sizes: 2000, 10, 2320, 190 describes a window of 320 x 180.
void StoreWindowRect(int left, int top, int right, int bottom) {
  const std::int32_t v[4] = {left, top, right, bottom};
  WriteRegistryValue(HKEY_CURRENT_USER, "main", "WindowRect", sys::REG_BINARY, v, sizeof v);
}

sys::RECT WindowRect(sys::HWND window) {
  sys::RECT r{};
  sys::GetWindowRect(window, &r);
  return r;
}

// The second monitor is 1280 x 1024 with its top level with the primary's, so the strip below y =
// 1024 belongs to no monitor there. A test that needs other monitors replaces the list after
// SetUp.
class PlacementTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    // Two monitors side by side: the primary 1920x1080 and one to its right.
    sys::SetDisplayListForTest({{0, 0, 1920, 1080}, {1920, 0, 3200, 1024}});
  }
};

TEST_F(PlacementTest, AWindowOnAVanishedMonitorMovesOntoTheNearestOne) {
  struct Case {
    sys::RECT stored;
    int x, y;
  };
  // Each stored window is 320 x 180 and is pushed only as far as it must go, each axis on its own.
  // The first goes left to 3200 - 320 = 2880 and keeps its top of 100; the third keeps its left of
  // 2000 and goes up to 1024 - 180 = 844.
  const Case cases[] = {
      {{5000, 100, 5320, 280}, 3200 - 320, 100},   // right of the second monitor
      {{-900, -400, -580, -220}, 0, 0},            // above and left of the primary
      {{2000, 900, 2320, 1080}, 2000, 1024 - 180}, // sticks out below the second
      {{100, 200, 420, 380}, 100, 200},            // fits: stays
  };
  Shell().window_ready = true;
  for (const Case& c : cases) {
    StoreWindowRect(c.stored.left, c.stored.top, c.stored.right, c.stored.bottom);
    RestoreWindowPosition();
    const sys::RECT r = WindowRect(window);
    EXPECT_EQ(r.left, c.x) << c.stored.left;
    EXPECT_EQ(r.top, c.y) << c.stored.left;
  }
}

// The second monitor is only 200 pixels wide here and the window 320. Aligning the right edges
// would put the left at 2120 - 320 = 1800, on the primary, so the left edge has to win and stay at
// 1920.
TEST_F(PlacementTest, AWindowWiderThanItsMonitorKeepsItsLeftEdgeVisible) {
  sys::SetDisplayListForTest({{0, 0, 1920, 1080}, {1920, 0, 2120, 600}});
  StoreWindowRect(2000, 10, 2320, 190);
  RestoreWindowPosition();
  EXPECT_EQ(WindowRect(window).left, 1920);
  EXPECT_EQ(WindowRect(window).top, 10);
}

TEST_F(PlacementTest, ApplyWindowModeClampsToThePrimaryScreen) {
  StoreWindowRect(2500, 300, 2820, 480);
  ApplyWindowMode(kWindowMode);
  EXPECT_EQ(WindowRect(window).left, 1920 - 320) << "clamped to the primary screen";
  EXPECT_EQ(sys::GetMenu(window), Shell().main_menu);
  // This reads the stored rectangle again. It finds 2500 only because ApplyWindowMode moved the
  // window to 1600 without writing that position back to the registry.
  RestoreWindowPosition();
  EXPECT_EQ(WindowRect(window).left, 2500) << "then moved onto its own monitor";
}

// Applying a mode computes the presentation parameters again from the
// display settings: full screen at the stored refresh rate, window mode in
// the desktop's format without one; the interval follows "Vsync".
TEST_F(PlacementTest, ApplyingAModeComputesThePresentationParametersAgain) {
  MakeDirect3D(true);
  D3DDISPLAYMODE desktop{};
  ASSERT_EQ(g_d3dApp->d3d->GetAdapterDisplayMode(0, &desktop), D3D_OK);
  // The loop plants R5G6B5 as the stale back buffer format. If the desktop used it too, the format
  // check below would pass even when nothing was computed.
  ASSERT_NE(desktop.Format, D3DFMT_R5G6B5);
  WriteRegistryDword("main", "RefreshRate", 75);
  WriteRegistryDword("main", "Vsync", 0);
  struct Case {
    int mode;
    BOOL windowed;
    UINT refresh;
  };
  const Case cases[] = {
      {kFullScreenMode, FALSE, 75},
      {kWindowMode, TRUE, 0},
  };
  // A reference, not a copy: the loop spoils the shell's own parameters through it and then reads
  // what ApplyWindowMode wrote there.
  D3DPRESENT_PARAMETERS& p = Shell().present;
  for (const Case& c : cases) {
    // What the mode before left in them.
    p.Windowed = c.windowed;
    // The planted rate is the wrong one for each case: 0 where 75 is expected, 60 where 0 is
    // expected. A field that ApplyWindowMode leaves alone therefore fails. The default interval on
    // the next line does the same for "Vsync".
    p.FullScreen_RefreshRateInHz = c.refresh == 0 ? 60 : 0;
    p.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
    p.BackBufferFormat = D3DFMT_R5G6B5;
    ApplyWindowMode(c.mode);
    EXPECT_EQ(p.FullScreen_RefreshRateInHz, c.refresh) << c.mode;
    EXPECT_EQ(p.PresentationInterval, D3DPRESENT_INTERVAL_IMMEDIATE) << c.mode;
    if (c.windowed) {
      EXPECT_EQ(p.BackBufferFormat, desktop.Format);
    }
  }
}

TEST_F(PlacementTest, AltEnterGoesToFullScreenAndBackToTheSamePlace) {
  MakeDirect3D(true);
  ApplyWindowMode(kWindowMode);
  // SWP_NOSIZE makes the two zero sizes ignored, so the window only moves. The position 200, 150
  // is what the return from full screen must bring back.
  sys::SetWindowPos(window, sys::HWND_TOP, 200, 150, 0, 0, sys::SWP_NOSIZE);
  testsupport::EventInjector keys(window);
  keys.Press(SDLK_RETURN, KMOD_LALT);
  Pump();
  EXPECT_FALSE(WindowMode);
  EXPECT_FALSE(Shell().present.Windowed);
  // The shell and the device each hold presentation parameters. The shell's show what was asked
  // for, the device's show that the reset took place, so both are checked.
  EXPECT_FALSE(g_d3dApp->present.Windowed) << "the device was reset for full screen";
  EXPECT_EQ(sys::GetMenu(window), nullptr);
  EXPECT_EQ(sys::GetWindowLong(window, sys::GWL_STYLE), kFullScreenStyle);
  EXPECT_EQ(WindowRect(window).left, 0);
  keys.Press(SDLK_RETURN, KMOD_LALT);
  Pump();
  EXPECT_TRUE(WindowMode);
  EXPECT_TRUE(g_d3dApp->present.Windowed);
  EXPECT_EQ(sys::GetMenu(window), Shell().main_menu);
  EXPECT_EQ(WindowRect(window).left, 200);
  EXPECT_EQ(WindowRect(window).top, 150);
  EXPECT_EQ(DialogNesting(), 0);
}

TEST_F(PlacementTest, MonitorModeFromWindowModeIsWindowMode) {
  MakeDirect3D(true);
  // This monitor is 1280 x 1024. The mode asks for a window the size of the monitor, but coming
  // from window mode the back buffer must keep the configured width instead.
  Shell().monitor_rect = {1920, 0, 3200, 1024};
  EXPECT_TRUE(SwitchScreenMode(kMonitorWindowMode));
  EXPECT_TRUE(WindowMode);
  EXPECT_EQ(Shell().present.BackBufferWidth, static_cast<UINT>(ConfiguredScreenWidth)) << "W x H, not the monitor";
}

TEST_F(PlacementTest, AFailedSwitchShowsTheErrorAndSevenEndsTheGame) {
  MakeDirect3D(true);
  ApplyWindowMode(kWindowMode);
  // Makes the device refuse the reset that full screen needs. The switch then returns false and
  // restores the windowed setting at once, but the way back itself is only requested:
  // mode_change_request stays 1 until RunFrame handles it.
  sys::gfx::FailCall("Reset", D3DERR_NOTAVAILABLE, 1);
  EXPECT_FALSE(SwitchScreenMode(kFullScreenMode));
  EXPECT_TRUE(Shell().present.Windowed) << "the windowed setting comes back";
  EXPECT_EQ(GetFrameState().mode_change_request, 1);

  std::vector<int> shown;
  std::string message;
  sys::SetDialogDriver([&](sys::Dialog& d) {
    shown.push_back(d.model().template_id);
    message = d.ItemText(1272);
    // Item 1311 must be missing from this dialog, while the one opened for a failed switch to
    // window mode, tested further down, has it.
    EXPECT_EQ(d.Item(1311), nullptr);
    d.Click(7);
  });
  // The next frame switches back to window mode and posts 1043.
  GetFrameState().clock_running = 1;
  RunFrame(1);
  EXPECT_EQ(GetFrameState().mode_change_request, 0);
  EXPECT_TRUE(WindowMode);
  const std::vector<sys::UINT> seen = Pump();
  EXPECT_EQ(shown, (std::vector<int>{112}));
  EXPECT_EQ(message, "フルスクリーンモードへの切り替えに失敗しました。");
  // The size is asserted because seen.back() below needs a list that is not empty.
  ASSERT_GE(seen.size(), 2u);
  EXPECT_NE(std::find(seen.begin(), seen.end(), WM_GAME_MODE_FAILED), seen.end());
  EXPECT_EQ(seen.back(), sys::WM_QUIT) << "7 ends the game";
}

// A switch that finds the menu on a window whose device is in exclusive
// full screen takes it off and asks for the device cursor. (The program
// never leaves the menu there: the test puts it on by hand.) The
// dialog-box mode is left only when it was entered, so that later dialogs
// still block the game.
TEST_F(PlacementTest, ASwitchFromFullScreenWithTheMenuOnTakesItOff) {
  // The second pass is the one that catches an unpaired leave: no dialog-box mode was entered, so
  // the switch must not undo one.
  for (const bool in_dialog_mode : {true, false}) {
    SCOPED_TRACE(in_dialog_mode ? "in the dialog-box mode" : "outside it");
    MakeDirect3D(true);
    ApplyWindowMode(kWindowMode);
    ASSERT_TRUE(SwitchScreenMode(kFullScreenMode));
    ASSERT_FALSE(g_d3dApp->present.Windowed);
    sys::SetMenu(window, Shell().main_menu);
    if (in_dialog_mode) EnableDialogBox(true);
    // Cleared so that a true value after the switch can only come from the switch.
    GetCursorState().show_request = false;

    EXPECT_TRUE(SwitchScreenMode(kWindowMode));
    EXPECT_TRUE(GetCursorState().show_request) << "the device cursor is asked for";
    EXPECT_EQ(DialogNesting(), 0);
    // Checks the nesting by its effect. Had the switch left the mode once too often, this single
    // entry would only make up for it and the game would run on behind the dialog.
    EnableDialogBox(true);
    EXPECT_EQ(GetFrameState().blocked, 1) << "a dialog still blocks the game";
    EnableDialogBox(false);
    EXPECT_EQ(DialogNesting(), 0);
    GetCursorState().show_request = false;
    ResetDialogNesting();
  }
}

TEST_F(PlacementTest, TheErrorDialogOfAFailedSwitchToWindowMode) {
  sys::DialogModel seen_model;
  std::vector<int> ids;
  sys::SetDialogDriver([&](sys::Dialog& d) {
    for (const sys::Control& c : d.controls()) ids.push_back(c.id);
    d.Click(1);
  });
  // The message is posted directly, without a failing device; its last argument of 1 gives the
  // dialog with the extra item 1311.
  sys::PostMessage(window, WM_GAME_MODE_FAILED, 0, 1);
  const std::vector<sys::UINT> seen = Pump();
  EXPECT_EQ(ids, (std::vector<int>{1311, 1, 7}));
  // The list is compared whole, so it also proves that no WM_QUIT follows, unlike after a click on
  // 7.
  EXPECT_EQ(seen, (std::vector<sys::UINT>{WM_GAME_MODE_FAILED})) << "1 goes on with the game";
}

TEST_F(ShellTest, TextInputShowsTheCurrentRequest) {
  struct Case {
    const char* typed;  // null: Cancel
    bool accepted;
    const char* text;
  };
  // Cancelling returns the initial "Bob" with accepted false. Confirming an emptied field is a
  // real answer: accepted is true and the text is "", not the initial one.
  const Case cases[] = {{"Alicia", true, "Alicia"}, {nullptr, false, "Bob"}, {"", true, ""}};
  for (const Case& c : cases) {
    sys::SetDialogDriver([&](sys::Dialog& d) {
      EXPECT_EQ(d.model().template_id, 118);
      EXPECT_EQ(d.ItemText(kInputPromptId), "名前は？");
      EXPECT_EQ(d.ItemText(kInputEditId), "Bob");
      EXPECT_EQ(DialogNesting(), 1);
      if (!c.typed) {
        d.PressEscape();
        return;
      }
      d.Type(kInputEditId, c.typed);
      d.PressEnter();
    });
    const std::string prompt = sys::Utf8ToCp932("名前は？");
    // The call returns before any dialog is shown. The caller keeps the shared request and watches
    // its state, which goes from posted to closed while Pump runs the dialog.
    std::shared_ptr<INPUTTEXTINFO> request = do_input_text(prompt.c_str(), "Bob");
    EXPECT_EQ(request->state, kInputTextPosted);
    EXPECT_EQ(request->max_length, 2147483647);
    EXPECT_EQ(Pump(), (std::vector<sys::UINT>{WM_GAME_INPUT_TEXT}));
    EXPECT_EQ(request->state, kInputTextClosed);
    EXPECT_EQ(request->accepted, c.accepted);
    EXPECT_EQ(request->text, c.text);
  }
  EXPECT_EQ(GetFrameState().blocked, 0);
}

TEST_F(ShellTest, TwoRequestsBeforeTheFirstIsShown) {
  int shown = 0;
  std::vector<std::string> prompts;
  sys::SetDialogDriver([&](sys::Dialog& d) {
    ++shown;
    prompts.push_back(d.ItemText(kInputPromptId));
    d.Click(sys::IDOK);
  });
  std::shared_ptr<INPUTTEXTINFO> first = do_input_text("first", "");
  std::shared_ptr<INPUTTEXTINFO> second = do_input_text("second", "");
  EXPECT_EQ(first->state, kInputTextSuperseded);
  EXPECT_EQ(Pump(), (std::vector<sys::UINT>{WM_GAME_INPUT_TEXT, WM_GAME_INPUT_TEXT}));
  EXPECT_EQ(first->state, kInputTextSuperseded) << "never shown";
  // Both posted messages are still handled, and each shows whichever request is current at that
  // time. That is the second one, so its prompt appears twice and the first one's never.
  EXPECT_EQ(prompts, (std::vector<std::string>{"second", "second"}));
  EXPECT_EQ(second->state, kInputTextClosed);
  EXPECT_TRUE(second->accepted);
}

// Every push button of the program's dialogs holds its whole text: the
// text as the dialog renderer measures it, with the button's margin of 4
// pixels on each side, within the button's width (2 pixels a dialog unit).
// The access key's "&" is not shown.
TEST(DialogTemplates, EveryButtonHoldsItsText) {
  namespace va = varune::app;
  // The list is kept by hand: a dialog that is not entered here is not measured.
  const std::pair<const char*, const sys::DialogModel*> dialogs[] = {
      {"about", &va::AboutBoxTemplate()},
      {"launcher", &va::LauncherTemplate()},
      {"DirectX notice", &va::DirectXNoticeTemplate()},
      {"launcher settings", &va::LauncherSettingsPageTemplate()},
      {"message page", &va::MessagePageTemplate()},
      {"font offset", &va::FontOffsetTemplate()},
      {"news", &va::NewsPageTemplate()},
      {"download", &va::DownloadDialogTemplate()},
      {"upload", &va::UploadDialogTemplate()},
      {"other page", &va::OtherPageTemplate()},
      {"mode switch refusal", &va::ModeSwitchErrorTemplate()},
      {"settings", &va::SettingsDialogTemplate()},
      {"sound page", &va::SoundPageTemplate()},
      {"system information", &va::SystemInfoPageTemplate()},
      {"text input", &va::InputTextTemplate()},
      {"variables", &va::VariableListTemplate()},
      {"voice page", &va::VoicePageTemplate()},
      {"speaker volume", &va::SpeakerVolumeTemplate()},
  };
  int buttons = 0;
  for (const auto& [name, model] : dialogs) {
    for (const sys::ControlModel& c : model->controls) {
      if (c.kind != sys::ControlKind::Button || c.text.empty()) continue;
      std::string shown = c.text;
      std::erase(shown, '&');
      // The 8 is both margins together. A button 50 units wide has 100 pixels, so its text may
      // take up to 92.
      EXPECT_LE(sys::DialogTextWidth(shown) + 8, c.width * sys::kDialogUnitPixels)
          << name << ": button " << c.id << " \"" << c.text << "\"";
      ++buttons;
    }
  }
  // Without this, the test would pass when the loop found no buttons at all.
  EXPECT_GT(buttons, 10);
}

TEST(LoginParams, KeyedAndContinuedSearches) {
  SetLoginParams({});
  EXPECT_EQ(NextLoginParam(nullptr), nullptr);
  SetLoginParams({{"NICKNAME", "Quill"}, {"id", "7"}, {"nickname", "Fen"}, {"Nickname", "Q2"}});
  EXPECT_EQ(NextLoginParam(nullptr), nullptr) << "before any keyed search";
  struct Step {
    const char* key;
    const char* value;
  };
  // A key starts a search from the top and ignores case, and null continues the last one.
  // "nickname" gives Quill, Fen and Q2 in list order, then null however often it is continued.
  // "ID" starts afresh and finds "id".
  const Step steps[] = {{"nickname", "Quill"}, {nullptr, "Fen"}, {nullptr, "Q2"}, {nullptr, nullptr},
                        {nullptr, nullptr},    {"ID", "7"},      {nullptr, nullptr}, {"missing", nullptr}};
  for (const Step& s : steps) {
    const char* got = NextLoginParam(s.key);
    if (s.value) {
      ASSERT_NE(got, nullptr) << (s.key ? s.key : "(continue)");
      EXPECT_STREQ(got, s.value);
    } else {
      EXPECT_EQ(got, nullptr) << (s.key ? s.key : "(continue)");
    }
  }
  // Leaves a search open after its first match. If SetLoginParams did not drop it, the null key
  // below could go on into the new list and return "new".
  NextLoginParam("nickname");
  SetLoginParams({{"nickname", "new"}});
  EXPECT_EQ(NextLoginParam(nullptr), nullptr) << "a new login needs a new keyed search";
  // The parameters outlive the test, so they are emptied for the tests that run after it.
  SetLoginParams({});
}

}  // namespace
}  // namespace apptest
