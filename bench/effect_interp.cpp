// The shared interpolators under load: 20,000 billboards' seven animated
// channels (position, size, pivot, rotation, colour, alpha, texture window)
// stepped through their channel functions for one frame, beside the same
// arithmetic written inline (the baseline: the same floats, curves and
// stages included) and a plain inline lerp (a floor). Counters: ns per
// interpolator call and allocations per frame. And the uniform draw:
// EffectRandom beside raw xorshift128 steps (draws per microsecond).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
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
// Floats written per channel, in the order MakeSwarm sets the channels up. Only InlineLerp reads
// this table; each channel still owns four floats in start and out, so a narrow channel leaves the
// rest of its slot untouched.
constexpr int kWidth[kChannels] = {3, 2, 2, 1, 4, 1, 4};

// Flat arrays shared by the benchmarks. Channel k of billboard i has index i * 7 + k, and its
// floats begin at four times that: billboard 2, channel 3 is channel 17, floats 68 to 71.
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
    // The order of these seven channels is a contract: InlineSameCurves hard-codes each index with
    // its curve and stages, and kWidth its float count. A change here has to be made there too.
    c[0].Set(fx::LerpValue3, EaseLinear, target, nullptr, 3);
    c[1].Set(fx::LerpValue2TwoStage, EaseRoot2, target, extra, 2);
    c[2].Set(fx::LerpValue2, EaseLinear, target, nullptr, 2);
    c[3].Set(fx::LerpValue1Until, EaseLinear, target, extra, 1);
    c[4].Set(fx::LerpValue4, EaseLinear, target, nullptr, 4);
    c[5].Set(fx::FadeAlpha, EaseLinear, &fadeIn, &fadeOut, 1);
    c[6].Set(fx::LerpValue4, EaseSquare, target, nullptr, 4);
    // Elapsed times run from 0.00 to 0.99 of a life of 1.0, so one frame covers both sides of
    // every stage boundary (0.2, 0.3 and 0.8) and never reaches the end itself.
    s.elapsed[static_cast<std::size_t>(i)] = (i % 100) / 100.0;
  }
  return s;
}

