// Random floors per second: mode-0 floors on the built-in row (the goal is
// 2,000 a second on one core), beside an open 21 x 15 floor and a row of
// one 1 x 1 block (the fixed cost of a build); whole floor objects (the
// generation, exits, corridor table and route graph, and the radar on the
// recording device: the goal is under 2 ms each) and route queries between
// random room centres (the goal is under 50 us each).
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "render/d3d_app.h"
#include "render/shell_values.h"
#include "stratum/floor.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"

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

// A D3DApplication on the recording device without its call log, for the
// radar textures.
struct null_device_t {
  null_device_t() {
    sys::gfx::SelectBackend(sys::gfx::Backend::Null);
    sys::gfx::SetCallRecording(false);
    if (!D3DApplication::Create(false)) return;
    D3DPRESENT_PARAMETERS present = testsupport::WindowedPresent(D3DFMT_D16, nullptr);
    if (FAILED(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL)) || FAILED(g_d3dApp->SetDevice(&present, g_d3dApp->deviceType)))
      return;
    ok = true;
  }
  ~null_device_t() {
    if (g_d3dApp) g_d3dApp->Destroy();
    g_d3dApp = nullptr;
  }
  bool ok = false;
};

// With the recording device (range 1) or without one (range 0: the radar
// makes no textures, the rest is the same).
void BM_FloorObject(benchmark::State& state) {
  std::unique_ptr<null_device_t> device;
  if (state.range(0)) {
    device = std::make_unique<null_device_t>();
    if (!device->ok) {
      state.SkipWithError("no recording device");
      return;
    }
  }
  const auto rows = varune::stratum::make_room_rows({});
  std::uint32_t s = 1;
  for (auto _ : state) {
    varune::stratum::floor_holder_t holder;
    const varune::stratum::floor_seed_t seed = varune::stratum::floor_seed_from({s * 2654435761u, s, ~s, 88675123u});
    if (!holder.build_floor(seed, 0, 0, 0, 0, nullptr, rows)) state.SkipWithError("build failed");
    benchmark::DoNotOptimize(holder.get());
    ++s;
  }
  state.counters["floors/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FloorObject)->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

void BM_RouteBetweenRoomCentres(benchmark::State& state) {
  // Routes on 64 floors, between room centres picked by a fixed generator.
  std::vector<std::unique_ptr<varune::stratum::floor_holder_t>> floors;
  const auto rows = varune::stratum::make_room_rows({});
  for (std::uint32_t s = 1; s <= 64; ++s) {
    auto holder = std::make_unique<varune::stratum::floor_holder_t>();
    if (holder->build_floor(varune::stratum::floor_seed_from({s * 2654435761u, s, ~s, 88675123u}), 0, 0, 0, 0, nullptr,
                            rows))
      floors.push_back(std::move(holder));
  }
  varune::xorshift128_t pick;
  std::size_t empty = 0;
  for (auto _ : state) {
    const varune::stratum::implement_t& f = *floors[pick.next() % floors.size()]->get();
    auto centre = [&](std::uint32_t r) {
      const varune::stratum::cell_rect_t b = f.room_rect(r);
      return f.cell_of({(b.x0 + b.x1 - 1) / 2, (b.y0 + b.y1 - 1) / 2});
    };
    const std::uint32_t a = pick.next() % f.room_count, b = pick.next() % f.room_count;
    const auto route = f.route(centre(a), centre(b));
    empty += route.empty();
    benchmark::DoNotOptimize(route.data());
  }
  state.counters["routes/s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["empty"] = static_cast<double>(empty);
}
BENCHMARK(BM_RouteBetweenRoomCentres)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
