// The presentation core's timeline: (a) 10,000 chained callbacks pushed on
// container A and run until it drained, beside calling the same 10,000
// std::functions in a loop (aim: at most 10 times; BM_ChainedCallbacksBesideFunctions
// times both in pairs and gives the median ratio); (b) one frame with
// 1,000 running waits, per node, beside 1,000 virtual calls over a vector
// (aim: at most 3 times). The virtual calls go to objects made in another
// translation unit (bench/virtual_nodes.h), so that the loop makes real
// indirect calls; BM_RunningWaitsBesideVirtualCalls times both sides in
// pairs and gives the median ratio. Also the unit check of the join
// queries over commands of mixed kinds, per command.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <memory>
#include <vector>

#include "bench/interface_stage.h"
#include "bench/paired.h"
#include "bench/virtual_nodes.h"
#include "interface/core/commands.h"
#include "interface/core/implement.h"

namespace {

namespace vi = varune::Interface;

constexpr int kCallbacks = 10000;
constexpr int kWaits = 1000;

using stage_t = benchsupport::interface_stage_t;

void BM_ChainedCallbacksOnA(benchmark::State& state) {
  stage_t stage;
  std::int64_t sum = 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::vector<vi::node_ptr> chain;
    chain.reserve(kCallbacks);
    for (int i = 0; i < kCallbacks; ++i) chain.push_back(stage.core->call([&sum, i] { sum += i; }));
    for (int i = 0; i + 1 < kCallbacks; ++i) chain[i]->push(chain[i + 1]);
    state.ResumeTiming();
    stage.core->blocking_node()->push(chain.front());
    if (!stage.core->drained()) state.SkipWithError("A did not drain");
    // Made and destroyed outside the timing, as the functions of the loop.
    state.PauseTiming();
    chain.clear();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(sum);
  state.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCallbacks, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChainedCallbacksOnA)->Unit(benchmark::kMicrosecond);

void BM_SameFunctionsInALoop(benchmark::State& state) {
  std::int64_t sum = 0;
  std::vector<std::function<void()>> functions;
  for (int i = 0; i < kCallbacks; ++i) functions.push_back([&sum, i] { sum += i; });
  for (auto _ : state) {
    for (const auto& f : functions) f();
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(sum);
  state.counters["commands/s"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kCallbacks, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SameFunctionsInALoop)->Unit(benchmark::kMicrosecond);

// Aim (a) in pairs: each iteration times the 10,000 chained callbacks run
// on A and one pass of the same 10,000 std::functions in a loop, in this
// thread's CPU time, the order swapped from one iteration to the next (the
// chain is made and destroyed outside the timing). Counters: the median
// ratio with the lowest and highest pair, and the median ns per call of
// each side.
void BM_ChainedCallbacksBesideFunctions(benchmark::State& state) {
  using clock = bench::ThreadCpuClock;
  stage_t stage;
  std::int64_t sum = 0;
  std::vector<std::function<void()>> functions;
  for (int i = 0; i < kCallbacks; ++i) functions.push_back([&sum, i] { sum += i; });
  auto chained = [&] {
    std::vector<vi::node_ptr> chain;
    chain.reserve(kCallbacks);
    for (int i = 0; i < kCallbacks; ++i) chain.push_back(stage.core->call([&sum, i] { sum += i; }));
    for (int i = 0; i + 1 < kCallbacks; ++i) chain[i]->push(chain[i + 1]);
    const auto t0 = clock::now();
    stage.core->blocking_node()->push(chain.front());
    const double ns = std::chrono::duration<double, std::nano>(clock::now() - t0).count() / kCallbacks;
    if (!stage.core->drained()) state.SkipWithError("A did not drain");
    return ns;
  };
  auto loop = [&] {
    const auto t0 = clock::now();
    for (const auto& f : functions) f();
    benchmark::ClobberMemory();
    return std::chrono::duration<double, std::nano>(clock::now() - t0).count() / kCallbacks;
  };
  std::vector<double> chain_ns, loop_ns, ratio;
  bool chain_first = true;
  for (auto _ : state) {
    double a = 0, b = 0;
    if (chain_first) {
      a = chained();
      b = loop();
    } else {
      b = loop();
      a = chained();
    }
    chain_first = !chain_first;
    chain_ns.push_back(a);
    loop_ns.push_back(b);
    ratio.push_back(a / b);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["ratio"] = bench::Median(ratio);
  state.counters["ratio_lo"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters["ratio_hi"] = *std::max_element(ratio.begin(), ratio.end());
  state.counters["chained_ns_per_call"] = bench::Median(chain_ns);
  state.counters["loop_ns_per_call"] = bench::Median(loop_ns);
}
BENCHMARK(BM_ChainedCallbacksBesideFunctions)->Iterations(100)->Unit(benchmark::kMillisecond);

void BM_FrameWithRunningWaits(benchmark::State& state) {
  stage_t stage;
  std::vector<vi::node_ptr> waits;
  for (int i = 0; i < kWaits; ++i) waits.push_back(stage.core->main_node()->push(stage.core->make_wait_time(1e300)));
  varune::inputter::state_t step;
  step.running = step.top_running = true;
  step.frame_time = step.advance_time = 1.0 / 60.0;
  for (auto _ : state) stage.scene->advance_list.run(step);
  state.counters["ns/node"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWaits,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FrameWithRunningWaits);

// 1,000 zero waits pushed on B (each joins the scene's advancer list) and
// the step that finishes them all (each leaves it): per wait.
void BM_WaitsStartAndFinish(benchmark::State& state) {
  stage_t stage;
  varune::inputter::state_t step;
  step.running = step.top_running = true;
  step.frame_time = step.advance_time = 1.0 / 60.0;
  for (auto _ : state) {
    for (int i = 0; i < kWaits; ++i) stage.core->main_node()->push(stage.core->make_wait_time(0.0));
    stage.scene->advance_list.run(step);
    if (!stage.core->commands_idle()) state.SkipWithError("a wait did not finish");
  }
  state.counters["ns/wait"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWaits,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_WaitsStartAndFinish);

using benchsupport::plain_node_t;

// The loop of indirect calls: the nodes' type is not known here.
[[gnu::noinline]] void advance_all(const std::vector<std::unique_ptr<plain_node_t>>& nodes, double dt) {
  for (const auto& node : nodes) node->advance(dt);
}

void BM_VirtualAdvanceOverAVector(benchmark::State& state) {
  const auto nodes = benchsupport::make_plain_waits(kWaits);
  for (auto _ : state) {
    advance_all(nodes, 1.0 / 60.0);
    benchmark::ClobberMemory();
  }
  state.counters["ns/node"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWaits,
                                                 benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_VirtualAdvanceOverAVector);

// Aim (b) in pairs: each iteration times one frame of the 1,000 running
// waits and one pass of the 1,000 virtual calls, 20 times each, in this
// thread's CPU time, the order swapped from one iteration to the next.
// Counters: the median ratio with the lowest and highest pair, and the
// median ns per node of each side.
void BM_RunningWaitsBesideVirtualCalls(benchmark::State& state) {
  using clock = bench::ThreadCpuClock;
  constexpr int kRounds = 20;
  stage_t stage;
  for (int i = 0; i < kWaits; ++i) stage.core->main_node()->push(stage.core->make_wait_time(1e300));
  varune::inputter::state_t step;
  step.running = step.top_running = true;
  step.frame_time = step.advance_time = 1.0 / 60.0;
  const auto nodes = benchsupport::make_plain_waits(kWaits);
  auto waits = [&] {
    const auto t0 = clock::now();
    for (int r = 0; r < kRounds; ++r) stage.scene->advance_list.run(step);
    return std::chrono::duration<double, std::nano>(clock::now() - t0).count() / (kRounds * kWaits);
  };
  auto calls = [&] {
    const auto t0 = clock::now();
    for (int r = 0; r < kRounds; ++r) {
      advance_all(nodes, 1.0 / 60.0);
      benchmark::ClobberMemory();
    }
    return std::chrono::duration<double, std::nano>(clock::now() - t0).count() / (kRounds * kWaits);
  };
  std::vector<double> wait_ns, call_ns, ratio;
  bool waits_first = true;
  for (auto _ : state) {
    double w = 0, c = 0;
    if (waits_first) {
      w = waits();
      c = calls();
    } else {
      c = calls();
      w = waits();
    }
    waits_first = !waits_first;
    wait_ns.push_back(w);
    call_ns.push_back(c);
    ratio.push_back(w / c);
  }
  state.counters["ratio"] = bench::Median(ratio);
  state.counters["ratio_lo"] = *std::min_element(ratio.begin(), ratio.end());
  state.counters["ratio_hi"] = *std::max_element(ratio.begin(), ratio.end());
  state.counters["waits_ns_per_node"] = bench::Median(wait_ns);
  state.counters["virtual_ns_per_node"] = bench::Median(call_ns);
}
BENCHMARK(BM_RunningWaitsBesideVirtualCalls)->Iterations(200)->Unit(benchmark::kMillisecond);

// The predicate of the join queries (is_actors_t) over 1,000 commands of the
// core's kinds: actor callbacks of 40 units, callbacks, waits, odd waits.
void BM_UnitChecks(benchmark::State& state) {
  stage_t stage;
  vi::implement_t* core = stage.core.get();
  std::vector<vi::node_ptr> commands;
  for (int i = 0; i < kWaits; ++i) {
    switch (i % 5) {
      case 0:
      case 1:
        commands.push_back(vi::make_actor_callback(core, 0x100 + i % 40, [](vi::actor_t&) {}));
        break;
      case 2:
        commands.push_back(vi::make_callback(core, [] {}));
        break;
      case 3:
        commands.push_back(vi::make_wait_time(core, 1.0));
        break;
      default:
        commands.push_back(i % 25 == 4 ? vi::node_ptr(vi::make_odd_watch(core, {})) : vi::make_wait_watch(core, {}));
        break;
    }
  }
  const vi::is_actors_t query(std::vector<vi::UNIT_ID>{0x103, 0x111, 0x120});
  std::int64_t matched = 0;
  for (auto _ : state) {
    for (const auto& command : commands) matched += query(*command) ? 1 : 0;
    benchmark::ClobberMemory();
  }
  benchmark::DoNotOptimize(matched);
  state.counters["ns/check"] = benchmark::Counter(static_cast<double>(state.iterations()) * kWaits,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_UnitChecks);

}  // namespace

BENCHMARK_MAIN();
