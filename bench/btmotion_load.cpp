// The motion table "btMotion": a generated table of about 2 MB (5,000
// motions of 12 rows, 60,000 rows in all: timing rows, step rows in every
// group, end rows) read and filed from memory, and find_motion lookups on
// the loaded process-wide table (set 7 falling back to set 0 for half of
// them). Aim: load within 100 ms, at least a million lookups a second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "interface/act/motion_table.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "tools/common/valpack.h"

namespace {

using namespace varune::battle::act;

constexpr int kMotions = 5000;

const std::vector<std::uint8_t>& table_bytes() {
  static const std::vector<std::uint8_t> bytes = [] {
    std::string text = "{";
    for (int id = 0; id < kMotions; ++id) {
      const int set = id % 2 ? 7 : 0;
      text += "\"" + std::to_string(1000 + id) + "\": {\"" + std::to_string(set) + "\": [" + std::to_string(id) +
              ", \"motion_" + std::to_string(id) + "\"";
      // 12 rows: 4 timing rows, 7 step rows, 1 end row.
      text += ", [0x1, 0.3, 0.25, 0.1, 0.2, 0.25, 1, 0.45]";
      text += ", [0x200, 0.05], [0x400001, 0.4, 0.2, 0.08, 0.12, 0.2, 2, 0.5]";
      text += ", [0x4C00001, 0.5, 0.2, 0.1, 0.15, 0.3, 3, 0.45]";
      text += ", [0x400, 0.125], [0x30001, 0.25, 0.5, 0.1, 0.2, 0.25, 1, 0.45]";
      text += ", [0x80001, 0.25, 0.5, 0.1, 0.2, 0.25, 1, -0.45], [0x1000, 0.3]";
      text += ", [0x100001, 0.25, 0.5, 0.1, 0.2, 0.25, 4, 0.45], [0x1400, 0.6]";
      text += ", [0x600001, 0.125, 0.5, 0.1, 0.2, 0.25, 1, 0.45], [0x10080]";
      text += "]}";
      if (id + 1 < kMotions) text += ",";
    }
    text += "}";
    std::vector<std::uint8_t> out;
    std::string message;
    if (!valpack::Encode(text, valpack::Options{}, &out, &message)) std::abort();
    return out;
  }();
  return bytes;
}

void BM_LoadAndFile(benchmark::State& state) {
  const std::vector<std::uint8_t>& bytes = table_bytes();
  for (auto _ : state) {
    motion_table_t table;
    load_motion_table(table, bytes.data(), bytes.data() + bytes.size());
    benchmark::DoNotOptimize(table);
    if (table.size() != kMotions) state.SkipWithError("not every motion was filed");
  }
  state.counters["bytes"] = static_cast<double>(bytes.size());
  state.counters["rows"] = kMotions * 12.0;
}
BENCHMARK(BM_LoadAndFile)->Unit(benchmark::kMillisecond);

void BM_FindMotion(benchmark::State& state) {
  LogEnabled = 0;
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / "bench_btmotion";
  std::filesystem::create_directories(dir / "data");
  {
    const std::vector<std::uint8_t>& bytes = table_bytes();
    std::ofstream out(dir / "data" / "btMotion.dat", std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  setenv("VARUNE_PROGRAM_DIR", dir.string().c_str(), 1);
  InstallFilePathTables();
  drop_motion_table();
  if (motion_table().size() != kMotions) state.SkipWithError("the table did not load");
  std::int32_t id = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_motion(1000 + id, 7));
    id = id + 1 == kMotions ? 0 : id + 1;
  }
  state.SetItemsProcessed(state.iterations());
  drop_motion_table();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_FindMotion);

}  // namespace

BENCHMARK_MAIN();
