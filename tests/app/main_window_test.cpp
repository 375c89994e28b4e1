#include "app/main_window.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "app/services.h"
#include "app/settings.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "sys/dialog.h"
#include "sys/gfx/direct3d.h"
#include "sys/instance_lock.h"
#include "sys/main_window.h"
#include "sys/menu.h"
#include "tests/platform/folders.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using namespace varune::app;

class RecordingSystemMenu : public SystemMenuService {
 public:
  void pre_quit() override { ++asked; }
  int asked = 0;
};

class Swallower : public CProcess {
 public:
  Swallower() : CProcess("Swallower") {}
  int HandleMessage(sys::HWND, sys::UINT message, sys::WPARAM, sys::LPARAM) override {
    seen.push_back(message);
    return message == sys::WM_CLOSE ? 0 : 1;
  }
  std::vector<sys::UINT> seen;
};

class MainWindowProcedure : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    LogSetPath(L"");
    sys::ResetMessageQueue();
    ResetLogOnce();
    Shell() = ShellState{};
    Quitting = 0;
    WindowMode = true;
    Shell().present.Windowed = TRUE;
    GetFrameState() = FrameState{};
    services().system_menu = &menu;
    window = sys::CreateMainWindow("test", 320, 180, &MainWndProc);
    ASSERT_NE(window, nullptr);
  }
  void TearDown() override {
    sys::ReleaseMainWindow();
    sys::ResetMessageQueue();
    ResetServices();
    Shell() = ShellState{};
    Quitting = 0;
    WindowMode = true;
    GetFrameState() = FrameState{};
    PauseInactive = 0;
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
  }
  // Runs the loop's part that takes and dispatches messages until WM_QUIT
  // or until nothing waits; the messages seen, in order.
  std::vector<sys::UINT> Pump() {
    std::vector<sys::UINT> seen;
    sys::MSG msg;
    while (sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE)) {
      seen.push_back(msg.message);
      if (msg.message == sys::WM_QUIT) break;
      sys::DispatchMessage(&msg);
    }
    return seen;
  }
  std::uint32_t Stored(const char* name) {
    std::uint32_t v = 0xDEADBEEF;
    ReadSettingDword("main", name, &v);
    return v;
  }

  RecordingSystemMenu menu;
  sys::HWND window = nullptr;
};

TEST_F(MainWindowProcedure, ThePlayersCloseAsksASignalsCloseEnds) {
  sys::SendMessage(window, sys::WM_CLOSE, 0, 0);
  EXPECT_EQ(menu.asked, 1);
  EXPECT_FALSE(Shell().closing);
  EXPECT_TRUE(Pump().empty()) << "WM_CLOSE alone never closes the window";
  EXPECT_TRUE(sys::IsWindow(window));

  // SIGINT or SIGTERM: closed through 1034, no question.
  sys::SendMessage(window, sys::WM_CLOSE, sys::kCloseFromSignal, 0);
  EXPECT_EQ(menu.asked, 1);
  EXPECT_EQ(Pump(), (std::vector<sys::UINT>{WM_GAME_CLOSE, sys::WM_QUIT}));
  EXPECT_FALSE(sys::IsWindow(window));
  EXPECT_EQ(Quitting, 1);
  EXPECT_TRUE(Shell().window_destroyed);
}

TEST_F(MainWindowProcedure, TheTopScreenMaySwallowAMessage) {
  Swallower top;
  sys::SendMessage(window, sys::WM_CLOSE, 0, 0);
  sys::SendMessage(window, sys::WM_PAINT, 0, 0);
  EXPECT_EQ(menu.asked, 0);
  EXPECT_EQ(top.seen, (std::vector<sys::UINT>{sys::WM_CLOSE, sys::WM_PAINT}));
}

