// The AI soak in the release build: the 50 seeded battles of
// tests/support/ai_soak.h played to their ends with the real deciders.
// Reports decisions per second, the total decisions and the p99 of one NPC
// pass (the decisions of one unit step together) beside the 16.7 ms frame
// (goal: p99 below 4 ms, a quarter of the frame). Compare with
// bench/ai_moves (one movement decision) and bench/skill_choice (one skill
// choice). The set-up of each battle is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "tests/support/ai_soak.h"

namespace {

void BM_AiSoak(benchmark::State& state) {
  std::int64_t decisions = 0;
  std::int64_t battles = 0;
  std::int64_t defeats = 0;
  double seconds = 0.0;
  std::vector<double> passes;
  for (auto _ : state) {
    for (std::uint32_t seed : testsupport::ai_soak_seeds()) {
      const testsupport::ai_soak_battle_t b = testsupport::run_ai_soak_battle(seed, false);
      if (!b.error.empty()) {
        state.SkipWithError(b.error.c_str());
        return;
      }
      decisions += b.decisions;
      ++battles;
      if (b.outcome != "cap") ++defeats;
      for (double t : b.pass_seconds) seconds += t;
      passes.insert(passes.end(), b.pass_seconds.begin(), b.pass_seconds.end());
    }
  }
  if (passes.empty() || seconds <= 0.0) return;
  std::sort(passes.begin(), passes.end());
  const double p99 = passes[std::min(passes.size() - 1, passes.size() * 99 / 100)];
  state.counters["battles"] = static_cast<double>(battles);
  state.counters["defeat_share"] = static_cast<double>(defeats) / static_cast<double>(battles);
  state.counters["decisions"] = static_cast<double>(decisions);
  state.counters["decisions_per_s"] = static_cast<double>(decisions) / seconds;
  state.counters["pass_p99_ms"] = p99 * 1e3;
  state.counters["pass_p99_frame_share"] = p99 * 60.0;
}
BENCHMARK(BM_AiSoak)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
