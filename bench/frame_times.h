#pragma once
// Per-frame wall time and the main thread's processor time of a loop, as
// the counters "wall_ms" and "main_cpu_ms": the figures are labelled by what
// they are (the rasteriser's own threads count in the first only).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>

class FrameTimes {
 public:
  FrameTimes() : wall_(Now(CLOCK_MONOTONIC)), cpu_(Now(CLOCK_THREAD_CPUTIME_ID)) {}
  void Report(benchmark::State& state) const {
    const double n = static_cast<double>(std::max<std::int64_t>(1, state.iterations()));
    state.counters["wall_ms"] = (Now(CLOCK_MONOTONIC) - wall_) * 1e3 / n;
    state.counters["main_cpu_ms"] = (Now(CLOCK_THREAD_CPUTIME_ID) - cpu_) * 1e3 / n;
  }

 private:
  static double Now(clockid_t clock) {
    timespec t{};
    clock_gettime(clock, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
  }
  double wall_, cpu_;
};
