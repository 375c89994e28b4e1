/*
 * Checks the rules computed from numbered configuration values: youriki ranks, level values and
 * item prices, weighted rates, storage expansions, growth and the difficulty row. Tests set the
 * ids they need through set_int and set_real, and the player's state through set_ivalue or the
 * game record, then call the rule. Some results are cached, so two tests call reset_rule_caches
 * before they expect fresh ones.
 */
#include "data/config_rules.h"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <string>

#include "tests/data/rules_fixture.h"
#include "vlib/script_host_port.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

constexpr std::int32_t kCompanion = 0x11;

class ConfigRules : public testsupport::RulesFixture {
 protected:
  void SetUp() override {
    RulesFixture::SetUp();
    use_rules({"btUnit", "btMaster", "btExpansion", "btGrow", "btDifficulty"});
  }
  // Three ranks costing 100, 200, 400 and needing 10, 20, 30 youriki.
  void youriki_ranks() {
    // Id 190 is the number of ranks; rank r then keeps its requirement at id 189 + 2r and its cost
    // at 190 + 2r, so rank 2 uses 193 (20) and 194 (200).
    set_int(190, 3);
    for (int r = 1; r <= 3; ++r) {
      set_int(189 + 2 * r, 10 * r);
      set_int(190 + 2 * r, 100 << (r - 1));
    }
  }
  static item_t make(std::int32_t id) {
    item_t s;
    item_slot_view_t::init(s, *info::unit_table().find(id), 2);
    return s;
  }
};

TEST_F(ConfigRules, YourikiRanks) {
  youriki_ranks();
  set_ivalue(3, 1000);
  EXPECT_EQ(youriki_rank_limit(kCompanion), 3) << "the rank entry's 5, at most id 190";
  EXPECT_EQ(youriki_limit(), 30);
  EXPECT_EQ(set_valet_youriki(kCompanion, 0, 99), 30) << "clamped to the limit";
  EXPECT_EQ(set_valet_youriki_rank(kCompanion, 1), 1);

  // From rank 1, two steps cost 200 + 400 = 600 and need rank 3's 30. Five steps stop at rank 3
  // with the same figures but direction -1; zero steps give rank 1's own requirement and no cost.
  const struct {
    std::int32_t steps;
    youriki_rank_check_t want;
  } cases[] = {{2, {1, 600, 30, 3}}, {5, {-1, 600, 30, 3}}, {0, {0, 0, 10, 1}}};
  for (const auto& c : cases) {
    const youriki_rank_check_t got = check_youriki_rank_add(kCompanion, c.steps);
    EXPECT_EQ(std::tie(got.direction, got.cost, got.requirement, got.target),
              std::tie(c.want.direction, c.want.cost, c.want.requirement, c.want.target))
        << "steps " << c.steps;
  }

  set_ivalue(3, 599);
  const youriki_rank_check_t poor = check_youriki_rank_add(kCompanion, 2);
  EXPECT_EQ(std::tie(poor.direction, poor.cost, poor.requirement, poor.target), std::tuple(0, 600, 30, 3))
      << "too little money: direction 0, the figures kept";
  EXPECT_EQ(try_add_youriki_rank(kCompanion, 2), std::pair(0, false));

  EXPECT_EQ(try_add_youriki_rank(kCompanion, 0), std::pair(0, false));
  EXPECT_EQ(try_add_youriki_rank(0, 1), std::pair(0, false));
  set_ivalue(3, 1000);
  EXPECT_EQ(try_add_youriki_rank(kCompanion, 2), std::pair(1, true));
  EXPECT_EQ(valet_youriki_rank(kCompanion), 3);
  EXPECT_EQ(get_ivalue(3), 400);
  EXPECT_EQ(game_record().ryriki.saved_valid, 0u) << "the section is stale";
  // The setter returns the change of rank, not the new rank: 0 - 3 = -3.
  EXPECT_EQ(set_valet_youriki_rank(kCompanion, 0), -3);
  EXPECT_TRUE(keyed_section_t::entries(game_record().ryriki).empty()) << "0 removes the entry";
}

