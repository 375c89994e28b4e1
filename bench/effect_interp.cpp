// The shared interpolators under load: 20,000 billboards' seven animated
// channels (position, size, pivot, rotation, colour, alpha, texture window)
// stepped through their channel functions for one frame, beside an inline
// lerp loop writing the same floats (the baseline). Counters: ns per
// interpolator call and allocations per frame. And the uniform draw:
// EffectRandom beside raw xorshift128 steps (draws per microsecond).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "bench/alloc_scratch.h"
#include "effect/engine/billboard.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"
#include "vlib/global_xorshift.h"

namespace {

namespace fx = efEffect;
constexpr int kBillboards = 20000;
constexpr int kChannels = 7;
constexpr int kWidth[kChannels] = {3, 2, 2, 1, 4, 1, 4};

struct Swarm {
  std::vector<BillboardChannel> channels;  // kChannels per billboard
  std::vector<float> start, out;           // 4 floats per channel
  std::vector<double> elapsed;
};

Swarm MakeSwarm() {
  Swarm s;
  s.channels.resize(static_cast<std::size_t>(kBillboards) * kChannels);
  s.start.assign(s.channels.size() * 4, 1.0f);
  s.out.assign(s.channels.size() * 4, 0.0f);
  s.elapsed.resize(kBillboards);
  const float target[4] = {4.0f, 3.0f, 2.0f, 1.0f}, extra[4] = {0.3f, 0.5f, 0.0f, 0.0f};
  const float fadeIn = 0.2f, fadeOut = 0.8f;
  for (int i = 0; i < kBillboards; ++i) {
    BillboardChannel* c = &s.channels[static_cast<std::size_t>(i) * kChannels];
    c[0].Set(fx::LerpValue3, EaseLinear, target, nullptr, 3);
    c[1].Set(fx::LerpValue2TwoStage, EaseRoot2, target, extra, 2);
    c[2].Set(fx::LerpValue2, EaseLinear, target, nullptr, 2);
    c[3].Set(fx::LerpValue1Until, EaseLinear, target, extra, 1);
    c[4].Set(fx::LerpValue4, EaseLinear, target, nullptr, 4);
    c[5].Set(fx::FadeAlpha, EaseLinear, &fadeIn, &fadeOut, 1);
    c[6].Set(fx::LerpValue4, EaseSquare, target, nullptr, 4);
    s.elapsed[static_cast<std::size_t>(i)] = (i % 100) / 100.0;
  }
  return s;
}

void Interpolators(benchmark::State& state) {
  Swarm s = MakeSwarm();
  const std::uint64_t before = bench::g_allocations.load();
  for (auto _ : state) {
    for (int i = 0; i < kBillboards; ++i) {
      const double t = s.elapsed[static_cast<std::size_t>(i)];
      for (int k = 0; k < kChannels; ++k) {
        const std::size_t at = static_cast<std::size_t>(i) * kChannels + static_cast<std::size_t>(k);
        const BillboardChannel& c = s.channels[at];
        c.fn(&s.out[at * 4], &s.start[at * 4], t, 1.0, c.user, c.a, c.b);
      }
    }
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  const double calls = static_cast<double>(state.iterations()) * kBillboards * kChannels;
  state.counters["ns_per_call"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_frame"] =
      static_cast<double>(bench::g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(Interpolators)->Unit(benchmark::kMillisecond);

// The baseline: the same floats written by an inline lerp.
void InlineLerp(benchmark::State& state) {
  Swarm s = MakeSwarm();
  for (auto _ : state) {
    for (int i = 0; i < kBillboards; ++i) {
      const float t = static_cast<float>(s.elapsed[static_cast<std::size_t>(i)]);
      for (int k = 0; k < kChannels; ++k) {
        const std::size_t at = static_cast<std::size_t>(i) * kChannels + static_cast<std::size_t>(k);
        const float* a = s.channels[at].a;
        for (int j = 0; j < kWidth[k]; ++j) s.out[at * 4 + j] = s.start[at * 4 + j] + (a[j] - s.start[at * 4 + j]) * t;
      }
    }
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  const double calls = static_cast<double>(state.iterations()) * kBillboards * kChannels;
  state.counters["ns_per_call"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(InlineLerp)->Unit(benchmark::kMillisecond);

constexpr int kDraws = 100000;

void EffectRandomDraws(benchmark::State& state) {
  varune::global_xorshift_seed(123456789u, 362436069u, 521288629u, 88675123u);
  double sum = 0.0;
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) sum += EffectRandom();
    benchmark::DoNotOptimize(sum);
  }
  state.counters["draws_per_us"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kDraws / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(EffectRandomDraws)->Unit(benchmark::kMicrosecond);

// The baseline: raw xorshift128 steps on four local words.
void RawXorshiftSteps(benchmark::State& state) {
  std::uint32_t x = 123456789u, y = 362436069u, z = 521288629u, w = 88675123u;
  std::uint64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) {
      const std::uint32_t t = x ^ (x << 11);
      x = y, y = z, z = w;
      w = w ^ (w >> 19) ^ t ^ (t >> 8);
      sum += w;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["draws_per_us"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kDraws / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(RawXorshiftSteps)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
