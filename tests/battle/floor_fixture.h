#pragma once
// A small dungeon for the floor tests: five floor rows of dungeon
// 0x25000001 (normal, sized normal, boss, event, last rescue) and one of
// dungeon 0x2510000A, packed by fldpack into the program folder with their
// stage names after the rows; the game texts of the floor names; the
// configuration cells the floor choice reads.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

#include "battle/records/btConfig.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "data/config_rules.h"
#include "data/dungeon_modes.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "platform/file_path.h"
#include "stratum/stage.h"
#include "tests/platform/folders.h"
#include "tools/common/fldpack.h"
#include "vlib/packed_writer.h"

namespace floortest {

inline constexpr std::int32_t kDungeon = 0x25000001;

// "map\cave" NUL "map\hall" NUL, as hex; references 1 and 10.
inline const char* kStageNames = "6D61705C6361766500" "6D61705C68616C6C00";

inline std::string floor_rows() {
  return "format FLD1\nrow_size 168\n"
         // serial level stage floor kind flags stratum name
         "row i32:1201 i32:5 i32:0x25000001 u16:1 u8:0 u8:0 i32:3 u32:1\n"
         "row i32:1202 i32:6 i32:0x25000001 u16:2 u8:0 u8:0x20 i16:7 i16:6 u32:1\n"
         "row i32:1203 i32:7 i32:0x25000001 u16:3 u8:3 u8:0 i32:3 u32:10\n"
         "row i32:1205 i32:8 i32:0x25000001 u16:4 u8:4 u8:0 i32:3 u32:1\n"
         "row i32:1206 i32:9 i32:0x25000001 u16:5 u8:5 u8:0x01 i32:3 u32:10\n"
         "row i32:3001 i32:1 i32:0x2510000A u16:1 u8:0 u8:0 i32:3 u32:1\n"
         "tail " +
         std::string(kStageNames) + "\n";
}

// Configuration cells: id -> real value (others absent).
inline void load_config(const std::vector<std::pair<std::int32_t, double>>& values) {
  const std::int32_t last = 255;
  varune::value_writer_t w = varune::value_writer_t::array();
  for (std::int32_t id = 0; id <= last; ++id) {
    bool written = false;
    for (const auto& [key, v] : values) {
      if (key == id) {
        w.write(v);
        written = true;
      }
    }
    if (!written) {
      if (std::find(std::begin(varune::kConfigGuardIds), std::end(varune::kConfigGuardIds), id) !=
          std::end(varune::kConfigGuardIds))
        w.write(static_cast<std::int64_t>(varune::kConfigGuardValue));
      else
        w.write_null();
    }
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::config_store().load_from(bytes.data(), bytes.size());
}

// Game texts: group -> id -> text.
inline void load_texts(const std::vector<std::tuple<std::int32_t, std::int32_t, std::string>>& texts) {
  varune::value_writer_t w = varune::value_writer_t::object();
  for (std::int32_t group : {0, 1}) {
    auto g = w.member_object(std::to_string(group));
    for (const auto& [gr, id, text] : texts)
      if (gr == group) g.member(std::to_string(id), text);
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::bt_text_load_from(bytes.data(), bytes.size());
}

class FloorTest : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    varune::battle::test_reset_program_caches();
    varune::data::reset_record_state();
    varune::info::floor_table().unload();
    varune::stratum::field_table().unload();
    std::vector<std::uint8_t> table;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(floor_rows(), &table, &message)) << message;
    root.write("program/data/btFloor.dat", std::string(table.begin(), table.end()));
    for (std::uint32_t i = 0; i < 40; ++i) varune::data::set_ivalue(i, 0);
  }
  void TearDown() override {
    varune::info::floor_table().unload();
    varune::stratum::field_table().unload();
    varune::data::reset_record_state();
    varune::config_store().reset();
    varune::bt_text_reset();
    varune::battle::test_reset_program_caches();
  }
  static std::int32_t word(std::uint32_t number, std::uint32_t type, std::uint32_t flags) {
    return static_cast<std::int32_t>(number | (type << 16) | (flags << 24));
  }
  static std::int32_t var(std::uint32_t n) { return varune::data::get_ivalue(n); }
};

}  // namespace floortest
