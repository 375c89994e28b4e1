// The actor registry and the actors on the move: (a) find_actor over a
// 200-actor registry alternating two ids (the two recent records answer),
// beside a plain std::map lookup of the same ids; (b) one frame of 100
// actors each running a run_t, plus the camera follow of one of them
// (aim: below 100 µs per frame). The actors have no puppet: the frame
// measures the commands, the registry and the follow.
#include <benchmark/benchmark.h>

#include <map>
#include <memory>
#include <vector>

#include "interface/actors/actor.h"
#include "interface/actors/motion.h"
#include "interface/actors/registry.h"
#include "bench/interface_stage.h"
#include "interface/core/implement.h"

namespace {

namespace vi = varune::Interface;

struct stage_t : benchsupport::interface_stage_t {
  explicit stage_t(int count) {
    for (int i = 1; i <= count; ++i) add_unit_actor(i, 10);
  }
};

void BM_FindActorAlternatingTwoIds(benchmark::State& state) {
  stage_t stage(200);
  int n = 0;
  for (auto _ : state) {
    std::shared_ptr<vi::actor_t> found = stage.core->find_actor((n++ & 1) ? 57 : 142);
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_FindActorAlternatingTwoIds);

void BM_PlainMapLookupOfTheSameIds(benchmark::State& state) {
  stage_t stage(200);
  const std::map<vi::UNIT_ID, std::shared_ptr<vi::actor_t>> map(stage.core->actors.begin(), stage.core->actors.end());
  int n = 0;
  for (auto _ : state) {
    const auto it = map.find((n++ & 1) ? 57 : 142);
    std::shared_ptr<vi::actor_t> found = it == map.end() ? nullptr : it->second;
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_PlainMapLookupOfTheSameIds);

void BM_FrameOfHundredRuns(benchmark::State& state) {
  constexpr int kActors = 100;
  stage_t stage(kActors);
  vi::set_focus(*stage.core, 1);
  std::vector<std::shared_ptr<vi::run_t>> runs(kActors + 1);
  std::vector<bool> out(kActors + 1, false);
  varune::inputter::state_t step;
  step.running = step.top_running = true;
  step.frame_time = step.advance_time = 1.0 / 60.0;
  for (auto _ : state) {
    for (int i = 1; i <= kActors; ++i) {
      if (runs[i] && !runs[i]->finished) continue;
      out[i] = !out[i];
      const vi::cell_t to{(i % 10) + (out[i] ? 3 : 0), i / 10};
      runs[i] = vi::make_run(stage.core.get(), i, to, 0.2);
      stage.core->main_node()->push(runs[i]);
    }
    stage.scene->advance_list.run(step);
  }
  // The time column is the frame's time in µs; the counter gives frames a second.
  state.counters["frames"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrameOfHundredRuns)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
