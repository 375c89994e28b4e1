// A camp-like screen: three two-column list menus of 30 rows with frames,
// cursors and titles, two of them sharing a layer and one on a layer above,
// over the demo's frame skin. One frame is the owner's draw pass (prepare
// and draw of the menus), the widget container's input pass and its layered
// draw. Full frames headless on OpenGL (llvmpipe here) at 1280 x 720, with
// and without the blurred backdrop (a frame also clears and presents); the
// widget passes alone on the null device, call recording off, without the
// backdrop and with it (its back-buffer copies then run on the processor).
// The counter "read_backs" is the backdrops' reads of the screen under them per frame (none where the
// device's signature of the back buffer shows it unchanged); "wall_ms" and
// "main_cpu_ms" are a frame's wall time and the main thread's processor
// time (the rasteriser's threads count in the first only).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "platform/file_path.h"
#include "platform/input.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"
#include "vlib/draw_context.h"
#include "vlib/draw_node.h"
#include "vlib/input_info.h"
#include "bench/frame_times.h"
#include "bench/widget_device.h"
#include "vlib/inputter.h"
#include "vlib/scene_core.h"
#include "widget/list_menu.h"
#include "widget/menu2/bokeh.h"
#include "widget/menu2/appearance.h"
#include "widget/shapes.h"

namespace {

using varune::widget::menu::menu_t;

class Camp {
 public:
  Camp(sys::gfx::Backend backend, bool backdrop) {
    LogEnabled = 0;
    const std::string program = (std::filesystem::path(VARUNE_BENCH_SOURCE_DIR) / "../demo/src/pak").string();
    setenv("VARUNE_PROGRAM_DIR", program.c_str(), 1);
    InstallFilePathTables();
    menu2::ResetFrameSkinForTest();
    if (!MakeWidgetBenchDevice(backend, &input_)) return;
    const bool was = varune::widget::bokeh_enabled();
    varune::widget::set_bokeh_enabled(backdrop);
    const float xs[3] = {230, 640, 1050};
    for (int k = 0; k < 3; ++k) {
      auto m = std::make_shared<menu_t>(0, 20, true, D3DXVECTOR2{xs[k], 360}, 360.0f, 30);
      m->set_title("Menu " + std::to_string(k), 0xFFFFE080u);
      for (int r = 0; r < 30; ++r) m->add_number_item("Item " + std::to_string(r), r * 13 % 100, any::CAny(r));
      m->pending_row = r_cursor(k);
      draws_.add(std::static_pointer_cast<varune::draw::node_t>(m));
      inputs_.add(std::static_pointer_cast<varune::inputter::node_t>(m));
      m->open();
      menus_.push_back(m);
    }
    menu2::CWidgets::Instance()->JoinLayer(menus_[1]->grid.get(), menus_[0]->grid.get());
    varune::widget::set_bokeh_enabled(was);
    ok_ = true;
  }
  ~Camp() {
    menus_.clear();
    menu2::CWidgets::Instance()->ResetForTest();
    menu2::ResetFrameSkinForTest();
    varune::core::environment() = varune::core::default_environment();
    varune::input_info::environment() = varune::input_info::default_environment();
    ReleaseAllFonts();
    GdiplusTerm();
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
  }
  bool ok() const { return ok_ && menus_[0]->grid->GetFont(); }

  // The widget passes: owner prepare and draw, container input and draw.
  void Passes() {
    varune::draw_context_t context;
    context.transform = varune::graphic::identity_matrix();
    draws_.prepare_all(context);
    draws_.draw_all(context);
    varune::inputter::state_t step;
    step.input_enabled = true;
    step.input_list = &inputs_;
    inputs_.dispatch(step);
    menu2::CWidgets* all = menu2::CWidgets::Instance();
    all->Update(1.0 / 60);
    all->Draw();
    all->AdvanceFrame();
  }
  // `moving`: the screen under the menus changes every frame (as the camp's
  // swaying model does), so no backdrop can keep its picture.
  void Frame(bool present, bool moving = false) {
    IDirect3DDevice9Ex* device = g_d3dApp->device;
    if (present) {
      device->BeginScene();
      const D3DCOLOR clear = moving ? 0xFF203000u | (++frames_ & 0x3Fu) : 0xFF203040u;
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, clear, 1.0f, 0);
    }
    Passes();
    if (present) {
      device->EndScene();
      device->Present(nullptr, nullptr, nullptr, nullptr);
    }
  }

 private:
  static int r_cursor(int k) { return k * 7; }

  DIApplication input_;
  varune::draw::container_t draws_;
  varune::inputter::container_t inputs_;
  std::vector<std::shared_ptr<menu_t>> menus_;
  bool ok_ = false;
  unsigned frames_ = 0;
};

void Frames(benchmark::State& state, sys::gfx::Backend backend, bool backdrop, bool moving = false) {
  Camp camp(backend, backdrop);
  if (!camp.ok()) {
    state.SkipWithError("no device or font");
    return;
  }
  const bool present = backend == sys::gfx::Backend::OpenGL;
  for (int i = 0; i < 10; ++i) camp.Frame(present, moving);
  const std::uint64_t reads = menu2::bokeh_t::ReadBacks();
  const FrameTimes times;
  for (auto _ : state) camp.Frame(present, moving);
  times.Report(state);
  state.counters["read_backs"] = static_cast<double>(menu2::bokeh_t::ReadBacks() - reads) /
                                 static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

// Full frame at 1280 x 720 on OpenGL, backdrop on and off.
void BM_CampFrameBackdropOpenGL(benchmark::State& state) { Frames(state, sys::gfx::Backend::OpenGL, true); }
void BM_CampFrameNoBackdropOpenGL(benchmark::State& state) { Frames(state, sys::gfx::Backend::OpenGL, false); }
// The same with the screen under the menus changing every frame.
void BM_CampFrameBackdropMovingOpenGL(benchmark::State& state) {
  Frames(state, sys::gfx::Backend::OpenGL, true, true);
}
void BM_CampFrameNoBackdropMovingOpenGL(benchmark::State& state) {
  Frames(state, sys::gfx::Backend::OpenGL, false, true);
}
// The widget passes alone (processor time) on the null device, whose
// back-buffer copies for the backdrop are done by the processor.
void BM_CampWidgetPassesNullDevice(benchmark::State& state) { Frames(state, sys::gfx::Backend::Null, false); }
void BM_CampWidgetPassesBackdropNullDevice(benchmark::State& state) { Frames(state, sys::gfx::Backend::Null, true); }

BENCHMARK(BM_CampFrameBackdropOpenGL)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CampFrameNoBackdropOpenGL)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CampFrameBackdropMovingOpenGL)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CampFrameNoBackdropMovingOpenGL)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_CampWidgetPassesNullDevice)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CampWidgetPassesBackdropNullDevice)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
