// Game data on the hot paths of the rules: configuration getters, table
// finds, random draws and message composition.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/btConfig.h"
#include "battle/btText.h"
#include "data/info_tables.h"
#include "platform/file_path.h"
#include "sys/file.h"
#include "vlib/packed_writer.h"
#include "vlib/rng.h"

namespace {

void BM_ConfigInt(benchmark::State& state) {
  varune::value_writer_t w = varune::value_writer_t::array();
  for (int i = 0; i < 256; ++i) w.write(i);
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::config_store().load_from(bytes.data(), bytes.size());
  std::int32_t id = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(varune::config_int(id, 0));
    id = (id + 37) & 255;
  }
}
BENCHMARK(BM_ConfigInt);

void BM_ConfigRealOfAFloatCell(benchmark::State& state) {
  varune::value_writer_t w = varune::value_writer_t::array();
  for (int i = 0; i < 256; ++i) w.write(0.5f);
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::config_store().load_from(bytes.data(), bytes.size());
  for (auto _ : state) benchmark::DoNotOptimize(varune::config_real(100, 0.0));
}
BENCHMARK(BM_ConfigRealOfAFloatCell);

void BM_UnitFind(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::path(sys::TempFolder()) / "bench_gamedata";
  std::filesystem::create_directories(dir / "data");
  ::setenv("VARUNE_PROGRAM_DIR", dir.c_str(), 1);
  std::string file = "FLD1";
  const std::uint32_t rows = 4000, size = 16 + rows * 76;
  for (std::uint32_t v : {size, 76u, rows}) file.append(reinterpret_cast<const char*>(&v), 4);
  for (std::uint32_t i = 0; i < rows; ++i) {
    std::string row(76, '\0');
    const std::uint32_t key = (i * 2654435761u) & 0xFFFFFF;
    row.replace(0, 4, reinterpret_cast<const char*>(&key), 4);
    file += row;
  }
  sys::File out;
  out.Open((dir / "data" / "btUnit.dat").wstring(), sys::FileMode::CreateAlways);
  out.Write(file.data(), file.size());
  out.Close();
  varune::info::unit_table().unload();
  std::int32_t key = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(varune::info::unit_table().find(key));
    key = (key + 977) & 0xFFFFFF;
  }
  varune::info::unit_table().unload();
  std::filesystem::remove_all(dir);
}
BENCHMARK(BM_UnitFind);

void BM_UniformInt(benchmark::State& state) {
  varune::xorshift64_t e{88172645463325252ull};
  for (auto _ : state) benchmark::DoNotOptimize(varune::uniform_int(e, 1, 100));
}
BENCHMARK(BM_UniformInt);

void BM_StreakRoll(benchmark::State& state) {
  varune::streak_chance_t g;
  g.engine.x = 88172645463325252ull;
  for (auto _ : state) benchmark::DoNotOptimize(g.roll(0.3));
}
BENCHMARK(BM_StreakRoll);

void BM_ComposeMessage(benchmark::State& state) {
  varune::value_writer_t w = varune::value_writer_t::object();
  {
    auto g = w.member_object("1");
    g.member("10", "Arle");
    g.member("33554433", "Potion");
  }
  {
    auto g = w.member_object("2");
    auto list = g.member_array("1");
    list.write("<unit> picked up <item>. <wNice!><d1>");
    list.write("x");
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::bt_text_load_from(bytes.data(), bytes.size());
  for (auto _ : state) {
    varune::text_builder_t b;
    varune::expand_text_tags(b, 1, 0).replace_placeholder_by_type(10).replace_name_placeholder(0x02000001);
    benchmark::DoNotOptimize(b.text.data());
  }
  varune::bt_text_reset();
}
BENCHMARK(BM_ComposeMessage);

}  // namespace

BENCHMARK_MAIN();
