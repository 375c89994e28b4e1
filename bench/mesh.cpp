// Meshes: skinning 32 containers of 10,000 vertices (4 bones each) per frame
// through the workers and on the calling thread, with the heap allocations
// per frame; loading a 50,000-face model in the binary and text encodings.
#include <benchmark/benchmark.h>
#include <sched.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "platform/environment.h"
#include "platform/log.h"
#include "render/d3d_object.h"
#include "render/skinning.h"
#include "render/xfile.h"
#include "bench/alloc_scratch.h"

namespace {

using bench::g_allocations;

std::string Folder() {
  static const std::string folder = bench::ScratchFolder("mesh");
  return folder;
}

// The stream is a temporary that dies at the end of its statement, so the file is flushed and
// closed before a caller gets the path to load. A file of the same name is overwritten.
std::string Write(const std::string& name, const std::string& bytes) {
  const std::string path = Folder() + "/" + name;
  std::ofstream(path, std::ios::binary) << bytes;
  return path;
}

// A grid of columns x rows vertices bent by four chained bones; every
// vertex weighs all four.
std::string SkinnedGrid(int columns, int rows) {
  std::string x = "xof 0303txt 0032\nFrame B0 {\n FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,0,0,1;; }\n";
  // B1 to B3 are nested in one another, each one unit above its parent, so at rest they sit at
  // heights 1, 2 and 3.
  for (int b = 1; b < 4; ++b) {
    x += " Frame B" + std::to_string(b) + " {\n FrameTransformMatrix { 1,0,0,0,0,1,0,0,0,0,1,0,0,1,0,1;; }\n";
  }
  // Closes the three inner frames but leaves B0 open, which puts the mesh in B0; Models relies on
  // this when it takes the container from the root.
  for (int b = 1; b < 4; ++b) x += " }\n";
  x += " Mesh Grid {\n  " + std::to_string(columns * rows) + ";\n";
  char line[96];
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      // With 100 rows the heights run from 0 to 3.96, along the whole bone chain. The last element
      // of a list ends in a semicolon instead of a comma, here and in the lists below.
      std::snprintf(line, sizeof line, "  %g;%g;0;%s\n", c * 0.01, r * 0.04, r == rows - 1 && c == columns - 1 ? ";" : ",");
      x += line;
    }
  }
  const int quads = (columns - 1) * (rows - 1);
  x += "  " + std::to_string(quads) + ";\n";
  for (int r = 0; r + 1 < rows; ++r) {
    for (int c = 0; c + 1 < columns; ++c) {
      const int v = r * columns + c;
      std::snprintf(line, sizeof line, "  4;%d,%d,%d,%d;%s\n", v, v + columns, v + columns + 1, v + 1,
                    r == rows - 2 && c == columns - 2 ? ";" : ",");
      x += line;
    }
  }
  // A single normal serves all faces, so their corner indices are all 0.
  x += "  MeshNormals { 1; 0;0;-1;; " + std::to_string(quads) + ";";
  for (int q = 0; q < quads; ++q) x += q + 1 < quads ? " 4;0,0,0,0;," : " 4;0,0,0,0;;";
  x += " }\n  MeshMaterialList { 1; 1; 0;; Material { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }\n";
  const int n = columns * rows;
  for (int b = 0; b < 4; ++b) {
    // A block lists the vertex numbers first and then the weights in the same order. The weights
    // of a vertex add up to 1: 0.4 for B0 and 0.2 for each of the other three.
    x += "  SkinWeights { \"B" + std::to_string(b) + "\"; " + std::to_string(n) + ";";
    for (int v = 0; v < n; ++v) x += std::to_string(v) + (v + 1 < n ? "," : ";");
    for (int v = 0; v < n; ++v) x += (b == 0 ? "0.4" : "0.2") + std::string(v + 1 < n ? "," : ";");
    // The offset matrix undoes the bone's rest height, so an unbent chain leaves the vertices in
    // place: B2 rests at 1 + 1 = 2 and gets -2.
    std::snprintf(line, sizeof line, " 1,0,0,0,0,1,0,0,0,0,1,0,0,%d,0,1;; }\n", -b);
    x += line;
  }
  x += " }\n}\n";
  return x;
}

