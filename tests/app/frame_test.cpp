/*
 * Drives whole frames of the main loop through RunFrame and checks their time step, the order of
 * updates and draws, and the device calls. The fixture replaces the clock, sleep, pointer and
 * services with fakes, so time moves only when a test or a faked sleep moves it. Processes,
 * widgets, menus and balloons write into one event list, which shows the order within a frame.
 * Device calls are recorded by the Null backend and returned by FrameAt. Frame state, services and
 * process stack are global, so SetUp and TearDown put them back.
 */
#include "app/frame.h"

#include <gtest/gtest.h>

#include <cfloat>
#include <functional>
#include <string>
#include <vector>

#include "app/services.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/shell_values.h"
#include "script/LuaScript.h"
#include "sys/gfx/direct3d.h"
#include "sys/message_queue.h"
#include "tests/support/log_capture.h"
#include "vlib/scene_core.h"
#include "widget/legacy/balloon.h"
#include "widget/legacy/menu.h"
#include "widget/menu2/widgets.h"
#include "platform/file_path.h"
#include "render/texture.h"
#include "tests/render/render_files.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"
#include "tests/support/present_params.h"

namespace VARUNE_TEST_NS {

using namespace varune::app;

// What happened in a frame, in order.
std::vector<std::string>& Events() {
  // One list shared by the fakes and the callbacks. It grows over several frames unless a test
  // clears it between them.
  static std::vector<std::string> events;
  return events;
}

// A process that records its updates and draws. Constructing it puts it on the process stack, so
// the order of declaration in a test is the stack order, with the last one on top. The result
// matters for one named SystemMenu, where it decides whether the process below is updated.
class Screen : public CProcess {
 public:
  explicit Screen(const std::string& name, int result = 1) : CProcess(name), result_(result) {}
  int Update(double dt) override {
    updates.push_back(dt);
    Events().push_back(name() + ".update");
    // Runs in the middle of the frame, so a test can change the frame state or push a process
    // while an update is under way.
    if (on_update) on_update();
    return result_;
  }
  int Draw() override {
    Events().push_back(name() + ".draw");
    return 1;
  }
  std::vector<double> updates;
  std::function<void()> on_update;

