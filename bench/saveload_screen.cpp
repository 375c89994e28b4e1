// The load screen over a scene picture at 1280 x 720 (OpenGL device, and the
// null device for the program's own share):
// ten filled cells on the page shown (number, title, date and, for the
// quick and newest slots, the kind label; thirteen glyph passes a shadowed
// text), the frame with its lines, tabs and menus. The baseline draws the
// same scene picture with no screen open. Counters: draw calls and glyph
// passes (font draws) a frame.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench/widget_device.h"
#include "data/save_file.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "render/font.h"
#include "render/texture.h"
#include "sys/gfx/direct3d.h"
#include "sysmenu/host.h"
#include "sysmenu/saveload.h"
#include "widget/menu2/appearance.h"
#include "widget/menu2/widgets.h"

namespace {

namespace sm = varune::sysmenu;

class Scene {
 public:
  explicit Scene(sys::gfx::Backend backend) {
    LogEnabled = 0;
    const auto source = std::filesystem::path(VARUNE_BENCH_SOURCE_DIR);
    const std::string program = (source / "../demo/src/pak").string();
    user_ = std::filesystem::temp_directory_path() / ("varune-bench-saves-" + std::to_string(reinterpret_cast<std::uintptr_t>(this)));
    setenv("VARUNE_PROGRAM_DIR", program.c_str(), 1);
    setenv("VARUNE_USER_DIR", user_.string().c_str(), 1);
    InstallFilePathTables();
    menu2::ResetFrameSkinForTest();
    if (!MakeWidgetBenchDevice(backend, &input_)) return;
    const char* path = GetFilePath(CurrentDataPathTable, 18, "visual\\bg_dusk");
    if (!path || FAILED(GetTexture(path, &picture_, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED))) return;
    varune::data::load_slot_headers(true);
    for (int slot = 0; slot < 10; ++slot) {
      varune::data::save_slot_t& s = varune::data::slot_table()[slot];
      s.present = 1;
      s.saved_at = 133500000000000000ull + static_cast<std::uint64_t>(slot) * 10000000ull;
      s.header.marker = varune::data::kSaveMarker;
      varune::data::set_header_text(s.header.title, sizeof s.header.title, ("Chapter " + std::to_string(slot)).c_str());
    }
    ok_ = true;
  }
  ~Scene() {
    sm::close_all_menus();
    if (picture_) picture_->Release();
    ReleaseWidgetBenchDevice();
    std::error_code ec;
    std::filesystem::remove_all(user_, ec);
  }
  bool ok() const { return ok_; }

  void Frame() {
    IDirect3DDevice9Ex* device = g_d3dApp->device;
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
    const float dest[4] = {0, 0, 1280, 720};
    picture_->DrawQuad(dest, nullptr, 0xFFFFFFFFu, 0);
    menu2::CWidgets* all = menu2::CWidgets::Instance();
    all->Draw();
    all->AdvanceFrame();
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }

 private:
  DIApplication input_;
  D3DTexture* picture_ = nullptr;
  std::filesystem::path user_;
  bool ok_ = false;
};

struct counts_t {
  std::uint64_t draws = 0, glyph_draws = 0;
};

void Run(benchmark::State& state, bool screen, sys::gfx::Backend backend) {
  Scene scene(backend);
  if (!scene.ok()) {
    state.SkipWithError("no OpenGL device or scene picture");
    return;
  }
  if (screen && !sm::open_load_menu(false)) {
    state.SkipWithError("the load screen did not open");
    return;
  }
  scene.Frame();
  for (auto _ : state) scene.Frame();
  // One observed frame for the counters.
  counts_t counts;
  sys::gfx::SetDrawObserverForTest(
      [](const sys::gfx::DrawObservation& d, void* c) {
        auto* n = static_cast<counts_t*>(c);
        ++n->draws;
        // Glyph quads: textured triangle lists of the font atlas.
        if (d.type == D3DPT_TRIANGLELIST && d.texture0) ++n->glyph_draws;
      },
      &counts);
  scene.Frame();
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  state.counters["draws"] = static_cast<double>(counts.draws);
  state.counters["glyph_draws"] = static_cast<double>(counts.glyph_draws);
}

void BM_LoadScreenOverScene(benchmark::State& state) { Run(state, true, sys::gfx::Backend::OpenGL); }
void BM_BareScene(benchmark::State& state) { Run(state, false, sys::gfx::Backend::OpenGL); }
// The same on the null device: the program's own work without rasterising
// (a software OpenGL rasterises on the CPU).
void BM_LoadScreenOverSceneNullDevice(benchmark::State& state) { Run(state, true, sys::gfx::Backend::Null); }
void BM_BareSceneNullDevice(benchmark::State& state) { Run(state, false, sys::gfx::Backend::Null); }

BENCHMARK(BM_BareScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadScreenOverScene)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareSceneNullDevice)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LoadScreenOverSceneNullDevice)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