// A grid of triangles with normals and texture coordinates.
std::string LargeModel(int faces) {
  // Faces come in full rows of 200 quads, or 400 triangles, and the divisions round down: 50,000
  // faces give 125 quad rows and 201 x 126 = 25,326 vertices, while 500 would give only 400 faces.
  const int columns = 201, quadsWide = columns - 1, quadRows = faces / 2 / quadsWide, rows = quadRows + 1;
  std::string x = "xof 0303txt 0032\nFrame Field {\n Mesh Ground {\n  " + std::to_string(columns * rows) + ";\n";
  char line[96];
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      std::snprintf(line, sizeof line, "  %.3f;0.000;%.3f;%s\n", c * 0.5, r * 0.5,
                    r == rows - 1 && c == columns - 1 ? ";" : ",");
      x += line;
    }
  }
  x += "  " + std::to_string(quadsWide * quadRows * 2) + ";\n";
  for (int r = 0; r < quadRows; ++r) {
    for (int c = 0; c < quadsWide; ++c) {
      const int v = r * columns + c;
      const bool last = r == quadRows - 1 && c == quadsWide - 1;
      // Splits the quad along the diagonal from v to v + columns + 1; the first one becomes 0,
      // 201, 202 and 0, 202, 1.
      std::snprintf(line, sizeof line, "  3;%d,%d,%d;,\n  3;%d,%d,%d;%s\n", v, v + columns, v + columns + 1, v,
                    v + columns + 1, v + 1, last ? ";" : ",");
      x += line;
    }
  }
  x += "  MeshNormals { 1; 0;1;0;; " + std::to_string(quadsWide * quadRows * 2) + ";";
  for (int f = 0; f < quadsWide * quadRows * 2; ++f) x += f + 1 < quadsWide * quadRows * 2 ? " 3;0,0,0;," : " 3;0,0,0;;";
  x += " }\n  MeshTextureCoords { " + std::to_string(columns * rows) + ";";
  for (int r = 0; r < rows; ++r) {
    for (int c = 0; c < columns; ++c) {
      std::snprintf(line, sizeof line, " %.3f;%.3f;%s", c / 200.0, r / 200.0, r == rows - 1 && c == columns - 1 ? ";" : ",");
      x += line;
    }
  }
  x += " }\n  MeshMaterialList { 1; 1; 0;; Material Grass { 1;1;1;1;; 0; 0;0;0;; 0;0;0;; } }\n }\n}\n";
  return x;
}

// Counts the processors the affinity mask allows, not those of the machine, so a run pinned to
// four gets 4. Falls back to 1 if the mask can't be read.
unsigned CoresOfThisProcess() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) return 1;
  return static_cast<unsigned>(CPU_COUNT(&set));
}

// Loads the same binary file 32 times. The two vectors run in parallel: containers[i] belongs to
// objects[i], and BM_SkinThroughTheWorkers pairs them by index.
struct Models {
  std::vector<D3DObject*> objects;
  std::vector<MeshContainer*> containers;
  Models() {
    LogEnabled = 0;
    const std::string text = SkinnedGrid(100, 100);
    std::vector<std::uint8_t> binary;
    std::string error;
    WriteBinaryXFile(text.data(), text.size(), &binary, &error);
    const std::string path = Write("grid.x", std::string(binary.begin(), binary.end()));
    for (int i = 0; i < 32; ++i) {
      D3DObject* o = nullptr;
      if (FAILED(CreateD3DObject(&o, path.c_str(), 0))) std::abort();
      // Bend the chain a little differently for each model.
      for (MeshFrame* f = o->root->FirstChild(); f; f = f->FirstChild()) {
        D3DXMATRIX turn, up;
        D3DXMatrixRotationZ(&turn, 0.1f + 0.01f * static_cast<float>(i));
        D3DXMatrixTranslation(&up, 0.0f, 1.0f, 0.0f);
        // With row vectors the turn applies first and the lift second, so the bone keeps its
        // distance of one unit from its parent. The turns add up along the chain: in model 0, B3
        // ends up 0.3 radians from B0, in model 31 about 1.23.
        f->TransformationMatrix = turn * up;
      }
      o->Update(0.0);
      objects.push_back(o);
      containers.push_back(static_cast<MeshContainer*>(o->root->pMeshContainer));
    }
  }
};

