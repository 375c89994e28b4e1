// The widget container: one frame of the input pass and the draw pass with
// 100 widgets on 3 layers on the null device (call recording off), the plain
// path beside the layered one; and the safe iteration with one reorder per
// pass beside a plain loop over the same members.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "platform/input.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "sys/gfx/direct3d.h"
#include "vlib/scene_core.h"
#include "widget/menu2/widgets.h"
#include "tests/support/present_params.h"

namespace {

// A widget that draws one quad and looks at every event.
class Tile : public menu2::CWidget {
 public:
  explicit Tile(int i) : x_(static_cast<float>((i * 37) % 1200)), y_(static_cast<float>((i * 53) % 680)) {}
  void Draw(bool) override {
    IDirect3DDevice9* device = g_d3dApp->device;
    struct V {
      float x, y, z, rhw;
      D3DCOLOR colour;
    };
    const V v[4] = {{x_, y_, 0, 1, 0x80FFFFFF},
                    {x_ + 64, y_, 0, 1, 0x80FFFFFF},
                    {x_, y_ + 32, 0, 1, 0x80FFFFFF},
                    {x_ + 64, y_ + 32, 0, 1, 0x80FFFFFF}};
    device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
    device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(V));
  }
  std::uint32_t Input(const menu2::SInputEvent& event, std::uint32_t flags) override {
    if (event.x >= x_ && event.x < x_ + 64 && event.y >= y_ && event.y < y_ + 32) flags |= menu2::kInputPointerOver;
    return flags;
  }

 private:
  float x_, y_;
};

// The null device, 100 tiles on 3 layers, a fake input record with the
// pointer moving every frame.
class Widgets {
 public:
  Widgets() {
    LogEnabled = 0;
    sys::gfx::SelectBackend(sys::gfx::Backend::Null);
    sys::gfx::SetCallRecording(false);
    if (!D3DApplication::Create(false)) return;
    D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8);
    if (FAILED(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL))) return;
    input_.repeat_delay = 0.5;
    input_.repeat_interval = 0.1;
    varune::core::environment().input = [this] { return &input_; };
    varune::input_info::environment().pointer = [this](int* x, int* y) {
      *x = pointer_ % 1280;
      *y = (pointer_ * 7) % 720;
      return true;
    };
    varune::input_info::environment().set_cursor_type = [](int) {};
    menu2::CWidgets* all = menu2::CWidgets::Instance();
    for (int i = 0; i < 100; ++i) {
      tiles_.push_back(std::make_shared<Tile>(i));
      if (i == 33 || i == 66) all->PutOnNewLayer(tiles_.back().get());
    }
    ok_ = true;
  }
  ~Widgets() {
    tiles_.clear();
    menu2::CWidgets::Instance()->ResetForTest();
    varune::core::environment() = varune::core::default_environment();
    varune::input_info::environment() = varune::input_info::default_environment();
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
  }
  bool ok() const { return ok_; }
  void Frame() {
    ++pointer_;
    menu2::CWidgets* all = menu2::CWidgets::Instance();
    all->Update(1.0 / 60);
    all->Draw();
    all->AdvanceFrame();
  }
  std::vector<std::shared_ptr<Tile>>& tiles() { return tiles_; }

 private:
  DIApplication input_;
  int pointer_ = 0;
  std::vector<std::shared_ptr<Tile>> tiles_;
  bool ok_ = false;
};

void Frames(benchmark::State& state, bool layered, bool clears = true) {
  Widgets w;
  if (!w.ok()) {
    state.SkipWithError("no null device");
    return;
  }
  menu2::CWidgets* all = menu2::CWidgets::Instance();
  all->stencilState = layered ? 0 : -1;
  // The null device clears its memory stencil plane for real (two full
  // 1280 x 720 clears per layered frame); refused, they cost only the call.
  if (!clears) sys::gfx::FailCall("Clear", E_FAIL);
  for (auto _ : state) w.Frame();
  sys::gfx::ClearFailures();
}

// Update + Draw with the stencil taken as missing: every widget drawn once.
void BM_FramePlainPath(benchmark::State& state) { Frames(state, false); }
// Update + Draw with the stencil passes over 3 layers.
void BM_FrameLayeredPath(benchmark::State& state) { Frames(state, true); }
// The same without the null device's memory work for the two stencil clears.
void BM_FrameLayeredPathNoClearWork(benchmark::State& state) { Frames(state, true, false); }

// One safe iteration over 100 widgets, one of which moves itself to the
// front during its step (so the walk restarts once).
void BM_SafeIterationOneReorder(benchmark::State& state) {
  Widgets w;
  if (!w.ok()) {
    state.SkipWithError("no null device");
    return;
  }
  menu2::CWidgets* all = menu2::CWidgets::Instance();
  menu2::CWidget* mover = w.tiles()[10].get();
  std::uint64_t sum = 0;
  for (auto _ : state) {
    all->SafeIterate([&](menu2::CWidget* item) {
      sum += item->serial;
      if (item == mover) all->BringToFront(mover);
      return true;
    });
  }
  benchmark::DoNotOptimize(sum);
}

// The same work by a plain loop: the members walked once, the reorder after
// the walk.
void BM_PlainLoop(benchmark::State& state) {
  Widgets w;
  if (!w.ok()) {
    state.SkipWithError("no null device");
    return;
  }
  menu2::CWidgets* all = menu2::CWidgets::Instance();
  menu2::CWidget* mover = w.tiles()[10].get();
  std::uint64_t sum = 0;
  for (auto _ : state) {
    for (const auto& e : all->Entries()) sum += e.item->serial;
    all->BringToFront(mover);
    all->Front();
  }
  benchmark::DoNotOptimize(sum);
}

BENCHMARK(BM_FramePlainPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameLayeredPath)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FrameLayeredPathNoClearWork)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SafeIterationOneReorder)->Unit(benchmark::kNanosecond);
BENCHMARK(BM_PlainLoop)->Unit(benchmark::kNanosecond);

}  // namespace

BENCHMARK_MAIN();
