// One-cell queries of the floor-object index after a refresh, on 2,000
// entries over a 64 x 64 floor: lower_index_t::cell_range and
// lower_index_t::any_at_cell, beside std::equal_range on the same sorted
// vector of cell numbers (the goal: at most 1.5 times its time).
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

struct fixture_t {
  fixture_t() {
    varune::stratum::set_floor_size(kSide, kSide);
    for (std::int32_t i = 0; i < kEntries; ++i) {
      vu::object_init_t init;
      init.id = 0x20000000 + static_cast<std::uint32_t>(i);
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
  std::vector<std::uint32_t> probes;
};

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
    i = (i + 1) % f.probes.size();
  }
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

}  // namespace

BENCHMARK_MAIN();
