// The battle scene's per-frame step (on_input) on the unit_steps scenario's
// generated floor with 40 units (the player, two valets and 37 enemies of
// the scripted AI): idle frames, and frames that each run a move command
// through the move bridge first (a whole unit step). Reports the mean and
// the 99th percentile in µs beside the 16.7 ms frame budget; the idle
// frame's p99 must stay below 1 ms. The set-up is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <vector>

#include "tests/support/bridge_sim.h"

namespace {

constexpr std::int32_t kUnits = 40;
constexpr std::int32_t kFrames = 200;
constexpr double kFrameBudget = 1.0 / 60.0;

std::string scenario() {
  std::ifstream in(std::string(VARUNE_BENCH_SOURCE_DIR) + "/../tests/fixtures/battle/scenarios/unit_steps.txt");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_BattleFrame(benchmark::State& state) {
  testsupport::frame_sim_options_t options;
  options.scenario = scenario();
  options.enemies = kUnits - 3;
  options.frames = kFrames;
  options.move_every_frame = state.range(0) != 0;
  std::vector<double> all;
  std::size_t npcs = 0;
  for (auto _ : state) {
    const testsupport::frame_sim_result_t result = testsupport::run_frame_sim(options);
    if (!result.ok) {
      state.SkipWithError(result.error.c_str());
      return;
    }
    state.SetIterationTime(std::accumulate(result.frame_seconds.begin(), result.frame_seconds.end(), 0.0));
    all.insert(all.end(), result.frame_seconds.begin(), result.frame_seconds.end());
    npcs = result.npcs;
  }
  if (all.empty()) return;
  std::sort(all.begin(), all.end());
  const double mean = std::accumulate(all.begin(), all.end(), 0.0) / static_cast<double>(all.size());
  const double p99 = all[std::min(all.size() - 1, all.size() * 99 / 100)];
  state.counters["npcs_placed"] = static_cast<double>(npcs);
  state.counters["mean_us"] = mean * 1e6;
  state.counters["p99_us"] = p99 * 1e6;
  state.counters["budget_share_p99"] = p99 / kFrameBudget;
}
// 0: idle frames; 1: a move command every frame.
BENCHMARK(BM_BattleFrame)->Arg(0)->Arg(1)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
