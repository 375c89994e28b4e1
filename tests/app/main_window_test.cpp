/*
 * Checks how the main window's procedure turns messages into changes of global state, and what the
 * player and the log are told when the game's window cannot be made. One fixture puts a small
 * window under MainWndProc, sends or posts messages to it, and compares the shell state, the frame
 * state and the stored settings. The other calls CreateGameWindow with a size or a video driver
 * that must fail, and collects the message boxes. Shell(), GetFrameState(), Quitting and the
 * services are shared by the whole process, so the fixtures reset what they touch. The case
 * without a video driver runs in a child process.
 */
#include "app/main_window.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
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
#include "tests/support/caps.h"
#include "tests/support/log_capture.h"
#include "tests/support/self_child.h"

namespace VARUNE_TEST_NS {

using namespace varune::app;

// Counts the requests to quit, which tells a close that asks the player from one that goes
// straight through.
class RecordingSystemMenu : public SystemMenuService {
 public:
  void pre_quit() override { ++asked; }
  int asked = 0;
};

class Swallower : public CProcess {
 public:
  Swallower() : CProcess("Swallower") {}
  // Returning 0 ends the handling of WM_CLOSE here, so the system menu is not asked; 1 lets other
  // messages go on.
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
    // The service points at a member of the fixture, so TearDown has to reset the services before
    // the fixture is gone.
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
    // Only a test that created the Direct3D object has one to destroy; clearing the pointer lets
    // the next test start without it.
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
  }
  // Runs the loop's part that takes and dispatches messages until WM_QUIT
  // or until nothing waits; the messages seen, in order.
  std::vector<sys::UINT> Pump() {
    // Records each message before dispatching it, so what a handler posts is seen later in the
    // same run. WM_QUIT is recorded but not dispatched. Messages delivered by SendMessage bypass
    // the queue and do not appear.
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
    // The marker survives when the setting does not exist, so a caller can tell "never written"
    // from a stored 0 or 1.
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
  // The signal's close only posts WM_GAME_CLOSE. The window goes away while Pump dispatches that
  // message, which is why the checks on the window and on Quitting come after this line.
  EXPECT_EQ(Pump(), (std::vector<sys::UINT>{WM_GAME_CLOSE, sys::WM_QUIT}));
  EXPECT_FALSE(sys::IsWindow(window));
  EXPECT_EQ(Quitting, 1);
  EXPECT_TRUE(Shell().window_destroyed);
}

TEST_F(MainWindowProcedure, TheTopScreenMaySwallowAMessage) {
  // Constructing the object is all it takes to receive the window's messages. It is destroyed at
  // the end of the test body, before TearDown releases the window.
  Swallower top;
  sys::SendMessage(window, sys::WM_CLOSE, 0, 0);
  sys::SendMessage(window, sys::WM_PAINT, 0, 0);
  EXPECT_EQ(menu.asked, 0);
  EXPECT_EQ(top.seen, (std::vector<sys::UINT>{sys::WM_CLOSE, sys::WM_PAINT}));
}

TEST_F(MainWindowProcedure, AMessageBoxRequestCanCloseTheGame) {
  // Both requests name IDYES as the answer that closes the game. "Stay?" is answered IDNO and has
  // no effect, while "Quit?" is answered IDYES and leads to the single WM_GAME_CLOSE expected
  // below.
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
  // The first two fields are the input, the other three the state expected after the message.
  struct Case {
    bool active;
    int pause_inactive;
    int clock;
    std::uint32_t safety_pause;
    int blocked;
  };
  // The rows run in order on the same state. Row two stores SafetyPause as 1, so the 0 in row
  // three must have been written anew. Row three leaves the clock at 0 and blocked at 1, and row
  // four shows that activation undoes both even with PauseInactive still 1.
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
  // A zero wParam means the application is losing activation. The clock was left running by the
  // last row, so the 0 is a real change.
  sys::SendMessage(window, sys::WM_ACTIVATEAPP, 0, 0);
  EXPECT_EQ(f.clock_running, 0);
  sys::SendMessage(window, sys::WM_SIZE, sys::SIZE_RESTORED, 0);
  EXPECT_EQ(f.clock_running, 1);
}

TEST_F(MainWindowProcedure, ActivationWaitsForTheDirect3DObject) {
  // These are the values with which deactivation stops the clock once the Direct3D object exists;
  // here no object was created, so the clock must stay at 1.
  GetFrameState().clock_running = 1;
  PauseInactive = 1;
  sys::SendMessage(window, WM_GAME_ACTIVATE, 0, 0);
  EXPECT_EQ(GetFrameState().clock_running, 1);
  EXPECT_EQ(Stored("SafetyPause"), 0xDEADBEEFu) << "nothing written";
}

class GameWindowCreation : public testsupport::FoldersTest {
 protected:
  // Asks `times` times for the game's window of width x height, which is
  // refused; `before` runs before each ask. The message boxes shown.
  std::vector<sys::DialogModel> RefusedWindows(int width, int height, int times,
                                               const std::function<void()>& before = nullptr) {
    std::vector<sys::DialogModel> shown;
    // Another test program may hold the game's lock for a moment.
    EXPECT_TRUE(testsupport::wait_until([] { return sys::AcquireInstanceLock(kWindowClassName); },
                                        std::chrono::seconds(10), std::chrono::milliseconds(100)));
    // Clear the state first, since the requested size is stored inside it.
    Shell() = ShellState{};
    Shell().present.BackBufferWidth = static_cast<std::uint32_t>(width);
    Shell().present.BackBufferHeight = static_cast<std::uint32_t>(height);
    // The callback holds a reference to the local list, so it must be removed before this function
    // returns.
    sys::SetDialogAnswerer([&shown](const sys::DialogModel& m) {
      shown.push_back(m);
      return sys::IDOK;
    });
    for (int i = 0; i < times; ++i) {
      if (before) before();
      EXPECT_EQ(CreateGameWindow(), nullptr);
    }
    sys::SetDialogAnswerer(nullptr);
    sys::ReleaseInstanceLock(kWindowClassName);
    // The handle is kept only in the shell state, so the menu has to be destroyed before that
    // state is cleared.
    if (Shell().main_menu) sys::DestroyMenu(Shell().main_menu);
    Shell() = ShellState{};
    return shown;
  }
};

// A window the video system refuses (here a size past its limit): start-up
// ends, the log keeps the reason, and the player is told before that, with
// the size that was asked for.
TEST_F(GameWindowCreation, AWindowThatCannotBeMadeIsToldToThePlayer) {
  testsupport::LogCapture log;
  const std::vector<sys::DialogModel> shown = RefusedWindows(20000, 720, 1);
  EXPECT_TRUE(log.contains("the game's window of 20000 x 720 could not be made: Window is too large.")) << log.utf8();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0].caption, "エラー");
  const std::string& text = shown[0].text;
  EXPECT_NE(text.find("20000 x 720"), std::string::npos) << text;
  EXPECT_NE(text.find("Window is too large."), std::string::npos) << text;
}

