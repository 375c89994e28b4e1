// Story text: laying out and scheduling a four-line page (80 characters
// with ruby and colour mark-up, the glyph cache warm), and one frame of
// the story screen drawn on the OpenGL device headless at 1280 x 720 while
// the page reveals, beside an idle story frame (the page fully shown).
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "adv/message_display.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "script/story_fonts.h"
#include "script/story_layout.h"
#include "script/story_reveal.h"
#include "script/story_state.h"
#include "sys/gfx/backends.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"

namespace {

namespace story = varune::story;

const std::vector<std::string>& page_lines() {
  static const std::vector<std::string> lines = {
      story::narrow("「今日は{晴天/せいてん}だね、[ff8080]ミカ[]。」"),
      story::narrow("　川の向こうに見える塔まで、あと３２０歩くらい。"),
      story::narrow("レンは地図を広げて、[80c0ff]赤い印[]を指さした。"),
      story::narrow("「そこで{待/ま}ち合わせよう。{遅/おく}れないでね」"),
  };
  return lines;
}

struct device_t {
  device_t() {
    sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
    sys::gfx::SetCallRecording(false);
    D3DApplication::Create(false);
    D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8);
    p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    ok = g_d3dApp && SUCCEEDED(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL));
  }
  bool ok = false;
};

device_t& device() {
  static device_t d;
  return d;
}

void lay_out_page(const story::layout_env_t& env) {
  story::story().windows[0].line_count = -1;
  story::story().windows[0].name = "Mika";
  for (const std::string& line : page_lines()) story::lay_out_queued_line(line, env);
}

void BM_PageLayout(benchmark::State& state) {
  if (!device().ok) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  TextSpeed = 8;
  const story::layout_env_t env = story::current_layout_env();
  lay_out_page(env);  // warms the glyph cache
  for (auto _ : state) {
    lay_out_page(env);
    benchmark::DoNotOptimize(story::reveal().entries().size());
  }
}
BENCHMARK(BM_PageLayout)->Unit(benchmark::kMicrosecond);

void frame(benchmark::State& state, bool revealing) {
  if (!device().ok) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  TextSpeed = 8;
  story::story().windows[0].show_state = 2;
  lay_out_page(story::current_layout_env());
  if (!revealing) {
    story::reveal().complete_all();
    story::reveal().step(0);
  } else {
    story::reveal().step(0.3);  // half the page shown, half pending
  }
  IDirect3DDevice9* dev = g_d3dApp->device;
  for (auto _ : state) {
    dev->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    dev->BeginScene();
    varune::adv::draw_message_windows();
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
}

void BM_IdleStoryFrame(benchmark::State& state) { frame(state, false); }
void BM_RevealingStoryFrame(benchmark::State& state) { frame(state, true); }
BENCHMARK(BM_IdleStoryFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RevealingStoryFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
