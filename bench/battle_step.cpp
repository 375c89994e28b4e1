// Whole unit steps with the scripted NPCs (their decisions cost next to
// nothing, so the step's own cost is measured): the unit_steps scenario's
// generated floor with 8, 32 and 128 NPCs (two valets, the rest enemies),
// 50 steps a run. Reports µs per step, its share of a 1/60 s frame and the
// replay factor against play at 4 unit steps per second (goal: 20 or
// more). The set-up (tables, floor, placement) is not timed.
// BM_UnitOrderMemos counts the unit ordering's costly predicate
// evaluations before each step, with the ordering memos and without them,
// and reports their ratio.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <string>

#include "tests/support/step_sim.h"

namespace {

constexpr double kPlaySteps = 4.0;  // unit steps per second of play
constexpr std::int32_t kSteps = 50;

std::string scenario() {
  std::ifstream in(std::string(VARUNE_BENCH_SOURCE_DIR) + "/../tests/fixtures/battle/scenarios/unit_steps.txt");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void BM_UnitSteps(benchmark::State& state) {
  testsupport::step_sim_options_t options;
  options.scenario = scenario();
  options.steps = kSteps;
  options.enemies = static_cast<std::int32_t>(state.range(0)) - 2;
  options.quiet = true;
  double seconds = 0.0;
  std::int64_t steps = 0;
  std::size_t npcs = 0;
  for (auto _ : state) {
    const testsupport::step_sim_result_t result = testsupport::run_step_sim(options);
    if (!result.ok) {
      state.SkipWithError(result.error.c_str());
      return;
    }
    state.SetIterationTime(result.seconds);
    seconds += result.seconds;
    steps += result.steps_run;
    npcs = result.npcs;
  }
  if (steps == 0 || seconds <= 0.0) return;
  const double per_step = seconds / static_cast<double>(steps);
  state.counters["npcs_placed"] = static_cast<double>(npcs);
  state.counters["us_per_step"] = per_step * 1e6;
  state.counters["frame_share"] = per_step * 60.0;
  state.counters["replay_factor"] = 1.0 / (per_step * kPlaySteps);
}
BENCHMARK(BM_UnitSteps)->Arg(8)->Arg(32)->Arg(128)->UseManualTime()->Unit(benchmark::kMillisecond);

void BM_UnitOrderMemos(benchmark::State& state) {
  testsupport::step_sim_options_t options;
  options.scenario = scenario();
  options.steps = kSteps;
  options.enemies = static_cast<std::int32_t>(state.range(0)) - 2;
  options.quiet = true;
  options.count_order_evaluations = true;
  std::int64_t memo = 0, plain = 0;
  for (auto _ : state) {
    const testsupport::step_sim_result_t result = testsupport::run_step_sim(options);
    if (!result.ok) {
      state.SkipWithError(result.error.c_str());
      return;
    }
    memo += result.order_evaluations_memo;
    plain += result.order_evaluations_plain;
  }
  const double runs = static_cast<double>(state.iterations());
  if (runs <= 0.0) return;
  state.counters["evaluations_memo"] = static_cast<double>(memo) / runs;
  state.counters["evaluations_plain"] = static_cast<double>(plain) / runs;
  state.counters["plain_per_memo"] = memo > 0 ? static_cast<double>(plain) / static_cast<double>(memo) : 0.0;
}
BENCHMARK(BM_UnitOrderMemos)->Arg(8)->Arg(32)->Arg(128)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