 private:
  int result_;
};

class FakeScript : public ScriptHostService {
 public:
  bool has_frame() override { return frame; }
  bool frame = true;
};

// By default there is no disguise and presenting is allowed, so the menu service does not affect a
// frame unless a test changes it.
class FakeSystemMenu : public SystemMenuService {
 public:
  bool disguise_active() override { return disguise; }
  bool disguise_allows_present() override { return allow; }
  bool page_open() override { return false; }
  bool disguise = false;
  bool allow = true;
};

// Mode switches and cursor types go into the event list. Software cursor draws are only counted,
// which keeps the lists of the other tests short.
class FakeShell : public ShellPartsService {
 public:
  void switch_screen_mode(int mode) override { Events().push_back("switch " + std::to_string(mode)); }
  void set_cursor_type(int type) override { Events().push_back("cursor type " + std::to_string(type)); }
  void update_cursor(double) override {}
  void draw_software_cursor() override { ++software_cursor_draws; }
  void draw_fps_overlay() override {}
  int software_cursor_draws = 0;
};

class FrameTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogSetPath(L"");
    Events().clear();
    sys::gfx::SelectBackend(sys::gfx::Backend::Null);
    // Failures and device states simulated by an earlier test would otherwise make the device
    // creation below fail.
    sys::gfx::ClearFailures();
    sys::gfx::SimulateDeviceState(D3D_OK);
    MainWindowHandle = nullptr;
    ASSERT_TRUE(D3DApplication::Create(false));
    D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8);
    ASSERT_EQ(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL), D3D_OK);
    sys::gfx::SetCallRecording(true);
    sys::gfx::TakeCallLog();

    // Reset after the device is made, so the first frame of each test has no earlier time to
    // measure from.
    GetFrameState() = FrameState{};
    FrameEnvironment& env = GetFrameEnvironment();
    env.clock = [this] { return now; };
    // Sleeping moves the fake clock by the requested time plus sleep_extra. A negative sleep_extra
    // imitates a sleep that ends too early.
    env.sleep = [this](std::uint32_t ms) {
      sleeps.push_back(ms);
      now += ms / 1000.0 + sleep_extra;
    };
    env.window_minimised = [this] { return minimised; };
    env.window_visible = [] { return true; };
    env.get_cursor = [this](int* x, int* y) {
      *x = pointer_x;
      *y = pointer_y;
      return true;
    };
    // The new position is also what get_cursor reports next. Only a pointer changed by the test
    // itself therefore looks like a move by the player.
    env.set_cursor = [this](int x, int y) {
      pointer_x = x;
      pointer_y = y;
      moves.push_back({x, y});
    };
    env.presented = [this] { ++presents; };
    services().script = &script;
    services().system_menu = &system_menu;
    services().shell = &shell;
  }
  void TearDown() override {
    // Runs over a copy, because deleting a process takes it off the stack. Screens declared as
    // locals are already gone by now, so only those left on the heap are deleted.
    for (CProcess* p : std::vector<CProcess*>(GetProcessStack())) delete p;
    ResetServices();
    GetFrameEnvironment() = DefaultFrameEnvironment();
    GetFrameState() = FrameState{};
    sys::gfx::SetCallRecording(false);
    sys::gfx::TakeCallLog();
    sys::gfx::ClearFailures();
    sys::gfx::SimulateDeviceState(D3D_OK);
    // The device goes before the backend that made it is replaced.
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
  }

  // A frame at `at` seconds; the device calls it made.
  std::vector<std::string> FrameAt(double at, int advance = 1) {
    // The step a process sees is the difference from the previous frame's clock. A frame may sleep
    // and so move now, which is why tests that need an exact step pass now plus an amount.
    now = at;
    sleeps.clear();
    sys::gfx::TakeCallLog();
    RunFrame(advance);
    return sys::gfx::TakeCallLog();
  }
  // Matches the start of a call, so "Present" finds a Present with whatever arguments.
  static bool Has(const std::vector<std::string>& calls, const std::string& prefix) {
    for (const auto& c : calls) {
      if (c.rfind(prefix, 0) == 0) return true;
    }
    return false;
  }

  double now = 0;
  double sleep_extra = 0;
  std::vector<std::uint32_t> sleeps;
  bool minimised = false;
  int pointer_x = 0, pointer_y = 0;
  int presents = 0;
  std::vector<std::pair<int, int>> moves;
  FakeScript script;
  FakeSystemMenu system_menu;
  FakeShell shell;
};

TEST_F(FrameTest, FrameTimes) {
  Screen game("Game");
  FrameAt(1.0);  // the first frame has no reference
  ASSERT_EQ(game.updates.size(), 1u);
  EXPECT_EQ(game.updates[0], DBL_MIN) << "an advancing frame never gets 0";

  // 0.2 ms later: one 1 ms sleep, then the measured time.
  FrameAt(now + 0.0002);
  EXPECT_EQ(sleeps, std::vector<std::uint32_t>{1});
  ASSERT_EQ(game.updates.size(), 2u);
  EXPECT_GE(game.updates[1], kMinFrameTime);
  // 0.0002 s had passed and the sleep added 0.001 s.
  EXPECT_NEAR(game.updates[1], 0.0012, 1e-9);

  // A sleep that brings too little time still ends with the minimum.
  sleep_extra = -0.0009;
  FrameAt(now + 0.0001);
  EXPECT_EQ(game.updates[2], kMinFrameTime);
  sleep_extra = 0;

  // A stall of 2 s advances by 1/15 s only.
  FrameAt(now + 2.0);
  EXPECT_EQ(game.updates[3], kMaxFrameTime);
  EXPECT_TRUE(sleeps.empty());

  // A normal frame advances by what passed.
  FrameAt(now + 0.02);
  EXPECT_NEAR(game.updates[4], 0.02, 1e-12);
}

