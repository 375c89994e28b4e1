#pragma once
// A battle core on a hand-made floor, with the recording presentation, the
// port fakes (the recording unit factory among them) and a unit table of
// party members, valets, enemies, stoppers and items in the program folder.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "battle/records/btConfig.h"
#include "battle/records/decision_serial.h"
#include "battle/scene/system.h"
#include "battle/unit/type_word.h"
#include "battle/unit/unit.h"
#include "data/config_rules.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "platform/file_path.h"
#include "stratum/floor.h"
#include "tests/platform/folders.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "vlib/packed_writer.h"
#include "vlib/pre_shared.h"

namespace entrytest {

namespace vb = varune::battle;
using varune::stratum::cell_rect_t;
using varune::stratum::int_point_t;

// Three rooms of 3 x 3 cells, no passages.
inline const std::vector<std::string> kThreeRooms = {
    "#############",  //
    "#111#222#333#",  //
    "#111#222#333#",  //
    "#111#222#333#",  //
    "#############",
};
inline const std::vector<std::string> kTwoRooms = {
    "#########",  //
    "#111#222#",  //
    "#111#222#",  //
    "#111#222#",  //
    "#########",
};
inline const std::vector<std::string> kFourRooms = {
    "#################",  //
    "#111#222#333#444#",  //
    "#111#222#333#444#",  //
    "#111#222#333#444#",  //
    "#################",
};
// One room of 4 x 3 cells: 12 cells.
inline const std::vector<std::string> kSmallRoom = {
    "######",  //
    "#1111#",  //
    "#1111#",  //
    "#1111#",  //
    "######",
};
// Passages only.
inline const std::vector<std::string> kNoRooms = {
    "########",  //
    "#......#",  //
    "#......#",  //
    "########",
};

// Unit rows: id, kind at 12, size at 16, flag bytes 70 and 73.
inline std::string unit_rows() {
  return testsupport::fld_table(
      76, {
              "i32:0x10 at:16 i32:1 at:70 u8:0x20",  // a party member who speaks
              "i32:0x11 at:12 i32:1 at:16 i32:1",    // valets
              "i32:0x12 at:12 i32:1 at:16 i32:1",
              "i32:0x13 at:12 i32:1 at:16 i32:1",
              "i32:0x14 at:12 i32:1 at:16 i32:1",
              "i32:0x15 at:16 i32:1",                 // a second party member
              "i32:0x16 at:8 i32:0x21FFFFFF",         // a row drawn with its own id
              "i32:5 at:12 i32:3 at:16 i32:1",        // stoppers
              "i32:7 at:12 i32:3 at:16 i32:1",
              "i32:0x100 at:12 i32:1 at:16 i32:1",    // an enemy
              "i32:0x101 at:12 i32:1 at:16 i32:1 at:73 u8:0x03",  // may turn mutant; faces 3 or 5
              "i32:0x102 at:12 i32:1 at:16 i32:1 at:70 u8:0x02",  // blocking
              "i32:0x103 at:12 i32:1 at:16 i32:1 at:73 u8:0x02",  // its mutant loops
              "i32:0x200 at:12 i32:6 at:16 i32:1",    // an item
              "i32:0x3F7 at:12 i32:2 at:16 i32:1",    // the marker object
          });
}

// Configuration cells: the guard values, then the given integers.
inline void load_config(const std::vector<std::pair<std::int32_t, std::int64_t>>& values) {
  std::vector<std::int64_t> cells(256, 0);
  for (std::int32_t id : varune::kConfigGuardIds) cells[static_cast<std::size_t>(id)] = varune::kConfigGuardValue;
  varune::value_writer_t w = varune::value_writer_t::array();
  for (std::size_t id = 0; id < cells.size(); ++id) {
    bool given = false;
    for (const auto& [key, v] : values)
      if (static_cast<std::size_t>(key) == id) {
        w.write(v);
        given = true;
      }
    if (!given) {
      if (cells[id] != 0)
        w.write(cells[id]);
      else
        w.write_null();
    }
  }
  const std::vector<std::uint8_t> bytes = w.finish();
  varune::config_store().load_from(bytes.data(), bytes.size());
}

class EntryTest : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    vb::test_reset_program_caches();
    varune::data::reset_record_state();
    varune::info::unit_table().unload();
    root.write("program/data/btUnit.dat", unit_rows());
    for (std::uint32_t i = 0; i < 40; ++i) varune::data::set_ivalue(i, 0);
    varune::Interface::install_presentation_maker(testsupport::rec_presentation_t::maker(&rec));
  }
  void TearDown() override {
    system.reset();
    varune::Interface::install_presentation_maker(nullptr);
    varune::info::unit_table().unload();
    varune::data::reset_record_state();
    varune::config_store().reset();
    vb::test_reset_program_caches();
  }
  vb::system_t& make(const std::vector<std::string>& floor) {
    system = varune::pre_shared::make_pre_shared<vb::system_t>(true, false);
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    EXPECT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0, testsupport::ascii_floor(floor)));
    world.system = system.get();
    return *system;
  }
  // A unit double of the world standing in `units` under its id.
  std::shared_ptr<testsupport::unit_double_t> put(std::uint32_t type, std::int32_t x, std::int32_t y,
                                                  std::int32_t row = 0x100) {
    auto unit = world.add_row(varune::info::unit_table().find(row), type, x, y);
    system->units[unit->id] = unit;
    return unit;
  }
  const varune::info::unitinf_t& row(std::int32_t id) { return *varune::info::unit_table().find(id); }
  std::vector<std::string> calls(const std::string& operation) const {
    std::vector<std::string> out;
    for (const testsupport::port_call_t& call : ports.log)
      if (call.operation == operation) out.push_back(call.args);
    return out;
  }
  std::int32_t room_of(int_point_t p) const {
    const auto* floor = system->stratum->get();
    return floor->room_of_cell(floor->cell_of(p));
  }

  testsupport::battle_shell_t shell;
  testsupport::ports_t ports;
  testsupport::battle_world_t world;
  testsupport::rec_presentation_t* rec = nullptr;
  std::shared_ptr<vb::system_t> system;
};

}  // namespace entrytest
