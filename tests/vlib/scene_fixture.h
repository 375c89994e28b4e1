#pragma once
// Fixtures of the scene-core tests: a recording null device with a graphic
// port over it (guards that really read and set the device states and log
// what they do), the shell's services with a fake input record, and a facade
// process stack of bodies that forward to their cores.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "platform/process.h"
#include "platform/shell_settings.h"
#include "sys/gfx/d3d9.h"
#include "sys/gfx/direct3d.h"
#include "vlib/draw_context.h"
#include "vlib/graphic_port.h"
#include "vlib/input_info.h"
#include "vlib/scene_core.h"
#include "vlib/system_menu_port.h"

namespace scenetest {

using namespace sys::d3d9;

// Storage for a few guards at a time, reused: the guards of a frame cost no
// allocation, as the rendering layer's guards should not.
template <class T>
struct pooled_t {
  static void* operator new(std::size_t size) {
    for (auto& slot : pool()) {
      if (!slot.used) {
        slot.used = true;
        return slot.bytes;
      }
    }
    return ::operator new(size);
  }
  static void operator delete(void* p) {
    for (auto& slot : pool()) {
      if (slot.bytes == p) {
        slot.used = false;
        return;
      }
    }
    ::operator delete(p);
  }
  struct slot_t {
    alignas(std::max_align_t) unsigned char bytes[sizeof(T)];
    bool used = false;
  };
  static slot_t (&pool())[4] {
    static slot_t slots[4];
    return slots;
  }
};

// What the guards did, in order ("filter 1", "~filter", "blend 1", ...).
inline std::vector<std::string>& guard_log() {
  static std::vector<std::string> log;
  return log;
}

class filter_guard_t : public varune::graphic::guard_t, public pooled_t<filter_guard_t> {
 public:
  using pooled_t<filter_guard_t>::operator new;
  using pooled_t<filter_guard_t>::operator delete;
  filter_guard_t(IDirect3DDevice9* device, int filter) : device_(device) {
    guard_log().push_back("filter " + std::to_string(filter));
    if (!device_) return;
    min_ok_ = device_->GetSamplerState(0, D3DSAMP_MINFILTER, &min_) >= 0;
    mag_ok_ = device_->GetSamplerState(0, D3DSAMP_MAGFILTER, &mag_) >= 0;
    device_->SetSamplerState(0, D3DSAMP_MINFILTER, static_cast<DWORD>(filter));
    device_->SetSamplerState(0, D3DSAMP_MAGFILTER, static_cast<DWORD>(filter));
  }
  ~filter_guard_t() override {
    guard_log().push_back("~filter");
    if (!device_) return;
    if (mag_ok_) device_->SetSamplerState(0, D3DSAMP_MAGFILTER, mag_);
    if (min_ok_) device_->SetSamplerState(0, D3DSAMP_MINFILTER, min_);
  }

 private:
  IDirect3DDevice9* device_;
  DWORD min_ = 0, mag_ = 0;
  bool min_ok_ = false, mag_ok_ = false;
};

class blend_guard_t : public varune::graphic::guard_t, public pooled_t<blend_guard_t> {
 public:
  using pooled_t<blend_guard_t>::operator new;
  using pooled_t<blend_guard_t>::operator delete;
  blend_guard_t(IDirect3DDevice9* device, int preset) : device_(device) {
    guard_log().push_back("blend " + std::to_string(preset));
    if (!device_) return;
    ok_ = device_->GetRenderState(D3DRS_SRCBLEND, &saved_[0]) >= 0 &&
          device_->GetRenderState(D3DRS_DESTBLEND, &saved_[1]) >= 0 &&
          device_->GetRenderState(D3DRS_BLENDOP, &saved_[2]) >= 0;
    // Presets 1 and 2 are enough here: source alpha over inverse source alpha,
    // and additive.
    device_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device_->SetRenderState(D3DRS_DESTBLEND, preset == 2 ? D3DBLEND_ONE : D3DBLEND_INVSRCALPHA);
    device_->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  }
  ~blend_guard_t() override {
    guard_log().push_back("~blend");
    if (!device_ || !ok_) return;
    device_->SetRenderState(D3DRS_SRCBLEND, saved_[0]);
    device_->SetRenderState(D3DRS_DESTBLEND, saved_[1]);
    device_->SetRenderState(D3DRS_BLENDOP, saved_[2]);
  }