// Started again by the test below, without a video driver: the window is
// asked for twice, each time after the window layer has said something
// else since.
TEST_F(GameWindowCreation, ChildWithoutVideo) {
  // In an ordinary run of all tests the variable has another value or none, and the test skips
  // itself.
  const char* driver = std::getenv("SDL_VIDEODRIVER");
  if (!driver || std::string(driver) != "no-such-driver") {
    GTEST_SKIP() << "runs only as the child of WithoutVideoEachMessageGivesTheSizeAndThatCallsReason";
  }
  testsupport::LogCapture log;
  // Not the reason of the next call.
  const std::vector<sys::DialogModel> shown =
      RefusedWindows(1280, 720, 2, [] { SDL_SetError("Window is too large."); });
  ASSERT_EQ(shown.size(), 2u);
  for (const sys::DialogModel& box : shown) {
    EXPECT_NE(box.text.find("1280 x 720"), std::string::npos) << box.text;
    EXPECT_NE(box.text.find("the video system did not start"), std::string::npos) << box.text;
    // The text planted before each ask must not turn up as the reason.
    EXPECT_EQ(box.text.find("too large"), std::string::npos) << box.text;
  }
  const std::string said = log.utf8();
  const std::string line = "the game's window of 1280 x 720 could not be made: the video system did not start";
  std::size_t lines = 0;
  // Each search starts one character past the last match, so the loop counts every occurrence; two
  // are expected, one for each ask.
  for (std::size_t at = said.find(line); at != std::string::npos; at = said.find(line, at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << said;
}

// Each failed start of the window names the size asked for and the reason
// of that call, not an older error of the window layer.
TEST_F(GameWindowCreation, WithoutVideoEachMessageGivesTheSizeAndThatCallsReason) {
  const std::string out = (root.path() / "child.txt").string();
  // The driver setting is given to the child alone, because other tests in this process need a
  // window that can be made.
  const pid_t pid =
      testsupport::SpawnSelfTest("GameWindowCreation.ChildWithoutVideo", "SDL_VIDEODRIVER=no-such-driver", out);
  // Stop on a failed spawn: with a pid of -1, waitpid would wait for any child and kill would
  // signal every process it is allowed to.
  ASSERT_GT(pid, 0);
  int status = 0;
  // WNOHANG makes waitpid return 0 while the child still runs, so a hung child costs at most about
  // 60 seconds. After that it is killed and then reaped by a blocking wait.
  const bool ended = testsupport::wait_until([&] { return ::waitpid(pid, &status, WNOHANG) == pid; },
                                             std::chrono::seconds(60), std::chrono::milliseconds(20));
  if (!ended) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  std::ifstream in(out);
  std::stringstream printed;
  printed << in.rdbuf();
  // Checked only after the output has been read, so that a timeout also shows what the child
  // printed.
  ASSERT_TRUE(ended) << printed.str();
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << printed.str();
  // An exit status of 0 is not enough, because a skipped test or a filter that matches nothing
  // also ends with 0. The line with one passed test proves that the child's checks ran.
  EXPECT_NE(printed.str().find("[  PASSED  ] 1 test."), std::string::npos) << "the child ran: " << printed.str();
}

}  // namespace
