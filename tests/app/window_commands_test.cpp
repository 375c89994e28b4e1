/*
 * Sends menu commands, keys and window messages to the shell's main window and checks how they are
 * carried out. Injected keys and posted messages need a Pump before their effect shows, while
 * SendMessage has done its work when it returns. Results are read from the fixture's recording
 * objects (menu, parts, story, music), from the frame state and from the registry, where Stored
 * yields 0xDEADBEEF for an absent value. Globals such as WindowMode and UserAccount, together with
 * the disguise flag, steer the outcome, so tests change them step by step between checks.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/shell_settings.h"
#include "platform/program_info.h"
#include "sys/clock.h"
#include "sys/codepage.h"
#include "sys/timer.h"
#include "sysmenu/flows.h"
#include "tests/app/shell_fixture.h"

namespace apptest {
namespace VARUNE_TEST_NS {

using sys::HMENU;

// MF_BYCOMMAND also searches the submenus, so the menu bar can be passed for an item deep inside
// it.
std::string Caption(HMENU menu, unsigned id) { return sys::GetMenuString(menu, id, sys::MF_BYCOMMAND); }
// GetMenuState answers 0xFFFFFFFF for an item that does not exist, and that has the gray bit set
// too, so a wrong id looks grayed. With MF_BYPOSITION the id is an index, which is how separators
// and popups are reached.
bool Grayed(HMENU menu, unsigned id, unsigned flags = sys::MF_BYCOMMAND) {
  return (sys::GetMenuState(menu, id, flags) & sys::MF_GRAYED) != 0;
}

TEST_F(ShellTest, MenuHoldsTheCaptionsAndTheLinksNameTheMakerAndTheProduct) {
  const HMENU menu = Shell().main_menu;
  ASSERT_EQ(sys::GetMenuItemCount(menu), 4);
  EXPECT_EQ(sys::GetMenuString(menu, 0, sys::MF_BYPOSITION), "ファイル(&F)");
  EXPECT_EQ(sys::GetMenuString(menu, 3, sys::MF_BYPOSITION), "ヘルプ(&H)");
  const HMENU file = sys::GetSubMenu(menu, 0);
  // The expected ids in menu order: GetMenuItemID gives 0xFFFFFFFF for an entry that opens a popup
  // and 0 for a separator.
  const std::vector<unsigned> positions = {0xFFFFFFFFu, 0xFFFFFFFFu, 0, 41000, 41001, 0, 41002, 0, 41003};
  ASSERT_EQ(sys::GetMenuItemCount(file), 9);
  for (int i = 0; i < 9; ++i) EXPECT_EQ(sys::GetMenuItemID(file, i), positions[static_cast<std::size_t>(i)]) << i;
  EXPECT_EQ(Caption(menu, 41003), "終了(&X)\tAlt+F4");
  EXPECT_EQ(Caption(menu, 41006), "画像を保存して投稿する(&P)...\tCtrl+PrintScreen");
  EXPECT_EQ(Caption(menu, 40310), "中断");
  // Items 40299 and 40499 exist and 40500 does not, which pins the upper end of the id range.
  EXPECT_NE(sys::GetMenuState(menu, 40299, sys::MF_BYCOMMAND), 0xFFFFFFFFu);
  EXPECT_NE(sys::GetMenuState(menu, 40499, sys::MF_BYCOMMAND), 0xFFFFFFFFu);
  EXPECT_EQ(sys::GetMenuState(menu, 40500, sys::MF_BYCOMMAND), 0xFFFFFFFFu);
  // The program's names (the fallbacks without a version resource).
  EXPECT_EQ(Caption(menu, 41021), "Quillfenへ移動(&O)");
  // GetProductName returns CP932 text while menu strings are UTF-8, so the name is converted
  // before it is compared.
  EXPECT_EQ(Caption(menu, 41022), sys::Cp932ToUtf8(GetProductName()) + "のページへ移動(&P)");
  // A menu string holds label and shortcut, parted by a tab. MenuLabel takes the first part and
  // drops the & mark, MenuShortcut takes the second.
  EXPECT_EQ(sys::MenuLabel(Caption(menu, 41003)), "終了(X)");
  EXPECT_EQ(sys::MenuShortcut(Caption(menu, 41003)), "Alt+F4");
}

TEST_F(ShellTest, OpeningPopupsSetsStatesFromTheGame) {
  const HMENU bar = Shell().main_menu;
  const HMENU file = sys::GetSubMenu(bar, 0);
  const HMENU view = sys::GetSubMenu(bar, 1);
  const HMENU help = sys::GetSubMenu(bar, 3);
  // Item states are set while WM_INITMENUPOPUP is handled, so a changed flag shows once the popup
  // is opened again. That is why open is repeated after the changes below.
  auto open = [&](HMENU popup) { sys::SendMessage(window, sys::WM_INITMENUPOPUP, reinterpret_cast<sys::WPARAM>(popup), 0); };

  // Loading allowed but slot 0 empty: quick load grayed, Load itself not.
  story.flags[0] = true;
  open(file);
  // Position 0 is the load popup, which needs just the permission; the quick load 41000 also needs
  // a filled slot 0.
  EXPECT_FALSE(Grayed(file, 0, sys::MF_BYPOSITION));
  EXPECT_TRUE(Grayed(file, 41000));
  parts.slot0 = true;
  open(file);
  EXPECT_FALSE(Grayed(file, 41000));
  EXPECT_TRUE(Grayed(file, 41001)) << "saving not allowed";
  // The quit confirmation is open: Exit grayed.
  EXPECT_FALSE(Grayed(file, 41003));
  menu.quit_open = true;
  open(file);
  EXPECT_TRUE(Grayed(file, 41003));
  menu.quit_open = false;

  // 41004's caption follows the mode.
  open(view);
  EXPECT_EQ(Caption(bar, 41004), "フルスクリーンにする\tAlt+Enter");
  EXPECT_FALSE(Grayed(view, 41004));
  WindowMode = false;
  Shell().fullscreen_menu = bar;  // the full-screen "Menu" popup is the root now
  open(view);
  EXPECT_EQ(Caption(bar, 41004), "ウィンドウ表示にする\tAlt+Enter");
  EXPECT_TRUE(Grayed(view, 41004));
  WindowMode = true;
  Shell().fullscreen_menu = nullptr;

  // Uploads: the network, a stored account and system flag 13, all three.
  struct Upload {
    int network;
    bool account;
    bool flag13;
    bool enabled;
  };
  // The first row meets the three conditions and the others miss exactly one, so a condition
  // dropped from the handler would wrongly enable the item in one of them.
  const Upload uploads[] = {{1, true, true, true}, {0, true, true, false}, {1, false, true, false},
                            {1, true, false, false}};
  for (const Upload& u : uploads) {
    ConnectNetwork = u.network;
    // An account counts as stored when UserAccount is not empty; assign gives it 4 bytes or none.
    UserAccount.assign(u.account ? 4 : 0, 1);
    story.flags[13] = u.flag13;
    open(view);
    EXPECT_EQ(!Grayed(view, 41006), u.enabled) << u.network << u.account << u.flag13;
  }

  // The check marks of the capture format.
  CaptureFormat = 1;
  // Entry 4 of the view menu is the popup with the formats. The flag 0 in the two checks below is
  // MF_BYCOMMAND.
  open(sys::GetSubMenu(view, 4));
  EXPECT_EQ(sys::GetMenuState(bar, 41007, 0) & sys::MF_CHECKED, sys::MF_CHECKED);
  EXPECT_EQ(sys::GetMenuState(bar, 41008, 0) & sys::MF_CHECKED, 0u);

  // Under a disguise only the ways out stay enabled.
  menu.disguised = true;
  open(file);
  open(help);
  // Goes by position because separators share the id 0 and popups 0xFFFFFFFF. They must be grayed
  // as well, which leaves Exit, 41003, as the one enabled entry.
  for (int i = 0; i < sys::GetMenuItemCount(file); ++i) {
    const unsigned id = sys::GetMenuItemID(file, i);
    EXPECT_EQ(Grayed(file, static_cast<unsigned>(i), sys::MF_BYPOSITION), id != 41003) << i;
  }
  EXPECT_FALSE(Grayed(help, 41027));
  EXPECT_TRUE(Grayed(help, 41029));
  EXPECT_TRUE(Grayed(help, 41026));
  EXPECT_EQ(sys::GetMenuState(bar, 41027, 0) & sys::MF_CHECKED, sys::MF_CHECKED);
}

TEST_F(ShellTest, KeysBecomeCommands) {
  // Collects the commands the keys turn into. The shell still carries them out, as the checks
  // after the loop show.
  CommandRecorder top;
  testsupport::EventInjector keys(window);
  struct Case {
    SDL_Keycode key;
    Uint16 mods;
    unsigned command;
  };
  // The modifiers are part of the match: F4 alone gives 41018, F4 with Alt gives 41003.
  const Case cases[] = {
      {SDLK_F3, KMOD_NONE, 41017}, {SDLK_F4, KMOD_NONE, 41018},
      {SDLK_F5, KMOD_NONE, 41019}, {SDLK_F6, KMOD_NONE, 41020}, {SDLK_F7, KMOD_NONE, 41011},
      {SDLK_F8, KMOD_NONE, 41012}, {SDLK_F9, KMOD_NONE, 41013}, {SDLK_F10, KMOD_NONE, 41014},
      {SDLK_F11, KMOD_NONE, 41015}, {SDLK_F12, KMOD_NONE, 1337}, {SDLK_F4, KMOD_LALT, 41003},
      {SDLK_RETURN, KMOD_LALT, 41004}, {SDLK_i, KMOD_LSHIFT, 41016},
      {SDLK_F1, KMOD_NONE, 41027},  // last: it puts the disguise on
  };
  for (const Case& c : cases) {
    top.commands.clear();
    keys.Press(c.key, c.mods);
    Pump();
    // The list must not be empty before front() is read. Comparing the first entry keeps commands
    // that follow from it out of the check.
    ASSERT_FALSE(top.commands.empty()) << SDL_GetKeyName(c.key);
    EXPECT_EQ(top.commands.front(), c.command) << SDL_GetKeyName(c.key);
  }
  // A plain I is a character, not a command; Ctrl+F4 is nothing.
  top.commands.clear();
  keys.Press(SDLK_i);
  keys.Press(SDLK_F4, KMOD_LCTRL);
  Pump();
  EXPECT_TRUE(top.commands.empty());
  // F7 to F11 open the five settings pages, listed here in the order the keys were pressed.
  EXPECT_EQ(parts.calls, (std::vector<std::string>{"settings 41011", "settings 41012", "settings 41013",
                                                   "settings 41014", "settings 41015"}));
  EXPECT_EQ(menu.asked, 1) << "Alt+F4 asks through the system menu";
  EXPECT_TRUE(Shell().fps_overlay);
  EXPECT_TRUE(menu.disguised);
}

TEST_F(ShellTest, PrintScreenActsOnRelease) {
  CommandRecorder top;
  testsupport::EventInjector keys(window);
  // Key sends a single edge, whereas Press sends both, so splitting the stroke shows which edge
  // acts.
  keys.Key(SDLK_PRINTSCREEN, true);
  Pump();
  EXPECT_TRUE(top.commands.empty()) << "nothing on the press";
  keys.Key(SDLK_PRINTSCREEN, false);
  Pump();
  keys.Press(SDLK_PRINTSCREEN, KMOD_LCTRL);
  Pump();
  EXPECT_EQ(top.commands, (std::vector<unsigned>{41005, 41006}));
  EXPECT_EQ(parts.sounds, (std::vector<std::string>{"se005", "se005"}));
  // Both commands save a picture; 41006 goes no further while the conditions for an upload are not
  // met.
  EXPECT_EQ(parts.calls, (std::vector<std::string>{"screenshot", "screenshot"})) << "no upload without an account";
  top.commands.clear();
  parts.calls.clear();
  // With Shift no command arises, but the story still receives its state report.
  keys.Press(SDLK_PRINTSCREEN, KMOD_LSHIFT);
  Pump();
  EXPECT_TRUE(top.commands.empty());
  EXPECT_TRUE(parts.calls.empty()) << "Shift saves nothing";
  EXPECT_EQ(story.calls, (std::vector<std::string>{"state report"}));
  // With uploads allowed, Ctrl+PrintScreen opens the upload dialog inside
  // dialog-box mode.
  ConnectNetwork = 1;
  // These are the three conditions that enable 41006 in the view menu. The right Ctrl key used
  // below counts like the left one above.
  UserAccount.assign(8, 1);
  story.flags[13] = true;
  keys.Press(SDLK_PRINTSCREEN, KMOD_RCTRL);
  Pump();
  // The picture is saved first because its file is what the upload dialog receives. The nesting
  // count is back at 0 once that dialog is gone.
  EXPECT_EQ(parts.calls, (std::vector<std::string>{"screenshot", "upload /tmp/ss/0001.png (in dialog mode)"}));
  EXPECT_EQ(DialogNesting(), 0);
}

TEST_F(ShellTest, PauseSpaceAndTheTypedHistory) {
  testsupport::EventInjector keys(window);
  FrameState& f = GetFrameState();
  // Pause toggles blocked. Space acts while blocked is 1: it clears the flag and sets single_step
  // to let one step through. Over the first four keys, Pause, Space, Pause, Pause, blocked goes 1,
  // 0, 1, 0.
  keys.Press(SDLK_PAUSE);
  Pump();
  EXPECT_EQ(f.blocked, 1);
  keys.Press(SDLK_SPACE);
  Pump();
  EXPECT_EQ(f.single_step, 1);
  EXPECT_EQ(f.blocked, 0);
  keys.Press(SDLK_PAUSE);
  Pump();
  EXPECT_EQ(f.blocked, 1);
  EXPECT_EQ(f.single_step, 0) << "Pause cancels a pending step";
  keys.Press(SDLK_PAUSE);
  Pump();
  EXPECT_EQ(f.blocked, 0);
  keys.Press(SDLK_SPACE);
  Pump();
  EXPECT_EQ(f.single_step, 0) << "Space steps only while blocked";
  // A disguise keeps Pause for itself.
  menu.disguised = true;
  keys.Press(SDLK_PAUSE);
  Pump();
  EXPECT_EQ(f.blocked, 0);
  menu.disguised = false;

  // The history is a global buffer, so it is emptied before the typing whose result is compared.
  TypedText[0] = 0;
  std::string typed;
  for (int i = 0; i < 100; ++i) typed += static_cast<char>('a' + i % 26);
  for (char c : typed) keys.Text(std::string(1, c));
  Pump();
  // Of 100 characters the last 79 are kept. The first 21 drop out, so the text begins with the
  // character at index 21, a v; new input pushes out the oldest.
  EXPECT_EQ(std::string(TypedText), typed.substr(21));
}

TEST_F(ShellTest, TheTitleBarCloseNeverDestroysTheWindow) {
  // WM_CLOSE merely asks through the system menu. The window itself goes away in the WM_GAME_CLOSE
  // sequence, which the next test covers.
  sys::SendMessage(window, sys::WM_CLOSE, 0, 0);
  EXPECT_EQ(menu.asked, 1);
  EXPECT_TRUE(sys::IsWindow(window));
  // A disguise decides: 1 ignores the close, 2 asks as usual.
  struct Decider : RecordingSystemMenu {
    int disguise_close() override { return answer; }
    int answer = 1;
  } decider;
  decider.disguised = true;
  // The services now point to a local object, so the fixture's own menu has to be put back before
  // decider goes out of scope.
  services().system_menu = &decider;
  sys::SendMessage(window, sys::WM_CLOSE, 0, 0);
  EXPECT_EQ(decider.asked, 0);
  decider.answer = 2;
  // The answer is asked for again at this close, so changing the field was enough to switch from
  // ignoring to asking.
  sys::SendMessage(window, sys::WM_CLOSE, 0, 0);
  EXPECT_EQ(decider.asked, 1);
  EXPECT_TRUE(sys::IsWindow(window));
  services().system_menu = &menu;
}

TEST_F(ShellTest, TheCloseSequenceStoresThePlaceAndEnds) {
  MakeDirect3D(false);
  Shell().window_ready = true;
  // SWP_NOSIZE makes the two zeros for the size irrelevant; the window just moves to (40, 30).
  sys::SetWindowPos(window, sys::HWND_TOP, 40, 30, 0, 0, sys::SWP_NOSIZE);
  sys::PostMessage(window, WM_GAME_CLOSE, 0, 0);
  // The message is posted, so the sequence runs inside Pump, which returns the messages it
  // handled. WM_QUIT comes last and ends the loop.
  EXPECT_EQ(Pump(), (std::vector<sys::UINT>{WM_GAME_CLOSE, sys::WM_QUIT}));
  EXPECT_FALSE(sys::IsWindow(window));
  std::int32_t rect[4] = {};
  std::uint32_t size = 0;
  ASSERT_EQ(ReadRegistryValue(HKEY_CURRENT_USER, "main", "WindowRect", rect, sizeof rect, &size), 1);
  // Left, top, right and bottom as 32-bit numbers make 16 bytes. Right minus left is the window's
  // width, 320.
  EXPECT_EQ(size, 16u);
  EXPECT_EQ(rect[0], 40);
  EXPECT_EQ(rect[1], 30);
  EXPECT_EQ(rect[2] - rect[0], 320);
  EXPECT_EQ(Quitting, 1);
}

TEST_F(ShellTest, PauseRequestsSleepInSteps) {
  std::vector<std::uint32_t> sleeps;
  // Collects the length of the sleeps, so the tests below can compare the steps and not just the
  // total.
  sys::SetSleepHookForTest([&](std::uint32_t ms) { sleeps.push_back(ms); });
  sys::SetActiveWindowForTest(window);
  sys::SendMessage(window, WM_GAME_PAUSE, 1, 1);
  EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{80}));
  sleeps.clear();
  sys::SendMessage(window, WM_GAME_PAUSE, 0, 1);
  EXPECT_TRUE(sleeps.empty());
  // With 1 as the last argument the time is slept in steps of 80 ms, rounded up: 1 gives one step,
  // 0 gives none, and 161 gives three because two cover just 160.
  sys::SendMessage(window, WM_GAME_PAUSE, 161, 1);
  EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{80, 80, 80}));
  sleeps.clear();
  sys::SetActiveWindowForTest(nullptr);
  sys::SendMessage(window, WM_GAME_PAUSE, 500, 1);
  EXPECT_TRUE(sleeps.empty()) << "another window in front ends the pause";
  // With 0 as the last argument there is one sleep of the exact length, and it takes place even
  // though the window is not in front.
  sys::SendMessage(window, WM_GAME_PAUSE, 25, 0);
  EXPECT_EQ(sleeps, (std::vector<std::uint32_t>{25}));
  // The hook refers to the local vector, so it has to be removed before the test ends.
  sys::SetSleepHookForTest(nullptr);
}

TEST_F(ShellTest, F12TogglesTheBattleTextAndStoresIt) {
  testsupport::EventInjector keys(window);
  // The setting starts switched on and absent from the registry. The first press turns it to 0 and
  // creates the value; the second turns it back to 1 and overwrites it.
  EXPECT_EQ(Stored("BtlTextVisible"), 0xDEADBEEFu);
  keys.Press(SDLK_F12);
  EXPECT_EQ(Pump().back(), WM_GAME_SETTINGS) << "the top screen hears that the settings changed";
  EXPECT_EQ(varune::BtlTextVisible, 0);
  EXPECT_EQ(Stored("BtlTextVisible"), 0u);
  keys.Press(SDLK_F12);
  Pump();
  EXPECT_EQ(Stored("BtlTextVisible"), 1u) << "the value exists by then";
}

TEST_F(ShellTest, CommandsReachTheirNeighbours) {
  struct Case {
    sys::WPARAM wparam;
    RecordingSystemMenu::Slot slot;
  };
  // MAKEWPARAM puts the command id in the low word and a code in the high word: 0x7F00 arrives as
  // 1, 0x7F01 as -1 and 0x7F02 as kQuietLoad, while a plain id gives 0. The menu commands 41000
  // and 41001 arrive under the slot ids 40200 and 40400.
  const Case cases[] = {
      {41000, {40200, 1, -1}},
      {41001, {40400, -1, -1}},
      {40203, {40203, 0, 0}},
      {sys::MAKEWPARAM(40405, 0x7F00), {40405, 1, 0}},
      {sys::MAKEWPARAM(40405, 0x7F01), {40405, -1, 0}},
      {sys::MAKEWPARAM(40204, 0x7F02), {40204, varune::sysmenu::kQuietLoad, 0}},
  };
  for (const Case& c : cases) sys::SendMessage(window, sys::WM_COMMAND, c.wparam, 0);
  // The counts must match first, since the loop below indexes menu.slots by case.
  ASSERT_EQ(menu.slots.size(), std::size(cases));
  for (std::size_t i = 0; i < std::size(cases); ++i) EXPECT_EQ(menu.slots[i], cases[i].slot) << i;

  sys::SendMessage(window, sys::WM_COMMAND, 41020, 0);
  EXPECT_EQ(parts.sounds.back(), "se001");
  sys::SendMessage(window, sys::WM_COMMAND, 41008, 0);
  EXPECT_EQ(Stored("CaptureFormat"), 0xDEADBEEFu) << "the default is not written while absent";
  // 1 is not the default, so it is written although no value exists yet.
  sys::SendMessage(window, sys::WM_COMMAND, 41007, 0);
  EXPECT_EQ(Stored("CaptureFormat"), 1u);

  // Under a disguise the D commands do nothing; F1 ends the disguise.
  menu.disguised = true;
  menu.slots.clear();
  sys::SendMessage(window, sys::WM_COMMAND, 41000, 0);
  sys::SendMessage(window, sys::WM_COMMAND, 41012, 0);
  EXPECT_TRUE(menu.slots.empty());
  EXPECT_TRUE(parts.calls.empty());
  // Set by hand to show that ending the disguise also releases the blocked game.
  GetFrameState().blocked = 1;
  sys::SendMessage(window, sys::WM_COMMAND, 41027, 0);
  EXPECT_FALSE(menu.disguised);
  EXPECT_EQ(GetFrameState().blocked, 0);
}

TEST_F(ShellTest, WebCommandsOpenOnlyTheirFixedPages) {
  std::vector<std::vector<std::string>> spawned;
  // Catches the command line before a program is started, so the test can look at its arguments.
  sys::SetOpenerSpawnForTest([&](const std::vector<std::string>& argv) {
    spawned.push_back(argv);
    return 0;
  });
  for (unsigned id : {41021u, 41022u, 41025u, 41038u, 41039u, 41040u}) {
    sys::SendMessage(window, sys::WM_COMMAND, id, 0);
  }
  ASSERT_EQ(spawned.size(), 6u);
  for (const auto& argv : spawned) {
    // The opener and the address are two separate arguments. rfind with position 0 tests whether
    // the address starts with the prefix.
    ASSERT_EQ(argv.size(), 2u);
    EXPECT_EQ(argv[0], "xdg-open");
    EXPECT_EQ(argv[1].rfind("https://", 0), 0u) << argv[1];
  }
  EXPECT_EQ(spawned[0][1], WebTarget(41021));
  // In full screen the warning comes first; No drops the page.
  WindowMode = false;
  sys::SetDialogAnswerer([](const sys::DialogModel& m) {
    EXPECT_EQ(m.caption, "警告！");
    return sys::IDNO;
  });
  sys::SendMessage(window, sys::WM_COMMAND, 41021, 0);
  EXPECT_EQ(spawned.size(), 6u);
}

TEST_F(ShellTest, ActivationCases) {
  MakeDirect3D(false);
  FrameState& f = GetFrameState();
  // Window mode, PauseInactive 0, the focus goes: the game runs on.
  testsupport::EventInjector events(window);
  PauseInactive = 0;
  events.Window(SDL_WINDOWEVENT_FOCUS_LOST);
  Pump();
  EXPECT_EQ(f.clock_running, 1);
  // SafetyPause follows clock_running: it is 1 here while the clock runs and 0 below after it has
  // stopped.
  EXPECT_EQ(Stored("SafetyPause"), 1u);
  EXPECT_EQ(f.blocked, 0);
  // Minimised: the clock stops and the music hears it.
  sys::ShowWindow(window, sys::SW_MINIMIZE);
  sys::SendMessage(window, sys::WM_SIZE, sys::SIZE_MINIMIZED, 0);
  EXPECT_EQ(f.clock_running, 0);
  EXPECT_EQ(Stored("SafetyPause"), 0u);
  EXPECT_EQ(f.blocked, 1);
  ASSERT_FALSE(music.sent.empty());
  // The music is sent 1 when the game stops and 0 when it runs again.
  EXPECT_EQ(music.sent.back(), 1);
  sys::ShowWindow(window, sys::SW_RESTORE);
  sys::SendMessage(window, WM_GAME_ACTIVATE, 1, 0);
  EXPECT_EQ(music.sent.back(), 0);
  // A disguise keeps the blocked flag when the game runs again.
  menu.disguised = true;
  f.blocked = 1;
  sys::SendMessage(window, WM_GAME_ACTIVATE, 1, 0);
  EXPECT_EQ(f.blocked, 1);
  menu.disguised = false;

  // Full screen: losing the focus minimises; nothing while closing.
  WindowMode = false;
  sys::SendMessage(window, WM_GAME_ACTIVATE, 0, 0);
  EXPECT_TRUE(sys::IsIconic(window));
  EXPECT_EQ(f.clock_running, 0);
  // Activation undoes both effects of the loss of focus: the window is restored and the clock
  // runs.
  sys::SendMessage(window, WM_GAME_ACTIVATE, 1, 0);
  EXPECT_FALSE(sys::IsIconic(window));
  EXPECT_EQ(f.clock_running, 1);
  // The same deactivation that minimised the window above must now change nothing, so the closing
  // sequence is not disturbed.
  Shell().closing = true;
  sys::SendMessage(window, WM_GAME_ACTIVATE, 0, 0);
  EXPECT_FALSE(sys::IsIconic(window));
  EXPECT_EQ(f.clock_running, 1);
}

TEST_F(ShellTest, NestedDialogsSwitchTheModeOnce) {
  MakeDirect3D(true);
  testsupport::LogCapture log;
  // Discards the graphics calls made so far, so that the log read below covers just the two boxes.
  sys::gfx::TakeCallLog();
  FrameState& f = GetFrameState();
  // The inner box enters this callback a second time. Its text is not "outer", so that call goes
  // straight to IDOK and the nesting stops at two.
  sys::SetDialogAnswerer([&](const sys::DialogModel& m) {
    if (m.text == "outer") {
      // A message box opens over the dialog.
      const int inner = MessageBoxInMode(window, "inner", "c", sys::MB_OK);
      EXPECT_EQ(inner, sys::IDOK);
      EXPECT_EQ(f.blocked, 1) << "still blocked after the inner one";
      // The inner box has lowered the count from 2 to 1. The game is released when the count
      // reaches 0, which is up to the outer box.
      EXPECT_EQ(DialogNesting(), 1);
    }
    return sys::IDOK;
  });
  EXPECT_EQ(MessageBoxInMode(window, "outer", "c", sys::MB_OK), sys::IDOK);
  EXPECT_EQ(f.blocked, 0);
  EXPECT_EQ(f.paused, 0);
  EXPECT_EQ(DialogNesting(), 0);
  std::vector<std::string> modes;
  for (const std::string& call : sys::gfx::TakeCallLog()) {
    if (call.rfind("SetDialogBoxMode", 0) == 0) modes.push_back(call);
  }
  // Two boxes give one switch on and one switch off: the device is told when the first box opens
  // and when the last one closes.
  EXPECT_EQ(modes, (std::vector<std::string>{"SetDialogBoxMode(1)", "SetDialogBoxMode(0)"}));
  const std::string text = log.utf8();
  EXPECT_NE(text.find("EnableDialogBox(true): warning: "), std::string::npos);
  EXPECT_NE(text.find("EnableDialogBox(false): warning: "), std::string::npos);

  // Leaving while a disguise is active keeps the game blocked.
  menu.disguised = true;
  EXPECT_EQ(MessageBoxInMode(window, "x", "c", sys::MB_OK), sys::IDOK);
  EXPECT_EQ(f.blocked, 1);
}

TEST_F(ShellTest, TheFullScreenPopupIsOfferedAtTheTopEdge) {
  WindowMode = false;
  std::vector<unsigned> picked_from;
  // Plays the user while the menu is tracked: it notes the size of the menu, opens the popup at
  // position 2 and picks 41012.
  sys::SetMenuPicker([&](sys::MenuSession& s) {
    // The "Menu" popup is tracked: the four popups of menu 134.
    picked_from.push_back(static_cast<unsigned>(sys::GetMenuItemCount(s.root())));
    s.OpenPopup(sys::GetSubMenu(s.root(), 2));
    return s.Choose(41012);
  });
  // The popup needs y = 0 and no button held. This move fails on the button, the next one on y =
  // 5.
  sys::SendMessage(window, sys::WM_MOUSEMOVE, sys::MK_LBUTTON, sys::MAKELPARAM(10, 0));
  sys::SendMessage(window, sys::WM_MOUSEMOVE, 0, sys::MAKELPARAM(10, 5));
  EXPECT_EQ(Shell().fullscreen_root, nullptr) << "not with a button down, not below the edge";
  sys::SendMessage(window, sys::WM_MOUSEMOVE, 0, sys::MAKELPARAM(10, 0));
  ASSERT_NE(Shell().fullscreen_root, nullptr);
  EXPECT_EQ(sys::GetMenuString(Shell().fullscreen_root, 0, sys::MF_BYPOSITION), "Menu");
  EXPECT_EQ(sys::GetMenuString(Shell().fullscreen_root, 2, sys::MF_BYPOSITION), "もどる(&R)");
  Pump();
  // The tracked menu has the four popups as its entries. fullscreen_root is a different menu, with
  // "Menu" at position 0 and the way back at 2.
  EXPECT_EQ(picked_from, (std::vector<unsigned>{4}));
  EXPECT_EQ(parts.sounds, (std::vector<std::string>{"se001"}));
  EXPECT_EQ(parts.calls, (std::vector<std::string>{"settings 41012"}));
  EXPECT_EQ(GetFrameState().blocked, 0) << "the menu loop ends";
  // Destroying the window must clear the root too, so that the shell keeps no handle to a menu
  // whose window is gone.
  sys::SendMessage(window, sys::WM_DESTROY, 0, 0);
  EXPECT_EQ(Shell().fullscreen_root, nullptr);
}

}  // namespace
}  // namespace apptest