 private:
  IDirect3DDevice9* device_;
  DWORD saved_[3] = {};
  bool ok_ = false;
};

class flat_state_t : public varune::graphic::guard_t, public pooled_t<flat_state_t> {
 public:
  using pooled_t<flat_state_t>::operator new;
  using pooled_t<flat_state_t>::operator delete;
  flat_state_t() { guard_log().push_back("flat"); }
  ~flat_state_t() override { guard_log().push_back("~flat"); }
};

// A device of the null back end with a back buffer of the given size.
class device_t {
 public:
  device_t(UINT width, UINT height, D3DFORMAT depth = D3DFMT_D24S8) {
    sys::gfx::SelectBackend(sys::gfx::Backend::Null);
    sys::gfx::ClearFailures();
    EXPECT_EQ(Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d), D3D_OK);
    D3DPRESENT_PARAMETERS pp{};
    pp.BackBufferWidth = width;
    pp.BackBufferHeight = height;
    pp.BackBufferFormat = D3DFMT_X8R8G8B8;
    pp.BackBufferCount = 1;
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.Windowed = TRUE;
    pp.EnableAutoDepthStencil = TRUE;
    pp.AutoDepthStencilFormat = depth;
    pp.Flags = D3DPRESENTFLAG_LOCKABLE_BACKBUFFER;
    if (d3d) {
      EXPECT_EQ(d3d->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0x46, &pp, nullptr, &dev), D3D_OK);
    }
    this->width = width;
    sys::gfx::TakeCallLog();
  }
  ~device_t() {
    if (dev) dev->Release();
    if (d3d) d3d->Release();
    sys::gfx::TakeCallLog();
  }
  device_t(const device_t&) = delete;
  device_t& operator=(const device_t&) = delete;

  std::vector<std::uint32_t> pixels() {
    IDirect3DSurface9* bb = nullptr;
    EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    std::vector<std::uint32_t> px;
    UINT w = 0, h = 0;
    EXPECT_TRUE(sys::gfx::ReadSurfacePixels(dev, bb, &px, &w, &h));
    bb->Release();
    return px;
  }
  static std::uint32_t at(const std::vector<std::uint32_t>& px, UINT width, int x, int y) {
    return px[static_cast<std::size_t>(y) * width + static_cast<std::size_t>(x)];
  }
  // Fills the whole back buffer (colour only).
  void fill(D3DCOLOR colour) { dev->Clear(0, nullptr, D3DCLEAR_TARGET, colour, 1.0f, 0); }
  DWORD sampler(D3DSAMPLERSTATETYPE type) {
    DWORD v = 0;
    dev->GetSamplerState(0, type, &v);
    return v;
  }

  IDirect3D9Ex* d3d = nullptr;
  IDirect3DDevice9Ex* dev = nullptr;
  UINT width = 0;
};

// Registers a port over `dev` (or none).
inline void register_port(IDirect3DDevice9* dev) {
  varune::graphic::port_t& p = varune::graphic::port();
  p = varune::graphic::default_port();
  p.device = [dev] { return dev; };
  p.filter_guard = [dev](int filter) -> varune::graphic::guard_ptr {
    return std::make_unique<filter_guard_t>(dev, filter);
  };
  p.blend_guard = [dev](int preset) -> varune::graphic::guard_ptr {
    return std::make_unique<blend_guard_t>(dev, preset);
  };
  p.flat_draw_state = []() -> varune::graphic::guard_ptr { return std::make_unique<flat_state_t>(); };
  p.reset_world_transform = [dev] {
    guard_log().push_back("world identity");
    if (dev) dev->SetTransform(D3DTS_WORLD, varune::graphic::identity_matrix().get());
  };
}

// The shell's values that the tests change, put back afterwards.
class shell_values_t {
 public:
  shell_values_t()
      : rect_(DrawingRectangle),
        width_(ConfiguredScreenWidth),
        height_(ConfiguredScreenHeight),
        scale_(ScreenScale),
        interval_(PresentationInterval),
        pause_(PauseInactive) {}
  ~shell_values_t() {
    DrawingRectangle = rect_;
    ConfiguredScreenWidth = width_;
    ConfiguredScreenHeight = height_;
    ScreenScale = scale_;
    PresentationInterval = interval_;
    PauseInactive = pause_;
    varune::reset_screen_values();
  }

 private:
  DrawingRect rect_;
  int width_, height_;
  double scale_;
  std::uint32_t interval_;
  int pause_;
};

inline bool& system_menu_open() {
  static bool open = false;
  return open;
}

