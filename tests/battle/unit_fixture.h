#pragma once
// The fixture of the unit tests: a program folder for the tables the test
// writes (fldpack row descriptions), fake configuration and texts, a unit
// world, and the program-wide caches reset before and after.
#include <string>
#include <vector>

#include "battle/records/decision_serial.h"
#include "battle/scene/system.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/passive_sets.h"
#include "tests/data/fakes.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"
#include "vlib/pre_shared.h"

namespace testsupport {

class UnitTablesTest : public TableFixture {
 protected:
  void SetUp() override {
    TableFixture::SetUp();
    reset();
  }
  void TearDown() override {
    world.units.clear();
    reset();
    TableFixture::TearDown();
  }
  static void reset() {
    varune::battle::test_reset_program_caches();
    varune::data::reset_record_state();
    varune::data::drop_passive_caches();
  }
  void set_real(std::int32_t id, double v) { config.cells[id] = varune::variant_t::make_float(static_cast<float>(v)); }
  // Passive rows (passive_row); condition rows: id, byte 50, byte 51.
  void passives(const std::vector<std::string>& rows) { write_data("btPassive.dat", fld_table(48, rows)); }
  void conditions(const std::vector<std::string>& rows) { write_data("btCondition.dat", fld_table(54, rows)); }
  static std::string condition_row(std::int32_t id, std::uint8_t b50, std::uint8_t b51) {
    return "i32:" + std::to_string(id) + " at:50 u8:" + std::to_string(b50) + " u8:" + std::to_string(b51);
  }
  // Puts a passive row into the unit's own passive source.
  static void give(unit_double_t& u, const varune::info::passiveinf_t& row) {
    u.passives.emplace(row.kind(), std::pair(varune::data::passive_t{row.owner_id(), row.second(), &row}, 1u));
  }

  FakeConfig config;
  FakeText text;
  battle_world_t world;
};

// The same with a battle scene core over the recording presentation, made by
// battle(): the world's units belong to it.
class UnitBattleTest : public UnitTablesTest {
 protected:
  void TearDown() override {
    world.units.clear();
    system.reset();
    varune::Interface::install_presentation_maker(nullptr);
    UnitTablesTest::TearDown();
  }
  // `global_word` switches the floor's appended condition 0x2400002F.
  varune::battle::system_t& battle(std::int32_t global_word = 0) {
    varune::Interface::install_presentation_maker(rec_presentation_t::maker(&rec));
    system = varune::pre_shared::make_pre_shared<varune::battle::system_t>(true, false);
    system->global_condition_word = global_word;
    world.system = system.get();
    return *system;
  }

  battle_shell_t shell;
  ports_t ports;
  rec_presentation_t* rec = nullptr;
  std::shared_ptr<varune::battle::system_t> system;
};

}  // namespace testsupport