TEST_F(ConfigRules, LevelValuesAndPrices) {
  EXPECT_EQ(level_value(98), 1000090);
  EXPECT_EQ(level_value(99), 999999);
  EXPECT_EQ(level_value(0), 0);
  const std::vector<std::int32_t>& table = level_value_table();
  ASSERT_EQ(table.size(), 100u);
  for (std::int32_t i = 0; i <= 99; ++i) EXPECT_EQ(table[static_cast<std::size_t>(i)], level_value(i)) << i;

  // Type 7, value word 50: 500; level 3 and two appends with id 16 = 1.5.
  const info::unitinf_t& sword_row = *info::unit_table().find(0x22000001);
  EXPECT_EQ(item_price(sword_row, nullptr), 500);
  set_real(16, 1.5f);
  item_t sword = make(0x22000001);
  sword.set_level(3);
  sword.appends[0] = 3;
  sword.appends[1] = 5;
  // The sum is cut down to a multiple of 10 before the append factor 1.5 x 1.5 = 2.25 applies, and
  // the product is cut again; another order can change the price.
  const double leveled = std::trunc((500 + level_value(3)) / 10.0) * 10;
  EXPECT_EQ(item_price(sword_row, &sword), static_cast<std::int32_t>(std::trunc(leveled * 2.25)));
  set_real(14, 0.3f);
  EXPECT_EQ(item_sale_price(sword_row, sword),
            static_cast<std::int32_t>(std::trunc(static_cast<double>(0.3f) * std::trunc(leveled * 2.25))));

  // A sale price is at least 1; a free item sells for 0.
  set_real(15, 0.001f);
  const info::unitinf_t& potion = *info::unit_table().find(0x21000001);
  EXPECT_EQ(item_price(potion, nullptr), 200);
  // 200 x 0.001 = 0.2 truncates to 0 and is raised to 1.
  EXPECT_EQ(item_sale_price(potion, make(0x21000001)), 1);
  const info::unitinf_t& charm = *info::unit_table().find(0x21000004);
  EXPECT_EQ(item_sale_price(charm, make(0x21000004)), 0);
  EXPECT_EQ(item_price(*info::unit_table().find(0x10), nullptr), 0) << "no item";

  // The storage expansion costs the entry of the next expansion.
  const info::unitinf_t& expansion = *info::unit_table().find(0x21000005);
  EXPECT_EQ(item_price(expansion, nullptr), 1000);
  // Bits 12 and 13 of variable 17 mark the expansions already bought; with both set there is no
  // next one, so the index is -1 and the price 0.
  set_ivalue(17, 1 << 12);
  EXPECT_EQ(item_price(expansion, nullptr), 2000);
  set_ivalue(17, 3 << 12);
  EXPECT_EQ(storage_expansion_index(), -1);
  EXPECT_EQ(item_price(expansion, nullptr), 0);
}

TEST_F(ConfigRules, TheLevelTableIsKeptUntilTheReset) {
  const std::int32_t before = level_value_table()[50];
  set_int(11, 500000);
  EXPECT_EQ(level_value_table()[50], before);
  reset_rule_caches();
  EXPECT_EQ(level_value_table()[50], level_value(50));
  EXPECT_NE(level_value_table()[50], before);
}

TEST_F(ConfigRules, ConfigRateDrawsOnlyWithCandidates) {
  xorshift64_t engine;
  engine.x = 0x1234567;
  EXPECT_EQ(config_rate(engine, false), 0);
  set_real(121, 5.0f);  // a weight (odd id) without a value
  EXPECT_EQ(config_rate(engine, false), 0);
  EXPECT_EQ(engine.x, 0x1234567u) << "nothing drawn";
  set_int(122, 7);  // the values sit at the even ids
  // Pair 121/122 now has a value but weight 0, and pair 123/124 has weight 1, so 9 is the certain
  // result and the engine still advances.
  set_real(121, 0.0f);
  set_int(124, 9);
  set_real(123, 1.0f);
  EXPECT_EQ(config_rate(engine, false), 9) << "the weightless pair is never picked";
  EXPECT_NE(engine.x, 0x1234567u);
  EXPECT_EQ(config_rate(engine, true), 0) << "the flagged pairs are ids 139-146";

  xorshift32_t small{77};
  // Certain outcomes at 1.0 and 0.0 leave the engine untouched; a needless draw would shift the
  // later picks from the same state.
  EXPECT_TRUE(chance_of(small, 1.0));
  EXPECT_FALSE(chance_of(small, 0.0));
  EXPECT_EQ(small.x, 77u);
  xorshift32_t pair[2] = {{5}, {6}};
  chance_of_either(pair, 1, 0.5);
  EXPECT_EQ(pair[0].x, 5u);
  EXPECT_NE(pair[1].x, 6u);
}

