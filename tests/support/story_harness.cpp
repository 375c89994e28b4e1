/*
 * Plays story scripts frame by frame in a temporary program folder, with time, pointer and sound
 * held by the harness. The constructor writes the global script, clears the program-wide story
 * state, then sets up clock, device, frame environment and scene ports; start enters a script and
 * step moves the time on and runs one frame. Nearly all of this is global state, so the destructor
 * puts defaults back and two harnesses must not be alive together. A test reads the outcome from
 * the log, the recorded calls or the pixels of the back buffer.
 */
#include "tests/support/story_harness.h"

#include <cmath>
#include <fstream>
#include <sstream>

#include "adv/backlog_view.h"
#include "adv/message_display.h"
#include "app/frame.h"
#include "app/services.h"
#include "platform/file_path.h"
#include "platform/process.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "script/LuaScript.h"
#include "script/story_hook.h"
#include "script/story_backlog.h"
#include "script/story_layout.h"
#include "script/story_marks.h"
#include "script/story_state.h"
#include "sys/clock.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"

namespace testsupport {

namespace {

// GetSeconds never goes back: the injected counter starts at the real one,
// or where the last harness left it when that is later.
std::int64_t& counter_end() {
  static std::int64_t end = 0;
  return end;
}

}  // namespace

struct story_harness_t::clock_source_t final : sys::ClockSource {
  // Keeps the address of the harness's time, so a step shows at once. start_ holds the time at
  // creation, which makes the first counter reading exactly origin_.
  explicit clock_source_t(const double* now) : now_(now), start_(*now) {
    sys::QueryPerformanceFrequency(&frequency_);
    // With a frequency of 0 the counter would never move; one tick a microsecond stands in.
    if (frequency_ <= 0) frequency_ = 1000000;
    sys::QueryPerformanceCounter(&origin_);
    if (origin_ < counter_end()) origin_ = counter_end();
    milliseconds_ = sys::timeGetTime();
  }
  ~clock_source_t() override {
    // The last reading goes through the harness's time, so the clock has to be deleted while the
    // harness still exists. The next clock starts at least one tick later.
    std::int64_t c = 0;
    counter(&c);
    counter_end() = c + 1;
  }
  bool frequency(std::int64_t* f) override {
    *f = frequency_;
    return true;
  }
  bool counter(std::int64_t* c) override {
    *c = origin_ + std::llround((*now_ - start_) * static_cast<double>(frequency_));
    return true;
  }
  std::uint32_t milliseconds() override {
    return milliseconds_ + static_cast<std::uint32_t>(std::llround((*now_ - start_) * 1000));
  }
  const double* now_;
  double start_;
  std::int64_t frequency_ = 0, origin_ = 0;
  std::uint32_t milliseconds_ = 0;
};

// Members are built in the order the class declares them: the folder exists before the variables
// point into it, and the log capture runs before the body does anything.
story_harness_t::story_harness_t(device_t device, fake_input_t::mode_t input_mode)
    : input(input_mode),
      program_dir_("VARUNE_PROGRAM_DIR", (folder.path() / "program").string()),
      user_dir_("VARUNE_USER_DIR", (folder.path() / "user").string()),
      config_dir_("VARUNE_CONFIG_DIR", (folder.path() / "config").string()),
      now_(1000.0) {
  using namespace varune;
  std::ifstream helper(source_path("fixtures/script/_story_steps.scb"), std::ios::binary);
  std::stringstream global;
  global << helper.rdbuf();
  // The newline keeps these definitions off the helper's last line. Coming later, they replace
  // functions of the same name in the helper.
  global << "\nfunction reload() end\nfunction init() end\n"
            "function initialized(new_game) print('initialized ' .. tostring(new_game)) end\n";
  add_script("_global", global.str());

  story::story() = story::story_t{};
  story::variables() = story::variables_t{};
  // The backlog of an earlier scene in the same program is gone, and so is
  // a view of it still fading out.
  adv::destroy_view();
  story::get_backlog().reset();
  // The read marks are read once per program run: a fresh user folder
  // starts with none.
  story::read_marks() = story::read_marks_t{};

  clock_ = new clock_source_t(&now_);
  sys::SetClockSource(clock_);

  // Selected ahead of Create and SetDevice, so that the device is made on this backend.
  sys::gfx::SelectBackend(device == device_t::opengl ? sys::gfx::Backend::OpenGL : sys::gfx::Backend::Null);
  D3DApplication::Create(false);
  D3DPRESENT_PARAMETERS p = WindowedPresent(D3DFMT_D24S8);
  g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL);

  GetFrameState() = FrameState{};
  // Frame state and clock start at the same value, so the first step(dt) counts as dt long.
  GetFrameState().last_time = now_;
  app::FrameEnvironment& env = app::GetFrameEnvironment();
  env.clock = [this] { return now_; };
  // Only step moves the time, so waiting returns at once.
  env.sleep = [](std::uint32_t) {};
  env.window_minimised = [] { return false; };
  env.window_visible = [] { return true; };
  env.get_cursor = [this](int* x, int* y) {
    *x = pointer_x;
    *y = pointer_y;
    return true;
  };
  // Moves the same pointer that get_cursor and the scene's cursor port report.
  env.set_cursor = [this](int x, int y) {
    pointer_x = x;
    pointer_y = y;
  };

