// The battle's state dump (the debug word "log") of a floor of 60 units and
// 300 floor objects, written to a log file. Reports the time beside the
// 16.7 ms frame and the peak size of the dump text, which must stay below
// twice the 16383-character block. The set-up is not timed.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "battle/main/debug_log.h"
#include "battle/main/main.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/type_word.h"
#include "platform/log.h"
#include "tests/support/battle_world.h"
#include "vlib/pre_shared.h"

namespace {

namespace vb = varune::battle;

constexpr double kFrameBudget = 1.0 / 60.0;

void BM_StateDump(benchmark::State& state) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "varune_bench_state_dump.log";
  LogSetPath(file.wstring());
  // The log must be on, and its path set, before the runs, since writing the text is part of what
  // is measured.
  LogEnabled = 1;
  auto system = varune::pre_shared::make_pre_shared<vb::system_t>(false, false);
  testsupport::battle_world_t world;
  world.system = system.get();
  for (std::int32_t i = 0; i < 60; ++i) {
    // Unit 0 is the player, 1 to 3 are valets and the other 56 have type 0. They fill three rows
    // of twenty: unit 25 stands at (5, 1).
    const std::uint32_t type = i == 0 ? vb::unit::friend_player : i < 4 ? vb::unit::friend_valet : 0u;
    auto unit = world.add(0x100, type, i % 20, i / 20);
    system->units[unit->id] = unit;
  }
  for (std::int32_t i = 0; i < 300; ++i) {
    vb::unit::object_init_t init;
    init.system = system.get();
    init.id = 0x20000001 + i;
    // Ten rows of thirty from z 10 to 19: object 65 gets x 5 and z 12.
    init.x = i % 30;
    init.z = 10 + i / 30;
    // Every seventh object gets a direction word with the top bit set, negative as a signed value,
    // and every third a count of 4 instead of kTrapNoCount. The dump thus meets mixed values;
    // object 21 has both.
    init.dir = i % 7 == 0 ? static_cast<std::int32_t>(0x80000001u) : 0x100 + i;
    init.seeds[1] = static_cast<std::uint32_t>(i % 3 == 0 ? 4 : vb::unit::kTrapNoCount);
    system->lowers.add(std::make_shared<vb::unit::ltrap_t>(init));
  }
  std::shared_ptr<vb::main_t> scene = vb::make_main(*system, system->scene_turn_mark.data());
  std::size_t peak = 0;
  std::size_t blocks = 0;
  double seconds = 0.0;
  std::int64_t runs = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    // A fresh context for each run keeps the peaks apart. The largest peak is kept, but blocks is
    // simply that of the last run.
    vb::dump_context_t context;
    vb::run_state_dump(*scene, context);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++runs;
    peak = std::max(peak, context.peak);
    blocks = context.blocks;
  }
  // The scene was made from a reference to the system, so it is ended and released first.
  scene->suicide();
  scene.reset();
  system.reset();
  LogSetPath(L"");
  std::filesystem::remove(file);
  state.counters["peak_chars"] = static_cast<double>(peak);
  // The goal is a value below 2: a peak of 24,000 characters gives about 1.46.
  state.counters["peak_per_block"] = static_cast<double>(peak) / static_cast<double>(vb::dump_context_t::kBlock);
  state.counters["blocks"] = static_cast<double>(blocks);
  // Without a completed run there is no mean to divide for. A mean of 1.67 ms gives a frame share
  // of about 0.1.
  if (runs > 0) {
    state.counters["mean_ms"] = seconds / static_cast<double>(runs) * 1e3;
    state.counters["frame_share"] = seconds / static_cast<double>(runs) / kFrameBudget;
  }
}
BENCHMARK(BM_StateDump)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