// The shell's services: a fake input record polled by the test, an active
// main window, counters for the posted commands.
class shell_t {
 public:
  shell_t() {
    varune::core::environment_t& env = varune::core::environment();
    env.input = [this] { return &input; };
    env.poll = [this] { ++polls; };
    env.poll_mouse_buttons = [this] { ++mouse_polls; };
    env.main_window = [this] { return window; };
    env.main_window_active = [this] { return active; };
    env.post_system_menu_command = [this] { ++system_menu_commands; };
    env.reset_sound_factors = [this] { ++sound_resets; };
    varune::input_info::environment_t& ienv = varune::input_info::environment();
    ienv.clock = [] { return 10.0; };
    ienv.pointer = [](int*, int*) { return false; };
    ienv.set_cursor_type = [](int) {};
    system_menu_open() = false;
    varune::system_menu::set_open_query([] { return system_menu_open(); });
    varune::core::reset_booster_steps();
    varune::reset_screen_values();
    guard_log().clear();
  }
  ~shell_t() {
    varune::core::environment() = varune::core::default_environment();
    varune::input_info::environment() = varune::input_info::default_environment();
    varune::system_menu::set_open_query(nullptr);
    varune::graphic::port() = varune::graphic::default_port();
    varune::core::reset_booster_steps();
  }
  shell_t(const shell_t&) = delete;
  shell_t& operator=(const shell_t&) = delete;

  // What the shell's poll does before a frame: a new poll count.
  void new_poll() {
    if (++input.poll_count == 0) input.poll_count = 1;
  }

  DIApplication input;
  sys::HWND window = reinterpret_cast<sys::HWND>(0x1234);
  bool active = true;
  int polls = 0;
  int mouse_polls = 0;
  int system_menu_commands = 0;
  int sound_resets = 0;
  shell_values_t values;
};

// A process body of the facade process stack.
class body_t : public CProcess {
 public:
  body_t(std::string name, std::shared_ptr<varune::core::core_t> core)
      : CProcess(std::move(name)), core(std::move(core)) {}
  int Update(double t) override {
    core->update(this, paused, t);
    return 1;
  }
  int Draw() override {
    ++draws;
    return core->draw(this) ? 1 : 0;
  }
  int HandleMessage(sys::HWND window, sys::UINT message, sys::WPARAM wparam, sys::LPARAM) override {
    return core->message(window, message, wparam) ? 1 : 0;
  }

  std::shared_ptr<varune::core::core_t> core;
  bool paused = false;
  int draws = 0;
};

// A screen below the scene that paints the back buffer when drawn.
class painter_t : public CProcess {
 public:
  painter_t(IDirect3DDevice9* dev, D3DCOLOR colour) : CProcess("Painter"), dev_(dev), colour_(colour) {}
  int Draw() override {
    ++draws;
    if (watch) watched_visible.push_back(watch->visible);
    if (dev_) dev_->Clear(0, nullptr, D3DCLEAR_TARGET, colour_, 1.0f, 0);
    return 1;
  }
  int draws = 0;
  const CProcess* watch = nullptr;  // its visibility is recorded at each draw
  std::vector<bool> watched_visible;

 private:
  IDirect3DDevice9* dev_;
  D3DCOLOR colour_;
};

// A scene core with a chosen boost factor that records its boost changes.
class test_core_t : public varune::core::stepping::core_t {
 public:
  test_core_t(const std::shared_ptr<test_core_t>& self, double factor = 5.0)
      : varune::core::stepping::core_t(self, nullptr, nullptr), factor(factor) {
    attach();
  }
  double boost_factor() override { return factor; }
  void on_boost(bool boosted) override { boosts.push_back(boosted); }

  double factor;
  std::vector<bool> boosts;
};

// What one advance or input call saw.
struct seen_t {
  double frame_time, advance_time;
  bool foreground, top, running, top_running, paused, boosted, input_enabled;
};

inline seen_t seen(const varune::inputter::state_t& s) {
  return {s.frame_time, s.advance_time, s.foreground, s.top,   s.running,
          s.top_running, s.paused,      s.boosted,    s.input_enabled};
}

// A node that records every advance and input call.
class probe_t : public varune::advancer::node_t,
                public varune::inputter::node_t,
                public varune::suicider::node_t {
 public:
  void advance(const varune::inputter::state_t& step) override { steps.push_back(seen(step)); }
  void input(varune::inputter::state_t& step) override { inputs.push_back(seen(step)); }

  std::vector<seen_t> steps;
  std::vector<seen_t> inputs;
};

// Makes a probe owned by the core, advanced and fed input.
inline std::shared_ptr<probe_t> add_probe(varune::core::core_t& core) {
  auto probe = std::make_shared<probe_t>();
  core.advance_list.add(probe);
  core.input_list.add(probe);
  varune::suicider::container_t::adopt(core.owned, probe);
  return probe;
}

}  // namespace scenetest
