/*
 * Runs one frame: FrameStep turns the clock into a time step, gives up early without a device or a
 * visible window, updates the process stack, draws and presents. The same step drives the updates
 * and the cursor, and it is 0 while time stands still. Requests such as skip_draw,
 * mode_change_request and repeat wait in the shared FrameState and are cleared once served. After
 * BeginScene each path has to reach EndScene, either in the skip_draw branch or in Present.
 */
#include "app/frame.h"

#include <cfloat>
#include <cmath>
#include <string>

#include "app/frame_capture.h"
#include "app/services.h"
#include "platform/clock.h"
#include "platform/error_text.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "sys/clock.h"
#include "sys/input.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "vlib/scene_core.h"
#include "vlib/sound_table.h"

namespace varune::app {

namespace {

// The result refers to the caller's scratch string, so it changes with the next call on that
// string. Without a top process the name is empty.
const std::string& TopName(std::string* scratch) {
  CProcess* top = GetTopProcess();
  *scratch = top ? top->name() : std::string();
  return *scratch;
}

// The update pass (repeated with time 0 while the top process changes).
void UpdateProcesses(double dt, std::string* remembered) {
  FrameState& f = GetFrameState();
  std::string now;
  for (;;) {
    ++f.update_counter;
    ProcessStack& stack = GetProcessStack();
    if (!stack.empty()) {
      auto found = FindProcess("SystemMenu");
      // The test keeps found - 1 inside the stack.
      if (found != stack.begin()) {
        // Each update holds its process: a script step may release it.
        CProcess* system_menu = *(found - 1);
        int result;
        {
          ProcessHold hold(system_menu);
          result = system_menu->Update(dt);
        }
        ProcessStack& after = GetProcessStack();
        // A nonzero result lets the process under the top run as well. The size is read after the
        // update, which may have changed the stack; with two entries left, index 0 is the one
        // below.
        if (result != 0 && after.size() >= 2) {
          CProcess* below = after[after.size() - 2];
          if (below != system_menu && below->active) {
            ProcessHold hold(below);
            below->Update(dt);
          }
        }
      } else if (CProcess* top = GetTopProcess(); top && top->active) {
        ProcessHold hold(top);
        top->Update(dt);
      }
    }
    // Names are compared, not pointers. If the first pass brings up another screen, that screen
    // gets a second pass with time 0 before it is drawn, so the frame's time is not counted twice.
    if (TopName(&now) == *remembered) return;
    *remembered = now;
    dt = 0;
  }
}

// Overlays cover the scene whatever depth it left, blended by their source alpha. The former
// states are not put back here.
void SetOverlayStates(IDirect3DDevice9Ex* device) {
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
  device->SetRenderState(D3DRS_ZENABLE, D3DZB_FALSE);
  device->SetRenderState(D3DRS_FOGENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
}

void CountFrame(double t) {
  FrameState& f = GetFrameState();
  if (f.fps_window_start == 0.0) f.fps_window_start = t;
  // Cleared only in a frame that was drawn: one that returned earlier, say for a lost device,
  // leaves the request for the next.
  f.single_step = 0;
  services().shell->draw_fps_overlay();
  // The frame that closes a window counts as the first of the next one, hence the restart at 1.
  // With 60 frames in 1.01 s the stored pair gives about 59.4 frames per second.
  if (t - f.fps_window_start > 1.0) {
    f.fps_last_frames = f.fps_frames;
    f.fps_frames = 1;
    f.fps_last_length = t - f.fps_window_start;
    f.fps_window_start = t;
  } else {
    ++f.fps_frames;
  }
}

// -1 stands for no target and for no remembered position; MoveCursor tests for both.
void StopCursorMovement(FrameState& f) {
  f.cursor_ticks = 0;
  f.cursor_x = f.cursor_y = -1.0;
  f.cursor_target_x = f.cursor_target_y = -1;
}

// Moves the pointer towards the target a menu set, one tick per 1/60 s;
// the player moving the mouse ends it.
void MoveCursor(double dt) {
  FrameState& f = GetFrameState();
  if (f.cursor_target_x < 0) return;
  if (CursorAutoMove == 0) {
    f.cursor_target_x = f.cursor_target_y = -1;
    f.cursor_x = f.cursor_y = -1.0;
    return;
  }
  FrameEnvironment& env = GetFrameEnvironment();
  // A speed below 1 (a stored 0) would divide by zero: it moves at once.
  const double speed = CursorSpeed >= 1 ? CursorSpeed : 1;
  // Time left under a tick is carried over: 0.04 s gives two ticks and keeps about 0.0067 s.
  f.cursor_ticks += dt;
  while (f.cursor_ticks >= kCursorMoveTick) {
    f.cursor_ticks -= kCursorMoveTick;
    int px = 0, py = 0;
    if (!env.get_cursor || !env.get_cursor(&px, &py)) return;
    const bool have_current = f.cursor_x != -1.0;
    // The remembered position is rounded just as for set_cursor below; otherwise the function's
    // own moves could pass for the player's.
    if ((have_current && (static_cast<int>(f.cursor_x + 0.5) != px || static_cast<int>(f.cursor_y + 0.5) != py)) ||
        (px == f.cursor_target_x && py == f.cursor_target_y)) {
      StopCursorMovement(f);
      return;
    }
    if (!have_current) {
      f.cursor_x = px;
      f.cursor_y = py;
    }
    // Each tick covers 1/speed of the remaining way. With speed 4, going from 100 to 200 gives
    // 125, then 143.75; once less than 4 pixels remain, the step is under 1 and the value lands on
    // the target.
    auto step = [speed](double* current, int target) {
      const double s = (target - *current) / speed;
      if (std::fabs(s) < 1) {
        *current = target;
      } else {
        *current += s;
      }
    };
    step(&f.cursor_x, f.cursor_target_x);
    step(&f.cursor_y, f.cursor_target_y);
    if (env.set_cursor) env.set_cursor(static_cast<int>(f.cursor_x + 0.5), static_cast<int>(f.cursor_y + 0.5));
  }
}

void Present(bool may_show) {
  if (!g_d3dApp || !g_d3dApp->device) {
    LogPrintf("D3D_Present %s", GetErrorText(static_cast<std::uint32_t>(E_FAIL)));
    return;
  }
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  HRESULT hr = device->EndScene();
  if (FAILED(hr)) LogPrintf("D3D_EndScene %s", GetErrorText(static_cast<std::uint32_t>(hr)));
  // The scene is ended even when the picture is held back, because FrameStep has already begun it.
  if (!may_show) return;
  hr = device->PresentEx(nullptr, nullptr, nullptr, nullptr, 0);
  if (SUCCEEDED(hr)) {
    if (const auto& presented = GetFrameEnvironment().presented) presented();
    return;
  }
  LogPrintf("%s: %s", "D3DApplication::Present", GetErrorText(static_cast<std::uint32_t>(hr)));
  if (hr == D3DERR_DRIVERINTERNALERROR) {
    g_d3dApp->Reset(&g_d3dApp->present);
  } else {
    LogPrintf("D3D_Present %s", GetErrorText(static_cast<std::uint32_t>(hr)));
  }
}

}  // namespace

FrameEnvironment DefaultFrameEnvironment() {
  FrameEnvironment env;
  env.clock = [] { return GetSeconds(); };
  env.sleep = [](std::uint32_t ms) { sys::Sleep(ms); };
  env.window_minimised = [] { return sys::IsIconic(sys::MainWindow()); };
  env.window_visible = [] { return sys::IsWindowVisible(sys::MainWindow()); };
  env.get_cursor = [](int* x, int* y) { return sys::GetCursorClientPos(x, y); };
  env.set_cursor = [](int x, int y) { sys::SetCursorClientPos(sys::MainWindow(), x, y); };
  return env;
}

FrameEnvironment& GetFrameEnvironment() {
  static FrameEnvironment env = DefaultFrameEnvironment();
  return env;
}

void PollPadSystemMenuButton() {
  DIApplication::Poll(7);
  DIApplication* in = DIApplication::Current();
  if (!in) return;
  // DirectInput sets the high bit of a button's byte while it is down; index 9 is the tenth
  // button. Comparing with the previous state keeps a held button from posting again.
  const bool now = (in->pad_state.js.rgbButtons[9] & 0x80) != 0;
  const bool before = (in->previous_pad_state.js.rgbButtons[9] & 0x80) != 0;
  if (now && !before) PostSystemMenuCommand();
}

void PostSystemMenuCommand() {
  // Posted, not sent: the command waits in the queue instead of running in the middle of the
  // frame.
  sys::PostMessage(sys::MainWindow(), sys::WM_COMMAND, static_cast<sys::WPARAM>(core::kSystemMenuCommand), 0);
}

void InstallSceneCoreHooks() {
  core::environment_t& env = core::environment();
  env.post_system_menu_command = PostSystemMenuCommand;
  env.reset_sound_factors = sound::reset_play_factors;
}

void FrameStep(int advance) {
  FrameState& f = GetFrameState();
  FrameEnvironment& env = GetFrameEnvironment();
  Services& sv = services();

  std::string remembered;
  // Taken before the mode switch and the widget updates, so a change of the top process made there
  // also brings the extra pass.
  TopName(&remembered);
  if (!f.blocked && sv.system_menu->disguise_active()) f.blocked = 1;

  if (advance && env.starting) env.starting();

  // Time.
  double t = env.clock();
  // Read before the countdown, so the frame that takes the counter from 1 to 0 is still skipped.
  const bool skipping = f.skip_counter > 0;
  if (skipping && advance) --f.skip_counter;
  // Where elapsed time must not count, the reference is the current time itself and the difference
  // becomes 0.
  auto reference = [&](double now) {
    if (skipping || f.last_time == 0.0 || f.clock_running == 0 || f.blocked) return now;
    return f.last_time;
  };
  double dt = t - reference(t);
  if (dt < kMinFrameTime) {
    env.sleep(1);
    t = env.clock();
    dt = t - reference(t);
  }
  // Stored before the early returns below, so time spent minimised does not pile up into one large
  // step.
  f.last_time = t;
  if (dt > 0) {
    // A stall of 0.5 s advances the program by only 1/15 s.
    dt = std::fmin(dt, kMaxFrameTime);
    if (!(dt > kMinFrameTime)) dt = kMinFrameTime;
  }

  if (!g_d3dApp || !g_d3dApp->device || env.window_minimised() || !env.window_visible()) return;

  // An advancing frame keeps a step above 0, however tiny; exactly 0 is left to paused, blocked
  // and repaint frames.
  if (advance && dt <= 0) dt = DBL_MIN;
  if (f.paused || f.blocked || !advance) dt = 0;
  // Comes after the pause test to override it: one fixed step runs, and blocked stops the frames
  // that follow.
  if (f.single_step) {
    dt = kSingleStepTime;
    f.blocked = 1;
  }

  // The device.
  HRESULT hr = g_d3dApp->device->TestCooperativeLevel();
  if (hr == D3DERR_DEVICELOST) return;
  if (FAILED(hr) || f.mode_change_request != 0) {
    int mode;
    // Request -1 gives mode 1 and request 1 gives mode 0; otherwise the mode is the opposite of
    // the present Windowed flag.
    if (f.mode_change_request == -1) {
      mode = 1;
    } else if (f.mode_change_request == 1) {
      mode = 0;
    } else {
      mode = g_d3dApp->present.Windowed ? 0 : 1;
    }
    sv.shell->switch_screen_mode(mode);
    sv.shell->set_cursor_type(4);
    if (f.mode_change_request != 0) {
      f.mode_change_request = 0;
      sys::PostMessage(sys::MainWindow(), WM_GAME_MODE_FAILED, 0, mode);
    }
    if (!g_d3dApp || !g_d3dApp->device) return;
  }
  // Fetched only after a possible mode switch, since an earlier pointer might no longer be the
  // current device.
  IDirect3DDevice9Ex* device = g_d3dApp->device;

  if (DIApplication* in = DIApplication::Current()) in->input_clock += dt;
  if (advance) PollPadSystemMenuButton();

  sv.sprites->advance(dt);
  sv.render->update_planes(dt);
  sv.widgets->update_menus(dt);
  sv.widgets->update_widgets(dt);
  sv.widgets->clear_balloon_marks();

  device->BeginScene();
  UpdateProcesses(dt, &remembered);

  if (f.skip_draw) {
    f.skip_draw = 0;
    hr = device->EndScene();
    if (FAILED(hr)) LogPrintf("D3D_EndScene %s", GetErrorText(static_cast<std::uint32_t>(hr)));
    return;
  }

  ++f.draw_counter;
  if (!sv.script->has_frame()) {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  } else if (CProcess* top = GetTopProcess(); top && top->visible) {
    top->Draw();
  }

  SetOverlayStates(device);
  sv.render->draw_overlay_planes();
  sv.sprites->draw();
  sv.widgets->draw_menus();
  sv.widgets->draw_widgets();
  sv.widgets->draw_balloons();
  if (HasToplevelDrawHooks() && !sv.system_menu->page_open()) RunToplevelDrawHooks();
  // Runs before the frame counter and the software cursor are drawn, so neither is in the saved
  // picture.
  SaveRequestedCapture();
  sv.story->take_requested_snapshot();

  CountFrame(t);
  sv.shell->update_cursor(dt);
  MoveCursor(dt);
  if (!f.paused) sv.shell->draw_software_cursor();

  const bool may_show = !sv.system_menu->disguise_active() || sv.system_menu->disguise_allows_present();
  Present(may_show);
}

void RunFrame(int advance) {
  // The precision control is the SSE2 default already (53-bit doubles).
  FrameState& f = GetFrameState();
  FrameStep(advance);
  if (f.repeat) {
    // Cleared before the second step; a repeat requested during that step stays set until the next
    // RunFrame.
    f.repeat = 0;
    FrameStep(advance);
  }
}

}  // namespace varune::app
