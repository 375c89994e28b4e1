// One-cell queries of the floor-object index after a refresh, on 2,000
// entries over a 64 x 64 floor: lower_index_t::cell_range and
// lower_index_t::any_at_cell, beside std::equal_range on the same sorted
// vector of cell numbers (the goal: at most 1.5 times its time). Beside
// them the multi-cell queries: visit_at_cells on a 3 x 3 list and
// objects_in_rect on a 5 x 5 rectangle (calls per second).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/unit/lower.h"
#include "stratum/grid.h"

namespace {

namespace vu = varune::battle::unit;

constexpr std::int32_t kSide = 64;
constexpr std::int32_t kEntries = 2000;

// The order in the constructor matters: objects are added, refresh() runs, and only then are the
// cell numbers copied, so that cells has the sorted order std::equal_range needs. Adding objects
// later would leave cells out of step with the index.
struct fixture_t {
  fixture_t() {
    varune::stratum::set_floor_size(kSide, kSide);
    for (std::int32_t i = 0; i < kEntries; ++i) {
      vu::object_init_t init;
      init.id = 0x20000000 + static_cast<std::uint32_t>(i);
      // Both coordinates depend only on i modulo 64, so the objects share 64 start positions with
      // 31 or 32 on each: objects 1 and 65 both start at (37, 11).
      init.x = (i * 37) % kSide;
      init.z = (i * 11) % kSide;
      index.add(std::make_shared<vu::lower_t>(init));
    }
    index.refresh();
    for (const auto& e : index.entries) cells.push_back(e.cell);
    // The probe cells: every cell of the floor in a scrambled order.
    for (std::int32_t i = 0; i < kSide * kSide; ++i) probes.push_back(static_cast<std::uint32_t>((i * 97) % (kSide * kSide)));
  }
  vu::lower_index_t index;
  std::vector<std::uint32_t> cells;
  // 97 shares no factor with 4,096, so the scramble reaches each cell exactly once: 0, 97, 194 and
  // so on, wrapping to 75 at i = 43.
  std::vector<std::uint32_t> probes;
};

// Built on the first call, which the benchmarks make ahead of their timed loops. They share the
// one index, so a benchmark must leave it unchanged.
fixture_t& fixture() {
  static fixture_t f;
  return f;
}

void BM_LowerIndexCellRange(benchmark::State& state) {
  fixture_t& f = fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto range = f.index.cell_range(f.probes[i]);
    benchmark::DoNotOptimize(range);
    // Stepping to the next probe is timed here just as in BM_StdEqualRange, so it weighs equally
    // on both sides of the comparison.
    i = (i + 1) % f.probes.size();
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LowerIndexCellRange);

void BM_LowerIndexAnyAtCell(benchmark::State& state) {
  fixture_t& f = fixture();
  const vu::lower_index_t::predicate_t accept = [](const vu::lower_t& o) { return o.cell_x >= 0; };
  std::size_t i = 0;
  for (auto _ : state) {
    const bool found = f.index.any_at_cell(static_cast<std::int32_t>(f.probes[i]), accept);
    benchmark::DoNotOptimize(found);
    i = (i + 1) % f.probes.size();
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LowerIndexAnyAtCell);

void BM_StdEqualRange(benchmark::State& state) {
  fixture_t& f = fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    const auto range = std::equal_range(f.cells.begin(), f.cells.end(), f.probes[i]);
    benchmark::DoNotOptimize(range);
    i = (i + 1) % f.probes.size();
  }
}
BENCHMARK(BM_StdEqualRange);

void BM_LowerIndexVisitAtCells3x3(benchmark::State& state) {
  fixture_t& f = fixture();
  std::vector<std::int32_t> cells(9);
  std::size_t i = 0;
  std::size_t seen = 0;
  for (auto _ : state) {
    // The modulo keeps the corner within 0 to 61, so the block's last column and row are at most
    // 63. Probe 97 gives the corner (33, 1) and the cells 97 to 99, 161 to 163 and 225 to 227.
    const std::int32_t cx = static_cast<std::int32_t>(f.probes[i] % kSide) % (kSide - 2);
    const std::int32_t cy = static_cast<std::int32_t>(f.probes[i] / kSide) % (kSide - 2);
    for (std::int32_t k = 0; k < 9; ++k) cells[static_cast<std::size_t>(k)] = (cx + k % 3) + (cy + k / 3) * kSide;
    f.index.visit_at_cells(cells, [&](const vu::lower_t&) {
      ++seen;
      return false;
    });
    i = (i + 1) % f.probes.size();
  }
  benchmark::DoNotOptimize(seen);
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LowerIndexVisitAtCells3x3);

void BM_LowerIndexObjectsInRect5x5(benchmark::State& state) {
  fixture_t& f = fixture();
  std::size_t i = 0;
  for (auto _ : state) {
    // Here the corner is at most 59 and the upper bounds, one past the last column and row, at
    // most 64. Probe 97 asks for {33, 1, 38, 6}.
    const std::int32_t cx = static_cast<std::int32_t>(f.probes[i] % kSide) % (kSide - 4);
    const std::int32_t cy = static_cast<std::int32_t>(f.probes[i] / kSide) % (kSide - 4);
    const auto found = f.index.objects_in_rect({cx, cy, cx + 5, cy + 5});
    benchmark::DoNotOptimize(found.data());
    i = (i + 1) % f.probes.size();
  }
  state.counters["calls/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LowerIndexObjectsInRect5x5);

}  // namespace

BENCHMARK_MAIN();