TEST_F(ConfigRules, StorageExpansionsAndGrowth) {
  EXPECT_EQ(apply_storage_expansions(1u << 12), std::pair(0u, false)) << "no storage settings yet";
  storage_settings() = std::array<std::int32_t, 3>{100, 130, 20};
  // Bit 0 is not an expansion and is dropped from the result. The settings are base, upper limit
  // and size of one expansion, in that order.
  EXPECT_EQ(apply_storage_expansions((1u << 12) | (1u << 13) | 1u), std::pair((1u << 12) | (1u << 13), true));
  EXPECT_EQ(game_record().strage.limit, 130) << "base 100 + 2 x 20, at most 130";

  // Growth: value i at level L is base + (L - 1) base A + B (2 + ... + L).
  const double base[4] = {10, 20, 30, 40};
  double out[4];
  const info::growinf_t* row = info::grow_table().find(0x30);
  ASSERT_NE(row, nullptr);
  growth_value(out, 3, false, false, false, base, row);
  // At level 3 the B factor is 2 + 3 = 5, so with A = 0.1 and B = 2 value 0 is 10 + 2 + 10 = 22.
  EXPECT_DOUBLE_EQ(out[0], 10 + 2 * 10 * 0.1 + 2 * 5);
  EXPECT_DOUBLE_EQ(out[1], 20 + 5);
  EXPECT_DOUBLE_EQ(out[2], 30);
  set_int(112, 2);
  set_real(114, 1.0f);
  growth_value(out, 3, true, false, false, base, nullptr);
  EXPECT_DOUBLE_EQ(out[0], 10 * 1.03);

  EXPECT_EQ(drop_row_id(3, true), 3);
  EXPECT_EQ(drop_row_id(3, false), 23);
  EXPECT_EQ(drop_row_id(19, false), 39);
  EXPECT_EQ(drop_row_id(10, true), 0);
  const std::int32_t values[3] = {5, 6, 7};
  // A 0 accepts any value, a positive entry must equal it, and a negative entry must not name it:
  // 7 passes -8 and fails -7.
  const std::int32_t ok[3] = {0, 6, -8};
  const std::int32_t bad[3] = {0, 0, -7};
  EXPECT_TRUE(signs_match3(values, ok));
  EXPECT_FALSE(signs_match3(values, bad));
}

TEST_F(ConfigRules, TheDifficultyRowFollowsTheScriptVariable) {
  EXPECT_EQ(current_difficulty_info()->id(), 0) << "no script host: difficulty 0";
  std::map<std::string, std::int32_t> store;
  // The port is global and the lambdas below depend on locals, so this copy is put back before the
  // Lua state is closed.
  const script_host::port_t saved = script_host::port();
  script_host::port().int_variable = [&store](const char* name) {
    const auto found = store.find(name);
    return found == store.end() ? 0 : found->second;
  };
  // A Lua global of the same name is not the variable.
  lua_State* L = luaL_newstate();
  script_host::port().state = [L] { return L; };
  lua_pushinteger(L, 2);
  lua_setglobal(L, "Difficulty");
  EXPECT_EQ(current_difficulty_info()->id(), 0) << "the Lua global is not read";
  const struct {
    int difficulty;
    std::int32_t row;
  } cases[] = {{2, 2}, {-3, -1}, {1, 0}, {5, 2}};
  // The row id need not equal the variable: 1 gives row 0, 5 gives row 2 and -3 gives row -1.
  for (const auto& c : cases) {
    store["Difficulty"] = c.difficulty;
    EXPECT_EQ(current_difficulty_info()->id(), c.row) << c.difficulty;
  }
  store.erase("Difficulty");
  EXPECT_EQ(current_difficulty_info()->id(), 0) << "an absent variable reads 0";

  // The game-state reset forgets the row: the table is read again.
  store["Difficulty"] = 2;
  ASSERT_EQ(current_difficulty_info()->id(), 2);
  // The remembered row belongs to the loaded table, so it has to be forgotten before the table is
  // unloaded.
  reset_rule_caches();
  info::unload_info_tables();
  EXPECT_EQ(current_difficulty_info()->id(), 2);
  script_host::port() = saved;
  lua_close(L);
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
