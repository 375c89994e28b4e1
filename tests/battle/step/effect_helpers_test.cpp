/*
 * Checks the small helpers that battle steps share: picking the random engine, noting relocated
 * units, finding skill rows, restoring valet levels and filling an action record. Several of them
 * work on program-wide tables and caches, so the tests unload or reset that state before relying
 * on it, and ValetRestore also does so afterwards.
 */
#include "battle/step/effect_helpers.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "battle/records/decision_serial.h"
#include "battle/step/random.h"
#include "battle/scene/system.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "data/valets.h"
#include "tests/battle/unit_fixture.h"
#include "tests/data/fakes.h"
#include "tests/support/battle_world.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vs = varune::battle::step;

TEST(EffectHelpers, TheBattleEngineIsTheTrapEngine) {
  vb::system_data_t system;
  system.rtrap.x = 11;
  system.rlocate.x = 22;
  system.reloc.x = 33;
  system.ritem.x = 44;
  // The four engines hold different seeds, so the checks show which one moved. Only rtrap may
  // advance, and it must match a separate engine started from the same 11.
  vs::battle_engine(system).next();
  varune::xorshift64_t want{11};
  want.next();
  EXPECT_EQ(system.rtrap.x, want.x);
  EXPECT_EQ(system.rlocate.x, 22u);
  EXPECT_EQ(system.reloc.x, 33u);
  EXPECT_EQ(system.ritem.x, 44u);
  EXPECT_TRUE(vs::differs_from(1, 2));
  EXPECT_FALSE(vs::differs_from(3, 3));
  auto factors = vs::make_factor_record();
  EXPECT_EQ(factors->factor, 1.0);
  EXPECT_EQ(factors->count, 0);
}

TEST(EffectHelpers, RelocatedUnitsHaveOneProgramWideHome) {
  testsupport::battle_world_t world;
  auto a = world.add(0x100, 0, 1, 1);
  vs::note_relocated(a);
  // A null unit is ignored, which leaves the list at one entry. The entries are weak references
  // and have to be locked before use.
  vs::note_relocated(nullptr);
  ASSERT_EQ(vs::relocated_units().size(), 1u);
  EXPECT_EQ(vs::relocated_units()[0].lock(), a);
  vs::seed_stir_counter = 9;
  vb::test_reset_program_caches();
  EXPECT_TRUE(vs::relocated_units().empty());
  EXPECT_EQ(vs::seed_stir_counter, 0u);
}

using SkillRows = testsupport::TableFixture;

