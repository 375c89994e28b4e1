// The first effect catalogue under a battle's load: 200 glow bursts, 200
// impact sets and 20 smokes a second at 60 frames a second, run for 5 s
// before measuring so that the parts reach their steady count. Measured:
// the microseconds of one spawn of each kind; one frame's effect update plus
// its vertex writing on the null device (call recording off: the processor's
// share); the whole frame on the headless OpenGL device. The baseline does
// the same frame with as many plain billboards of three channels made
// directly, what the catalogue's bookkeeping is measured against. Counter:
// the peak of live parts. The storm of id 538, the planet spark of id 105
// and the fanned breath of id 462 the same way, with the peak of live bolts;
// the fire rain of id 98, the ice rows of id 537 and the icicle field of id
// 665 too, with the peak of live effect models (crystals).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "bench/effect_device.h"
#include "effect/catalog/a/arrows.h"
#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/built.h"
#include "effect/catalog/manifest.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/lightning.h"
#include "render/d3d_app.h"
#include "sys/gfx/direct3d.h"

namespace {

constexpr double kFrame = 1.0 / 60.0;
// Parts a second: a glow burst is 16 balls and a flash of 3; an impact set
// 6 + 8 sparks + 12 streaks; a smoke about 50 puffs.
constexpr double kBurstsPerSecond = 200.0, kImpactsPerSecond = 200.0, kSmokesPerSecond = 20.0;
constexpr double kPartsPerSecond = kBurstsPerSecond * 19.0 + kImpactsPerSecond * 26.0 + kSmokesPerSecond * 50.0;

bool MakeDevice(sys::gfx::Backend backend) {
  const float eye[3] = {0.0f, 12.0f, -40.0f};
  return MakeEffectBenchDevice(backend, eye);
}

void EndDevice() {
  ClearEffects();
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
}

int LiveParts() {
  int n = 0;
  for (CVertexMgr* m : EffectVertexMgrs)
    if (m) n += m->LiveCount();
  return n;
}

// The spawns a frame owes, by a clock of its own per kind.
struct Spawner {
  double bursts = 0.0, impacts = 0.0, smokes = 0.0, plain = 0.0;
  int at = 0;

  const float* Place() {
    static float p[3];
    const int k = at++;
    p[0] = static_cast<float>(k % 13) * 2.0f - 12.0f;
    p[1] = static_cast<float>(k % 5);
    p[2] = static_cast<float>(k % 7) * 2.0f - 6.0f;
    return p;
  }
  void Catalogue() {
    for (bursts += kBurstsPerSecond * kFrame; bursts >= 1.0; bursts -= 1.0)
      efEffect::SpawnGlowBurst(Place(), 0xC8C86432u, 1.0f, 0.0);
    for (impacts += kImpactsPerSecond * kFrame; impacts >= 1.0; impacts -= 1.0)
      efEffect::SpawnImpactSet(Place(), 1.0f, 0.5f, 0.0);
    for (smokes += kSmokesPerSecond * kFrame; smokes >= 1.0; smokes -= 1.0)
      new efEffect::CSmoke(Place(), 1.5f, 0x78F0F0F0u, nullptr, 0.012, 1.0f, 0.0f);
  }
  // The same number of parts as plain billboards, made directly.
  void Plain() {
    static const float velocity[3] = {0.0f, 2.0f, 0.0f}, grow[2] = {1.0f, 1.0f}, window[2] = {0.2f, 0.8f};
    for (plain += kPartsPerSecond * kFrame; plain >= 1.0; plain -= 1.0) {
      BillboardParam p;
      const float size[2] = {0.3f, 0.3f}, uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
      InitBillboardParam(&p, 0.0f, Place(), size, 0xC8C86432u, uv);
      auto* b = new CBillboard(p, 5, 0.4);
      b->channels[CHANNEL_POSITION].Set(MoveBallistic, EaseRoot2, velocity, velocity, 3);
      b->channels[CHANNEL_SIZE].Set(MoveToTarget, EaseLinear, grow, nullptr, 2);
      b->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseLinear, &window[0], &window[1], 1);
      if (!CVertexMgr::AddBillboard(b)) delete b;
    }
  }
};

template <class Spawn>
void Step(Spawn spawn, sys::gfx::Backend backend, int* peak) {
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  const bool gl = backend == sys::gfx::Backend::OpenGL;
  if (gl) {
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  }
  CEffectScene::Apply();
  spawn();
  UpdateEffects(kFrame);
  for (const int layer : {2, 3, 5, 6}) DrawEffects(layer, 0xFFFFFFFFu);
  if (gl) {
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  }
  *peak = std::max(*peak, LiveParts());
}

