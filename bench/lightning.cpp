// Electric effects under load: 35 thunder balls of 0.5 s after 0.5 s
// (17 bolts each, about 600 live bolts, plus their glows) and 10 beams of
// 129 points. One effect update (1/60 s) and one draw of layer 5 are timed
// apart, on the null device (call recording off: the processor's share)
// and on the headless OpenGL device (the draw with its present). The
// update's scene is rebuilt, untimed, every 12 frames so that the bolts stay
// alive. Counter: live bolts. The pictures are the demo's.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "bench/effect_device.h"
#include "effect/engine/effect.h"
#include "effect/engine/lightning.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "render/shell_values.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"
#include "vlib/global_xorshift.h"

namespace {

constexpr int kBalls = 35;
constexpr int kBeams = 10;

bool MakeDevice(sys::gfx::Backend backend) {
  // The demo's pictures: the bolts and glows load theirs as in the game.
  setenv("VARUNE_PROGRAM_DIR", (std::string(VARUNE_BENCH_SOURCE_DIR) + "/../demo/src/pak").c_str(), 1);
  const float eye[3] = {0.0f, 20.0f, -90.0f};
  if (!MakeEffectBenchDevice(backend, eye)) return false;
  CEffectScene::Apply();
  return true;
}

// The balls on a 7 × 5 grid, the beams as spirals, 0.5 s stepped at 60 fps.
void Build() {
  ClearEffects();
  varune::global_xorshift_seed(1u, 22u, 333u, 4444u);
  for (int i = 0; i < kBalls; ++i) {
    const float centre[3] = {-36.0f + 12.0f * static_cast<float>(i % 7), -16.0f + 8.0f * static_cast<float>(i / 7),
                             0.0f};
    CThunderBall::Create(centre, 6.0f, 1.0f, static_cast<std::uint8_t>(i % 2), 0.5);
  }
  for (int b = 0; b < kBeams; ++b) {
    auto* beam = new CEffectBeam(0xFFFFFFFFu, static_cast<std::uint8_t>(b % 2), 1.0f, 1.0e6, 0.3f);
    for (int i = 0; i < kBeamMaxPoints; ++i) {
      const float a = static_cast<float>(i) * 0.1f + static_cast<float>(b);
      const float p[3] = {std::cos(a) * (5.0f + static_cast<float>(b) * 3.0f), static_cast<float>(i) * 0.2f - 12.0f,
                          std::sin(a) * (5.0f + static_cast<float>(b) * 3.0f)};
      beam->AddPoint(p);
    }
  }
  UpdateEffects(0.0);
  for (int f = 0; f < 30; ++f) UpdateEffects(1.0 / 60.0);
}

int LiveBolts() {
  int n = 0;
  for (CEffect* e : EffectRegistry::Slots()) n += dynamic_cast<CLightningVolt*>(e) ? 1 : 0;
  return n;
}

void Update(benchmark::State& state, sys::gfx::Backend backend) {
  if (!MakeDevice(backend)) {
    state.SkipWithError("no device");
    return;
  }
  Build();
  const int bolts = LiveBolts();
  int frames = 0;
  for (auto _ : state) {
    if (++frames > 12) {
      state.PauseTiming();
      Build();
      frames = 1;
      state.ResumeTiming();
    }
    UpdateEffects(1.0 / 60.0);
  }
  state.counters["live bolts"] = bolts;
  ClearEffects();
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
}

void Draw(benchmark::State& state, sys::gfx::Backend backend) {
  if (!MakeDevice(backend)) {
    state.SkipWithError("no device");
    return;
  }
  Build();
  state.counters["live bolts"] = LiveBolts();
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  const bool gl = backend == sys::gfx::Backend::OpenGL;
  using namespace varune::graphic;
  render_state_guard<D3DRS_ZWRITEENABLE> zWrite;
  render_state_guard<D3DRS_LIGHTING> lighting;
  for (auto _ : state) {
    if (gl) {
      device->BeginScene();
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    }
    DrawEffects(5, 0xFFFFFFFFu);
    if (gl) {
      device->EndScene();
      device->Present(nullptr, nullptr, nullptr, nullptr);
    }
  }
  ClearEffects();
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
}

void BM_LightningUpdateNull(benchmark::State& state) { Update(state, sys::gfx::Backend::Null); }
void BM_LightningDrawNull(benchmark::State& state) { Draw(state, sys::gfx::Backend::Null); }
void BM_LightningUpdateOpenGL(benchmark::State& state) { Update(state, sys::gfx::Backend::OpenGL); }
void BM_LightningDrawOpenGL(benchmark::State& state) { Draw(state, sys::gfx::Backend::OpenGL); }

}  // namespace

BENCHMARK(BM_LightningUpdateNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LightningDrawNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LightningUpdateOpenGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LightningDrawOpenGL)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