TEST_F(FrameTest, BlockedPausedAndSingleStep) {
  Screen game("Game");
  FrameAt(1.0);
  FrameState& f = GetFrameState();
  // A blocked frame still updates the process, but with a time of 0.
  f.blocked = 1;
  FrameAt(1.5);
  EXPECT_EQ(game.updates.back(), 0.0);
  f.blocked = 0;
  f.paused = 1;
  const int cursor_draws = shell.software_cursor_draws;
  FrameAt(1.6);
  EXPECT_EQ(game.updates.back(), 0.0);
  EXPECT_EQ(shell.software_cursor_draws, cursor_draws) << "paused: no software cursor";
  f.paused = 0;
  // The second argument is the advance flag. With 0 the frame draws again without moving time on.
  FrameAt(1.7, 0);
  EXPECT_EQ(game.updates.back(), 0.0) << "a repaint does not advance";

  // Single step while blocked: exactly 1/30, then blocked again.
  f.blocked = 1;
  // The step has a fixed length, although 1.3 s passed since the last frame. The flag clears
  // itself, so the next frame stands still again.
  f.single_step = 1;
  FrameAt(3.0);
  EXPECT_EQ(game.updates.back(), kSingleStepTime);
  EXPECT_EQ(f.blocked, 1);
  EXPECT_EQ(f.single_step, 0);
  FrameAt(3.1);
  EXPECT_EQ(game.updates.back(), 0.0);
}

TEST_F(FrameTest, MinimisedOrLostMeansNoFrameButTheClockMovesOn) {
  Screen game("Game");
  FrameAt(1.0);
  minimised = true;
  std::vector<std::string> calls = FrameAt(5.0);
  EXPECT_EQ(game.updates.size(), 1u);
  EXPECT_FALSE(Has(calls, "Present"));
  minimised = false;
  // The skipped frame at 5.0 still set the reference time. Measured from 1.0, the step would have
  // been the 1/15 s maximum instead of 0.01.
  FrameAt(5.01);
  EXPECT_NEAR(game.updates.back(), 0.01, 1e-12) << "the pause is not caught up";

  sys::gfx::SimulateDeviceState(D3DERR_DEVICELOST);
  calls = FrameAt(6.0);
  // A lost device skips the update as well as the drawing, so the count stays at 2.
  EXPECT_EQ(game.updates.size(), 2u);
  EXPECT_FALSE(Has(calls, "BeginScene"));
  EXPECT_FALSE(Has(calls, "Present"));
}

TEST_F(FrameTest, ADeviceThatNeedsAResetOrAFailedModeSwitch) {
  Screen game("Game");
  FrameAt(1.0);
  sys::gfx::SimulateDeviceState(D3DERR_DEVICENOTRESET);
  Events().clear();
  FrameAt(1.1);
  // The mode switch and the cursor reset come before the update, and the same frame then goes on
  // to draw.
  EXPECT_EQ(Events(), (std::vector<std::string>{"switch 0", "cursor type 4", "Game.update", "Game.draw"}));
  sys::gfx::SimulateDeviceState(D3D_OK);

  // A failed switch to full screen (-1): switch back to 1; message 1043.
  sys::ResetMessageQueue();
  GetFrameState().mode_change_request = -1;
  Events().clear();
  FrameAt(1.2);
  EXPECT_EQ(Events().front(), "switch 1");
  EXPECT_EQ(GetFrameState().mode_change_request, 0);
  sys::MSG msg;
  ASSERT_TRUE(sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE));
  EXPECT_EQ(msg.message, WM_GAME_MODE_FAILED);
  EXPECT_EQ(msg.lParam, 1);
  sys::ResetMessageQueue();
}

TEST_F(FrameTest, TheSystemMenuDecidesWhetherTheProcessBelowTheTopIsUpdated) {
  Screen game("Game");
  Screen menu("SystemMenu", 0);
  FrameAt(1.0);
  // The menu returned 0, so Game is not updated. It is not drawn either, since only the top
  // process draws.
  EXPECT_EQ(Events(), (std::vector<std::string>{"SystemMenu.update", "SystemMenu.draw"})) << "0: nothing else";

  Screen lets_run("SystemMenu", 1);  // the newest of that name is the one asked
  Events().clear();
  FrameAt(1.1);
  // The first update is that of the new menu, which returns 1. The second is that of the older one
  // directly below the top.
  EXPECT_EQ(Events(), (std::vector<std::string>{"SystemMenu.update", "SystemMenu.update", "SystemMenu.draw"}))
      << "below the top is another process of that name, not the one asked: it is updated";
}