// Never deleted: both skinning benchmarks use the same models, and the objects live until the
// process ends.
Models& TheModels() {
  static Models* models = new Models;
  return *models;
}

void BM_SkinOnTheCallingThread(benchmark::State& state) {
  Models& m = TheModels();
  for (auto& c : m.containers) SkinMeshContainerNow(c);  // grow the scratch vector
  // Read after the warm-up pass, so that first-time growth of buffers doesn't count towards the
  // allocations per frame.
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) {
    for (auto& c : m.containers) SkinMeshContainerNow(c);
  }
  state.counters["allocations/frame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  state.counters["vertices/frame"] = 32 * 10000;
}
BENCHMARK(BM_SkinOnTheCallingThread)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SkinThroughTheWorkers(benchmark::State& state) {
  Models& m = TheModels();
  // Static because the skinning code is handed its address, which must stay valid beyond this
  // call.
  static EnvironmentInfo environment;
  environment.physical_cores = CoresOfThisProcess();
  SetSkinningEnvironmentForTest(&environment);
  // The raised depth brackets the queueing. Only when it falls back to zero with work pending does
  // the frame wait, so the measured time covers the finished skinning and not just the queueing.
  auto frame = [&] {
    ++AsyncSkinningDepth;
    for (std::size_t i = 0; i < m.objects.size(); ++i) m.objects[i]->QueueSkinning(m.containers[i]);
    if (--AsyncSkinningDepth == 0 && SkinningPending()) WaitSkinning();
  };
  for (int i = 0; i < 3; ++i) frame();  // start the pool, grow the scratch vectors and the queue
  const std::uint64_t before = g_allocations.load();
  for (auto _ : state) frame();
  state.counters["allocations/frame"] =
      static_cast<double>(g_allocations.load() - before) / static_cast<double>(state.iterations());
  state.counters["workers"] = SkinningWorkerCount();
  // The worker count has to be read before this stop. The library may call the function several
  // times while it settles the iteration count, which is why the warm-up frames are repeated in
  // each call.
  StopSkinningWorkers();
}
// Real time, because the calling thread's processor time would miss the work done on the workers;
// the single-threaded benchmark uses it too, to stay comparable.
BENCHMARK(BM_SkinThroughTheWorkers)->Unit(benchmark::kMillisecond)->UseRealTime();

const std::string& LargeText() {
  static const std::string text = LargeModel(50000);
  return text;
}

// Release is inside the timed loop, so a pass measures loading plus teardown and the models don't
// pile up in memory. The face count has to be taken before it. SkipWithError doesn't leave the
// loop by itself, hence the break.
void LoadLoop(benchmark::State& state, const std::string& path) {
  LogEnabled = 0;
  for (auto _ : state) {
    D3DObject* o = nullptr;
    if (FAILED(CreateD3DObject(&o, path.c_str(), 0))) {
      state.SkipWithError("load failed");
      break;
    }
    state.counters["faces"] = static_cast<MeshContainer*>(
                                  static_cast<MeshFrame*>(o->root)->pMeshContainer)->DrawnMesh()->GetNumFaces();
    o->Release();
  }
}

// Generating the text, converting it and writing the file happen before LoadLoop starts timing, so
// only the loading of the binary form is measured.
void BM_Load50000FacesBinary(benchmark::State& state) {
  std::vector<std::uint8_t> binary;
  std::string error;
  WriteBinaryXFile(LargeText().data(), LargeText().size(), &binary, &error);
  LoadLoop(state, Write("large-binary.x", std::string(binary.begin(), binary.end())));
}
BENCHMARK(BM_Load50000FacesBinary)->Unit(benchmark::kMillisecond);

void BM_Load50000FacesText(benchmark::State& state) { LoadLoop(state, Write("large-text.x", LargeText())); }
BENCHMARK(BM_Load50000FacesText)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
