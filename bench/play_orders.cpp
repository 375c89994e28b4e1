// The order player on the recording presentation: 1,000 mixed orders (600
// steps, 200 actions with three targets and a motion of four parts, 200
// top-level log orders) built in one play_orders run; then the timeline is
// drained in 1/64 s steps. Aim: build <= 20 ms, each drain step <= 2 ms.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/action.h"
#include "battle/act/orders.h"
#include "data/info_tables.h"
#include "interface/act/motion_table.h"
#include "interface/act/play_context.h"
#include "platform/file_path.h"
#include "tests/support/rec_presentation.h"
#include "tools/common/valpack.h"

namespace {

namespace va = varune::battle::act;
namespace vi = varune::Interface;
using rec_t = varune::Interface::recording::rec_presentation_t;

constexpr int kMoves = 600;
constexpr int kActions = 200;
constexpr int kTops = 200;
constexpr int kUnits = 40;

// A program folder with a motion of four step parts (id 0x100).
void install_motion_table() {
  // Both benchmarks call this and the library may run each function several times, so the flag
  // limits the file writing and table setup to once per process.
  static bool done = false;
  if (done) return;
  done = true;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "varune_bench_play_orders";
  std::filesystem::create_directories(dir / "data");
  std::vector<std::uint8_t> bytes;
  std::string message;
  // JSON keys are strings, so the motion id is given in decimal: "256" is the 0x100 that
  // mixed_orders puts in motion_id. SLASH must match the timing name set in prepare.
  valpack::Encode(R"({"256": {"0": ["SLASH", [0x200101, 0.5], [0x200201, 0.5], [0x400101, 0.3], [0x400201, 0.3]]}})",
                  valpack::Options{}, &bytes, &message);
  // The stream is a temporary that closes at the end of this statement, so the file is flushed to
  // disk before the path tables are installed below.
  std::ofstream(dir / "data" / "btMotion.dat", std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  ::setenv("VARUNE_PROGRAM_DIR", dir.string().c_str(), 1);
  InstallFilePathTables();
  va::drop_motion_table();
}

varune::info::unitinf_t one_cell() {
  varune::info::unitinf_t row{};
  row.bytes[16] = 1;
  return row;
}
// Every action and target keeps the address of this one row, so it has to outlive the order lists;
// at namespace scope it does.
const varune::info::unitinf_t kRow = one_cell();

// Repeats a pattern of five: i % 5 of 0 to 2 gives a move, 3 an action, 4 a log. With quotas of
// 600, 200 and 200 all three fill together at i = 999. If the constants change, an index whose own
// quota is spent falls through to the log branch, and adds nothing once the logs are full too.
va::order_list_t mixed_orders() {
  va::order_list_t orders;
  int moves = 0, actions = 0, tops = 0;
  for (int i = 0; moves + actions + tops < kMoves + kActions + kTops; ++i) {
    const vi::UNIT_ID unit = 0x100 + static_cast<vi::UNIT_ID>(i % kUnits);
    if (i % 5 < 3 && moves < kMoves) {
      auto m = std::make_shared<va::move_t>();
      m->unit = unit;
      m->to = {i % 16, (i / 16) % 16};
      m->direction = i % 8;
      orders.push_back(m);
      ++moves;
    } else if (i % 5 == 3 && actions < kActions) {
      auto a = std::make_shared<va::action_t>();
      a->motion_id = 0x100;
      a->user.object_id = unit;
      a->user.info = &kRow;
      a->user.from = a->user.to = {i % 16, 2, i % 16 + 1, 3};
      a->user_direction = 2;
      for (int t = 1; t <= 3; ++t) {
        va::subject_t s;
        // The targets are the next three units, wrapping at kUnits. For i = 38 the user is 0x100 +
        // 38 and the targets are 0x100 plus 39, 0 and 1, standing in columns 7, 8 and 9 beside the
        // user in column 6.
        s.object_id = 0x100 + static_cast<vi::UNIT_ID>((i + t) % kUnits);
        s.info = &kRow;
        s.from = s.to = {i % 16 + t, 2, i % 16 + t + 1, 3};
        s.reaction = std::make_shared<va::hp_change_t>();
        s.reaction->hp = {10.0, 7.0, 10.0, -3.0, false};
        a->targets.push_back(std::move(s));
      }
      orders.push_back(a);
      ++actions;
    } else if (tops < kTops) {
      auto l = std::make_shared<va::log_t>(2);
      l->unit = unit;
      l->text = varune::basic_string_t<char>("log");
      orders.push_back(l);
      ++tops;
    }
  }
  return orders;
}

// Registers the same ids that mixed_orders hands out, 0x100 to 0x127, so each unit in the orders
// has an actor and a SLASH timing. Both benchmarks call it before play_orders.
void prepare(rec_t& rec) {
  for (int u = 0; u < kUnits; ++u) {
    const vi::UNIT_ID id = 0x100 + static_cast<vi::UNIT_ID>(u);
    rec.actors.insert(id);
    rec.motion_timings[id]["SLASH"] = {0.2, 0.4, 0.5, 0.9, 0.0};
  }
}

void BM_BuildMixedOrders(benchmark::State& state) {
  install_motion_table();
  std::size_t commands = 0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rec = std::make_unique<rec_t>();
    prepare(*rec);
    va::order_list_t orders = mixed_orders();
    state.ResumeTiming();
    va::play_orders(*rec, orders);
    state.PauseTiming();
    // Cleared each time round, so the counter reports the commands of one build and not a sum over
    // iterations.
    commands = 0;
    for (const auto& call : rec->calls) commands += call.is_command ? 1 : 0;
    // Released while the timer is paused, which keeps the cost of freeing the recording and the
    // orders out of the build figure.
    rec.reset();
    orders.clear();
    state.ResumeTiming();
  }
  state.counters["commands"] = static_cast<double>(commands);
}
BENCHMARK(BM_BuildMixedOrders)->Unit(benchmark::kMillisecond);

double thread_cpu_ms() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) * 1e-6;
}