TEST_F(FrameTest, NonZeroFromTheSystemMenuUpdatesTheActiveProcessBelowTheTop) {
  Screen game("Game");
  Screen menu("SystemMenu", 1);
  FrameAt(1.0);
  EXPECT_EQ(Events(), (std::vector<std::string>{"SystemMenu.update", "Game.update", "SystemMenu.draw"}));
  Events().clear();
  // Being inactive keeps a process below the top from being updated, even when the menu allows it.
  game.active = false;
  FrameAt(1.1);
  EXPECT_EQ(Events(), (std::vector<std::string>{"SystemMenu.update", "SystemMenu.draw"}));

  // Under another top: the menu is updated wherever it stands, the top is
  // not (below it stands the menu itself), and the top alone draws.
  game.active = true;
  Screen top("Script");
  Events().clear();
  FrameAt(1.2);
  EXPECT_EQ(Events(), (std::vector<std::string>{"SystemMenu.update", "Script.draw"}));
  menu.active = false;  // asked even when inactive
  // An invisible top is not drawn, and no process below it draws in its place.
  top.visible = false;
  Events().clear();
  FrameAt(1.3);
  EXPECT_EQ(Events(), std::vector<std::string>{"SystemMenu.update"});
}

TEST_F(FrameTest, ANewTopIsUpdatedWithNoTimeBeforeItDraws) {
  Screen game("Game");
  Screen* next = nullptr;
  FrameAt(1.0);
  game.on_update = [&] {
    // The check keeps a later update of Game from pushing a second Battle.
    if (!next) next = new Screen("Battle");
  };
  FrameAt(1.02);
  ASSERT_NE(next, nullptr);
  // The list also holds the first frame. In the second, Game is updated as the top, then Battle
  // takes its place, gets its own update and is the one drawn.
  EXPECT_EQ(Events(), (std::vector<std::string>{"Game.update", "Game.draw", "Game.update", "Battle.update",
                                                "Battle.draw"}));
  ASSERT_EQ(next->updates.size(), 1u);
  EXPECT_EQ(next->updates[0], 0.0);
  delete next;
}

TEST_F(FrameTest, WithoutAScriptFrameTheScreenIsClearedToBlack) {
  Screen game("Game");
  script.frame = false;
  const std::vector<std::string> calls = FrameAt(1.0);
  EXPECT_EQ(Events(), std::vector<std::string>{"Game.update"}) << "updated, never drawn";
  // Flags 0x3 clear the colour target and the depth buffer together, to opaque black and depth 1.
  EXPECT_TRUE(Has(calls, "Clear(0, 0x3, 0xff000000, 1, 0)"));
  EXPECT_TRUE(Has(calls, "Present()"));
}

TEST_F(FrameTest, SkipDrawUpdatesButPresentsNothing) {
  Screen game("Game");
  GetFrameState().skip_draw = 1;
  std::vector<std::string> calls = FrameAt(1.0);
  EXPECT_EQ(Events(), std::vector<std::string>{"Game.update"});
  // The scene is still closed when drawing is skipped. Only the Present is left out, and the flag
  // clears itself, so the next frame presents again.
  EXPECT_TRUE(Has(calls, "EndScene()"));
  EXPECT_FALSE(Has(calls, "Present"));
  EXPECT_EQ(GetFrameState().skip_draw, 0);
  EXPECT_EQ(presents, 0);
  calls = FrameAt(1.1);
  EXPECT_TRUE(Has(calls, "Present()"));
  EXPECT_EQ(presents, 1);
}

TEST_F(FrameTest, RepeatRunsASecondFrameAndSkipCounterResetsTheTime) {
  Screen game("Game");
  FrameAt(1.0);
  game.on_update = [] { GetFrameState().repeat = 1; };
  FrameAt(1.02);
  game.on_update = nullptr;
  // One update from the first frame and two from the second. The repeated pass sets the flag again
  // but does not start a third.
  ASSERT_EQ(game.updates.size(), 3u) << "a frame is repeated once, however often the flag is set";
  // Cleared by hand, so that a flag left by the last update does not repeat the next frame.
  GetFrameState().repeat = 0;
  GetFrameState().skip_counter = 2;
  FrameAt(2.0);
  // About a second has passed, but while the counter is above 0 an advancing frame counts it down
  // and gets the smallest time instead.
  EXPECT_EQ(game.updates.back(), DBL_MIN);
  EXPECT_EQ(GetFrameState().skip_counter, 1);
  FrameAt(2.0, 0);
  EXPECT_EQ(GetFrameState().skip_counter, 1) << "only advancing frames count down";
}

