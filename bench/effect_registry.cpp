// The effect registry under load: 2,000 live effects with 200 births and
// deaths per frame, UpdateEffects and DrawEffects for layers 0, 2, 5, 6 and
// 8 on the null device with call recording off, per frame; once over the
// registry's growing slot array and once over a slot array that grows by
// one entry per append (the slot indices are the same in both).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <vector>

#include "effect/engine/effect.h"
#include "render/d3d_app.h"
#include "render/shell_values.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"

namespace {

struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
};

std::uint64_t checksum = 0;
std::mt19937 rng(86);

// Lives a number of frames; its last update makes its successor, so the
// live count stays at 2,000 while 200 end and 200 begin every frame.
class LoadEffect : public CEffect {
 public:
  LoadEffect(int layer_, int frames) : CEffect(layer_, 1, 1, 0.0, 1), framesLeft_(frames) {}
  bool Update(double dt) override {
    checksum += static_cast<std::uint64_t>(dt * 1000.0) + static_cast<std::uint64_t>(slot);
    if (--framesLeft_ > 0) return true;
    Spawn(10);
    return false;
  }
  bool Draw() override {
    const Vertex q[4] = {{0, 0, 0, 1, 0xFFFFFFFFu}, {8, 0, 0, 1, 0xFFFFFFFFu}, {0, 8, 0, 1, 0xFFFFFFFFu},
                         {8, 8, 0, 1, 0xFFFFFFFFu}};
    g_d3dApp->device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, q, sizeof(Vertex));
    return true;
  }
  static void Spawn(int frames) {
    static const int layers[] = {0, 2, 3, 5, 6, 8, 16, 16};
    new LoadEffect(layers[rng() % 8], frames);
  }

 private:
  int framesLeft_;
};

bool MakeDevice() {
  if (g_d3dApp) return true;
  sys::gfx::SelectBackend(sys::gfx::Backend::Null);
  sys::gfx::SetCallRecording(false);
  MainWindowHandle = nullptr;
  if (!D3DApplication::Create(false)) return false;
  D3DPRESENT_PARAMETERS present = testsupport::WindowedPresent(D3DFMT_D16);
  return SUCCEEDED(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL)) &&
         SUCCEEDED(g_d3dApp->SetDevice(&present, g_d3dApp->deviceType));
}

void Frame(benchmark::State& state, bool growByOne) {
  if (!MakeDevice()) {
    state.SkipWithError("no device");
    return;
  }
  ClearEffects();
  EffectRegistry::growByOne = growByOne;
  rng.seed(86);
  // Ages 1..10 frames: a tenth of the effects end in every frame.
  for (int i = 0; i < 2000; ++i) LoadEffect::Spawn(1 + i % 10);
  UpdateEffects(0.0);
  for (auto _ : state) {
    UpdateEffects(1.0 / 60.0);
    for (int layer : {0, 2, 5, 6, 8}) DrawEffects(layer, 0xFFFFFFFFu);
  }
  state.counters["live"] = EffectRegistry::LiveCount();
  state.counters["slots"] = EffectRegistry::Count();
  benchmark::DoNotOptimize(checksum);
  ClearEffects();
  EffectRegistry::growByOne = false;
}

void BM_EffectFrame(benchmark::State& state) { Frame(state, false); }
void BM_EffectFrameGrowByOne(benchmark::State& state) { Frame(state, true); }

}  // namespace

BENCHMARK(BM_EffectFrame)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_EffectFrameGrowByOne)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
