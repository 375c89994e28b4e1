// Random floors per second: mode-0 floors on the built-in row (the goal is
// 2,000 a second on one core), beside an open 21 x 15 floor and a row of
// one 1 x 1 block (the fixed cost of a build).
#include <benchmark/benchmark.h>

#include "stratum/floor_build.h"

namespace {

using varune::stratum::roominf_t;

void run_floors(benchmark::State& state, const varune::stratum::room_rows_t& rows) {
  std::uint32_t s = 1;
  for (auto _ : state) {
    varune::ROGUE::CRogueMap map;
    const varune::stratum::floor_seed_t seed = varune::stratum::floor_seed_from({s * 2654435761u, s, ~s, 88675123u});
    varune::stratum::choose_floor_generator(seed, 0, 0, rows).generator(map);
    benchmark::DoNotOptimize(map.tiles.data());
    ++s;
  }
  state.counters["floors/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_BuiltinRowFloor(benchmark::State& state) { run_floors(state, varune::stratum::make_room_rows({})); }
BENCHMARK(BM_BuiltinRowFloor);

void BM_OneBlockRowFloor(benchmark::State& state) {
  roominf_t row = roominf_t::builtin();
  for (int c : {roominf_t::block_cols, roominf_t::block_rows, roominf_t::room_max_w, roominf_t::room_max_h,
                roominf_t::rooms_lo, roominf_t::rooms_hi})
    row.set(c, 1);
  for (int c : {roominf_t::cell_min_w, roominf_t::cell_min_h, roominf_t::cell_max_w, roominf_t::cell_max_h})
    row.set(c, 10);
  run_floors(state, varune::stratum::make_room_rows({row}));
}
BENCHMARK(BM_OneBlockRowFloor);

void BM_OpenFloor21x15(benchmark::State& state) {
  for (auto _ : state) {
    varune::ROGUE::CRogueMap map;
    varune::stratum::CreateOpenMap(21, 15)(map);
    benchmark::DoNotOptimize(map.tiles.data());
  }
  state.counters["floors/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_OpenFloor21x15);

}  // namespace

BENCHMARK_MAIN();
