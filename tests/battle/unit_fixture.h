#pragma once
// The fixture of the unit tests: a program folder for the tables the test
// writes (fldpack row descriptions), fake configuration and texts, a unit
// world, and the program-wide caches reset before and after.
#include <string>
#include <vector>

#include "battle/decision_serial.h"
#include "data/game_record.h"
#include "data/passive_sets.h"
#include "tests/data/fakes.h"
#include "tests/support/battle_world.h"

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

  FakeConfig config;
  FakeText text;
  battle_world_t world;
};

}  // namespace testsupport
