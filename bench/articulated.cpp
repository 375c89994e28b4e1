// Articulated figures, one thread: Create of a cached project beside the
// first load, DecodeFrame of a 40-part figure, and 200 eight-part figures
// advancing and drawing per frame on the OpenGL device (headless llvmpipe
// here).
#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/log.h"
#include "puppet/articulated/articulated.h"
#include "puppet/articulated/ca_cache.h"
#include "render/d3d_app.h"
#include "render/texture.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"
#include "tools/common/tool_files.h"

namespace {

// Builds a small set of XML project files in a temporary folder and times the figure code on them.
// A single shared folder object writes the files, points the program directory at them and
// installs a texture loader; each benchmark fetches it before creating a figure by name, "p8" or
// "p40". What a round measures depends on who holds the project: with no other holder the files
// are read again, with one the cached copy serves. The drawing benchmark also switches the loader
// to device textures, so it purges the caches on the way in and on the way out.
std::string Key(int time, const std::string& value, const char* ip) {
  return "<key time=\"" + std::to_string(time) + "\" ipType=\"" + ip + "\"><value>" + value + "</value></key>";
}

// A pack of `parts` parts in a chain of fours, each with a cell, moving,
// turning and fading over 30 frames.
std::string PackXml(int parts) {
  std::string model, animes;
  for (int i = 0; i < parts; ++i) {
    // Parts 0, 4, 8 and so on are roots, and the others hang from the part before them. Eight
    // parts give two chains, 0-1-2-3 and 4-5-6-7.
    const int parent = i % 4 == 0 ? -1 : i - 1;
    // Every fifth part blends additively: part 4 alone among eight, parts 4, 9, 14 up to 39 among
    // forty.
    model += "<value><name>p" + std::to_string(i) + "</name><arrayIndex>" + std::to_string(i) +
             "</arrayIndex><parentIndex>" + std::to_string(parent) +
             "</parentIndex><type>normal</type><show>1</show><alphaBlendType>" + (i % 5 == 4 ? "add" : "mix") +
             "</alphaBlendType></value>";
    // Constant attributes need one key at frame 0; the moving ones end on frame 29, the last of
    // 30. POSX starts at 0, 10, 20 or 30 by place in the chain, so part 3 travels from 30 to 40.
    // PRIO runs against the part order: of 40 parts, part 0 gets 40 and part 39 gets 1, with no
    // ties.
    animes += "<partAnime><partName>p" + std::to_string(i) + "</partName><attributes>" +
              "<attribute tag=\"CELL\">" + Key(0, "<mapId>0</mapId><name>c" + std::to_string(i % 4) + "</name>", "none") +
              "</attribute><attribute tag=\"HIDE\">" + Key(0, "0", "none") + "</attribute>" +
              "<attribute tag=\"POSX\">" + Key(0, std::to_string(i % 4 * 10), "linear") + Key(29, "40", "linear") +
              "</attribute><attribute tag=\"ROTZ\">" + Key(0, "0", "hermite") + Key(29, "90", "hermite") +
              "</attribute><attribute tag=\"ALPH\">" + Key(0, "1", "linear") + Key(29, "0.5", "linear") +
              "</attribute><attribute tag=\"PRIO\">" + Key(0, std::to_string(parts - i), "none") +
              "</attribute></attributes></partAnime>";
  }
  // The cell map name "cells" here has to match the name inside cells.cacm, and the mapId 0 in the
  // keys is its index in this one-entry list.
  return "<CellAnimatorAnimePack><settings><sortMode>prio</sortMode></settings><name>bench</name><Model><partList>" +
         model + "</partList></Model><cellmapNames><value>cells</value></cellmapNames><animeList><anime><name>run" +
         "</name><settings><fps>30</fps><frameCount>30</frameCount></settings><partAnimes>" + animes +
         "</partAnimes></anime></animeList></CellAnimatorAnimePack>";
}

class Folder {
 public:
  Folder() {
    LogEnabled = 0;
    // The process id keeps two runs at the same time out of each other's files.
    dir_ = std::filesystem::temp_directory_path() / ("varune-bench-articulated-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_ / "articulated");
    // The last argument, 1, replaces a value inherited from the environment.
    setenv("VARUNE_PROGRAM_DIR", dir_.c_str(), 1);
    // Four 16 x 16 cells lie side by side along the top of a 64 x 64 picture, the last one marked
    // rotated. No cells.png is written, as the texture loader below supplies the picture whatever
    // path it is given.
    Write("cells.cacm",
          "<CellAnimatorCellMap><name>cells</name><imagePath>cells.png</imagePath><cells>"
          "<cell><name>c0</name><pos>0 0</pos><size>16 16</size></cell>"
          "<cell><name>c1</name><pos>16 0</pos><size>16 16</size></cell>"
          "<cell><name>c2</name><pos>32 0</pos><size>16 16</size></cell>"
          "<cell><name>c3</name><pos>48 0</pos><size>16 16</size><rotated>1</rotated></cell>"
          "</cells></CellAnimatorCellMap>");
    for (int parts : {8, 40}) {
      const std::string name = "p" + std::to_string(parts);
      Write(name + ".caap", PackXml(parts));
      Write(name + ".capj", "<CellAnimatorProject><cellmapNames><value>cells.cacm</value></cellmapNames>"
                            "<animepackNames><value>" + name + ".caap</value></animepackNames></CellAnimatorProject>");
    }
    // The lambda holds this object's address, so it must be uninstalled before the object goes. It
    // reads the device flag at each call, so a change of the flag affects the next load without a
    // new loader.
    articulated::shared::SetTextureLoader([this](const std::string&, int) -> D3DTexture* {
      D3DTexture* t = nullptr;
      if (device && SUCCEEDED(CreateBlankTexture(&t, 64, 64, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED))) {
        t->ColorFill(nullptr, 0xC080FF40u);
        return t;
      }
      // Reached without a device, or when the device texture could not be made: an object that
      // carries just the sizes, enough for benchmarks that load and decode but do not draw.
      t = new D3DTexture();
      t->width = t->height = t->imageWidth = t->imageHeight = 64;
      return t;
    });
  }
  // The loader goes first because it points into this object. The error_code overload keeps a
  // failed removal from throwing out of the destructor.
  ~Folder() {
    articulated::shared::SetTextureLoader(nullptr);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  void Write(const std::string& name, const std::string& text) {
    toolfiles::WriteAll((dir_ / "articulated" / name).string(), text.data(), text.size());
  }
  bool device = false;

 private:
  std::filesystem::path dir_;
};

// Built on the first call, by whichever benchmark the filter lets run first, and destroyed at
// normal exit, which removes the files.
Folder& TheFolder() {
  static Folder folder;
  return folder;
}

// Each round loads the file again: no other holder keeps the project.
void BM_CreateFirstLoad(benchmark::State& state) {
  TheFolder();
  // The figure dies at the end of each round, so its destruction is timed together with the load.
  for (auto _ : state) {
    auto figure = articulated::CArticulated::Create("p40");
    benchmark::DoNotOptimize(figure.get());
  }
}
BENCHMARK(BM_CreateFirstLoad)->Unit(benchmark::kMicrosecond);

void BM_CreateCached(benchmark::State& state) {
  TheFolder();
  // Held through the whole loop so that the project stays in use while the timed calls ask for it
  // again.
  auto first = articulated::CArticulated::Create("p40");
  if (!first) state.SkipWithError("no project");
  for (auto _ : state) {
    auto figure = articulated::CArticulated::Create("p40");
    benchmark::DoNotOptimize(figure.get());
  }
}
BENCHMARK(BM_CreateCached)->Unit(benchmark::kMicrosecond);

void BM_DecodeFrame40Parts(benchmark::State& state) {
  TheFolder();
  auto figure = articulated::CArticulated::Create("p40");
  if (!figure) {
    state.SkipWithError("no project");
    return;
  }
  figure->Advance(0);
  int frame = 0;
  for (auto _ : state) {
    // The cursor is set by hand, so the time is that of decoding without Advance. It runs 0 to 29
    // and wraps, (29 + 1) % 30 = 0, staying inside the animation's 30 frames.
    figure->cursor.frame = frame;
    frame = (frame + 1) % 30;
    figure->DecodeFrame();
    benchmark::DoNotOptimize(figure->decoder.drawList.data());
  }
  // Checked after the loop, outside the timing, on the last frame decoded: a short draw list would
  // make the time look better than it is.
  if (figure->decoder.drawList.size() != 40) state.SkipWithError("parts missing");
}
BENCHMARK(BM_DecodeFrame40Parts)->Unit(benchmark::kMicrosecond);

// 200 eight-part figures: advance, clear, draw, present.
void BM_Draw200OnOpenGL(benchmark::State& state) {
  Folder& folder = TheFolder();
  sys::gfx::SelectBackend(sys::gfx::Backend::OpenGL);
  sys::gfx::SetCallRecording(false);
  if (!D3DApplication::Create(false)) {
    state.SkipWithError("no Direct3D object");
    return;
  }
  D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8);
  // Present must not wait for the display's refresh, or the loop would measure the refresh rate.
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (FAILED(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL))) {
    state.SkipWithError("no OpenGL device");
    g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    return;
  }
  // The flag is set before the purge and before the first Create, so that the figures below load
  // with device textures and not with size-only ones from an earlier benchmark.
  folder.device = true;
  articulated::shared::PurgeCaches();
  {
    // This inner scope releases the figures before the caches are purged and the device is
    // destroyed below.
    std::vector<std::shared_ptr<articulated::CArticulated>> figures;
    for (int i = 0; i < 200; ++i) {
      auto f = articulated::CArticulated::Create("p8");
      if (!f) break;
      // Multiplying and wrapping scatters the figures without random numbers: x stays in 40 to
      // 1239, y in 60 to 659. Figure 33 gets x = 40 + 1221 % 1200 = 61.
      f->placement.position[0] = static_cast<float>(40 + (i * 37) % 1200);
      f->placement.position[1] = static_cast<float>(60 + (i * 53) % 600);
      // Start offsets of 0 to 0.199 spread the figures over about twelve steps of 1/60, so they
      // are not all at the same point of the animation.
      f->Advance(0.001 * i);
      figures.push_back(f);
    }
    // A failed Create ends the filling early and shows up here; after SkipWithError the timed loop
    // below runs no rounds.
    if (figures.size() != 200) state.SkipWithError("figures did not load");
    IDirect3DDevice9Ex* device = g_d3dApp->device;
    for (auto _ : state) {
      device->BeginScene();
      device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL, 0xFF000000u, 1.0f, 0);
      articulated::CRenderPreprocess context(nullptr, 0);
      for (auto& f : figures) {
        f->Advance(1.0 / 60);
        f->Draw(context, {});
      }
      device->EndScene();
      device->Present(nullptr, nullptr, nullptr, nullptr);
    }
    state.SetItemsProcessed(state.iterations() * 200);
  }
  // Cached textures go while their device still exists. Clearing the flag returns the loader to
  // size-only textures, so a later benchmark does not ask a destroyed device for one.
  articulated::shared::PurgeCaches();
  folder.device = false;
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
}
BENCHMARK(BM_Draw200OnOpenGL)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