void Frames(benchmark::State& state, bool catalogue, sys::gfx::Backend backend) {
  if (!MakeDevice(backend)) {
    state.SkipWithError("no device");
    return;
  }
  ClearEffects();
  Spawner s;
  int peak = 0;
  auto spawn = [&s, catalogue] { catalogue ? s.Catalogue() : s.Plain(); };
  for (int i = 0; i < 300; ++i) Step(spawn, backend, &peak);  // 5 s
  for (auto _ : state) Step(spawn, backend, &peak);
  state.counters["peak parts"] = peak;
  EndDevice();
}

int LiveBolts() {
  int n = 0;
  for (CEffect* e : EffectRegistry::Slots())
    if (dynamic_cast<CEffectThunder*>(e)) ++n;
  return n;
}

// The points the live arrows' trails hold.
int LiveTrailPoints() {
  int n = 0;
  for (CEffect* e : EffectRegistry::Slots())
    if (auto* arrow = dynamic_cast<efEffect::CArrow*>(e); arrow && arrow->trail) n += arrow->trail->PointCount();
  return n;
}

int LiveModels() {
  int n = 0;
  for (CEffect* e : EffectRegistry::Slots())
    if (dynamic_cast<CEffectModel*>(e)) ++n;
  return n;
}

// An id requested every `every` seconds at one of five points, as a battle
// asks for it; what the id hands back is kept until it ends (the planet
// spark of id 105). The breath of id 462 aims 20 units along x (five
// streams of 0.2 s).
void IdFrames(benchmark::State& state, sys::gfx::Backend backend, int id, double every, float param1 = 0.1f) {
  if (!MakeDevice(backend)) {
    state.SkipWithError("no device");
    return;
  }
  ClearEffects();
  efEffect::catalog::InstallCatalog(&efEffect::catalog::BuiltCatalog());
  std::vector<std::unique_ptr<EffectHolder>> kept;
  double clock = every;
  int at = 0, peak = 0, bolts = 0, models = 0;
  auto spawn = [&] {
    kept.erase(std::remove_if(kept.begin(), kept.end(), [](const auto& h) { return h->Ended(); }), kept.end());
    if ((clock += kFrame) < every) return;
    clock -= every;
    const float p[3] = {static_cast<float>(at % 5) * 8.0f - 16.0f, 0.0f, static_cast<float>(at % 3) * 6.0f};
    const float target[3] = {p[0] + 20.0f, p[1], p[2]};
    ++at;
    EffectRequest r = MakeEffectRequest(id, p, target, 1.0f);
    r.param1 = param1;
    if (std::unique_ptr<CEffect> owned = DispatchEffectOwned(r))
      kept.push_back(std::make_unique<EffectHolder>(owned.release()));
  };
  for (int i = 0; i < 300; ++i) Step(spawn, backend, &peak);
  int trailPoints = 0;
  for (auto _ : state) {
    Step(spawn, backend, &peak);
    bolts = std::max(bolts, LiveBolts());
    trailPoints = std::max(trailPoints, LiveTrailPoints());
    models = std::max(models, LiveModels());
  }
  state.counters["peak parts"] = peak;
  state.counters["peak bolts"] = bolts;
  state.counters["peak trail points"] = trailPoints;
  state.counters["peak models"] = models;
  kept.clear();
  efEffect::catalog::InstallCatalog(nullptr);
  EndDevice();
}

template <class F>
void Spawns(benchmark::State& state, F spawn) {
  if (!MakeDevice(sys::gfx::Backend::Null)) {
    state.SkipWithError("no device");
    return;
  }
  ClearEffects();
  const float at[3] = {0.0f, 0.0f, 0.0f};
  int n = 0;
  for (auto _ : state) {
    spawn(at);
    if (++n == 200) {  // a second's worth, then cleared as their lives would
      state.PauseTiming();
      ClearEffects();
      n = 0;
      state.ResumeTiming();
    }
  }
  EndDevice();
}

