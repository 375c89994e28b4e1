// Draws per second through the battle's xorshift64 engine (raw outputs,
// 53-bit reals, chance) beside the same formulas written inline; the goal
// is at most 1.1 times the inline loop.
#include <benchmark/benchmark.h>

#include <cstdint>

#include "vlib/rng.h"

namespace {

// The state must not be zero: shifts and exclusive ors of zero give zero again, and the generator
// would be stuck there.
constexpr std::uint64_t kSeed = 88172645463325252ull;

struct inline_engine_t {
  std::uint64_t x = kSeed;
  // Advances the 64-bit state and returns its low 32 bits. The order of the three shifts matters,
  // as each works on the result before it: a state of 1 becomes 8193, then 8257, then 1082269761.
  std::uint32_t next() {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<std::uint32_t>(x);
  }
  // Joins two outputs into one 64-bit number, the first as the low half, and divides by 2^64;
  // outputs 0 and 2147483648 give 0.5. The separate statements fix which draw comes first, which a
  // single expression would leave open.
  double unit() {
    const double g1 = next();
    const double g2 = next();
    return (g1 + g2 * 4294967296.0) / (4294967296.0 * 4294967296.0);
  }
};

void BM_EngineOutputs(benchmark::State& state) {
  varune::xorshift64_t e{kSeed};
  for (auto _ : state) benchmark::DoNotOptimize(e.next());
  state.counters["draws/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineOutputs);

void BM_InlineOutputs(benchmark::State& state) {
  inline_engine_t e;
  for (auto _ : state) benchmark::DoNotOptimize(e.next());
  state.counters["draws/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InlineOutputs);

void BM_EngineReals(benchmark::State& state) {
  varune::xorshift64_t e{kSeed};
  for (auto _ : state) benchmark::DoNotOptimize(e.draw_unit());
  state.counters["draws/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineReals);

void BM_InlineReals(benchmark::State& state) {
  inline_engine_t e;
  for (auto _ : state) benchmark::DoNotOptimize(e.unit());
  // A real counts as one draw here although unit() takes two outputs, so these rates do not
  // compare directly with the raw ones.
  state.counters["draws/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InlineReals);

void BM_EngineChance(benchmark::State& state) {
  varune::xorshift64_t e{kSeed};
  for (auto _ : state) benchmark::DoNotOptimize(e.chance(0.3));
  state.counters["draws/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineChance);

void BM_InlineChance(benchmark::State& state) {
  inline_engine_t e;
  // The comparison is strict: a real of 0.25 passes and one equal to 0.3 does not.
  for (auto _ : state) benchmark::DoNotOptimize(0.3 > e.unit());
  state.counters["draws/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_InlineChance);

}  // namespace

BENCHMARK_MAIN();
