// A Rig model's DrawAll: 200 drawables, 20 of them masks each clipping nine
// others, into a 2048 x 2048 offscreen frame on the OpenGL device, beside
// the same model with its masks removed; the same draws on the null device
// (the renderer's own CPU); and the device calls one draw makes on the
// recording device (the state cache skips unchanged states).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "render/d3d.h"
#include "rig2d/app/app_allocator.h"
#include "rig2d/framework/rig_framework.h"
#include "rig2d/framework/rig_model.h"
#include "rig2d/framework/rig_renderer_d3d9.h"
#include "rig2d/framework/rig_rmd.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"
#include "tools/common/rmd3_builder.h"

namespace {

constexpr int kMasks = 20;
constexpr int kClippedPerMask = 9;  // 20 + 180 = 200 drawables
constexpr int kSide = 4;            // 4 x 4 vertices a mesh

// Lays out 20 cells, each with one mask mesh and nine meshes over it. With masks false the same
// 200 meshes are built but none names a clip mesh, so the two models differ in clipping alone.
std::vector<std::uint8_t> BenchModel(bool masks) {
  rmd3builder::Builder b(4);
  b.canvas = {100, 200, 200, 400, 400, 0};
  // One empty binding set serves every mesh: no parameter moves them, so a single key per mesh is
  // enough.
  const int none = b.AddBindingSet({});
  rmd3builder::DrawOrderGroup group;
  // Adds one square mesh, enters it in the draw order group and returns its index, which the
  // meshes clipped by it need.
  auto mesh = [&](const std::string& id, float x0, float y0, float size, std::vector<int> clip) {
    rmd3builder::ArtMesh m;
    m.id = id;
    m.binding_set = none;
    rmd3builder::MeshKey key;
    key.positions = rmd3builder::GridPoints(kSide - 1, kSide - 1, x0, y0, x0 + size, y0 + size);
    m.keys = {key};
    m.uvs = rmd3builder::GridPoints(kSide - 1, kSide - 1, 0, 0, 1, 1);
    for (int r = 0; r + 1 < kSide; ++r) {
      for (int c = 0; c + 1 < kSide; ++c) {
        const auto v = static_cast<std::uint16_t>(r * kSide + c);
        m.indices.insert(m.indices.end(), {v, static_cast<std::uint16_t>(v + 1), static_cast<std::uint16_t>(v + kSide),
                                           static_cast<std::uint16_t>(v + kSide), static_cast<std::uint16_t>(v + 1),
                                           static_cast<std::uint16_t>(v + kSide + 1)});
      }
    }
    m.masks = std::move(clip);
    const int index = b.AddArtMesh(m);
    group.objects.push_back({0, index, -1});
    return index;
  };
  for (int s = 0; s < kMasks; ++s) {
    // Cells stand in five columns and four rows: s = 7 starts at x = -0.4, y = -1.
    const float x0 = -2.0f + 0.8f * static_cast<float>(s % 5), y0 = -2.0f + 1.0f * static_cast<float>(s / 5);
    // The mask has to be added before its clipped meshes, since their clip lists hold its index.
    const int mask = mesh("Mask" + std::to_string(s), x0, y0, 0.8f, {});
    for (int k = 0; k < kClippedPerMask; ++k) {
      // Offsets form a 3 x 3 pattern: k = 5 gives 0.2 and 0.1. The largest offset, 0.2, plus the
      // size 0.6 equals the mask's 0.8, so the clipped meshes stay within the mask's square.
      const float dx = 0.1f * static_cast<float>(k % 3), dy = 0.1f * static_cast<float>(k / 3);
      mesh("Clip" + std::to_string(s) + "_" + std::to_string(k), x0 + dx, y0 + dy, 0.6f,
           masks ? std::vector<int>{mask} : std::vector<int>{});
    }
  }
  b.AddGroup(group);
  return b.Build();
}

// Owns the framework session, device, texture, model, renderer and offscreen frame of one
// benchmark run. The constructor returns early when the device or the model cannot be made,
// leaving later members null, so callers test ok() before drawing.
class Stage {
 public:
  explicit Stage(sys::gfx::Backend backend, bool masks) {
    rig2d::RigFramework::ResetForTesting();
    rig2d::RigFramework::StartUp(&allocator_, &options_);
    rig2d::RigFramework::Initialize();
    sys::gfx::SelectBackend(backend);
    // Recording is off by default so that writing the call log does not enter the timings;
    // BM_RigDrawCalls turns it on around its own draw.
    sys::gfx::SetCallRecording(false);
    Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d_);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedPresent(D3DFMT_D24S8);
    // Presenting does not wait for the display's refresh.
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!d3d_ || FAILED(d3d_->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0x46, &pp, nullptr, &dev_))) return;
    dev_->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &texture_, nullptr);
    D3DLOCKED_RECT lr{};
    texture_->LockRect(0, &lr, nullptr, 0);
    for (int y = 0; y < 64; ++y) {
      // Pitch counts bytes and can be larger than 64 * 4, so the row start is found with a byte
      // pointer before the cast to texels.
      auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
      // Alpha is fixed at 0xC0, red grows with x and blue with y; both stop at 252 and so fit
      // their byte. x = 10, y = 3 gives 0xC028000C.
      for (int x = 0; x < 64; ++x) row[x] = 0xC0000000u | static_cast<std::uint32_t>(x * 4 << 16 | y * 4);
    }
    texture_->UnlockRect(0);
    const auto bytes = BenchModel(masks);
    rmd_ = rig2d::RigRmd::Create(bytes.data(), bytes.size(), true);
    model_ = rmd_ ? rmd_->CreateModel() : nullptr;
    if (!model_) return;
    model_->Update();
    Renderer::SetConstantSettings(1, dev_);
    Renderer::StartFrame(dev_, 2048, 2048);
    renderer_ = new Renderer;
    renderer_->InitializeRenderer(model_, 1);
    renderer_->BindTexture(0, texture_);
    rig2d::RigMatrix44 mvp;
    // The meshes are laid out across x from -2 to 2, which this scale brings to -1 to 1.
    mvp.SetScale(0.5f, 0.5f);
    renderer_->SetMvpMatrix(&mvp);
    frame_.CreateFrame(dev_, 2048, 2048);
  }
  // Takes things down in dependency order: the renderer before the model it was initialised with,
  // the model through the rmd that created it, and the texture before the device and the device
  // before the Direct3D object.
  ~Stage() {
    delete renderer_;
    if (rmd_) {
      rmd_->DeleteModel(model_);
      rig2d::RigRmd::Delete(rmd_);
    }
    frame_.DestroyFrame();
    Renderer::ReleaseStatics();
    Renderer::SetConstantSettings(0, nullptr);
    if (texture_) texture_->Release();
    if (dev_) dev_->Release();
    if (d3d_) d3d_->Release();
    // Runs in the destructor's body, while allocator_ and options_ still exist, because StartUp
    // was given their addresses.
    rig2d::RigFramework::ResetForTesting();
  }
  // The renderer is created only after device and model succeeded, so testing it covers both; the
  // frame is created last and tested separately.
  bool ok() const { return renderer_ && frame_.IsValid(); }

  // The frame is cleared and put back outside DrawModel, so that a timed
  // DrawModel holds the model's draws only.
  void Begin() {
    dev_->BeginScene();
    frame_.BeginDraw(dev_);
    frame_.ClearFrame(dev_, 0.5f, 0.5f, 0.5f, 1.0f);
  }
  void DrawModel() { renderer_->DrawModel(); }
  void End() {
    frame_.EndDraw(dev_);
    dev_->EndScene();
  }
  void Draw() {
    Begin();
    DrawModel();
    End();
  }
  // Lends the pointer without adding a reference, so the caller must not release it.
  IDirect3DDevice9Ex* device() const { return dev_; }

 private:
  using Renderer = rig2d::Rendering::RigRenderer_D3D9;
  rig2d::AppAllocator allocator_;
  rig2d::RigStartUpOptions options_;
  IDirect3D9Ex* d3d_ = nullptr;
  IDirect3DDevice9Ex* dev_ = nullptr;
  IDirect3DTexture9* texture_ = nullptr;
  rig2d::RigRmd* rmd_ = nullptr;
  rig2d::RigModel* model_ = nullptr;
  Renderer* renderer_ = nullptr;
  rig2d::RigOffscreenFrame_D3D9 frame_;
};

