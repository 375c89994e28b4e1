// The battle scene's per-frame step (on_input) on the unit_steps scenario's
// generated floor with 40 units (the player, two valets and 37 enemies of
// the scripted AI): idle frames, and frames that each run a move command
// through the move bridge first (a whole unit step). Reports the mean and
// the 99th percentile in µs beside the 16.7 ms frame budget; the idle
// frame's p99 must stay below 1 ms. The set-up is not timed.
//
// BM_PresentationFrame: the presentation_demo battle with every call
// forwarded to the real presentation, whose scene steps at 1/60 s until
// both containers ran out after each scripted step. A frame's time runs from
// the end of the frame before (the first of a step holds the step's logic
// and its order player); the mean and the 95th percentile in ms beside the
// 5 ms aim. Nothing is drawn: the frames are the logic and the
// presentation's stepping alone.
//
// BM_PresentationFrameDrawn: the same battle with every frame drawn at
// 1280 x 720 and presented without reading it back (the GPU is not waited
// for); argument 0 on the OpenGL device headless, 1 on the recording (null)
// device (its call log emptied after each frame, untimed), 2 on the null
// device without its call log. A frame's time holds its logic, its stepping
// and its draw: wall-clock (mean_ms, p95_ms) and the main thread's CPU time
// (cpu_mean_ms, cpu_p95_ms; the rasteriser's threads of a software OpenGL
// are left out), the aim being 5 ms of CPU.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <numeric>
#include <string>
#include <utility>
#include <vector>

#include "interface/act/order_link.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/battle_frames.h"
#include "tests/support/bridge_sim.h"
#include "tests/support/floor_sim.h"

namespace {

constexpr std::int32_t kUnits = 40;
constexpr std::int32_t kFrames = 200;
constexpr double kFrameBudget = 1.0 / 60.0;

std::string scenario(const char* name = "unit_steps") {
  std::ifstream in(std::string(VARUNE_BENCH_SOURCE_DIR) + "/../tests/fixtures/battle/scenarios/" + name + ".txt");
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

void BM_PresentationFrame(benchmark::State& state) {
  using clock_t = std::chrono::steady_clock;
  testsupport::floor_sim_options_t options;
  options.scenario = scenario("presentation_demo");
  options.link = std::make_shared<varune::battle::act::order_link_t>();
  options.real_presentation = true;
  std::vector<double> all;
  for (auto _ : state) {
    std::vector<double> frames;
    clock_t::time_point last{};
    options.on_frame = [&](std::int32_t frame, varune::battle::system_t&) {
      const clock_t::time_point now = clock_t::now();
      if (frame > 1) frames.push_back(std::chrono::duration<double>(now - last).count());
      last = clock_t::now();
    };
    const testsupport::floor_sim_result_t result = testsupport::run_floor_sim(options);
    if (!result.ok) {
      state.SkipWithError(result.error.c_str());
      return;
    }
    state.SetIterationTime(std::accumulate(frames.begin(), frames.end(), 0.0));
    all.insert(all.end(), frames.begin(), frames.end());
  }
  if (all.empty()) return;
  std::sort(all.begin(), all.end());
  const double mean = std::accumulate(all.begin(), all.end(), 0.0) / static_cast<double>(all.size());
  const double p95 = all[std::min(all.size() - 1, all.size() * 95 / 100)];
  state.counters["frames"] = static_cast<double>(all.size());
  state.counters["mean_ms"] = mean * 1e3;
  state.counters["p95_ms"] = p95 * 1e3;
  state.counters["aim_share_mean"] = mean / 0.005;
}
BENCHMARK(BM_PresentationFrame)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

// The calling thread's CPU time in seconds (the software rasteriser's own
// threads are not counted).
double thread_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// The mean and the 95th percentile of a list of seconds, in ms.
std::pair<double, double> mean_p95_ms(std::vector<double> all) {
  std::sort(all.begin(), all.end());
  const double mean = std::accumulate(all.begin(), all.end(), 0.0) / static_cast<double>(all.size());
  return {mean * 1e3, all[std::min(all.size() - 1, all.size() * 95 / 100)] * 1e3};
}

void BM_PresentationFrameDrawn(benchmark::State& state) {
  using clock_t = std::chrono::steady_clock;
  testsupport::battle_frames_options_t drawing;
  drawing.with_last = false;
  drawing.draw_every_frame = true;
  drawing.null_device = state.range(0) != 0;
  drawing.record_calls = state.range(0) != 2;
  std::vector<double> all;
  std::vector<double> cpu;
  for (auto _ : state) {
    testsupport::floor_sim_options_t options;
    options.scenario = scenario("presentation_demo");
    options.link = std::make_shared<varune::battle::act::order_link_t>();
    std::vector<double> frames;
    clock_t::time_point last{};
    double last_cpu = 0.0;
    options.on_frame = [&](std::int32_t frame, varune::battle::system_t&) {
      const clock_t::time_point now = clock_t::now();
      const double now_cpu = thread_seconds();
      if (frame > 1) {
        frames.push_back(std::chrono::duration<double>(now - last).count());
        cpu.push_back(now_cpu - last_cpu);
      }
      // The call log emptied untimed, so that it never fills up (a full
      // log keeps no more lines) and every frame's calls are written.
      if (drawing.null_device && drawing.record_calls) sys::gfx::TakeCallLog();
      last = clock_t::now();
      last_cpu = thread_seconds();
    };
    const testsupport::battle_frames_result_t result = testsupport::run_battle_frames(std::move(options), drawing);
    if (!result.error.empty() || !result.run.ok) {
      state.SkipWithError(result.error.empty() ? result.run.error.c_str() : result.error.c_str());
      return;
    }
    state.SetIterationTime(std::accumulate(frames.begin(), frames.end(), 0.0));
    all.insert(all.end(), frames.begin(), frames.end());
  }
  if (all.empty()) return;
  const auto [mean, p95] = mean_p95_ms(all);
  const auto [cpu_mean, cpu_p95] = mean_p95_ms(cpu);
  state.counters["frames"] = static_cast<double>(all.size());
  state.counters["mean_ms"] = mean;
  state.counters["p95_ms"] = p95;
  state.counters["cpu_mean_ms"] = cpu_mean;
  state.counters["cpu_p95_ms"] = cpu_p95;
  state.counters["aim_share_cpu_mean"] = cpu_mean / 5.0;
}
// 0: the OpenGL device headless; 1: the recording (null) device; 2: the
// null device without its call log (the engine's own share).
BENCHMARK(BM_PresentationFrameDrawn)->Arg(0)->Arg(1)->Arg(2)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
