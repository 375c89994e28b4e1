// Game-namespace widgets on the null device (call recording off): 300 font
// texts in 10 sizes and 2 faces, a frame when nothing changes beside one
// where every text changes (live fonts must equal the distinct size, face
// and weight triples); and a standard frame drawn 50 times per frame, whose
// refreshes after the first frame must be 0.
#include <benchmark/benchmark.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"
#include "vlib/draw_context.h"
#include "vlib/graphic_port.h"
#include "render/graphic_port_registration.h"
#include "widget/font_text.h"
#include "widget/menu2/appearance.h"

namespace {

// Times 300 text widgets and one frame widget drawn repeatedly, with counters that show whether
// fonts and refreshes are being reused. Each benchmark builds a Device first and gives up with an
// error if ok is false, before any widget is made. The widgets are declared after the device, so
// they are destroyed before it is torn down. Both draw one untimed frame ahead of the loop, which
// keeps first-time work out of the timings.
class Device {
 public:
  Device() {
    LogEnabled = 0;
    sys::gfx::SelectBackend(sys::gfx::Backend::Null);
    sys::gfx::SetCallRecording(false);
    RegisterGraphicPort();
    // Comes before the early return below, so the GdiplusTerm in the destructor has its matching
    // call even when Create fails.
    GdiplusInit();
    if (!D3DApplication::Create(false)) return;
    D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8);
    ok = SUCCEEDED(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL));
  }
  // Also runs after a failed setup, hence the null test. Fonts are released while the application
  // still exists.
  ~Device() {
    ReleaseAllFonts();
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    GdiplusTerm();
  }
  bool ok = false;
};

struct Labels {
  Labels() {
    for (int i = 0; i < 300; ++i) {
      // Size and face both follow from i % 20, so the 300 labels share 20 pairs, 15 labels to a
      // pair. For i = 37 the size is 28, the face 1 and the position (1020, 45).
      auto t = std::make_shared<varune::widget::font_text_t>(14 + 2 * (i % 10), D3DXVECTOR2{(i % 20) * 60.0f,
                                                                                          (i / 20) * 45.0f},
                                                             0xFFFFFFFFu, 1.0);
      t->face = (i / 10) % 2;
      t->set_text("label " + std::to_string(i));
      labels.push_back(t);
    }
  }
  void Frame(varune::draw_context_t& c) {
    for (auto& t : labels) t->prepare(c);
    for (auto& t : labels) t->draw(c);
  }
  std::vector<std::shared_ptr<varune::widget::font_text_t>> labels;
};

void FontTexts(benchmark::State& state, bool changing) {
  Device device;
  if (!device.ok) {
    state.SkipWithError("no device");
    return;
  }
  const std::size_t fonts_before = FontCount();
  {
    Labels l;
    varune::draw_context_t c;
    c.transform = varune::graphic::identity_matrix();
    l.Frame(c);
    int n = 0;
    for (auto _ : state) {
      if (changing) {
        // Incremented before use, so the text differs from the previous frame's and from the
        // initial labels.
        ++n;
        for (auto& t : l.labels) t->format_text("value %d", n);
      }
      l.Frame(c);
    }
    // Read inside the block, while the labels are still alive.
    state.counters["live_fonts"] = static_cast<double>(FontCount() - fonts_before);
    // 10 sizes x 2 faces at one weight, written by hand: change it together with the Labels
    // constructor.
    state.counters["distinct_triples"] = 20;
  }
}

void BM_FontTextsUnchanged(benchmark::State& state) { FontTexts(state, false); }
void BM_FontTextsChanging(benchmark::State& state) { FontTexts(state, true); }
BENCHMARK(BM_FontTextsUnchanged)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FontTextsChanging)->Unit(benchmark::kMicrosecond);

class CountingFrame : public menu2::CStandardFrameAppearance {
 public:
  CountingFrame() : CStandardFrameAppearance(300.0f, 200.0f) {}
  // Counts the call and then passes it on, so the frame still does its real refresh.
  void Refresh() override {
    ++refreshes;
    CStandardFrameAppearance::Refresh();
  }
  int refreshes = 0;
};

void BM_StandardFrameFiftyTimes(benchmark::State& state) {
  Device device;
  if (!device.ok) {
    state.SkipWithError("no device");
    return;
  }
  auto frame = std::make_shared<CountingFrame>();
  menu2::appearance_param_t param;
  param.set_position(100, 100);
  for (int i = 0; i < 50; ++i) menu2::RefreshAndDraw(*frame, param);
  const int first = frame->refreshes;
  std::int64_t frames = 0;
  for (auto _ : state) {
    for (int i = 0; i < 50; ++i) {
      // The setters repeat the same values on every draw, so a refresh counted in the loop comes
      // without any real change.
      frame->SetSize(300.0f, 200.0f);
      frame->SetAlpha(1.0f);
      menu2::RefreshAndDraw(*frame, param);
    }
    ++frames;
  }
  // Refreshes of the warm-up frame are subtracted. One refresh at every draw would read 50.
  state.counters["refreshes_per_frame_after_first"] =
      frames ? static_cast<double>(frame->refreshes - first) / static_cast<double>(frames) : 0.0;
}
BENCHMARK(BM_StandardFrameFiftyTimes)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
