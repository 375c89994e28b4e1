// The view refresh of the player's unit with 128 units and 64 floor objects
// on an open 48 x 48 room: sight mode and room mode per refresh, and their
// share of a 1/60 s frame (goal: below 1 %), beside one plain walk over the
// same unit map.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>

#include "battle/act/orders.h"
#include "battle/logic/view_refresh.h"
#include "battle/unit/lower.h"
#include "bench/battle_unit.h"

namespace {

namespace vb = varune::battle;
namespace vs = varune::battle::step;
namespace vu = varune::battle::unit;

struct view_floor_t {
  view_floor_t() {
    player = floor.add(20, 20, vu::friend_player, 4);
    floor.system->active_player_cache = player;
    floor.fill_to(129);  // the player and 128 others
    std::int32_t serial = 0x4000;
    for (int i = 0; i < 64; ++i) {
      vu::object_init_t init;
      init.system = floor.system.get();
      init.id = vu::next_object_id(serial);
      init.x = 2 + (i * 5) % 44;
      init.z = 10 + (i * 3) % 36;
      floor.system->lowers.add(std::make_shared<vu::lower_t>(init));
    }
    cell = varune::stratum::to_grid_no({20, 20});
  }
  benchsupport::open_floor_t floor;
  std::shared_ptr<benchsupport::bench_unit_t> player;
  std::int32_t cell = 0;
};

void report(benchmark::State& state) {
  state.counters["us_per_refresh"] =
      benchmark::Counter(static_cast<double>(state.iterations()) * 1e-6, benchmark::Counter::kIsRate |
                                                                              benchmark::Counter::kInvert);
  // Seconds per refresh x 60 x 100.
  state.counters["frame_share_pct"] = benchmark::Counter(static_cast<double>(state.iterations()) / 6000.0,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_RefreshSightMode(benchmark::State& state) {
  view_floor_t f;
  vb::act::order_list_t orders;
  for (auto _ : state) {
    orders.clear();
    vs::refresh_view_orders(orders, *f.player, f.cell, {4, true}, 0, true);
    benchmark::DoNotOptimize(orders.data());
  }
  report(state);
}
BENCHMARK(BM_RefreshSightMode);

void BM_RefreshRoomMode(benchmark::State& state) {
  view_floor_t f;
  vb::act::order_list_t orders;
  for (auto _ : state) {
    orders.clear();
    vs::refresh_view_orders(orders, *f.player, f.cell, {4, false}, 0, true);
    benchmark::DoNotOptimize(orders.data());
  }
  report(state);
}
BENCHMARK(BM_RefreshRoomMode);

void BM_PlainUnitMapWalk(benchmark::State& state) {
  view_floor_t f;
  for (auto _ : state) {
    std::int64_t sum = 0;
    for (const auto& [id, object] : f.floor.system->units) sum += object->area()->x0 + id;
    benchmark::DoNotOptimize(sum);
  }
  report(state);
}
BENCHMARK(BM_PlainUnitMapWalk);

}  // namespace

BENCHMARK_MAIN();