void Interpolators(benchmark::State& state) {
  Swarm s = MakeSwarm();
  // Read after MakeSwarm, so that the swarm's own vectors do not count towards the allocations per
  // frame.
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
    // Nothing reads the results, so these two lines keep the compiler from dropping the writes.
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  const double calls = static_cast<double>(state.iterations()) * kBillboards * kChannels;
  // One iteration is 20,000 * 7 = 140,000 calls. The inverted rate is seconds per call, which the
  // console prints with an n suffix when it is in the nanoseconds.
  state.counters["ns_per_call"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["allocs_per_frame"] =
      static_cast<double>(bench::g_allocations.load() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(Interpolators)->Unit(benchmark::kMillisecond);

// The channels' own arithmetic written inline, curves included (the √ of
// the two-stage channel is the curve's pow): the same floats as the
// interpolators write, without the calls.
void InlineSameCurves(float* out, const float* start, const BillboardChannel* c, double t) {
  // The curve's result is narrowed to float and widened again. That rounding is part of the
  // result: without it the byte comparison in InlineCurves could fail.
  const auto root2 = [](double x) { return static_cast<double>(static_cast<float>(std::pow(x, 1.0 / 2.0))); };
  // A leg without length counts as finished, which avoids a division by zero when a stage ends
  // exactly at 1.0.
  const auto leg = [](double elapsed, double length) { return length > 0.0 ? elapsed / length : 1.0; };
  const double linear = static_cast<float>(t);
  for (int j = 0; j < 3; ++j) out[j] = static_cast<float>(start[j] + (c[0].a[j] - start[j]) * linear);
  // Steps by the slot size of four, not by the three floats just written.
  out += 4, start += 4;
  const double m1 = static_cast<float>(c[1].b[0] * 1.0);
  if (m1 > 0.0 && t < m1) {
    const double e = root2(t / m1);
    for (int j = 0; j < 2; ++j) out[j] = static_cast<float>(start[j] + (c[1].a[j] - start[j]) * e);
  } else {
    // The second leg runs from the target to b[1], the same end value for both floats. At t = 0.65
    // it is (0.65 - 0.3) / 0.7 = 0.5 through, the root gives about 0.707, and the first float is 4
    // + (0.5 - 4) * 0.707, about 1.53.
    const double e = root2(leg(t - m1, 1.0 - m1));
    for (int j = 0; j < 2; ++j) out[j] = static_cast<float>(c[1].a[j] + (c[1].b[1] - c[1].a[j]) * e);
  }
  out += 4, start += 4;
  for (int j = 0; j < 2; ++j) out[j] = static_cast<float>(start[j] + (c[2].a[j] - start[j]) * linear);
  out += 4, start += 4;
  const double m3 = static_cast<float>(c[3].b[0] * 1.0);
  // The clamp holds the value at its target once the stage is over. At t = 0.15 the progress is
  // 0.5 and the float is 1 + 3 * 0.5 = 2.5; from 0.3 on it stays 4.
  const double e3 = static_cast<float>(leg(std::min(t, m3), m3));
  out[0] = static_cast<float>(start[0] + (c[3].a[0] - start[0]) * e3);
  out += 4, start += 4;
  for (int j = 0; j < 4; ++j) out[j] = static_cast<float>(start[j] + (c[4].a[j] - start[j]) * linear);
  out += 4, start += 4;
  double g;
  // Alpha gain: rising until 0.2, full until 0.8, then falling. Both t = 0.1 and t = 0.9 give
  // about 0.5.
  if (t < c[5].a[0]) {
    g = t / c[5].a[0];
  } else if (t < c[5].b[0]) {
    g = 1.0;
  } else {
    g = c[5].b[0] != 1.0f ? (1.0 - t) / (1.0 - c[5].b[0]) : 0.0;
  }
  out[0] = static_cast<float>(start[0] * static_cast<double>(static_cast<float>(g)));
  out += 4, start += 4;
  const double square = static_cast<float>(t * t);
  for (int j = 0; j < 4; ++j) out[j] = static_cast<float>(start[j] + (c[6].a[j] - start[j]) * square);
}

void InlineCurves(benchmark::State& state) {
  Swarm s = MakeSwarm();
  // Checked once: the inline arithmetic writes exactly the channels' floats.
  std::vector<float> called(s.out.size(), 0.0f);
  for (std::size_t at = 0; at < s.channels.size(); ++at) {
    const BillboardChannel& c = s.channels[at];
    c.fn(&called[at * 4], &s.start[at * 4], s.elapsed[at / kChannels], 1.0, c.user, c.a, c.b);
  }
  for (int i = 0; i < kBillboards; ++i) {
    const std::size_t at = static_cast<std::size_t>(i) * kChannels;
    InlineSameCurves(&s.out[at * 4], &s.start[at * 4], &s.channels[at], s.elapsed[static_cast<std::size_t>(i)]);
  }
  // Compares bytes, so even a last-bit difference stops the benchmark before timing. Floats beyond
  // a channel's width match because both arrays start at zero.
  if (std::memcmp(called.data(), s.out.data(), called.size() * sizeof(float)) != 0) {
    state.SkipWithError("the inline arithmetic differs from the channels'");
    return;
  }
  for (auto _ : state) {
    for (int i = 0; i < kBillboards; ++i) {
      const std::size_t at = static_cast<std::size_t>(i) * kChannels;
      InlineSameCurves(&s.out[at * 4], &s.start[at * 4], &s.channels[at], s.elapsed[static_cast<std::size_t>(i)]);
    }
    benchmark::DoNotOptimize(s.out.data());
    benchmark::ClobberMemory();
  }
  const double calls = static_cast<double>(state.iterations()) * kBillboards * kChannels;
  state.counters["ns_per_call"] = benchmark::Counter(calls, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(InlineCurves)->Unit(benchmark::kMillisecond);

// A floor below the work: a plain linear lerp on every channel (no curves,
// no stages), writing other floats than the channels do.
void InlineLerp(benchmark::State& state) {
  Swarm s = MakeSwarm();
  for (auto _ : state) {
    for (int i = 0; i < kBillboards; ++i) {
      const float t = static_cast<float>(s.elapsed[static_cast<std::size_t>(i)]);
      for (int k = 0; k < kChannels; ++k) {
        const std::size_t at = static_cast<std::size_t>(i) * kChannels + static_cast<std::size_t>(k);
        const float* a = s.channels[at].a;
        // Float arithmetic throughout, and a is taken as the target whatever the channel means by
        // it: the fade channel moves towards 0.2 here.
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
  // A fixed seed, the same four words RawXorshiftSteps starts from, makes runs repeatable.
  varune::global_xorshift_seed(123456789u, 362436069u, 521288629u, 88675123u);
  double sum = 0.0;
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) sum += EffectRandom();
    benchmark::DoNotOptimize(sum);
  }
  // Millions of draws per second equal draws per microsecond: 100,000 draws in 500 µs give 0.1 /
  // 0.0005 = 200.
  state.counters["draws_per_us"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * kDraws / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(EffectRandomDraws)->Unit(benchmark::kMicrosecond);

// The baseline: raw xorshift128 steps on four local words.
void RawXorshiftSteps(benchmark::State& state) {
  // The four words must not all be zero, or every step would yield zero again.
  std::uint32_t x = 123456789u, y = 362436069u, z = 521288629u, w = 88675123u;
  std::uint64_t sum = 0;
  for (auto _ : state) {
    for (int i = 0; i < kDraws; ++i) {
      // Has to be taken before the words shift down, because the next line overwrites x.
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

// Defines main, so it has to stay outside the unnamed namespace.
BENCHMARK_MAIN();