// Times the drain loop, with its clock reads; building and freeing happen while paused. The worst
// figures are kept over all iterations of the run, while the step count comes from the last one.
void BM_DrainStep(benchmark::State& state) {
  install_motion_table();
  double worst = 0.0;
  double worst_cpu = 0.0;
  double steps = 0.0;
  for (auto _ : state) {
    state.PauseTiming();
    auto rec = std::make_unique<rec_t>();
    prepare(*rec);
    va::order_list_t orders = mixed_orders();
    va::play_orders(*rec, orders);
    state.ResumeTiming();
    int n = 0;
    // The cap ends the loop if the commands never go idle; 100000 steps of 1/64 s are about 1562 s
    // of played time.
    while (!rec->commands_idle() && n < 100000) {
      const auto t0 = std::chrono::steady_clock::now();
      const double c0 = thread_cpu_ms();
      rec->drive(1.0 / 64.0);
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
      // Read after the wall clock, so the two figures bracket drive() slightly differently: each
      // includes one reading of the other clock.
      const double cpu = thread_cpu_ms() - c0;
      if (ms > worst) worst = ms;
      if (cpu > worst_cpu) worst_cpu = cpu;
      ++n;
    }
    steps = n;
    state.PauseTiming();
    rec.reset();
    orders.clear();
    state.ResumeTiming();
  }
  state.counters["steps"] = steps;
  state.counters["worst_step_ms"] = worst;
  // The processor time of the worst step (on a loaded machine the wall
  // clock also counts the time the thread waited for a core).
  state.counters["worst_step_cpu_ms"] = worst_cpu;
  // The inverted rate is the timed duration divided by steps times iterations: 500 steps in an
  // iteration of 100 ms come out as 0.2 ms each.
  state.counters["ms_per_step"] =
      benchmark::Counter(steps, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_DrainStep)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
