// unit_t::has_passive on a unit with 24 condition entries and a 40-kind
// passive source, beside a bare std::multimap::count on the same two maps
// (the goal: at most twice the bare lookups).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "battle/unit/unit.h"
#include "bench/battle_unit.h"
#include "data/info_tables.h"

namespace {

namespace vu = varune::battle::unit;

using benchsupport::bench_unit_t;

struct fixture_t {
  fixture_t() {
    rows.resize(64);
    for (std::size_t i = 0; i < rows.size(); ++i) {
      std::memset(rows[i].bytes, 0, sizeof rows[i].bytes);
      varune::fld_detail::store_i32(rows[i].bytes + 12, static_cast<std::int32_t>(i * 3));
    }
    vu::object_init_t init;
    unit = std::make_unique<bench_unit_t>(init);
    for (std::size_t i = 0; i < 40; ++i)
      unit->source.emplace(static_cast<std::int32_t>(i * 3),
                           std::pair(varune::data::passive_t{0x24000001, 0, &rows[i]}, 1u));
    for (std::size_t i = 0; i < 24; ++i)
      unit->map.emplace(static_cast<std::int32_t>(200 + i * 2),
                        vu::condition_entry_t{0x24000002, 0, &rows[40 + i], nullptr, 3.0});
    unit->has_passive(0);  // the first call makes the shared record
  }
  std::vector<varune::info::passiveinf_t> rows;
  std::unique_ptr<bench_unit_t> unit;
};

// Kinds asked in turn: hits in the source, hits in the map, misses.
constexpr std::int32_t kKinds[8] = {0, 57, 117, 204, 246, 1, 250, 999};

void BM_HasPassive(benchmark::State& state) {
  fixture_t f;
  std::size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(f.unit->has_passive(kKinds[i++ & 7]));
  }
}
BENCHMARK(BM_HasPassive);

void BM_BareMultimapCount(benchmark::State& state) {
  fixture_t f;
  std::size_t i = 0;
  for (auto _ : state) {
    const std::int32_t kind = kKinds[i++ & 7];
    benchmark::DoNotOptimize(f.unit->source.count(kind) != 0 || f.unit->map.count(kind) != 0);
  }
}
BENCHMARK(BM_BareMultimapCount);

}  // namespace

BENCHMARK_MAIN();
