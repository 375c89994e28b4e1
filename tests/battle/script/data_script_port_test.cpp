// The battle's side of the game-data script functions: whether a battle
// exists, the boss test over its units, player switching and the reveal
// flags of the floor-initialised event, through the script functions.
#include <gtest/gtest.h>

#include <cstring>

#include "battle/script/data_script_port.h"
#include "battle/scene/system.h"
#include "battle/unit/type_word.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "tests/battle/script_battle_fixture.h"
#include "tests/support/battle_world.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vd = varune::data;

class DataScriptPort : public floortest::ScriptBattleTest {
 protected:
  void SetUp() override {
    // The base goes first because it creates the Lua state that eval uses and registers the battle
    // script functions.
    ScriptBattleTest::SetUp();
    vb::install_data_script_port();
    vd::result_section() = {};
  }
  // Returns the expression's value as text, so true becomes "true" and 17 becomes "17". If the
  // chunk fails, the expectation reports it, but __v keeps whatever an earlier call stored.
  std::string eval(const std::string& expression) {
    EXPECT_EQ(run_chunk("__v = tostring(" + expression + ")"), "") << expression;
    lua_getglobal(L, "__v");
    // The text is copied before the pop, since Lua owns the buffer and may collect it once the
    // value leaves the stack.
    std::string v = lua_tostring(L, -1) ? lua_tostring(L, -1) : "(nil)";
    lua_pop(L, 1);
    return v;
  }

  testsupport::battle_rows_t rows;
};

TEST_F(DataScriptPort, TheBattleDecidesTheActiveSetAndTheBoss) {
  // 0x200 is the 512 that the script calls pass.
  vd::dvalet_section_for_change()[0x200] = {};
  EXPECT_EQ(eval("BTL_IsBossAlive()"), "false") << "no battle";
  EXPECT_EQ(eval("BTL_SetValetActive(512, true)"), "true");

  vb::do_BTL_Initialize(false, false);
  vb::system_t& system = *vb::current_system();
  EXPECT_EQ(eval("BTL_SetValetActive(512, false)"), "false") << "not during a battle";
  EXPECT_EQ(eval("BTL_IsValetActive(512)"), "true");

  // Both enemies use row 0x100 and differ in type word, so the row alone cannot make a unit a
  // boss.
  auto other = testsupport::add_real_enemy(system, rows.find(0x100), vb::unit::foe_class1, 5, 4, 10.0);
  ASSERT_TRUE(other);
  EXPECT_EQ(eval("BTL_IsBossAlive()"), "false");
  auto boss = testsupport::add_real_enemy(system, rows.find(0x100), vb::unit::foe_boss, 3, 4, 10.0);
  ASSERT_TRUE(boss);
  EXPECT_EQ(eval("BTL_IsBossAlive()"), "true");
  // 0.5 is still above zero, which shows that the limit is 1 and not 0.
  boss->set_life(0.5, false);
  EXPECT_EQ(eval("BTL_IsBossAlive()"), "false") << "below 1 life";

  vb::do_BTL_Release();
  EXPECT_EQ(eval("BTL_SetValetActive(512, false)"), "true");
}

TEST_F(DataScriptPort, SwitchingWithoutAFloorNamesTheMember) {
  // With members 16 and 17, next from 17 wraps to 16 and previous from 16 wraps back to 17. Member
  // 0 is not listed and is refused.
  vd::exist_section() = {16, 17};
  EXPECT_EQ(eval("_BTL_SetActivePlayer(17)"), "true");
  EXPECT_EQ(vd::get_ivalue(0), 17);
  EXPECT_EQ(eval("BTL_NextActivePlayer()"), "16") << "from the last to the first";
  EXPECT_EQ(eval("BTL_PrevActivePlayer()"), "17");
  EXPECT_EQ(eval("_BTL_SetActivePlayer(0)"), "false");
}

TEST_F(DataScriptPort, TheRevealFlagsReachTheDungeonRecord) {
  // A nonzero start value makes an untouched word distinguishable from a cleared one.
  vd::dungeon_store_t::body_for_change(vd::dungeon_store()).unsaved_word = 7;
  ASSERT_EQ(run_chunk("BTL_OnInitializedFloor()"), "");
  EXPECT_EQ(vd::dungeon_store_t::body(vd::dungeon_store()).unsaved_word, 7u) << "outside a battle nothing";
  vb::do_BTL_Initialize(false, false);
  varune::info::difficultyinf_t row{};
  const std::uint32_t flags = 0x900;  // the items and the map
  std::memcpy(row.bytes + 192, &flags, sizeof flags);
  vb::current_system()->difficulty = &row;
  ASSERT_EQ(run_chunk("BTL_OnInitializedFloor()"), "");
  // The flags replace the old word; merging them with 7 would give 0x907.
  EXPECT_EQ(vd::dungeon_store_t::body(vd::dungeon_store()).unsaved_word, flags);
  // The row lives on this function's stack, while the battle lasts until TearDown, so the pointer
  // is dropped first.
  vb::current_system()->difficulty = nullptr;
}

}  // namespace VARUNE_TEST_NS