// Only DrawModel (SaveState, DrawAll, RestoreState) is timed.
void TimedDrawModel(benchmark::State& state, Stage& stage) {
  // Called with the timer running and leaves it running, as the benchmark loop expects. Begin and
  // End fall in the paused stretches.
  state.PauseTiming();
  stage.Begin();
  state.ResumeTiming();
  stage.DrawModel();
  state.PauseTiming();
  stage.End();
  state.ResumeTiming();
}

// Arg: 1 with masks, 0 without.
void BM_RigDrawAll(benchmark::State& state) {
  Stage stage(sys::gfx::Backend::OpenGL, state.range(0) != 0);
  if (!stage.ok()) {
    state.SkipWithError("no OpenGL device or model");
    return;
  }
  for (auto _ : state) TimedDrawModel(state, stage);
  // Let the GPU finish outside the timing.
  stage.device()->Present(nullptr, nullptr, nullptr, nullptr);
  state.SetLabel(state.range(0) ? "20 mask sets" : "no masks");
}
BENCHMARK(BM_RigDrawAll)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// The same draws on the null device with recording off: the renderer's own
// CPU and the device's bookkeeping, without the software rasteriser.
void BM_RigDrawAllNull(benchmark::State& state) {
  Stage stage(sys::gfx::Backend::Null, state.range(0) != 0);
  if (!stage.ok()) {
    state.SkipWithError("no model");
    return;
  }
  for (auto _ : state) TimedDrawModel(state, stage);
  state.SetLabel(state.range(0) ? "20 mask sets" : "no masks");
}
BENCHMARK(BM_RigDrawAllNull)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond);