TEST_F(SkillRows, EqualRangeLoadsTheTableOnFirstUse) {
  use_fixtures("info");
  // An earlier test may have loaded the table already; without unloading it, the lookup could not
  // be shown to load it.
  varune::info::skill_table().unload();
  ASSERT_TRUE(varune::info::skill_table().needs_load());
  varune::info::skillinf_t key{};
  // The rest of the key is zero, so byte 0 alone gives the id. 102 yields rows, while 105 yields
  // an empty range instead of an error.
  key.bytes[0] = 102;
  const auto range = vs::equal_range_skillinf(key);
  EXPECT_FALSE(varune::info::skill_table().needs_load());
  ASSERT_FALSE(range.empty());
  for (const auto& row : range) EXPECT_EQ(row.id(), 102);
  key.bytes[0] = 105;
  EXPECT_TRUE(vs::equal_range_skillinf(key).empty());
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// Binary mode keeps line-end translation from altering the table bytes. A file that can't be
// opened gives an empty string.
std::string file_bytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class ValetRestore : public testsupport::UnitTablesTest {
 protected:
  // The base set-up runs before the tables are written, and the caches are dropped last so that no
  // valet data from earlier tables survives.
  void SetUp() override {
    UnitTablesTest::SetUp();
    // 0x31 a companion row (byte 73 bit 0x04), 0x32 not.
    write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x31 at:12 i32:1 at:73 u8:0x04", "i32:0x32 at:12 i32:1"}));
    write_data("btLevel.dat", file_bytes(testsupport::source_path("data/info/btLevel.dat")));
    varune::data::reset_valet_caches();
  }
  // Runs in the reverse order of SetUp: the caches go before the base fixture takes its tables
  // down.
  void TearDown() override {
    varune::data::reset_valet_caches();
    UnitTablesTest::TearDown();
  }
};

TEST_F(ValetRestore, RestoreValetStateAnswersByRecordAndRow) {
  EXPECT_EQ(vs::restore_valet_state(0, {5, 5, 0}), 0) << "no record for kind 0";
  EXPECT_EQ(vs::restore_valet_state(0x40, {5, 5, 0}), 0) << "no row: no record";
  EXPECT_EQ(vs::restore_valet_state(0x32, {5, 5, 0}), -1) << "not a companion row";
  ASSERT_NE(varune::data::dvalet_build(0x31, 0x7fffffff).first, nullptr);
  // Read before any restore, because the next call raises the highest level that the later steps
  // are measured against.
  const std::int32_t start = varune::data::dvalet_find_const(0x31)->highest_level;
  EXPECT_EQ(vs::restore_valet_state(0x31, {start + 3, start + 3, 40}), 2) << "a new highest level";
  const varune::data::valet_record_t* record = varune::data::dvalet_find_const(0x31);
  EXPECT_EQ(record->level, start + 3);
  EXPECT_EQ(record->experience, 40);
  // These calls depend on their order. If start were 1, the record would stand at level 4 after
  // the first restore; level 2 then answers -1 as a fall, and the same values again answer 0
  // because nothing differs.
  EXPECT_EQ(vs::restore_valet_state(0x31, {start + 1, start + 3, 10}), -1) << "fallen";
  EXPECT_EQ(vs::restore_valet_state(0x31, {start + 1, start + 3, 10}), 0) << "unchanged";
}

TEST_F(ValetRestore, ResultSectionForUpdateMarksItChanged) {
  // Set to 1 beforehand so that the 0 below proves the call cleared it.
  varune::data::game_record().result.saved_valid = 1;
  varune::data::result_t& result = vs::result_section_for_update();
  EXPECT_EQ(&result, &varune::data::result_section());
  EXPECT_EQ(varune::data::game_record().result.saved_valid, 0u);
}

TEST(EffectHelpers, ActionRecordKeepsItsValuesInOrder) {
  // The record keeps only a weak reference, so this owner must live until the lock below.
  auto held = std::make_shared<int>(5);
  const std::weak_ptr<void> ref = held;
  // The numbers run in argument order, so a swapped pair would show up: 1 to 4 fill words, 5 is
  // value, 6 to 9 fill ints and 10 to 12 fill more_ints.
  auto r = varune::battle::step::make_action_record(1, 2, 3, 4, 5, ref, 6, 7, 8, 9, {1, 2, 3, 4}, {5, 6, 7, 8}, 10, 11,
                                                    12, true, false);
  EXPECT_EQ(r->words, (std::array<std::uint64_t, 4>{1, 2, 3, 4}));
  EXPECT_EQ(r->zero, 0u);
  EXPECT_EQ(r->value, 5);
  EXPECT_EQ(r->reference.lock(), held);
  EXPECT_EQ(r->ints, (std::array<std::int32_t, 4>{6, 7, 8, 9}));
  EXPECT_EQ(r->first_area, (varune::stratum::cell_rect_t{1, 2, 3, 4}));
  EXPECT_EQ(r->second_area, (varune::stratum::cell_rect_t{5, 6, 7, 8}));
  EXPECT_EQ(r->more_ints, (std::array<std::int32_t, 3>{10, 11, 12}));
  EXPECT_EQ(r->flag, 1);
  EXPECT_EQ(r->not_flag, 0);
  EXPECT_EQ(r->second_flag, 0);
}

}  // namespace VARUNE_TEST_NS