TEST_F(MainWindowProcedure, AMessageBoxRequestCanCloseTheGame) {
  sys::SetDialogAnswerer([](const sys::DialogModel& m) { return m.text == "Quit?" ? sys::IDYES : sys::IDNO; });
  auto* quit = new MessageBoxRequest{nullptr, "Quit?", "Q", sys::MB_YESNO, sys::IDYES};
  auto* stay = new MessageBoxRequest{nullptr, "Stay?", "Q", sys::MB_YESNO, sys::IDYES};
  sys::PostMessage(window, WM_GAME_MESSAGEBOX, 0, reinterpret_cast<sys::LPARAM>(stay));
  sys::PostMessage(window, WM_GAME_MESSAGEBOX, 0, reinterpret_cast<sys::LPARAM>(quit));
  const std::vector<sys::UINT> seen = Pump();
  sys::SetDialogAnswerer(nullptr);
  EXPECT_EQ(seen, (std::vector<sys::UINT>{WM_GAME_MESSAGEBOX, WM_GAME_MESSAGEBOX, WM_GAME_CLOSE, sys::WM_QUIT}));
}

TEST_F(MainWindowProcedure, ActivationInWindowMode) {
  sys::gfx::SelectBackend(sys::gfx::Backend::Null);
  ASSERT_TRUE(D3DApplication::Create(false));
  FrameState& f = GetFrameState();
  struct Case {
    bool active;
    int pause_inactive;
    int clock;
    std::uint32_t safety_pause;
    int blocked;
  };
  const Case cases[] = {
      {true, 0, 1, 0, 0},
      {false, 0, 1, 1, 0},  // the game keeps running in the background
      {false, 1, 0, 0, 1},  // pausing while inactive
      {true, 1, 1, 0, 0},
  };
  for (const Case& c : cases) {
    PauseInactive = c.pause_inactive;
    sys::SendMessage(window, WM_GAME_ACTIVATE, c.active ? 1 : 0, 0);
    EXPECT_EQ(f.clock_running, c.clock) << c.active << c.pause_inactive;
    EXPECT_EQ(Stored("SafetyPause"), c.safety_pause) << c.active << c.pause_inactive;
    EXPECT_EQ(f.blocked, c.blocked) << c.active << c.pause_inactive;
  }
  // The system's own activation messages come through it.
  PauseInactive = 1;
  sys::SendMessage(window, sys::WM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(f.clock_running, 0);
  sys::SendMessage(window, sys::WM_SIZE, sys::SIZE_RESTORED, 0);
  EXPECT_EQ(f.clock_running, 1);
}

TEST_F(MainWindowProcedure, ActivationWaitsForTheDirect3DObject) {
  GetFrameState().clock_running = 1;
  PauseInactive = 1;
  sys::SendMessage(window, WM_GAME_ACTIVATE, 0, 0);
  EXPECT_EQ(GetFrameState().clock_running, 1);
  EXPECT_EQ(Stored("SafetyPause"), 0xDEADBEEFu) << "nothing written";
}

class GameWindowCreation : public testsupport::FoldersTest {};

// A window the video system refuses (here a size past its limit): start-up
// ends, the log keeps the reason, and the player is told before that, with
// the size that was asked for.
TEST_F(GameWindowCreation, AWindowThatCannotBeMadeIsToldToThePlayer) {
  // Another test program may hold the game's lock for a moment.
  bool locked = false;
  for (int i = 0; i < 100 && !(locked = sys::AcquireInstanceLock(kWindowClassName)); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(locked);
  Shell() = ShellState{};
  Shell().present.BackBufferWidth = 20000;
  Shell().present.BackBufferHeight = 720;
  std::vector<sys::DialogModel> shown;
  sys::SetDialogAnswerer([&shown](const sys::DialogModel& m) {
    shown.push_back(m);
    return sys::IDOK;
  });
  testsupport::LogCapture log;
  EXPECT_EQ(CreateGameWindow(), nullptr);
  sys::SetDialogAnswerer(nullptr);
  sys::ReleaseInstanceLock(kWindowClassName);
  if (Shell().main_menu) sys::DestroyMenu(Shell().main_menu);
  Shell() = ShellState{};
  EXPECT_TRUE(log.contains("Window is too large.")) << log.utf8();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "エラー");
  const std::string& text = shown[0].text;
  EXPECT_NE(text.find("20000 x 720"), std::string::npos) << text;
  EXPECT_NE(text.find("Window is too large."), std::string::npos) << text;
}

}  // namespace