TEST_F(FrameTest, ADisguiseBlocksAndMayWithholdThePresent) {
  Screen game("Game");
  system_menu.disguise = true;
  system_menu.allow = false;
  const std::vector<std::string> calls = FrameAt(1.0);
  // The frame sets the block itself when a disguise is active. That is why even the first frame
  // gets 0.0 and not DBL_MIN.
  EXPECT_EQ(GetFrameState().blocked, 1);
  EXPECT_EQ(game.updates.back(), 0.0);
  EXPECT_TRUE(Has(calls, "EndScene()"));
  EXPECT_FALSE(Has(calls, "Present"));
}

TEST_F(FrameTest, PresentFailuresAreLoggedAndAnInternalErrorResets) {
  Screen game("Game");
  // The failure applies to one call only, so the frame after it could present again.
  sys::gfx::FailCall("Present", D3DERR_DRIVERINTERNALERROR, 1);
  testsupport::LogCapture log;
  const std::vector<std::string> calls = FrameAt(1.0);
  EXPECT_TRUE(Has(calls, "Reset(1280x720)"));
  EXPECT_TRUE(log.contains("D3DApplication::Present: "));
  EXPECT_FALSE(log.contains("D3D_Present ")) << "an internal error resets instead";
  // The presented hook is for successful frames and is not called after a failure.
  EXPECT_EQ(presents, 0);
  sys::gfx::FailCall("Present", E_FAIL, 1);
  FrameAt(1.1);
  EXPECT_TRUE(log.contains("D3D_Present "));
}

TEST_F(FrameTest, FramesPerSecondAreCountedPerSecond) {
  Screen game("Game");
  FrameAt(1.0);  // sleeps once: the window starts at 1.001
  // These frames run from 1.05 to 1.45 s, less than a second after the window's start, so the
  // count keeps growing.
  for (int i = 1; i < 10; ++i) FrameAt(1.0 + i * 0.05);
  FrameState& f = GetFrameState();
  EXPECT_NEAR(f.fps_window_start, 1.001, 1e-12);
  EXPECT_EQ(f.fps_frames, 11);
  // 2.5 - 1.001 is 1.499 s, more than a second, so the window closes. Its count and length move to
  // the last values, and a new window starts at 2.5 with this frame as its first.
  FrameAt(2.5);
  EXPECT_EQ(f.fps_last_frames, 11);
  EXPECT_EQ(f.fps_frames, 1);
  EXPECT_NEAR(f.fps_last_length, 1.499, 1e-12);
  EXPECT_EQ(f.fps_window_start, 2.5);
}

TEST_F(FrameTest, TheCursorMovesToItsTargetUntilThePlayerMovesIt) {
  Screen game("Game");
  FrameState& f = GetFrameState();
  pointer_x = 100;
  pointer_y = 100;
  f.cursor_target_x = 200;
  f.cursor_target_y = 100;
  FrameAt(1.0);  // DBL_MIN: no tick yet
  EXPECT_TRUE(moves.empty());
  // The cursor moves in ticks of 1/60 s. The extra 1e-9 keeps rounding from leaving the time just
  // short of a tick.
  FrameAt(now + 1.0 / 60 + 1e-9);
  ASSERT_EQ(moves.size(), 1u);
  EXPECT_EQ(moves[0], std::make_pair(125, 100));  // a quarter of the way (speed 4)
  FrameAt(now + 1.0 / 30 + 1e-9);
  ASSERT_EQ(moves.size(), 3u);
  // Two ticks fit into 1/30 s. From 125 the first adds 75/4 and reaches 143.75, the second adds
  // 56.25/4 and reaches 157.8125, which rounds to 158.
  EXPECT_EQ(moves[2], std::make_pair(158, 100));
  pointer_x = 10;  // the player moves the mouse
  FrameAt(now + 1.0 / 60 + 1e-9);
  EXPECT_EQ(moves.size(), 3u);
  // The pointer was not where the last move had put it, so the frame takes this as the player's
  // doing and gives up the target. -1 stands for no target.
  EXPECT_EQ(f.cursor_target_x, -1);
  EXPECT_EQ(f.cursor_x, -1.0);
}

