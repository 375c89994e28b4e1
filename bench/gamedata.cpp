// Game data on the hot paths of the rules: configuration getters, table
// finds, random draws, message composition and the game record's saved form.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "battle/records/btConfig.h"
#include "battle/records/btText.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/game_reset.h"
#include "data/info_tables.h"
#include "platform/file_path.h"
#include "sys/file.h"
#include "vlib/packed_writer.h"
#include "vlib/rng.h"

namespace {

// Times small operations on game data, with inputs built in memory or, for the unit table, in a
// temporary file. The configuration, unit table, texts and game record are reached through global
// accessors, so each benchmark loads what it reads and does not rely on another having run first.
// The two record benchmarks share BuildFullRecord and differ in the saved_valid marks: cleared,
// they make the writer encode; after a read, the loaded bytes can be copied.
void BM_ConfigInt(benchmark::State& state) {
  varune::value_writer_t w = varune::value_writer_t::array();
  for (int i = 0; i < 256; ++i) w.write(i);
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::config_store().load_from(bytes.data(), bytes.size());
  std::int32_t id = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(varune::data::config_int(id, 0));
    // 37 is odd, so the ids pass through all 256 cells before repeating: 0, 37, 74 .. 222, then
    // 259 & 255 = 3.
    id = (id + 37) & 255;
  }
}
BENCHMARK(BM_ConfigInt);

void BM_ConfigRealOfAFloatCell(benchmark::State& state) {
  varune::value_writer_t w = varune::value_writer_t::array();
  // The cells are written as float while config_real takes a double default, so the read covers a
  // float cell.
  for (int i = 0; i < 256; ++i) w.write(0.5f);
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::config_store().load_from(bytes.data(), bytes.size());
  for (auto _ : state) benchmark::DoNotOptimize(varune::data::config_real(100, 0.0));
}
BENCHMARK(BM_ConfigRealOfAFloatCell);

void BM_UnitFind(benchmark::State& state) {
  const std::filesystem::path dir = std::filesystem::path(sys::TempFolder()) / "bench_gamedata";
  std::filesystem::create_directories(dir / "data");
  ::setenv("VARUNE_PROGRAM_DIR", dir.c_str(), 1);
  std::string file = "FLD1";
  // The header is 16 bytes, the 4-character tag and three 32-bit values, so the size is 16 + 4000
  // * 76 = 304016. The row width 76 appears here, in the header and in the row string, and must
  // agree in all three.
  const std::uint32_t rows = 4000, size = 16 + rows * 76;
  for (std::uint32_t v : {size, 76u, rows}) file.append(reinterpret_cast<const char*>(&v), 4);
  for (std::uint32_t i = 0; i < rows; ++i) {
    std::string row(76, '\0');
    // An odd multiplier keeps the low 24 bits distinct for distinct i, so no key occurs twice. The
    // rows are not in key order: row 4 has 0xDDE6C4 and row 5 has 0x156075.
    const std::uint32_t key = (i * 2654435761u) & 0xFFFFFF;
    row.replace(0, 4, reinterpret_cast<const char*>(&key), 4);
    file += row;
  }
  sys::File out;
  out.Open((dir / "data" / "btUnit.dat").wstring(), sys::FileMode::CreateAlways);
  out.Write(file.data(), file.size());
  // Closed by hand because out stays in scope during the finds, which need the complete file.
  out.Close();
  // Drops rows loaded earlier, so that they cannot answer in place of the file just written.
  varune::info::unit_table().unload();
  std::int32_t key = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(varune::info::unit_table().find(key));
    // Steps through the 24-bit range, where only 4000 of 16777216 values are keys, so nearly all
    // finds are misses. The first one, key 0, hits row 0.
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
  // A fixed start makes runs repeatable. The same object serves the whole loop, so the state left
  // by one roll carries into the next.
  g.engine.x = 88172645463325252ull;
  for (auto _ : state) benchmark::DoNotOptimize(g.roll(0.3));
}
BENCHMARK(BM_StreakRoll);

void BM_ComposeMessage(benchmark::State& state) {
  varune::value_writer_t w = varune::value_writer_t::object();
  {
    auto g = w.member_object("1");
    g.member("10", "Arle");
    // 33554433 is 0x02000001 in decimal, the id given to replace_name_placeholder below; "10"
    // likewise matches the id of the other replacement.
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
    // A new builder each time, so every pass starts from the tagged text and not from one already
    // replaced.
    varune::text_builder_t b;
    varune::expand_text_tags(b, 1, 0).replace_placeholder_by_type(10).replace_name_placeholder(0x02000001);
    benchmark::DoNotOptimize(b.text.data());
  }
  varune::bt_text_reset();
}
BENCHMARK(BM_ComposeMessage);

