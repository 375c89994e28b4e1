// The grid menu: a grid of 5 columns x 2,000 rows scrolled by one row every
// frame, down and back over 40 rows. One frame is the widget container's
// Update and Draw. Counters: cells handed to the item draw per frame (must
// equal the visible cells) and text measurements per frame once every row
// of the sweep has been shown (must be 0: the layout cache keeps them). On the
// null device (call recording off) and headless on OpenGL (llvmpipe here),
// where a frame also clears, presents and reads one pixel back.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>

#include "platform/input.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"
#include "vlib/input_info.h"
#include "bench/widget_device.h"
#include "vlib/scene_core.h"
#include "widget/menu2/menu2.h"

namespace {

constexpr int kColumns = 5;
constexpr int kRows = 2000;
constexpr int kSweep = 40;

class Grid {
 public:
  explicit Grid(sys::gfx::Backend backend) {
    LogEnabled = 0;
    if (!MakeWidgetBenchDevice(backend, &input_)) return;
    menu_ = menu2::CMenu2::Create(140, 80, 1000, 24 * 22 + 24);
    menu_->ResizeColumns(kColumns);
    for (int c = 0; c < kColumns; ++c) {
      menu_->SetColumnTitle(menu2::CMenu2Item("Column " + std::to_string(c), menu2::CMenu2Item::AlignCentre), c);
      menu2::CMenu2::InsertScope scope(*menu_, c);
      for (int r = 0; r < kRows; ++r) {
        menu_->AppendItem(menu2::CMenu2Item("Cell " + std::to_string(c) + "." + std::to_string(r),
                                            c % 2 ? menu2::CMenu2Item::AlignRight : 0u));
      }
    }
    ok_ = menu_->GetFont() != nullptr;
  }
  ~Grid() {
    menu_.reset();
    ReleaseWidgetBenchDevice();
  }
  bool ok() const { return ok_; }
  menu2::CMenu2& menu() { return *menu_; }

  void Frame(bool present) {
    IDirect3DDevice9Ex* device = g_d3dApp->device;
    ++row_;
    const int phase = row_ % (2 * kSweep);
    menu_->SetScrollOffset(0, static_cast<float>((phase < kSweep ? phase : 2 * kSweep - phase) * 24));
    menu2::CWidgets* all = menu2::CWidgets::Instance();
    all->Update(1.0 / 200);
    if (present) {
      device->BeginScene();
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    }
    all->Draw();
    all->AdvanceFrame();
    if (present) {
      device->EndScene();
      device->Present(nullptr, nullptr, nullptr, nullptr);
    }
  }

 private:
  DIApplication input_;
  std::shared_ptr<menu2::CMenu2> menu_;
  int row_ = 0;
  bool ok_ = false;
};

void Frames(benchmark::State& state, sys::gfx::Backend backend) {
  Grid grid(backend);
  if (!grid.ok()) {
    state.SkipWithError("no device or font");
    return;
  }
  const bool present = backend == sys::gfx::Backend::OpenGL;
  // The first sweep measures every text it shows once.
  for (int i = 0; i < 2 * kSweep; ++i) grid.Frame(present);
  const std::uint64_t cells0 = grid.menu().cellsVisited, passes0 = grid.menu().drawPasses;
  const std::uint64_t measured0 = menu2::MeasureStringCount();
  for (auto _ : state) grid.Frame(present);
  const double frames = static_cast<double>(grid.menu().drawPasses - passes0);
  // Visible cells: 22 rows of 5 columns and the 5 titles.
  state.counters["cells_per_frame"] = frames > 0 ? static_cast<double>(grid.menu().cellsVisited - cells0) / frames : 0;
  state.counters["visible_cells"] = 22 * kColumns + kColumns;
  state.counters["measures_per_frame"] =
      frames > 0 ? static_cast<double>(menu2::MeasureStringCount() - measured0) / frames : 0;
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Update + Draw on the null device, call recording off.
void BM_ScrolledGridNullDevice(benchmark::State& state) { Frames(state, sys::gfx::Backend::Null); }
// Update + Draw + present at 1280 x 720 on OpenGL.
void BM_ScrolledGridOpenGL(benchmark::State& state) { Frames(state, sys::gfx::Backend::OpenGL); }

BENCHMARK(BM_ScrolledGridNullDevice)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_ScrolledGridOpenGL)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
