#include "battle/step/effect_helpers.h"

#include <gtest/gtest.h>

#include <memory>

#include "battle/decision_serial.h"
#include "battle/step/random.h"
#include "battle/system.h"
#include "data/info_tables.h"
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
  varune::info::skill_table().unload();
  ASSERT_TRUE(varune::info::skill_table().needs_load());
  varune::info::skillinf_t key{};
  key.bytes[0] = 102;
  const auto range = vs::equal_range_skillinf(key);
  EXPECT_FALSE(varune::info::skill_table().needs_load());
  ASSERT_FALSE(range.empty());
  for (const auto& row : range) EXPECT_EQ(row.id(), 102);
  key.bytes[0] = 105;
  EXPECT_TRUE(vs::equal_range_skillinf(key).empty());
}

}  // namespace VARUNE_TEST_NS
