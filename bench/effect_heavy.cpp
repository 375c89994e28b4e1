// The heaviest effect scenes, with the demo's pictures and meshes: the
// catastrophe of id 426 run to 3 s (space stones, stone bursts and
// explosion sprites alive) alone, and with the curse rain of id 422 at
// 1.5 s and the smoke screen of id 4 beside it. Measured: the microseconds
// of each spawn (the request through the dispatcher), and of one frame's
// update plus draw with everything alive, on the recording device (call
// recording off: the processor's share) and on the headless OpenGL device
// side by side; the frame repeats with a frame time of 0, so the scene
// stays as it was. Counters: the live parts, the live effects and parts per
// millisecond.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "bench/effect_device.h"
#include "effect/catalog/built.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard.h"
#include "effect/engine/effect.h"
#include "render/d3d_app.h"
#include "sys/gfx/direct3d.h"
#include "vlib/global_xorshift.h"

namespace {

constexpr double kFrame = 1.0 / 64.0;

bool MakeDevice(sys::gfx::Backend backend) {
  setenv("VARUNE_PROGRAM_DIR", (std::string(VARUNE_BENCH_SOURCE_DIR) + "/../demo/src/pak").c_str(), 1);
  const float eye[3] = {0.0f, 30.0f, -90.0f};
  if (!MakeEffectBenchDevice(backend, eye)) return false;
  ClearEffects();
  efEffect::catalog::InstallCatalog(&efEffect::catalog::BuiltCatalog());
  varune::global_xorshift_seed(7u, 7u, 7u, 7u);
  return true;
}

void EndDevice() {
  ClearEffects();
  efEffect::catalog::InstallCatalog(nullptr);
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
}

int LiveParts() {
  int n = 0;
  for (CVertexMgr* m : EffectVertexMgrs)
    if (m) n += m->LiveCount();
  return n;
}

CEffect* Request(int id) {
  const float at[3] = {0.0f, 0.0f, 0.0f};
  EffectRequest r = MakeEffectRequest(id, at, nullptr, 1.0f);
  return DispatchEffect(r);
}

void Frame(sys::gfx::Backend backend, double dt) {
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  const bool gl = backend == sys::gfx::Backend::OpenGL;
  if (gl) {
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  }
  CEffectScene::Apply();
  UpdateEffects(dt);
  for (const int layer : {2, 5, 6}) DrawEffects(layer, 0xFFFFFFFFu);
  if (gl) {
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
}

// The request alone, cleared away between rounds.
void Spawn(benchmark::State& state, int id) {
  if (!MakeDevice(sys::gfx::Backend::Null)) {
    state.SkipWithError("no device");
    return;
  }
  for (auto _ : state) {
    Request(id);
    state.PauseTiming();
    ClearEffects();
    state.ResumeTiming();
  }
  EndDevice();
}

// What the heavy scene has alive: each request at its time (s) on the way
// to the measured moment, 3 s in.
struct Timed {
  double at;
  int id;
};
// The catastrophe at 3 s, the curse rain at 1.5 s and the smoke screen of
// id 4 at 0.5 s. An id whose builder is not built yet adds nothing.
const Timed kHeavy[] = {{0.0, 426}, {1.5, 422}, {2.5, 4}};
constexpr double kHeavyAt = 3.0;

// The scene, then frames that hold it there.
void Scene(benchmark::State& state, sys::gfx::Backend backend, const Timed* requests, int count, double at) {
  if (!MakeDevice(backend)) {
    state.SkipWithError("no device");
    return;
  }
  int next = 0;
  for (double t = 0.0; t < at; t += kFrame) {
    while (next < count && requests[next].at <= t + 1e-9) Request(requests[next++].id);
    Frame(backend, kFrame);
  }
  const int parts = LiveParts();
  double seconds = 0.0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    Frame(backend, 0.0);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  }
  state.counters["live parts"] = parts;
  state.counters["live effects"] = EffectRegistry::LiveCount();
  const double perFrameMs = state.iterations() ? 1000.0 * seconds / static_cast<double>(state.iterations()) : 0.0;
  state.counters["parts per ms"] = perFrameMs > 0.0 ? parts / perFrameMs : 0.0;
  EndDevice();
}

const Timed kCatastropheAlone[] = {{0.0, 426}};

void BM_SpawnCatastrophe(benchmark::State& state) { Spawn(state, 426); }
void BM_SpawnCurseRain(benchmark::State& state) { Spawn(state, 422); }
void BM_SpawnSmokeScreen(benchmark::State& state) { Spawn(state, 4); }
void BM_CatastropheAt3sNull(benchmark::State& state) {
  Scene(state, sys::gfx::Backend::Null, kCatastropheAlone, 1, 3.0);
}
void BM_CatastropheAt3sOpenGL(benchmark::State& state) {
  Scene(state, sys::gfx::Backend::OpenGL, kCatastropheAlone, 1, 3.0);
}
void BM_HeavySceneNull(benchmark::State& state) { Scene(state, sys::gfx::Backend::Null, kHeavy, 3, kHeavyAt); }
void BM_HeavySceneOpenGL(benchmark::State& state) { Scene(state, sys::gfx::Backend::OpenGL, kHeavy, 3, kHeavyAt); }

}  // namespace

BENCHMARK(BM_SpawnCatastrophe)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpawnCurseRain)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpawnSmokeScreen)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatastropheAt3sNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatastropheAt3sOpenGL)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeavySceneNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HeavySceneOpenGL)->Unit(benchmark::kMicrosecond);

BENCHMARK_MAIN();