// Device calls one draw makes, on the recording device.
void BM_RigDrawCalls(benchmark::State& state) {
  Stage stage(sys::gfx::Backend::Null, state.range(0) != 0);
  if (!stage.ok()) {
    state.SkipWithError("no model");
    return;
  }
  stage.Draw();  // the first draw fills the state cache
  std::vector<std::string> log;
  for (auto _ : state) {
    sys::gfx::SetCallRecording(true);
    // Empties the log, so that what is taken after Draw covers one draw. That includes the scene,
    // frame and clear calls of Begin and End as well as the model's own.
    sys::gfx::TakeCallLog();
    stage.Draw();
    // Overwritten on every pass, so the counters below describe the last draw.
    log = sys::gfx::TakeCallLog();
    sys::gfx::SetCallRecording(false);
  }
  double draws = 0;
  // Tests for a prefix; the open bracket makes the whole function name match.
  for (const std::string& call : log) draws += call.rfind("DrawIndexedPrimitiveUP(", 0) == 0 ? 1 : 0;
  state.counters["device_calls"] = static_cast<double>(log.size());
  state.counters["draws"] = draws;
  // A log without draws reports 0 here instead of dividing by zero.
  state.counters["calls_per_draw"] = draws > 0 ? static_cast<double>(log.size()) / draws : 0;
  state.SetLabel(state.range(0) ? "20 mask sets" : "no masks");
}
BENCHMARK(BM_RigDrawCalls)->Arg(1)->Arg(0);

}  // namespace

BENCHMARK_MAIN();
