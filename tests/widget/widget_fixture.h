#pragma once
// Fixtures of the widget container tests: the probe (a rectangle widget that
// records its calls), a fake input record with a clock and a pointer, and a
// device state snapshot.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/input.h"
#include "platform/shell_settings.h"
#include "render/d3d.h"
#include "render/d3d_app.h"
#include "sys/gfx/device_core.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/device_snapshot.h"
#include "vlib/input_info.h"
#include "vlib/scene_core.h"
#include "widget/menu2/widgets.h"

namespace widgettest {

// One ordered log shared by probes and tests ("a input 21", "b draw 0", ...).
inline std::vector<std::string>& call_order() {
  static std::vector<std::string> log;
  return log;
}

// A rectangle widget that records what the container does with it. It draws
// its rectangle (colour alpha as given) with an optional hole of alpha 0.
class Probe : public menu2::CWidget {
 public:
  explicit Probe(std::string name, RECT rect = {0, 0, 0, 0}, D3DCOLOR colour = 0x80FFFFFFu)
      : name(std::move(name)), rect(rect), colour(colour) {}
  ~Probe() override {
    if (on_destroy) on_destroy();
  }

  void Draw(bool stencil) override {
    draws.push_back(stencil);
    call_order().push_back(name + " draw " + (stencil ? "1" : "0"));
    sys::gfx::RecordCall("Probe %s Draw(%d)", name.c_str(), stencil ? 1 : 0);
    if (on_draw) on_draw(stencil);
    DrawRect();
  }
  std::uint32_t Input(const menu2::SInputEvent& event, std::uint32_t flags) override {
    inputs.push_back(event);
    call_order().push_back(name + " input " + std::to_string(event.id));
    if (on_input) on_input(event);
    return flags | answer;
  }
  bool WarpPointer(bool immediate, bool force) override {
    warps.push_back({immediate, force});
    return warp_answer;
  }
  void OnTopLayerChanged(bool on_top) override { top_changes.push_back(on_top); }
  void OnActiveChanged(bool active) override { active_changes.push_back(active); }
  bool HasLongCancel() const override { return long_cancel != nullptr; }

  // The ids received, in order.
  std::vector<int> ids() const {
    std::vector<int> out;
    for (const auto& e : inputs) out.push_back(e.id);
    return out;
  }

  std::string name;
  RECT rect;
  D3DCOLOR colour;
  RECT hole = {0, 0, 0, 0};  // empty: none
  std::uint32_t answer = 0;   // added to the flags of every Input
  bool warp_answer = true;
  std::shared_ptr<CLongCancel> long_cancel;
  std::vector<bool> draws;
  std::vector<menu2::SInputEvent> inputs;
  std::vector<std::pair<bool, bool>> warps;
  std::vector<bool> top_changes;
  std::vector<bool> active_changes;
  std::function<void(const menu2::SInputEvent&)> on_input;
  std::function<void(bool)> on_draw;
  std::function<void()> on_destroy;

 private:
  void Quad(IDirect3DDevice9* device, float l, float t, float r, float b, D3DCOLOR c) {
    struct V {
      float x, y, z, rhw;
      D3DCOLOR colour;
    };
    const V v[4] = {{l - 0.5f, t - 0.5f, 0, 1, c},
                    {r - 0.5f, t - 0.5f, 0, 1, c},
                    {l - 0.5f, b - 0.5f, 0, 1, c},
                    {r - 0.5f, b - 0.5f, 0, 1, c}};
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
  }
  void DrawRect() {
    IDirect3DDevice9* device = g_d3dApp ? g_d3dApp->device : nullptr;
    if (!device || rect.right <= rect.left) return;
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->SetTexture(0, nullptr);
    const float l = rect.left, t = rect.top, r = rect.right, b = rect.bottom;
    if (hole.right <= hole.left) {
      Quad(device, l, t, r, b, colour);
      return;
    }
    const float hl = hole.left, ht = hole.top, hr = hole.right, hb = hole.bottom;
    Quad(device, l, t, r, ht, colour);
    Quad(device, l, hb, r, b, colour);
    Quad(device, l, ht, hl, hb, colour);
    Quad(device, hr, ht, r, hb, colour);
    Quad(device, hl, ht, hr, hb, colour & 0x00FFFFFFu);
  }
};

inline std::shared_ptr<Probe> MakeProbe(const std::string& name, RECT rect = {0, 0, 0, 0},
                                        D3DCOLOR colour = 0x80FFFFFFu) {
  return std::make_shared<Probe>(name, rect, colour);
}

// The container's names, front first.
inline std::vector<std::string> Order() {
  menu2::CWidgets* all = menu2::CWidgets::Instance();
  all->Front();  // sorts when dirty
  std::vector<std::string> names;
  for (const auto& e : all->Entries()) names.push_back(static_cast<Probe*>(e.item)->name);
  return names;
}

// A fresh container state, the fake input record, a clock and a pointer in
// the environments the input pass reads.
class WidgetTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(menu2::CWidgets::Instance()->Empty()) << "a widget outlived its test";
    menu2::CWidgets::Instance()->ResetForTest();
    call_order().clear();
    input.repeat_delay = 0.5;
    input.repeat_interval = 0.125;
    input.wheel_step = 120;
    input.wheel_half_step = 60;
    input.wheel_rearm = 59;
    input.axis_min = -1000;
    input.axis_max = 1000;
    varune::core::environment().input = [this] { return input_present ? &input : nullptr; };
    auto& env = varune::input_info::environment();
    env.clock = [this] { return now; };
    env.pointer = [this](int* x, int* y) {
      if (!pointer_inside) return false;
      *x = pointer_x;
      *y = pointer_y;
      return true;
    };
    env.set_cursor_type = [this](int type) { cursor_types.push_back(type); };
    wheel_enable_ = WheelEnable;
    WheelEnable = 1;
    menu2::CWidgets::Instance()->ResetInputState();
  }
  void TearDown() override {
    WheelEnable = wheel_enable_;
    varune::core::environment() = varune::core::default_environment();
    varune::input_info::environment() = varune::input_info::default_environment();
    menu2::CWidgets::Instance()->ResetForTest();
  }

  static menu2::CWidgets* widgets() { return menu2::CWidgets::Instance(); }
  // Marks the probes as drawn in the last frame (input goes only to them).
  template <class... P>
  static void Drawn(const P&... probes) {
    (void(probes->drawnFrame = widgets()->lastDrawnFrame), ...);
  }
  // One input pass, the clock moved on by dt first.
  void Pass(double dt = 0.0) {
    now += dt;
    widgets()->Update(dt);
    input.mouse.lZ = 0;
  }
  void Key(int code, bool down) { input.keys[code] = down ? 0x80 : 0; }
  void Mouse(int button, bool down) { input.mouse.rgbButtons[button] = down ? 0x80 : 0; }

  DIApplication input;
  bool input_present = true;
  double now = 100.0;
  bool pointer_inside = true;
  int pointer_x = 10, pointer_y = 10;
  std::vector<int> cursor_types;

 private:
  int wheel_enable_ = 1;
};

}  // namespace widgettest
