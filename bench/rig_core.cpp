// The Rig Core's model update on a writer-made model of 200 art meshes of
// 64 vertices, 40 parameters, three deformer levels and binding sets of two
// bindings: every parameter changing each frame, beside none changing.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "rig2d/core/rig_core.h"
#include "tools/common/rmd3_builder.h"

namespace {

constexpr int kParameters = 40;
// Set s takes bindings 2s and 2s + 1, so each parameter belongs to exactly one set; this needs an
// even kParameters.
constexpr int kSets = kParameters / 2;
constexpr int kMeshes = 200;
constexpr int kSide = 8;  // 8 x 8 = 64 vertices a mesh

// Key record k of a set of two 3-key bindings: a small offset per key.
float Wobble(int object, int k, int i) {
  // The remainder is 0 to 10, so the result lies between -0.02 and 0.02. Object 10, key 1, i = 0
  // gives 73 % 11 = 7, then 2, then 0.008.
  return 0.02f * static_cast<float>(((object * 7 + k * 3 + i) % 11) - 5) / 5.0f;
}

// Adds parents before children, because each child stores the index that the builder returned for
// its parent: root, then four bodies, then twenty pieces, then the meshes.
std::vector<std::uint8_t> BenchModel() {
  rmd3builder::Builder b(4);
  b.canvas = {100, 200, 200, 400, 400, 0};
  std::vector<int> bindings;
  for (int p = 0; p < kParameters; ++p)
    bindings.push_back(b.AddBinding(b.AddParameter({"P" + std::to_string(p), -1, 1, 0}), {-1, 0, 1}));
  for (int s = 0; s < kSets; ++s) b.AddBindingSet({bindings[2 * s], bindings[2 * s + 1]});
  // Two bindings of three keys each combine to 3 x 3 = 9 records, and each deformer and mesh below
  // supplies that many keys.
  const int records = 9;

  // Level 1: a rotation; level 2: four 4 x 4 warps; level 3: twenty 2 x 2 warps.
  rmd3builder::RotationDeformer root;
  root.id = "Root";
  root.binding_set = 0;
  for (int k = 0; k < records; ++k) {
    rmd3builder::RotationKey key;
    // Runs from -8 to 8 in steps of 2, with 0 at the middle record, k = 4.
    key.angle = static_cast<float>(k - 4) * 2.0f;
    root.keys.push_back(key);
  }
  const int root_index = b.AddRotation(root);
  std::vector<int> level2, level3;
  for (int i = 0; i < 4; ++i) {
    rmd3builder::WarpDeformer w;
    w.id = "Body" + std::to_string(i);
    w.binding_set = 1 + i;
    w.parent_deformer = root_index;
    w.rows = w.columns = 4;
    // The four warps are strips one unit wide side by side: i = 2 covers x from 0 to 1, and
    // together they span -2 to 2.
    const float x0 = -2.0f + static_cast<float>(i);
    for (int k = 0; k < records; ++k) {
      rmd3builder::WarpKey key;
      key.points = rmd3builder::GridPoints(4, 4, x0, -2, x0 + 1, 2);
      for (std::size_t v = 0; v < key.points.size(); ++v) key.points[v] += Wobble(i, k, static_cast<int>(v));
      w.keys.push_back(key);
    }
    level2.push_back(b.AddWarp(w));
  }
  for (int i = 0; i < 20; ++i) {
    rmd3builder::WarpDeformer w;
    w.id = "Piece" + std::to_string(i);
    // The root uses set 0 and the bodies sets 1 to 4, so the pieces cycle through 5 to 19; piece
    // 15 is back at set 5. Every set, and so every parameter, drives at least one deformer.
    w.binding_set = 5 + i % 15;
    w.parent_deformer = level2[i % 4];
    w.rows = w.columns = 2;
    w.quad = i % 2 == 0;
    for (int k = 0; k < records; ++k) {
      rmd3builder::WarpKey key;
      key.points = rmd3builder::GridPoints(2, 2, 0.05f, 0.05f, 0.95f, 0.95f);
      for (std::size_t v = 0; v < key.points.size(); ++v) key.points[v] += Wobble(10 + i, k, static_cast<int>(v));
      w.keys.push_back(key);
    }
    level3.push_back(b.AddWarp(w));
  }

  rmd3builder::DrawOrderGroup group;
  std::vector<std::uint16_t> indices;
  for (int y = 0; y + 1 < kSide; ++y)
    for (int x = 0; x + 1 < kSide; ++x) {
      const int v = y * kSide + x;
      // Two triangles for each grid cell; the first cell gives 0, 1, 8 and 8, 1, 9. The 49 cells
      // make 294 indices, which all meshes share.
      for (int i : {v, v + 1, v + kSide, v + kSide, v + 1, v + kSide + 1}) indices.push_back(static_cast<std::uint16_t>(i));
    }
  for (int m = 0; m < kMeshes; ++m) {
    rmd3builder::ArtMesh mesh;
    mesh.id = "Mesh" + std::to_string(m);
    mesh.binding_set = m % kSets;
    // Twenty pieces for 200 meshes puts ten meshes under each piece.
    mesh.parent_deformer = level3[m % 20];
    mesh.uvs = rmd3builder::GridPoints(kSide - 1, kSide - 1, 0, 0, 1, 1);
    mesh.indices = indices;
    for (int k = 0; k < records; ++k) {
      rmd3builder::MeshKey key;
      // Stays within 300 to 699 and differs between neighbouring keys, so the draw order moves
      // with the parameters: mesh 1 at key 2 gets 300 + 113 = 413.
      key.draw_order = static_cast<float>(300 + (m * 13 + k * 50) % 400);
      key.positions = rmd3builder::GridPoints(kSide - 1, kSide - 1, 0.1f, 0.1f, 0.9f, 0.9f);
      for (std::size_t v = 0; v < key.positions.size(); ++v) key.positions[v] += Wobble(100 + m, k, static_cast<int>(v));
      mesh.keys.push_back(key);
    }
    group.objects.push_back({0, b.AddArtMesh(mesh), -1});
  }
  b.AddGroup(group);
  return b.Build();
}

// Owns the two buffers behind the model. The file is revived and the model initialised in place,
// so model is a plain pointer that is not freed separately and must not be used after this object
// is gone.
struct Loaded {
  struct Free {
    void operator()(void* p) const { std::free(p); }
  };
  std::unique_ptr<void, Free> rmd, model_memory;
  rigModel* model = nullptr;
  Loaded() {
    const std::vector<std::uint8_t> file = BenchModel();
    rmd.reset(std::aligned_alloc(64, file.size()));
    std::memcpy(rmd.get(), file.data(), file.size());
    const auto size = static_cast<unsigned int>(file.size());
    // The check comes before the revive, which works directly on these bytes; a bad file ends the
    // program instead of giving a meaningless figure.
    if (!rigHasRmdConsistency(rmd.get(), size)) std::abort();
    rigRmd* r = rigReviveRmdInPlace(rmd.get(), size);
    const unsigned int model_size = rigGetSizeofModel(r);
    // Rounds the size up to a multiple of the alignment, as aligned_alloc asks: 1000 bytes become
    // 1024.
    model_memory.reset(std::aligned_alloc(64, (model_size + 63) / 64 * 64));
    model = rigInitializeModelInPlace(r, model_memory.get(), model_size);
    if (!model) std::abort();
  }
};

void BM_UpdateEveryParameterChanging(benchmark::State& state) {
  Loaded m;
  // Fetched once; writing through this pointer sets the model's parameters directly.
  float* values = rigGetParameterValues(m.model);
  int frame = 0;
  for (auto _ : state) {
    ++frame;
    // The 0.9 amplitude keeps each value inside the outer keys at -1 and 1, and the phase of 0.7
    // per parameter keeps them from moving in step.
    for (int p = 0; p < kParameters; ++p)
      values[p] = 0.9f * std::sin(0.05f * static_cast<float>(frame) + 0.7f * static_cast<float>(p));
    rigUpdateModel(m.model);
    rigResetDrawableDynamicFlags(m.model);
    // Reads a result of the update and hands it to the library so that the compiler has to keep
    // the read.
    benchmark::DoNotOptimize(rigGetDrawableVertexPositions(m.model)[kMeshes - 1][0].X);
  }
  state.counters["meshes"] = kMeshes;
}
BENCHMARK(BM_UpdateEveryParameterChanging)->Unit(benchmark::kMicrosecond);

void BM_UpdateNoParameterChanging(benchmark::State& state) {
  Loaded m;
  float* values = rigGetParameterValues(m.model);
  for (int p = 0; p < kParameters; ++p) values[p] = 0.3f;
  // Takes in the change to 0.3 before timing starts, so the timed updates find the same values as
  // the update before them.
  rigUpdateModel(m.model);
  for (auto _ : state) {
    rigUpdateModel(m.model);
    rigResetDrawableDynamicFlags(m.model);
    benchmark::DoNotOptimize(rigGetDrawableVertexPositions(m.model)[kMeshes - 1][0].X);
  }
}
BENCHMARK(BM_UpdateNoParameterChanging)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
