// The headless replay of the mixed_floor scenario: a generated floor, the
// party and ten enemies, 100 scripted unit steps, each resolved and its
// orders played onto the recording presentation (no device). Once as
// scripted, once with the AI's weighing load: before each NPC step, 100
// read-only weighings of the use (the target search and the damage
// prediction). Reports µs per step, steps per second and the replay factor
// against play at 4 unit steps per second. A run's time includes its
// set-up (tables, floor, placement), so the figures are on the safe side.
#include <benchmark/benchmark.h>

#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "battle/logic/actions/attack.h"
#include "battle/logic/targets.h"
#include "battle/logic/use.h"
#include "battle/unit/unit.h"
#include "interface/act/order_link.h"
#include "tests/support/floor_sim.h"

namespace {

namespace vl = varune::battle::logic;
namespace vu = varune::battle::unit;

constexpr double kPlaySteps = 4.0;  // unit steps per second of play
constexpr int kWeighings = 100;

std::string scenario() {
  std::ifstream in(std::string(VARUNE_BENCH_SOURCE_DIR) + "/../tests/fixtures/battle/scenarios/mixed_floor.txt");
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void weigh(varune::battle::system_t&, vu::unit_t& actor, const varune::info::skillinf_t& row) {
  if (!actor.ai_controller) return;  // the player's and scripted steps weigh nothing
  const std::shared_ptr<vu::unit_t> self = std::dynamic_pointer_cast<vu::unit_t>(actor.shared_from_this());
  for (int i = 0; i < kWeighings; ++i) {
    vl::candidate_list_t out;
    vl::find_skill_targets_default(out, row, actor, actor.dir);
    for (const vl::target_candidate_t& candidate : out.candidates) {
      for (const auto& victim_unit : candidate.units) {
        if (!victim_unit) continue;
        vl::combatant_t attacker(self);
        vl::combatant_t victim(victim_unit);
        vl::passive_view_t view(&actor);
        vl::damage_args_t args;
        args.victim_life = victim_unit->life();
        args.attacker = &attacker;
        args.view = &view;
        args.victim = &victim;
        args.row = &row;
        double damage = 0.0;
        bool item_flag = false;
        vl::compute_damage(damage, item_flag, args, nullptr);
        benchmark::DoNotOptimize(damage);
      }
    }
    benchmark::DoNotOptimize(out);
  }
}

void replay(benchmark::State& state, bool weighing) {
  testsupport::floor_sim_options_t options;
  options.scenario = scenario();
  options.link = std::make_shared<varune::battle::act::order_link_t>();
  if (weighing) options.before_step = weigh;
  std::int64_t steps = 0;
  for (auto _ : state) {
    const testsupport::floor_sim_result_t result = testsupport::run_floor_sim(options);
    if (!result.ok) {
      state.SkipWithError(result.error.c_str());
      return;
    }
    steps += result.steps_run;
    benchmark::DoNotOptimize(result.transcript);
  }
  state.SetItemsProcessed(steps);
  state.counters["us_per_step"] = benchmark::Counter(static_cast<double>(steps) * 1e-6,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["x_real_time"] =
      benchmark::Counter(static_cast<double>(steps) / kPlaySteps, benchmark::Counter::kIsRate);
}

void BM_ReplayMixedFloor(benchmark::State& state) { replay(state, false); }
void BM_ReplayMixedFloorWeighing(benchmark::State& state) { replay(state, true); }

BENCHMARK(BM_ReplayMixedFloor)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReplayMixedFloorWeighing)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
