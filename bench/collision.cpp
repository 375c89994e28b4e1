// Walk-mesh moves: 1,000 random stepped moves of up to 2 units at radius
// 0.5 over a grid of about 20,000 faces with holes, the searches flooding
// from the probe's face over the faces within reach; beside a baseline
// that makes the same steps with brute-force searches over every face (the
// floor under each step's target and the nearest outline edge). Counters:
// time per move and faces looked at per move.
#include <benchmark/benchmark.h>

#include <cmath>
#include <random>
#include <vector>

#include "field/collision.h"
#include "platform/log.h"
#include "tools/common/walk_grid.h"

namespace {

constexpr int kMoves = 1000;
constexpr float kRadius = 0.5f;

struct Scene {
  olvast::Collision collision;
  std::vector<D3DXVECTOR3> moves;
  D3DXVECTOR3 start{0.5f, 1.0f, 0.5f};
  std::size_t faces = 0;

  Scene() {
    LogEnabled = 0;
    const walkgrid::Grid grid = walkgrid::MakeGrid();
    ID3DXMesh* mesh = walkgrid::MakeMesh(grid);
    const D3DXMATERIAL white = walkgrid::WhiteMaterial();
    collision.SetFromMesh(mesh, &white, 1);
    mesh->Release();
    faces = collision.face_count();
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> angle(0.0f, 6.2831853f), length(0.01f, 2.0f);
    for (int i = 0; i < kMoves; ++i) {
      const float a = angle(rng), l = length(rng);
      moves.emplace_back(std::cos(a) * l, 0.0f, std::sin(a) * l);
    }
  }
};

Scene& TheScene() {
  static Scene scene;
  return scene;
}

void SetCounters(benchmark::State& state, std::uint64_t touched, std::size_t faces) {
  const double moves = static_cast<double>(state.iterations()) * kMoves;
  state.counters["us_per_move"] =
      benchmark::Counter(moves / 1e6, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["faces_per_move"] = static_cast<double>(touched) / moves;
  state.counters["faces"] = static_cast<double>(faces);
}

void BM_CollisionMoveStepped(benchmark::State& state) {
  Scene& s = TheScene();
  std::uint64_t touched = 0;
  for (auto _ : state) {
    olvast::CollisionProbe p = olvast::CollisionProbe::Make(s.start, kRadius, 2.0f);
    s.collision.Place(&p, s.start);
    s.collision.faces_touched = 0;
    for (const D3DXVECTOR3& m : s.moves) s.collision.MoveStepped(&p, m);
    touched += s.collision.faces_touched;
    benchmark::DoNotOptimize(p.position);
  }
  SetCounters(state, touched, s.faces);
}
BENCHMARK(BM_CollisionMoveStepped)->Unit(benchmark::kMillisecond);

void BM_CollisionBruteForceSteps(benchmark::State& state) {
  Scene& s = TheScene();
  std::uint64_t touched = 0;
  for (auto _ : state) {
    s.collision.faces_touched = 0;
    olvast::CollisionProbe p = olvast::CollisionProbe::Make(s.start, kRadius, 2.0f);
    for (const D3DXVECTOR3& m : s.moves) {
      const float length = std::sqrt(m.x * m.x + m.z * m.z), step = 0.9f * kRadius;
      const int steps = static_cast<int>(std::ceil(length / step));
      for (int i = 1; i <= steps; ++i) {
        const D3DXVECTOR3 target = p.position + m * (std::min(i * step, length) / length);
        const olvast::Collision::Hit floor = s.collision.FindFloorBrute(target);
        olvast::CollisionProbe at = p;
        at.position = target;
        const olvast::Collision::Hit edge = s.collision.FindNearestOutlineEdge(at);
        benchmark::DoNotOptimize(floor.face + edge.face);
      }
      // Keep to the same region as the collided run.
      p.position = p.position + m;
      if (std::fabs(p.position.x) > 40.0f || std::fabs(p.position.z) > 40.0f) p.position = s.start;
    }
    touched += s.collision.faces_touched;
  }
  SetCounters(state, touched, s.faces);
}
BENCHMARK(BM_CollisionBruteForceSteps)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