void BM_SpawnGlowBurst(benchmark::State& state) {
  Spawns(state, [](const float* p) { efEffect::SpawnGlowBurst(p, 0xC8C86432u, 1.0f, 0.0); });
}
void BM_SpawnImpactSet(benchmark::State& state) {
  Spawns(state, [](const float* p) { efEffect::SpawnImpactSet(p, 1.0f, 0.5f, 0.0); });
}
void BM_SpawnSmoke(benchmark::State& state) {
  Spawns(state, [](const float* p) { new efEffect::CSmoke(p, 1.5f, 0x78F0F0F0u, nullptr, 0.012, 1.0f, 0.0f); });
}
void BM_CatalogueFrameNull(benchmark::State& state) { Frames(state, true, sys::gfx::Backend::Null); }
void BM_PlainPartsFrameNull(benchmark::State& state) { Frames(state, false, sys::gfx::Backend::Null); }
void BM_CatalogueFrameOpenGL(benchmark::State& state) { Frames(state, true, sys::gfx::Backend::OpenGL); }
void BM_PlainPartsFrameOpenGL(benchmark::State& state) { Frames(state, false, sys::gfx::Backend::OpenGL); }
// Id 538: a storm every 0.5 s (each strikes for 0.35 s; its bolts live 1 s,
// its balls 1.1 s).
void BM_StormFrameNull(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::Null, 538, 0.5); }
void BM_StormFrameOpenGL(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::OpenGL, 538, 0.5); }
void BM_PlanetSparkFrameNull(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::Null, 105, 1.0); }
void BM_PlanetSparkFrameOpenGL(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::OpenGL, 105, 1.0); }
void BM_BreathFrameNull(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::Null, 462, 0.25); }
void BM_BreathFrameOpenGL(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::OpenGL, 462, 0.25); }
// The hits: the level-3 arrow with sparks and cones (0.8 s flights), the
// large upper hit, the poison bubbles.
void BM_ArrowFrameNull(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::Null, 71, 0.25, 0.8f); }
void BM_ArrowFrameOpenGL(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::OpenGL, 71, 0.25, 0.8f); }
void BM_UpperHitFrameNull(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::Null, 601, 0.25); }
void BM_UpperHitFrameOpenGL(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::OpenGL, 601, 0.25); }
void BM_PoisonFrameNull(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::Null, 577, 0.25); }
void BM_PoisonFrameOpenGL(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::OpenGL, 577, 0.25); }
// Id 98: a fire rain a second (each throws for 1.6 s and lasts 3.2 s).
void BM_FireRainFrameNull(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::Null, 98, 1.0); }
void BM_FireRainFrameOpenGL(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::OpenGL, 98, 1.0); }
// Id 537: rows of 72 crystals every 0.5 s (each shatters at 0.8 s).
void BM_IceRowsFrameNull(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::Null, 537, 0.5); }
void BM_IceRowsFrameOpenGL(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::OpenGL, 537, 0.5); }
// Id 665: 24 icicle rains and a glaciation a second (each lasts about 4.2 s).
void BM_IcicleFieldFrameNull(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::Null, 665, 1.0); }
void BM_IcicleFieldFrameOpenGL(benchmark::State& state) { IdFrames(state, sys::gfx::Backend::OpenGL, 665, 1.0); }

}  // namespace

BENCHMARK(BM_SpawnGlowBurst)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpawnImpactSet)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SpawnSmoke)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatalogueFrameNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlainPartsFrameNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CatalogueFrameOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainPartsFrameOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StormFrameNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_StormFrameOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlanetSparkFrameNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PlanetSparkFrameOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BreathFrameNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_BreathFrameOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ArrowFrameNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ArrowFrameOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_UpperHitFrameNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_UpperHitFrameOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PoisonFrameNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PoisonFrameOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FireRainFrameNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_FireRainFrameOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IceRowsFrameNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IceRowsFrameOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_IcicleFieldFrameNull)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IcicleFieldFrameOpenGL)->Unit(benchmark::kMillisecond);

// The marks' ids on the headless OpenGL device, drawn with the cut-in's
// layer 8: the sweeping cut-in 10 (id 556) requested again as the last one
// ends, the combos of id 7 and the burst heals of id 348 every 0.5 s; the
// empty frame (clear, update, the five layers, present) is the baseline.
namespace {

void MarkFrames(benchmark::State& state, int id, double every) {
  if (!MakeDevice(sys::gfx::Backend::OpenGL)) {
    state.SkipWithError("no device");
    return;
  }
  ClearEffects();
  efEffect::catalog::InstallCatalog(&efEffect::catalog::BuiltCatalog());
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  double clock = every;
  int at = 0;
  auto frame = [&] {
    device->BeginScene();
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    CEffectScene::Apply();
    if (id != 0 && (clock += kFrame) >= every) {
      clock -= every;
      const float p[3] = {static_cast<float>(at++ % 5) * 8.0f - 16.0f, 0.0f, 0.0f};
      EffectRequest r = MakeEffectRequest(id, p, nullptr, 2.0f);
      r.param1 = 3.0f;
      DispatchEffect(r);
    }
    UpdateEffects(kFrame);
    for (const int layer : {2, 3, 5, 6, 8}) DrawEffects(layer, 0xFFFFFFFFu);
    device->EndScene();
    device->Present(nullptr, nullptr, nullptr, nullptr);
  };
  for (int i = 0; i < 120; ++i) frame();
  for (auto _ : state) frame();
  state.counters["peak parts"] = LiveParts();
  efEffect::catalog::InstallCatalog(nullptr);
  EndDevice();
}

void BM_EmptyFrameOpenGL(benchmark::State& state) { MarkFrames(state, 0, 1.0); }
void BM_CutIn10FrameOpenGL(benchmark::State& state) { MarkFrames(state, 556, 1.8 + kFrame); }
void BM_ComboFrameOpenGL(benchmark::State& state) { MarkFrames(state, 7, 0.5); }
void BM_BurstHealFrameOpenGL(benchmark::State& state) { MarkFrames(state, 348, 0.5); }

}  // namespace

BENCHMARK(BM_EmptyFrameOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CutIn10FrameOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ComboFrameOpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BurstHealFrameOpenGL)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