  DIApplication& in = input.app();
  in.wheel_step = 120;
  in.wheel_half_step = 60;
  in.wheel_rearm = 59;
  in.axis_min = -1000;
  in.axis_max = 1000;

  adv::install_story_scene();
  adv::scene_ports_t& ports = adv::scene_ports();
  ports.system_menu = &system_menu;
  ports.input = &story_input;
  // A null path is recorded as an empty string, because std::string cannot be built from null.
  ports.play_sound = [this](const char* path, std::int32_t volume, std::uint32_t flags, float gain) {
    sounds.push_back({path ? path : "", volume, flags, gain});
  };
  ports.stop_music = [this] { ++music_stops; };
  ports.dialog_active = [] { return false; };
  ports.main_window_active = [] { return true; };
  ports.cursor = [this](int* x, int* y) {
    *x = pointer_x;
    *y = pointer_y;
    // Unlike get_cursor, this tells whether the pointer is inside; the coordinates are filled in
    // either way.
    return pointer_inside;
  };
}

story_harness_t::~story_harness_t() {
  using namespace varune;
  // The story ends as the program's exit ends it: a backlog view still
  // fading out, the backlog and the processes go with it.
  app::services().story->shutdown();
  // The loop after this ends only because a deleted process leaves the stack.
  app::services().script->shutdown();
  while (CProcess* top = GetTopProcess()) delete top;
  adv::reset_scene_ports();
  set_story_screen_factory(nullptr);
  app::GetFrameEnvironment() = app::DefaultFrameEnvironment();
  GetFrameState() = FrameState{};
  // The windows' canvases and pictures live on the device that goes now.
  adv::release_message_display();
  if (g_d3dApp) g_d3dApp->Destroy();
  g_d3dApp = nullptr;
  sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
  // Unset before the delete, so that nobody reads a clock that is gone.
  sys::SetClockSource(nullptr);
  delete clock_;
  story::story() = story::story_t{};
}

void story_harness_t::add_script(const std::string& name, const std::string& text) {
  folder.write("program/script/" + name + ".scb", text);
}

void story_harness_t::add_fixture_script(const std::string& name) {
  std::ifstream in(source_path("fixtures/script/" + name + ".scb"), std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  add_script(name, text.str());
}

bool story_harness_t::start(const std::string& script, const std::string& label) {
  using namespace varune;
  app::services().story->run_initialized_script(true);
  app::services().story->set_wheel_value(input.app().wheel_rearm);
  const char* path = GetFilePath(CurrentDataPathTable, 7, script.c_str());
  // Copied before exec runs, so a later path lookup cannot change it; a null path becomes an empty
  // one.
  const std::string p = path ? path : "";
  return app::services().script->exec(p.c_str(), label.c_str());
}

void story_harness_t::step(double dt) {
  // The time moves first, so the frame sees dt as its length. Input in bytes mode is advanced
  // here, while real devices are polled by the frame.
  now_ += dt;
  if (input.mode() == fake_input_t::mode_t::bytes) input.step();
  varune::app::RunFrame(1);
}

std::vector<std::string> story_harness_t::lines(const std::string& prefix) const {
  std::vector<std::string> out;
  std::istringstream text(log());
  std::string line;
  while (std::getline(text, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // Searching from position 0 matches only at the start of the line; an empty prefix keeps every
    // line.
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  }
  return out;
}

void ReleaseStoryDrawing() {
  for (int w : {0, 1}) varune::story::page_text(w) = {};
  varune::adv::release_message_display();
  ReleaseAllFonts();
  GdiplusTerm();
  ResetGlyphCachesForTest();
}

std::vector<std::uint32_t> DrawTopProcessPixels() {
  IDirect3DDevice9* device = g_d3dApp->device;
  device->BeginScene();
  GetTopProcess()->Draw();
  device->EndScene();
  IDirect3DSurface9* bb = nullptr;
  std::vector<std::uint32_t> px;
  if (device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb) != D3D_OK || !bb) return px;
  UINT w = 0, h = 0;
  // A failed read may leave part of the pixels, so the result is emptied. GetBackBuffer added a
  // reference, which has to be released on this path too.
  if (!sys::gfx::ReadSurfacePixels(device, bb, &px, &w, &h)) px.clear();
  bb->Release();
  return px;
}

std::string story_harness_t::lua(const std::string& code) {
  lua_State* L = script_stack()->state;
  if (luaL_dostring(L, code.c_str()) != 0) {
    // The message is copied before the pop, since Lua may free the string once it is off the
    // stack.
    std::string e = lua_tostring(L, -1);
    lua_pop(L, 1);
    return e;
  }
  return "";
}

}  // namespace testsupport
