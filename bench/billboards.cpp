// Billboards under load: 20,000 billboards of one texture with three
// animated channels (position, size, alpha), one manager update plus its
// vertex writing and indexed draws per frame. On the null device (call
// recording off) that is the processor's share; on the headless OpenGL
// device the whole frame (clear, draw, present). Counters: draw calls per
// frame (⌈vertices / 1024⌉) and billboards per millisecond.
#include <benchmark/benchmark.h>

#include <cmath>

#include "bench/effect_device.h"
#include "effect/engine/billboard.h"
#include "effect/engine/effect.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/shell_values.h"
#include "render/texture.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"

namespace {

constexpr int kBillboards = 20000;

bool MakeDevice(sys::gfx::Backend backend) {
  const float eye[3] = {0.0f, 30.0f, -150.0f};
  return MakeEffectBenchDevice(backend, eye);
}

// A long-lived swarm: each billboard drifts, grows and fades in a loop.
void Populate(D3DTexture* texture) {
  static const float velocity[3] = {1.5f, 2.0f, -1.0f};
  static const float grow = 0.5f;
  static const float window[2] = {0.2f, 0.8f};
  for (int i = 0; i < kBillboards; ++i) {
    const float a = static_cast<float>(i) * 0.0031f;
    BillboardParam p;
    const float pos[3] = {std::cos(a) * (10.0f + static_cast<float>(i % 97)), static_cast<float>(i % 41) - 20.0f,
                          std::sin(a) * (10.0f + static_cast<float>(i % 89))};
    const float size[2] = {1.0f, 1.0f}, uv[4] = {0.0f, 0.0f, 1.0f, 1.0f};
    InitBillboardParam(&p, 0.0f, pos, size, 0xC0FFFFFFu, uv);
    auto* b = new CBillboard(p, 5, 1.0e6);
    b->SetTexture(texture);
    b->channels[CHANNEL_POSITION].Set(MoveByVelocity, EaseLinear, velocity, nullptr, 3);
    b->channels[CHANNEL_SIZE].Set(MoveByRate, EaseLinear, &grow, nullptr, 1);
    b->channels[CHANNEL_ALPHA].Set(FadeWindow, EaseLinear, &window[0], &window[1], 1);
    CVertexMgr::AddBillboard(b);
  }
}

void Frame(benchmark::State& state, sys::gfx::Backend backend) {
  if (!MakeDevice(backend)) {
    state.SkipWithError("no device");
    return;
  }
  D3DTexture* texture = nullptr;
  CreateBlankTexture(&texture, 32, 32, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED);
  ClearEffects();
  Populate(texture);
  UpdateEffects(0.0);
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  const bool gl = backend == sys::gfx::Backend::OpenGL;
  for (auto _ : state) {
    if (gl) {
      device->BeginScene();
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    }
    CEffectScene::Apply();
    UpdateEffects(1.0 / 60.0);
    EffectDrawMask = 0xFFFFFFFFu;
    EffectVertexMgrs[5]->Draw();
    if (gl) {
      device->EndScene();
      device->Present(nullptr, nullptr, nullptr, nullptr);
    }
  }
  state.counters["draw calls"] = std::ceil(4.0 * kBillboards / 1024.0);
  state.counters["billboards/ms"] =
      benchmark::Counter(static_cast<double>(kBillboards) * state.iterations() / 1000.0, benchmark::Counter::kIsRate);
  ClearEffects();
  if (texture) texture->Release();
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
}

void BM_Billboards20000Null(benchmark::State& state) { Frame(state, sys::gfx::Backend::Null); }
void BM_Billboards20000OpenGL(benchmark::State& state) { Frame(state, sys::gfx::Backend::OpenGL); }

}  // namespace

BENCHMARK(BM_Billboards20000Null)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_Billboards20000OpenGL)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