// A full record: 2,000 items, 1,000 variables of each kind, 50 companions.
void BuildFullRecord() {
  using namespace varune::data;
  // The items below are appended, so building again without a reset would pile them up.
  varune::reset_game_state();
  game_record_t& r = game_record();
  for (std::uint32_t i = 1; i <= 1000; ++i) {
    set_ivalue(i, static_cast<std::int32_t>(i * 7919));
    set_fvalue(i, i * 0.37);
    set_svalue(i, "variable " + std::to_string(i));
  }
  for (std::int32_t c = 1; c <= 50; ++c) {
    dvalet_section_for_change()[c] = valet_record_t{.id = c, .level = c, .highest_level = c, .experience = c * 99};
    keyed_section_t::entries(r.cvalet)[c] = c;
    keyed_section_t::entries(r.bexp)[c] = c * 3;
  }
  // These two were filled through entries(), so their marks are cleared by hand; a mark left set
  // could let the writer use older saved bytes.
  r.cvalet.saved_valid = r.bexp.saved_valid = 0;
  auto& items = item_store_t::slots_for_change(r.items);
  auto& storage = item_store_t::slots_for_change(r.strage);
  for (std::int32_t i = 0; i < 2000; ++i) {
    // Odd slots have flags 0x11, a count of 2 to 50 and a level of -4 to 4; even ones have flags
    // 0x10 and a count of 3. For i = 7 the id is 0x10007, the count 8 and the level 3. Ids repeat
    // every 300 slots.
    item_t slot{.id = 0x10000 + i % 300, .flags = i % 2 ? 0x11u : 0x10u, .count = i % 2 ? 1 + i % 50 : 3};
    if (i % 2) slot.set_level(i % 9 - 4);
    (i < 1000 ? items : storage).push_back(slot);
  }
  // Called for its effect alone; the result is not used.
  dungeon_store_t::body_for_change(dungeon_store());
}

// Every section stale: the whole record is encoded.
void BM_WriteGameRecordFull(benchmark::State& state) {
  using namespace varune::data;
  BuildFullRecord();
  game_record_t& r = game_record();
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    // Cleared on every pass, so that no pass depends on what the previous write left in the marks.
    // A section missing from this list might be copied instead of encoded.
    for (std::uint32_t* valid :
         {&r.ivalue.saved_valid, &r.fvalue.saved_valid, &r.svalue.saved_valid, &r.pc.saved_valid,
          &r.exist.saved_valid, &r.dvalet.saved_valid, &r.avalet.saved_valid, &r.cvalet.saved_valid,
          &r.vyriki.saved_valid, &r.ryriki.saved_valid, &r.rdrp.saved_valid, &r.items.saved_valid,
          &r.strage.saved_valid, &r.delivery.saved_valid, &r.notimport.saved_valid, &r.build.saved_valid,
          &r.shortcut.saved_valid, &r.kill.saved_valid, &r.bexp.saved_valid, &r.rem.saved_valid,
          &r.result.saved_valid, &r.dungeon->saved_valid})
      *valid = 0;
    // clear() keeps the capacity, so later passes can reuse the buffer.
    out.clear();
    write_game_record(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["bytes"] = static_cast<double>(out.size());
}
BENCHMARK(BM_WriteGameRecordFull)->Unit(benchmark::kMicrosecond);

// Right after a read nothing is stale: the loaded bytes are copied through.
void BM_WriteGameRecordAfterRead(benchmark::State& state) {
  using namespace varune::data;
  BuildFullRecord();
  std::vector<std::uint8_t> saved;
  write_game_record(saved);
  const std::uint8_t* cursor = saved.data();
  // Encoding and reading back happen once, untimed. The loop below leaves the marks alone;
  // clearing one would bring encoding back into the measurement.
  read_game_record(cursor, saved.data() + saved.size());
  std::vector<std::uint8_t> out;
  for (auto _ : state) {
    out.clear();
    write_game_record(out);
    benchmark::DoNotOptimize(out.data());
  }
}
BENCHMARK(BM_WriteGameRecordAfterRead)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
