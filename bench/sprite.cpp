// Sprite players, one thread: UpdateAll over 2,000 looping sprites (4 frames
// per list, dt 1/60), advance plus the 2-D vertices of 4-part sprites (no
// device), 500 four-part sprites drawn per frame on the OpenGL device
// (headless llvmpipe here), and a second Create of a loaded file beside the
// first load. Figures: ns per sprite and sprites evaluated per 1/60 s frame.
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/log.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/texture.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"
#include "tools/common/sprpack.h"
#include "tools/common/tool_files.h"

namespace {

// Bare textures without a device (the draw benchmark makes real ones).
struct BareResources : SpriteResources {
  // Read when a texture is loaded, not when it is drawn, so it must be set before the Create that
  // loads the file.
  bool device = false;
  D3DTexture* LoadTexture(const std::string&, int) override {
    if (device) {
      D3DTexture* t = nullptr;
      if (FAILED(CreateBlankTexture(&t, 64, 64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED))) return nullptr;
      t->ColorFill(nullptr, 0xC080FF40u);
      return t;
    }
    auto* t = new D3DTexture();
    t->width = t->height = 64;
    return t;
  }
  DSSound* LoadSound(const std::string&) override { return nullptr; }
};

// A program folder with sprite\bench.spr: four parts per frame, four frames
// per list, a move, a looping "run".
class Folder {
 public:
  // Must have run before the first ISprite::Create: it sets the program folder, writes the packed
  // sprite file there and registers the resources that supply its textures.
  Folder() {
    LogEnabled = 0;
    dir_ = std::filesystem::temp_directory_path() / ("varune-bench-sprite-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "sprite");
    setenv("VARUNE_PROGRAM_DIR", dir_.c_str(), 1);
    std::string text = "version SPA5\ntexture sheet.png 0\n";
    // Eight frames of four parts give 32 part lines. Part p starts at p * 16 in the sheet and is
    // placed at p * 8 - 16: part 3 gets 48 and 8, and 48 + 16 just reaches the 64-pixel width of
    // the textures made above.
    for (int f = 0; f < 8; ++f) {
      for (int p = 0; p < 4; ++p) {
        text += "part 0 " + std::to_string(f) + " " + std::to_string(p * 16) + " 0 16 16 " +
                std::to_string(p * 8 - 16) + " -16\n";
      }
    }
    // Both frame lists belong to one animation and carry opposite moves, 8 and -8.
    text += "anim run s50 p0-3 m8,0 p4-7 m-8,0\n";
    std::vector<std::uint8_t> bytes;
    std::string message;
    sprpack::Encode(text, &bytes, &message);
    toolfiles::WriteAll((dir_ / "sprite" / "bench.spr").string(), bytes.data(), bytes.size());
    SetSpriteResources(&resources);
  }
  // Unregisters the resources first, because the registered pointer leads into this object. The
  // error_code overload keeps a failed removal from throwing out of the destructor.
  ~Folder() {
    SetSpriteResources(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  BareResources resources;

 private:
  std::filesystem::path dir_;
};

// Built on the first call and kept until the program exits, so all benchmarks here share one
// folder. Several call it only for that set-up and ignore the result.
Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// The caller owns the sprites and must delete them. Creation stops at the first failure, so a
// vector shorter than n is the sign of an error.
std::vector<ISprite*> MakeSprites(int n) {
  std::vector<ISprite*> out;
  for (int i = 0; i < n; ++i) {
    ISprite* s = ISprite::Create("bench", 1);
    if (!s) break;
    s->SetAnimationByName("run", 0x18, 0.001 * i);
    // Spreads the sprites over x 0 to 1199 and y 40 to 679 without a random generator, so each run
    // has the same layout. Sprite 100 lands at x 3700 % 1200 = 100 and y 40 + 5300 % 640 = 220.
    s->x = static_cast<float>((i * 37) % 1200);
    s->y = static_cast<float>(40 + (i * 53) % 640);
    out.push_back(s);
  }
  return out;
}

void Report(benchmark::State& state, int perIteration) {
  const double sprites = static_cast<double>(state.iterations()) * perIteration;
  state.SetItemsProcessed(static_cast<std::int64_t>(sprites));
  // The rate divides by the elapsed seconds and the inversion turns that into time per sprite. For
  // 2000 sprites in 100 µs, 2e-6 / 1e-4 = 0.02, inverted to 50 ns; the counter below then shows
  // about 333,333 sprites per frame.
  state.counters["ns_per_sprite"] =
      benchmark::Counter(sprites * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["sprites_per_frame"] = benchmark::Counter(sprites / 60.0, benchmark::Counter::kIsRate);
}

void BM_UpdateAll2000(benchmark::State& state) {
  TheFolder();
  std::vector<ISprite*> sprites = MakeSprites(2000);
  // There is no return here: after SkipWithError the loop runs no iterations, and control still
  // reaches the deletes below.
  if (sprites.size() != 2000) state.SkipWithError("sprites did not load");
  for (auto _ : state) ISprite::UpdateAll(1.0 / 60);
  Report(state, 2000);
  // UpdateAll takes no list of sprites, so these must not outlive their benchmark and add to the
  // work of a later one.
  for (ISprite* s : sprites) delete s;
}
BENCHMARK(BM_UpdateAll2000)->Unit(benchmark::kMicrosecond);

void BM_AdvanceAndVertices(benchmark::State& state) {
  TheFolder();
  std::vector<ISprite*> sprites = MakeSprites(2000);
  if (sprites.size() != 2000) state.SkipWithError("sprites did not load");
  // One vector serves every sprite and iteration, so its storage can be reused instead of being
  // allocated for each sprite.
  std::vector<SpriteQuad> quads;
  for (auto _ : state) {
    for (ISprite* s : sprites) {
      s->Advance(1.0 / 60);
      s->BuildQuads(&quads);
      benchmark::DoNotOptimize(quads.data());
    }
  }
  Report(state, 2000);
  for (ISprite* s : sprites) delete s;
}
BENCHMARK(BM_AdvanceAndVertices)->Unit(benchmark::kMicrosecond);

// 500 four-part sprites drawn per frame: clear, draw, present.
void BM_Draw500OnOpenGL(benchmark::State& state) {
  Folder& folder = TheFolder();
  sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
  sys::gfx::SetCallRecording(false);
  if (!D3DApplication::Create(false)) {
    state.SkipWithError("no Direct3D object");
    return;
  }
  D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8);
  // Present must not wait for the vertical blank, or the figure would show the display's refresh
  // rate instead of the drawing cost.
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (FAILED(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL))) {
    state.SkipWithError("no OpenGL device");
    g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    return;
  }
  // Has to precede the Create calls below, so that LoadTexture makes textures on the device that
  // was just set up.
  folder.resources.device = true;
  {
    // A file of its own, so that its textures are device textures.
    std::filesystem::copy_file(std::filesystem::path(std::getenv("VARUNE_PROGRAM_DIR")) / "sprite" / "bench.spr",
                               std::filesystem::path(std::getenv("VARUNE_PROGRAM_DIR")) / "sprite" / "draw.spr",
                               std::filesystem::copy_options::overwrite_existing);
    // The sprites live in this inner block and are deleted at its end, before the device their
    // textures belong to is destroyed.
    std::vector<ISprite*> sprites;
    for (int i = 0; i < 500; ++i) {
      ISprite* s = ISprite::Create("draw", 1);
      if (!s) break;
      s->SetAnimationByName("run", 0x18, 0.001 * i);
      s->x = static_cast<float>((i * 37) % 1200);
      s->y = static_cast<float>(40 + (i * 53) % 640);
      sprites.push_back(s);
    }
    if (sprites.size() != 500) state.SkipWithError("sprites did not load");
    IDirect3DDevice9Ex* device = g_d3dApp->device;
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    // With the depth test off and blending on, overlapping sprites are layered purely in the order
    // of the draw loop.
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    for (auto _ : state) {
      device->BeginScene();
      device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0);
      for (ISprite* s : sprites) s->Draw(true);
      device->EndScene();
      device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 500);
    for (ISprite* s : sprites) delete s;
  }
  // The benchmarks registered after this one load sprites with no device present, so LoadTexture
  // must go back to bare textures.
  folder.resources.device = false;
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
}
BENCHMARK(BM_Draw500OnOpenGL)->Unit(benchmark::kMillisecond);

// The first Create reads and compiles the file; a second one shares it.
void BM_CreateFirst(benchmark::State& state) {
  TheFolder();
  for (auto _ : state) {
    ISprite* s = ISprite::Create("bench", 1);
    benchmark::DoNotOptimize(s);
    // Deleted inside the loop, so no sprite of the file is alive when the next pass calls Create.
    // The time therefore covers creation and destruction.
    delete s;
  }
}
BENCHMARK(BM_CreateFirst)->Unit(benchmark::kMicrosecond);

void BM_CreateSecond(benchmark::State& state) {
  TheFolder();
  // Held across the whole loop so that each timed Create finds the file already in use; it is
  // deleted only after the last pass.
  ISprite* first = ISprite::Create("bench", 1);
  for (auto _ : state) {
    ISprite* s = ISprite::Create("bench", 1);
    benchmark::DoNotOptimize(s);
    delete s;
  }
  delete first;
}
BENCHMARK(BM_CreateSecond)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
