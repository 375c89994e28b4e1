// A 1280 x 720 story frame on the OpenGL device headless: the layer table
// (a background picture, three pictures standing over it, one animated
// sprite) stepped and drawn, then a full message page, with the draw
// submitted; beside it an empty story frame (no layers, the same page), and
// a frame of one Rig2D stand of the demo character over the background
// (its update, the offscreen clear, its draw and the full-screen
// composite) beside the same frame without the stand.
// CPU time per frame; the goal is 5 ms.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdlib>
#include <vector>
#include <string>

#include "adv/message_display.h"
#include "adv/story_layers.h"
#include "adv/story_rig2d.h"
#include "adv/story_transitions.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "script/story_fonts.h"
#include "script/story_layout.h"
#include "script/story_reveal.h"
#include "script/story_state.h"
#include "sys/gfx/backends.h"
#include "sys/gfx/direct3d.h"
#include "rig2d/app/app_view.h"
#include "tests/support/present_params.h"
#include "tools/common/rig_demo_character.h"

namespace {

namespace story = varune::story;
namespace adv = varune::adv;

struct device_t {
  device_t() {
    // The demo's pictures and sprites.
    setenv("VARUNE_PROGRAM_DIR", VARUNE_BENCH_SOURCE_DIR "/../demo/src/pak", 1);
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

void full_page() {
  TextSpeed = 8;
  story::story().windows[0].show_state = 2;
  story::story().windows[0].line_count = -1;
  story::story().windows[0].name = "Mika";
  const story::layout_env_t env = story::current_layout_env();
  for (const char* line : {"The river is wide at this bend, and the ferry waits on the far side.",
                           "Ren unfolds the map and points at the red mark by the old tower.",
                           "\"We meet there at dusk,\" he says. \"Do not be late this time.\"",
                           "Mika laughs and follows him down the bank towards the water."})
    story::lay_out_queued_line(line, env);
  story::reveal().complete_all();
  story::reveal().step(0);
}

bool build_layers() {
  adv::clear_layers();
  bool ok = SUCCEEDED(adv::create_picture_layer(0, "BG", "visual\\bg_dusk", 0, 1, 1, true));
  const char* names[] = {"left", "centre", "right"};
  for (int i = 0; i < 3; ++i) {
    ok = ok && SUCCEEDED(adv::create_picture_layer(1, names[i], "visual\\moon", 98 + i, 1, 1, true));
    if (adv::CLayer* l = adv::find_layer_plane(names[i])) l->SetTranslate(320.0f + 320.0f * i, 300, 0);
  }
  adv::story_sprite_t* s = adv::create_sprite_layer("star", "SPA2");
  if (s) {
    s->player->x = 640;
    s->player->y = 200;
    s->player->SetAnimationByName("idle", 25, 0);
  }
  return ok && s;
}


// Frames of the layers and message windows until the measure ends; then the
// layers go.
void run_frames(benchmark::State& state) {
  IDirect3DDevice9* dev = g_d3dApp->device;
  for (auto _ : state) {
    adv::layer_step(1.0 / 60);
    dev->BeginScene();
    adv::layer_draw();
    varune::adv::draw_message_windows();
    dev->EndScene();
    dev->Present(nullptr, nullptr, nullptr, nullptr);
  }
  adv::clear_layers();
}

void frame(benchmark::State& state, bool layers) {
  if (!device().ok) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  full_page();
  if (layers && !build_layers()) {
    state.SkipWithError("the demo's pictures did not load");
    return;
  }
  if (!layers) adv::clear_layers();
  run_frames(state);
}

// The background alone, or with the demo character on stand slot 3.
bool build_stand(bool stand) {
  adv::clear_layers();
  bool ok = SUCCEEDED(adv::create_picture_layer(0, "BG", "visual\\bg_dusk", 0, 1, 1, true));
  if (!stand) return ok;
  static bool started = false;
  if (!started) {
    rig2d::StartRig2D(g_d3dApp->device);
    started = true;
  }
  const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/bench-stand";
  if (!rigdemo::WriteDemoCharacter(dir)) return false;
  auto* m = new adv::story_model_t();
  if (!m->LoadAssets((dir + "/" + rigdemo::kName + ".rig.json").c_str(), 3)) {
    delete m;
    return false;
  }
  m->StartNamedMotion("idle", 2);
  const adv::stand_slot_t& slot = adv::stand_slot(3);
  m->x = slot.x * 1280;
  m->y = slot.y * 720;
  m->scale_x = m->scale_y = slot.scale;
  m->name = rigdemo::kName;
  adv::layer_entry_t e;
  e.kind = adv::kR2DStandKind;
  e.priority = slot.priority;
  e.name = m->name;
  e.model = m;
  adv::push_layer_entry(std::move(e));
  return ok;
}

void stand_frame(benchmark::State& state, bool stand) {
  if (!device().ok) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  DrawingRectangle = {0, 0, 1280, 720};
  ScreenScale = 1.0;
  full_page();
  if (!build_stand(stand)) {
    state.SkipWithError("the background or the demo character did not load");
    return;
  }
  run_frames(state);
}

void BM_StoryFrame(benchmark::State& state) { frame(state, true); }
void BM_StoryStandFrame(benchmark::State& state) { stand_frame(state, true); }
void BM_StoryBackgroundFrame(benchmark::State& state) { stand_frame(state, false); }
void BM_EmptyStoryFrame(benchmark::State& state) { frame(state, false); }
BENCHMARK(BM_StoryFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5)->ComputeStatistics("p95", [](const std::vector<double>& v) {
  std::vector<double> s(v);
  std::sort(s.begin(), s.end());
  return s[static_cast<std::size_t>(0.95 * static_cast<double>(s.size() - 1))];
});
BENCHMARK(BM_EmptyStoryFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_StoryStandFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5);
BENCHMARK(BM_StoryBackgroundFrame)->Unit(benchmark::kMicrosecond)->Repetitions(5);

}  // namespace

BENCHMARK_MAIN();
