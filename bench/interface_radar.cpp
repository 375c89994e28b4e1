// The radar's per-frame build: 300 marks (kinds 1 .. 13, some blinking) and
// 40 pings into the vertex and index vectors of its one indexed draw,
// beside a bare loop writing the same number of vertices and indices
// (aim: at most twice the bare loop).
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <vector>

#include "interface/actors/actor.h"
#include "bench/interface_stage.h"
#include "interface/core/implement.h"
#include "interface/hud/radar.h"

namespace {

namespace vi = varune::Interface;

constexpr int kMarks = 300;
constexpr int kPings = 40;

struct stage_t : benchsupport::interface_stage_t {
  stage_t() {
    for (int i = 1; i <= kMarks; ++i) {
      auto actor = add_unit_actor(i, 20);
      actor->marker.kind = 1 + i % 13;
      actor->marker.active = true;
    }
    ++core->actors_added;
    radar = std::make_unique<vi::radar_t>(*core);
    radar->mode = 2;
    // Pings of gone actors: they stay where they were seen.
    for (int i = 0; i < kPings; ++i)
      radar->pings.push_back({{}, 0.5, {static_cast<float>(i % 8) * 5.0f, 0.0f, static_cast<float>(i / 8) * 5.0f}, 1 + i % 13});
    radar->ping_clock = 0.0;  // no new pings while measured
    radar->blink_clock = 0.3;
  }
  std::unique_ptr<vi::radar_t> radar;
};

void BM_RadarBuildOf300MarksAnd40Pings(benchmark::State& state) {
  stage_t stage;
  for (auto _ : state) {
    stage.radar->build(900.0f, 500.0f, 5.0f);
    benchmark::DoNotOptimize(stage.radar->vertices.data());
  }
  if (stage.radar->vertices.size() != 4u * (kMarks + kPings)) state.SkipWithError("not every mark and ping built");
  state.counters["quads"] = static_cast<double>(stage.radar->vertices.size() / 4);
}
BENCHMARK(BM_RadarBuildOf300MarksAnd40Pings)->Unit(benchmark::kMicrosecond);

// The same vertices and indices written by a plain loop over fixed points.
void BM_BareLoopWritingTheSameVertices(benchmark::State& state) {
  constexpr int kQuads = kMarks + kPings;
  std::vector<float> xs(kQuads), ys(kQuads);
  for (int i = 0; i < kQuads; ++i) {
    xs[static_cast<std::size_t>(i)] = 900.0f + static_cast<float>(i % 20) * 5.0f;
    ys[static_cast<std::size_t>(i)] = 500.0f + static_cast<float>(i / 20) * 5.0f;
  }
  std::vector<vi::screen_vertex_t> vertices;
  std::vector<std::uint16_t> indices;
  for (auto _ : state) {
    vertices.clear();
    indices.clear();
    for (int i = 0; i < kQuads; ++i) {
      const float x = xs[static_cast<std::size_t>(i)], y = ys[static_cast<std::size_t>(i)], h = 4.0f;
      const std::uint32_t colour = 0xFF00FF00u;
      const auto b = static_cast<std::uint16_t>(vertices.size());
      vertices.push_back({x - h, y - h, 0.0f, 1.0f, colour, 0.0f, 0.0f});
      vertices.push_back({x + h, y - h, 0.0f, 1.0f, colour, 0.5f, 0.0f});
      vertices.push_back({x - h, y + h, 0.0f, 1.0f, colour, 0.0f, 0.5f});
      vertices.push_back({x + h, y + h, 0.0f, 1.0f, colour, 0.5f, 0.5f});
      for (std::uint16_t k : {b, static_cast<std::uint16_t>(b + 1), static_cast<std::uint16_t>(b + 3), b,
                              static_cast<std::uint16_t>(b + 2), static_cast<std::uint16_t>(b + 3)})
        indices.push_back(k);
    }
    benchmark::DoNotOptimize(vertices.data());
    benchmark::DoNotOptimize(indices.data());
  }
}
BENCHMARK(BM_BareLoopWritingTheSameVertices)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