// A move asked for while no pointer is in the window is dropped: it does
// not start later from the pointer's first position (a click's press).
TEST_F(FrameTest, AMoveWithNoPointerIsDroppedNotKeptForTheFirstPointer) {
  Screen game("Game");
  FrameState& f = GetFrameState();
  bool have_pointer = false;
  GetFrameEnvironment().get_cursor = [&](int* x, int* y) {
    *x = pointer_x;
    *y = pointer_y;
    // The coordinates are filled in, but the false result tells the frame that no pointer is
    // there.
    return have_pointer;
  };
  f.cursor_target_x = 200;
  f.cursor_target_y = 100;
  FrameAt(1.0);
  FrameAt(now + 1.0 / 60 + 1e-9);
  EXPECT_EQ(f.cursor_target_x, -1);
  have_pointer = true;
  pointer_x = 640;
  pointer_y = 400;
  FrameAt(now + 1.0 / 60 + 1e-9);
  FrameAt(now + 1.0 / 60 + 1e-9);
  // The message reads moves[0], but it is evaluated only when the check fails, and then moves is
  // not empty.
  EXPECT_TRUE(moves.empty()) << moves.size() << " moves, the first to " << moves[0].first << ", " << moves[0].second;
  // The earlier callback refers to the local have_pointer, so it is replaced before that variable
  // goes away.
  GetFrameEnvironment().get_cursor = [this](int* x, int* y) {
    *x = pointer_x;
    *y = pointer_y;
    return true;
  };
}

TEST_F(FrameTest, ASpeedBelowOneMovesAtOnce) {
  Screen game("Game");
  const int saved = CursorSpeed;
  CursorSpeed = 0;
  FrameState& f = GetFrameState();
  f.cursor_target_x = 50;
  f.cursor_target_y = 60;
  FrameAt(1.0);
  FrameAt(now + 1.0 / 60 + 1e-9);
  // Restored before the ASSERT, which would leave the test early and keep the changed speed for
  // later tests.
  CursorSpeed = saved;
  ASSERT_EQ(moves.size(), 1u);
  // The whole distance is covered in one tick, with no division by the speed.
  EXPECT_EQ(moves[0], std::make_pair(50, 60));
}

}  // namespace

namespace VARUNE_TEST_NS {

// A widget that writes its input and drawing into the frame's event list.
class WidgetProbe : public menu2::CWidget {
 public:
  void Draw(bool) override { Events().push_back("widget.draw"); }
  // Hands the flags back unchanged, so the probe does not consume the input.
  std::uint32_t Input(const menu2::SInputEvent&, std::uint32_t flags) override {
    Events().push_back("widget.input");
    return flags;
  }
};

TEST_F(FrameTest, WidgetsTakeInputBeforeTheScreenAndDrawAfterIt) {
  menu2::CWidgets* widgets = menu2::CWidgets::Instance();
  widgets->ResetForTest();
  DIApplication fake;
  // The callback points at a local object, so the default environment is put back before the test
  // ends.
  varune::core::environment().input = [&fake] { return &fake; };
  Screen game("Game");
  auto probe = std::make_shared<WidgetProbe>();
  FrameAt(1.0);
  EXPECT_EQ(probe->drawnFrame, 2u);
  Events().clear();
  // Makes the frame send the widget an input event although no mouse movement is given.
  widgets->rehoverPending = true;
  FrameAt(1.02);
  EXPECT_EQ(Events(), (std::vector<std::string>{"widget.input", "Game.update", "Game.draw", "widget.draw"}));
  probe.reset();
  varune::core::environment() = varune::core::default_environment();
  widgets->ResetForTest();
}

// Turns two of the menu's notices into events, 17 for its update and 15 for its draw. Other codes
// are ignored.
int MenuNotice(CMenu*, int code, std::intptr_t, void*) {
  if (code == 17) Events().push_back("menu.update");
  if (code == 15) Events().push_back("menu.draw");
  return 0;
}
int BalloonNotice(CBalloon*, int code, void*, void*) {
  if (code == CBalloon::kBeforeDraw) Events().push_back("balloon.draw");
  return 0;
}

TEST_F(FrameTest, LegacyMenusAndBalloonsTakeTheirPlacesInTheFrame) {
  testsupport::TempDir dir;
  // The program folder has to point at the temporary one before the path tables are installed and
  // the pictures are loaded.
  testsupport::ScopedEnv program{"VARUNE_PROGRAM_DIR", dir.path().string()};
  InstallFilePathTables();
  for (int i = 0; i < 5; ++i) {
    rendertest::WritePng(dir, "bmp/frame" + std::to_string(i) + ".png", 16, 16, rendertest::Solid(0xFF808080u));
  }
  rendertest::WritePng(dir, "bmp/balloon.png", 64, 64, rendertest::Solid(0xFFF0F0F0u));
  menu2::CWidgets* widgets = menu2::CWidgets::Instance();
  widgets->ResetForTest();
  DIApplication fake;
  varune::core::environment().input = [&fake] { return &fake; };

  // The start-up's frame pictures, through the service.
  services().widgets->load_frame_textures();
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(CMenu::FrameTexture(i), nullptr);
    const std::string path = CMenu::FrameTexture(i)->path;
    EXPECT_NE(path.find("frame" + std::to_string(i) + ".png"), std::string::npos) << path;
    EXPECT_NE(path.find("bmp"), std::string::npos) << path;
  }

