// The free-cell search at its worst (all 200 spiral candidates rejected) in
// microseconds per call, beside a plain loop over the same offsets; and a
// walk over four valets in nanoseconds per valet, beside a plain loop over
// the same map.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "battle/step/steps.h"
#include "battle/step/geometry.h"
#include "battle/step/valet_walks.h"
#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "bench/battle_unit.h"

namespace {

namespace vs = varune::battle::step;
using varune::stratum::int_point_t;

void BM_NearestFreeCellWorstCase(benchmark::State& state) {
  vs::cell_search_t search;
  // The spiral starts round cell 40, 40, so no candidate comes near x = -1000 and each one is
  // refused. A predicate that accepted a cell would end the search early and time a shorter path.
  search.accepts = [](const vs::cell_search_t&, int_point_t p) { return p.x < -1000; };
  for (auto _ : state) {
    auto found = vs::nearest_free_cell({40, 40}, 0, search, 0, int_point_t{41, 40});
    benchmark::DoNotOptimize(found);
  }
}
BENCHMARK(BM_NearestFreeCellWorstCase)->Unit(benchmark::kMicrosecond);

void BM_PlainSpiralLoop(benchmark::State& state) {
  std::vector<int_point_t> offsets;
  // The offsets are worked out before the timed loop, which then holds just the additions and the
  // test. The last index is itself a candidate, hence the <=.
  for (int i = 0; i <= vs::spiral_last_index; ++i) offsets.push_back(varune::battle::logic::spiral_offset(i, 0));
  bool (*accepts)(int_point_t) = [](int_point_t p) { return p.x < -1000; };
  for (auto _ : state) {
    // Holds the centre as the fallback, which is also the final value here because every candidate
    // is refused.
    int_point_t out{40, 40};
    for (const int_point_t& o : offsets) {
      const int_point_t c{40 + o.x, 40 + o.y};
      if (accepts(c)) {
        out = c;
        break;
      }
    }
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_PlainSpiralLoop)->Unit(benchmark::kMicrosecond);

using benchsupport::bench_unit_t;

// The turn order holds weak pointers, so the units vector is what keeps the four valets alive.
// Without it the locks would fail and both walks would sum nothing.
struct four_valets_t {
  four_valets_t() {
    for (int i = 0; i < 4; ++i) {
      varune::battle::unit::object_init_t init;
      init.id = 0x20000001 + i;
      init.type = varune::battle::unit::friend_valet;
      auto v = std::make_shared<bench_unit_t>(init);
      // The keys run from {1, 0} to {4, 0}. A repeated key would overwrite an entry and leave
      // fewer valets than the four that the counters assume.
      v->order_key = {i + 1, 0};
      system.turn_order[v->order_key] = v;
      units.push_back(v);
    }
  }
  varune::battle::system_data_t system;
  std::vector<std::shared_ptr<bench_unit_t>> units;
};

void BM_ValetWalk(benchmark::State& state) {
  four_valets_t world;
  for (auto _ : state) {
    double sum = 0.0;
    vs::for_each_valet(world.system, [&](const vs::valet_ptr_t& v) { sum += v->life(); });
    benchmark::DoNotOptimize(sum);
  }
  // The inverted rate gives seconds per valet: 1,000,000 iterations in 0.02 s are 4,000,000
  // valets, so 5e-9, printed with an n suffix. The factor 4 must follow the number of units in
  // four_valets_t.
  state.counters["ns/valet"] = benchmark::Counter(static_cast<double>(state.iterations()) * 4,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ValetWalk);

void BM_PlainValetLoop(benchmark::State& state) {
  four_valets_t world;
  for (auto _ : state) {
    double sum = 0.0;
    for (const auto& [key, weak] : world.system.turn_order) {
      // An expired entry locks to null and is skipped, and so is an object that is not a unit_t.
      if (auto object = weak.lock()) {
        if (auto* unit = dynamic_cast<varune::battle::unit::unit_t*>(object.get())) sum += unit->life();
      }
    }
    benchmark::DoNotOptimize(sum);
  }
  state.counters["ns/valet"] = benchmark::Counter(static_cast<double>(state.iterations()) * 4,
                                                  benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_PlainValetLoop);

}  // namespace

BENCHMARK_MAIN();
