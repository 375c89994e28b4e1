// NPC movement decisions on a 40-unit floor (the ai_moves scenario's first
// floor: the player, two valets and 37 enemies): the approach step with
// its threat count over every other unit, and the step away from the
// player and the party. Each iteration is one decision of the next NPC,
// through the dispatch, with the turn step's bookkeeping of the move. The
// two kinds alternate by round so that the units keep moving. Reports
// decisions per second and one decision's p99 against the 16.7 ms frame
// (goal: p99 below 0.2 ms). The set-up is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/move_sim.h"

namespace {

constexpr std::int32_t kUnits = 40;

std::string scenario() {
  std::ifstream in(std::string(VARUNE_BENCH_SOURCE_DIR) + "/../tests/fixtures/battle/scenarios/ai_moves.txt");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void run(benchmark::State& state, testsupport::move_kind_t first, testsupport::move_kind_t second) {
  testsupport::move_floor_t floor(scenario(), 3, kUnits - 3);
  if (!floor.ok() || floor.npc_count() == 0) {
    state.SkipWithError(floor.ok() ? "no NPC" : floor.error.c_str());
    return;
  }
  const std::size_t count = floor.npc_count();
  std::vector<double> times;
  times.reserve(1 << 16);
  std::size_t n = 0;
  std::int64_t moved = 0;
  for (auto _ : state) {
    const std::size_t who = n % count;
    const testsupport::move_kind_t kind = (n / count) % 2 == 0 ? first : second;
    const auto t0 = std::chrono::steady_clock::now();
    const testsupport::move_floor_t::outcome_t o = floor.decide(who, kind, nullptr);
    const auto t1 = std::chrono::steady_clock::now();
    times.push_back(std::chrono::duration<double>(t1 - t0).count());
    if (o.moves > 0) ++moved;
    ++n;
  }
  if (times.empty()) return;
  double total = 0.0;
  for (double t : times) total += t;
  std::sort(times.begin(), times.end());
  const double p99 = times[std::min(times.size() - 1, times.size() * 99 / 100)];
  state.counters["units"] = static_cast<double>(count + 1);
  state.counters["decisions_per_s"] = static_cast<double>(times.size()) / total;
  state.counters["mean_us"] = total / static_cast<double>(times.size()) * 1e6;
  state.counters["p99_us"] = p99 * 1e6;
  state.counters["p99_frame_share"] = p99 * 60.0;
  state.counters["moved_share"] = static_cast<double>(moved) / static_cast<double>(times.size());
}

void BM_ApproachWithThreats(benchmark::State& state) {
  run(state, testsupport::move_kind_t::approach, testsupport::move_kind_t::approach);
}
BENCHMARK(BM_ApproachWithThreats)->Unit(benchmark::kMicrosecond);

void BM_StepAway(benchmark::State& state) {
  run(state, testsupport::move_kind_t::away, testsupport::move_kind_t::away);
}
BENCHMARK(BM_StepAway)->Unit(benchmark::kMicrosecond);

void BM_ApproachThenAway(benchmark::State& state) {
  run(state, testsupport::move_kind_t::approach, testsupport::move_kind_t::away);
}
BENCHMARK(BM_ApproachThenAway)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
