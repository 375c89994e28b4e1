// The device layer under a 2-D load: 2,000 textured, alpha-blended 64x64
// quads per 1280x720 frame, headless on whatever GL the machine has
// (llvmpipe here), plus the CPU cost of one draw and of state changes that
// change nothing.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "sys/gfx/d3d9.h"
#include "sys/gfx/direct3d.h"
#include "sys/headless.h"
#include "tests/support/present_params.h"

using namespace sys::d3d9;

namespace {

// Members follow the order that D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1 prescribes: position
// with rhw, colour, one texture coordinate pair. Its size, 28 bytes, is the stride given to
// DrawPrimitiveUP, so a change here must go with the FVF in both places that set it.
struct Vertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};

// Owns the interface, the device and four textures. When creation fails dev_ stays null and
// textures_ empty, so callers test ok() before Quad, whose texture index is taken modulo
// textures_.size().
class Scene {
 public:
  explicit Scene(sys::gfx::Backend backend) {
    // The backend is chosen before Direct3DCreate9Ex, which has no parameter for it.
    sys::gfx::SelectBackend(backend);
    sys::gfx::SetCallRecording(false);
    Direct3DCreate9Ex(D3D_SDK_VERSION, &d3d_);
    D3DPRESENT_PARAMETERS pp = testsupport::WindowedPresent(D3DFMT_D24S8);
    // Present must not wait for the display's refresh, or that wait would cap the measured frame
    // rate.
    pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
    if (!d3d_ || FAILED(d3d_->CreateDeviceEx(0, D3DDEVTYPE_HAL, nullptr, 0x46, &pp, nullptr, &dev_))) return;
    for (int t = 0; t < 4; ++t) {
      IDirect3DTexture9* tex = nullptr;
      dev_->CreateTexture(64, 64, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr);
      D3DLOCKED_RECT lr{};
      tex->LockRect(0, &lr, nullptr, 0);
      for (int y = 0; y < 64; ++y) {
        // Pitch counts bytes, so the row is found on a byte pointer before the cast to 32-bit
        // texels.
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
        // Alpha rises along the diagonal from 0 to (63 + 63) * 2 = 252, which fits its byte. The
        // colour bits move up by 6 per texture; at t = 3 they fill bits 18 to 23, just below
        // alpha.
        for (int x = 0; x < 64; ++x) row[x] = (static_cast<std::uint32_t>((x + y) * 2) << 24) | (0x3F << (t * 6));
      }
      tex->UnlockRect(0);
      textures_.push_back(tex);
    }
    // The 2-D drawing state: pre-transformed vertices, blending, alpha test.
    dev_->SetRenderState(D3DRS_LIGHTING, FALSE);
    dev_->SetRenderState(D3DRS_ZENABLE, FALSE);
    dev_->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    dev_->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    dev_->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    dev_->SetRenderState(D3DRS_ALPHATESTENABLE, TRUE);
    dev_->SetRenderState(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
    dev_->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    dev_->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    dev_->SetTextureStageState(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
    dev_->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  }
  // Children go before the device and the device before the interface; the null tests cover a
  // constructor that returned early.
  ~Scene() {
    for (auto* t : textures_) t->Release();
    if (dev_) dev_->Release();
    if (d3d_) d3d_->Release();
  }
  bool ok() const { return dev_ != nullptr; }

  void Quad(int i, float size) {
    // The modulus keeps a 64-pixel quad on screen: the largest x is 1215 - 0.5, with its right
    // edge at 1278.5. The half pixel lines texels up with Direct3D 9 pixel centres.
    const float x = static_cast<float>((i * 37) % (1280 - 64)) - 0.5f;
    const float y = static_cast<float>((i * 53) % (720 - 64)) - 0.5f;
    const Vertex v[4] = {{x, y, 0, 1, 0xC0FFFFFF, 0, 0},
                         {x + size, y, 0, 1, 0xC0FFFFFF, 1, 0},
                         {x, y + size, 0, 1, 0xC0FFFFFF, 0, 1},
                         {x + size, y + size, 0, 1, 0xC0FFFFFF, 1, 1}};
    // Quads 0 to 7 use texture 0, 8 to 15 texture 1, and quad 32 returns to texture 0.
    dev_->SetTexture(0, textures_[static_cast<std::size_t>(i / 8) % textures_.size()]);
    dev_->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
  }
  IDirect3DDevice9Ex* dev() { return dev_; }

 private:
  IDirect3D9Ex* d3d_ = nullptr;
  IDirect3DDevice9Ex* dev_ = nullptr;
  std::vector<IDirect3DTexture9*> textures_;
};

constexpr int kQuads = 2000;

// Whole frames: clear, 2,000 quads (texture changes every 8), present, and
// a read-back of one pixel so that the frame's rasterisation is included.
void BM_Frame2000Quads(benchmark::State& state) {
  Scene scene(sys::gfx::Backend::OpenGL);
  if (!scene.ok()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  IDirect3DSurface9* bb = nullptr;
  scene.dev()->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb);
  IDirect3DSurface9* one = nullptr;
  // GetRenderTargetData needs a source and destination of equal size and format, so the pixel
  // passes through this 1x1 target.
  scene.dev()->CreateRenderTarget(1, 1, D3DFMT_X8R8G8B8, D3DMULTISAMPLE_NONE, 0, FALSE, &one, nullptr);
  IDirect3DSurface9* pixel = nullptr;
  scene.dev()->CreateOffscreenPlainSurface(1, 1, D3DFMT_X8R8G8B8, D3DPOOL_SYSTEMMEM, &pixel, nullptr);
  const RECT centre{640, 360, 641, 361};
  for (auto _ : state) {
    scene.dev()->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF203040, 1.0f, 0);
    scene.dev()->BeginScene();
    for (int i = 0; i < kQuads; ++i) scene.Quad(i, 64.0f);
    scene.dev()->EndScene();
    scene.dev()->Present(nullptr, nullptr, nullptr, nullptr);
    scene.dev()->StretchRect(bb, &centre, one, nullptr, D3DTEXF_POINT);
    scene.dev()->GetRenderTargetData(one, pixel);  // waits for the frame
  }
  // The surfaces are released here because scene releases the device on return.
  pixel->Release();
  one->Release();
  bb->Release();
  // Rates divide by elapsed time: 300 frames in 3 s give 100 fps and 200,000 draws/s.
  state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["draws/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kQuads, benchmark::Counter::kIsRate);
}
// Wall time also counts work done outside the benchmark's own thread.
BENCHMARK(BM_Frame2000Quads)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

// The CPU time of one SetTexture + DrawPrimitiveUP through the device layer
// and GL, with 1-pixel quads so that rasterisation costs next to nothing.
void BM_DrawCallCpu(benchmark::State& state) {
  const auto backend = state.range(0) ? sys::gfx::Backend::OpenGL : sys::gfx::Backend::Null;
  Scene scene(backend);
  if (!scene.ok()) {
    state.SkipWithError("no device");
    return;
  }
  int i = 0;
  for (auto _ : state) {
    scene.Quad(i++, 1.0f);
    // i is already incremented, so the first Present follows draw 2,000; its cost is spread over
    // those draws.
    if (i % kQuads == 0) scene.dev()->Present(nullptr, nullptr, nullptr, nullptr);
  }
  state.SetLabel(state.range(0) ? "OpenGL" : "null");
}
BENCHMARK(BM_DrawCallCpu)->Arg(1)->Arg(0)->Unit(benchmark::kNanosecond);

// Setting what is already set: no GL work, a compare in the state store.
void BM_RedundantStateChanges(benchmark::State& state) {
  Scene scene(sys::gfx::Backend::OpenGL);
  if (!scene.ok()) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  IDirect3DDevice9Ex* d = scene.dev();
  // The Scene constructor has set these same four values, so even the first pass changes nothing.
  for (auto _ : state) {
    d->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    d->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    d->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    d->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  }
  state.SetItemsProcessed(state.iterations() * 4);
}
BENCHMARK(BM_RedundantStateChanges);

}  // namespace

int main(int argc, char** argv) {
  // Runs ahead of the benchmarks, since each one creates its own device.
  sys::PrepareHeadlessEnvironment();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