  Screen game("Game");
  auto probe = std::make_shared<WidgetProbe>();
  CMenu* menu = (new CMenu())->Init(INT_MIN, 30, MenuNotice, nullptr, CMenu::kDisplayOnly);
  ASSERT_NE(menu, nullptr);
  menu->SetFocus();
  CBalloon* balloon = CBalloon::CreateSized(100, 100, 10, 10, BalloonNotice, nullptr, 0);
  ASSERT_NE(balloon, nullptr);
  EXPECT_FALSE(services().widgets->menus_all_closed());
  FrameAt(1.0);
  Events().clear();
  // Set by hand so that Game's update can tell whether the frame has already cleared the mark. It
  // then logs "balloon.cleared", which places the clearing before the process update.
  balloon->flags |= CBalloon::kDrawn;
  game.on_update = [balloon] {
    Events().push_back(balloon->flags & CBalloon::kDrawn ? "balloon.marked" : "balloon.cleared");
  };
  widgets->rehoverPending = true;
  FrameAt(1.02);
  // The legacy menu comes first for updates, ahead of widget input. Drawing goes from the process
  // up through menu and widget to the balloon, which ends on top.
  EXPECT_EQ(Events(), (std::vector<std::string>{"menu.update", "widget.input", "Game.update", "balloon.cleared",
                                                "Game.draw", "menu.draw", "widget.draw", "balloon.draw"}));

  menu->style |= CMenu::kClosed;
  EXPECT_TRUE(services().widgets->menus_all_closed());
  // The window's destruction releases the five frame pictures.
  services().widgets->menu_window_message(nullptr, 0x0002, 0, 0);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(CMenu::FrameTexture(i), nullptr);
  CBalloon::Destroy(balloon);
  delete menu;
  probe.reset();
  // Together with the resets around it, this keeps the local input object and the menu's input
  // state from reaching the next test.
  varune::core::environment() = varune::core::default_environment();
  widgets->ResetForTest();
  LegacyMenuInput() = CMenuInputState{};
}

TEST_F(FrameTest, TheWidgetFrameIdSkipsZero) {
  menu2::CWidgets* widgets = menu2::CWidgets::Instance();
  widgets->ResetForTest();
  // One more than 0xFFFFFFFF wraps to 0, which is not used as a frame number, so the next one is
  // 1.
  widgets->currentFrame = 0xFFFFFFFFu;
  Screen game("Game");
  FrameAt(1.0);
  EXPECT_EQ(widgets->lastDrawnFrame, 0xFFFFFFFFu);
  EXPECT_EQ(widgets->currentFrame, 1u);
  widgets->ResetForTest();
}

}  // namespace VARUNE_TEST_NS
