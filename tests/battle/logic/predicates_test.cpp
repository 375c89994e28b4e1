// The passive predicates of the rules: stop reasons, seals, skill checks,
// the party rank and skill set, and the step-reaction decision.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "battle/logic/predicates.h"
#include "battle/unit/hug.h"
#include "battle/unit/player.h"
#include "battle/unit/valet.h"
#include "data/game_record.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/rng_oracle.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;
namespace vu = varune::battle::unit;

constexpr std::int32_t kSkill = 0x10000010;

class PredicateTest : public RuleTest {
 protected:
  void SetUp() override {
    RuleTest::SetUp();
    floor({"#######", "#11111#", "#11111#", "#######"});
  }
  void skill_rows(const std::vector<std::string>& rows) {
    varune::info::skill_table().unload();
    write_data("btSkill.dat", testsupport::fld_table(88, rows));
  }
  const varune::info::skillinf_t& skill(std::int32_t id = kSkill) { return *varune::info::skill_table().find(id); }
  // Gives the unit the passive rows of the table (in table order).
  void give_all(testsupport::unit_double_t& u) {
    for (const auto& row : varune::info::passive_table().rows()) give(u, row);
  }
  void add_condition(testsupport::unit_double_t& u, std::int32_t id) {
    u.condition_map.emplace(0, vu::condition_entry_t{id, 0, nullptr, nullptr, 3.0});
  }
};

TEST_F(PredicateTest, StopReasonsByTable) {
  passives({testsupport::passive_row(0x24000001, 54)});
  struct case_t {
    const char* what;
    std::int32_t row;
    std::uint32_t type;
    std::int32_t stop_turns;  // the time stop's turn word; -1 none
    bool p54;
    bool c4;
    bool c2;
    std::int32_t want;
  };
  const case_t cases[] = {
      {"static", 0x102, 0x100, 3, true, true, true, 1},
      {"enemy stop", 0x100, 0x100, 3, true, true, true, 6},
      {"enemy stop, no 54", 0x100, 0x100, 3, false, false, false, 6},
      {"time stop at 0 turns", 0x100, 0x100, 0, false, false, false, 0},
      {"friend under enemy stop, no 54", 0x100, vu::friend_valet, 3, false, true, true, 0},
      {"both conditions", 0x100, 0, -1, true, true, true, 5},
      {"0x24000004 only", 0x100, 0, -1, true, true, false, 3},
      {"0x24000002 only", 0x100, 0, -1, true, false, true, 4},
      {"neither", 0x100, 0, -1, true, false, false, 2},
  };
  for (const case_t& c : cases) {
    system->floor_state.stw.reset();
    if (c.stop_turns >= 0) {
      system->floor_state.stw = std::make_unique<varune::battle::stw_state_t>();
      system->floor_state.stw->turns = c.stop_turns;
    }
    auto u = put(c.type, 1, 1, 4, c.row);
    if (c.p54) give_all(*u);
    if (c.c4) add_condition(*u, 0x24000004);
    if (c.c2) add_condition(*u, 0x24000002);
    EXPECT_EQ(vl::stop_reason(*u), c.want) << c.what;
    EXPECT_EQ(vl::skill_stop_reason(*u), c.want) << c.what;
    EXPECT_EQ(vl::can_act(*u), c.want == 0) << c.what;
    EXPECT_EQ(vl::can_use_any_skill(*u), c.want == 0) << c.what;
  }
}

TEST_F(PredicateTest, SealsCloseSkillsAndActing) {
  // Seal words: 0x3A closes every low-byte class, 0x0F00 the second byte.
  passives({testsupport::passive_row(0x24000001, 25, 0x3A), testsupport::passive_row(0x24000002, 25, 0x0F00),
            testsupport::passive_row(0x24000003, 25, 0x02), testsupport::passive_row(0x24000004, 25, 0x08)});
  const auto& rows = varune::info::passive_table().rows();
  auto all_low = put(0, 1, 1);
  give(*all_low, rows[0]);
  EXPECT_EQ(vl::skill_stop_reason(*all_low), 0);  // the second byte still open
  EXPECT_FALSE(vl::can_act(*all_low));            // 0x3A has 0x02
  give(*all_low, rows[1]);
  EXPECT_EQ(vl::skill_stop_reason(*all_low), 6);
  EXPECT_FALSE(vl::can_use_any_skill(*all_low));
  EXPECT_FALSE(vl::can_use_items(*all_low));

  auto acting = put(0, 2, 1);
  give(*acting, rows[2]);  // 0x02 alone: no acting, but every skill class open
  EXPECT_FALSE(vl::can_act(*acting));
  EXPECT_EQ(vl::skill_stop_reason(*acting), 0);
  EXPECT_TRUE(vl::can_use_items(*acting));

  auto free = put(0, 3, 1);
  EXPECT_TRUE(vl::can_act(*free));
  free->hug = std::make_shared<vu::hug_t>();  // a hug link stops acting
  EXPECT_FALSE(vl::can_act(*free));
}

TEST_F(PredicateTest, ClassTestOfEachSealBit) {
  // Rows: basic attack (byte 84 bit 7); byte 85 bits 0, 3; an attack (kind
  // 2, turns its target); a repair (kind 3); a thrown item (kind 1); an item
  // skill of each class (byte 85 bit 2, its id a unit row of kind 7).
  skill_rows({"i32:0x10000001 at:28 i32:3 at:84 u8:0x80", "i32:0x10000002 at:28 i32:3 at:85 u8:0x01",
              "i32:0x10000003 at:28 i32:3 at:85 u8:0x08", "i32:0x10000004 at:28 i32:2",
              "i32:0x10000005 at:28 i32:3", "i32:0x10000006 at:28 i32:1", "i32:0x10000007 at:28 i32:3 at:85 u8:0x04",
              "i32:0x10000008 at:28 i32:3 at:85 u8:0x04", "i32:0x10000009 at:28 i32:3 at:85 u8:0x04"});
  varune::info::unit_table().unload();
  write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x10000007 at:8 i32:0x21000060 i32:7",
                                                       "i32:0x10000008 at:8 i32:0x21000061 i32:7",
                                                       "i32:0x10000009 at:8 i32:0x21000063 i32:11"}));
  struct case_t {
    std::int32_t mask;
    std::vector<std::int32_t> closed;  // low words of the closed rows
  };
  const case_t cases[] = {
      {0x00, {}},          {0x08, {1}},         {0x10, {2}},
      {0x20, {3}},         {0x80, {4}},         {0x0100, {6}},
      {0x0200, {7}},       {0x0400, {8}},       {0x0800, {}},  // kind 11 is outside 6..10
      {0x0E00 | 0x38, {1, 2, 3, 7, 8}},
  };
  for (const case_t& c : cases) {
    std::vector<std::int32_t> closed;
    for (std::int32_t n = 1; n <= 9; ++n)
      if (!vl::passive_class_test(skill(0x10000000 + n), c.mask)) closed.push_back(n);
    EXPECT_EQ(closed, c.closed) << std::hex << c.mask;
  }
}

TEST_F(PredicateTest, SkillChecksOfPassive40HugAndLife) {
  skill_rows({"i32:0x10000001 at:85 u8:0x80", "i32:0x10000002 at:86 u8:0x01", "i32:0x10000003 at:87 u8:0x04",
              "i32:0x10000004 at:82 u8:0x40", "i32:0x10000005 at:4 i8:127", "i32:0x10000006 at:4 i8:3"});
  passives({testsupport::passive_row(0x24000001, 40)});
  auto plain = put(0, 1, 1);
  auto with40 = put(0, 2, 1);
  give_all(*with40);
  // Passive 40 swaps byte-86 bit 0 against byte-85 bit 7.
  EXPECT_FALSE(vl::can_use_skill(*plain, skill(0x10000001)));
  EXPECT_TRUE(vl::can_use_skill(*plain, skill(0x10000002)));
  EXPECT_TRUE(vl::can_use_skill(*with40, skill(0x10000001)));
  EXPECT_FALSE(vl::can_use_skill(*with40, skill(0x10000002)));
  // Byte-87 bit 2 needs no hug link (nor a live partner).
  EXPECT_TRUE(vl::can_use_skill(*plain, skill(0x10000003)));
  auto partner = std::make_shared<vu::hug_t>();
  plain->hug_partner = partner;
  EXPECT_FALSE(vl::can_use_skill(*plain, skill(0x10000003)));
  partner.reset();
  EXPECT_TRUE(vl::can_use_skill(*plain, skill(0x10000003)));
  // Byte-82 bit 0x40 needs the unit unhurt (integer parts compared).
  EXPECT_TRUE(vl::can_use_skill(*plain, skill(0x10000004)));
  plain->life_value = 9.5;
  EXPECT_FALSE(vl::can_use_skill(*plain, skill(0x10000004)));
}

TEST_F(PredicateTest, MpCostOf127NeedsAtLeastOneMp) {
  skill_rows({"i32:0x10000005 at:4 i8:127", "i32:0x10000006 at:4 i8:3"});
  auto u = put(vu::friend_player, 1, 1);
  varune::data::set_ivalue(14, 20);  // the MP maximum
  struct case_t {
    std::int32_t mp;
    std::int32_t row;
    std::uint8_t floor;
    bool want;
  };
  const case_t cases[] = {{0, 0x10000005, 0, false}, {1, 0x10000005, 0, true},  {2, 0x10000006, 0, false},
                          {3, 0x10000006, 0, true},  {0, 0x10000006, 0x02, true}};
  for (const case_t& c : cases) {
    system->floor_settings_flags = c.floor;
    vu::player_set_mp(c.mp);
    EXPECT_EQ(vl::can_pay_and_use_skill(*u, skill(c.row)), c.want) << c.mp << " " << std::hex << c.row;
  }
}

TEST_F(PredicateTest, PartyRankOrdersFlagThenValue) {
  auto player = put(vu::friend_player, 1, 1);
  auto a = put(vu::friend_valet, 2, 1);
  auto b = put(vu::friend_valet, 3, 1);
  auto c = put(vu::friend_valet, 4, 1);
  auto foe = put(0x100, 5, 1);
  system->rank_map[a->id] = {5, true};
  system->rank_map[b->id] = {9, false};
  system->rank_map[foe->id] = {0, false};  // not a friend: not read
  EXPECT_EQ(vl::party_rank_of(*player).value, -1);
  EXPECT_EQ(vl::party_rank_of(*c).value, 2147483647);
  EXPECT_EQ(vl::party_rank_of(*foe).value, 2147483647);
  EXPECT_TRUE(vl::party_rank_of(*b) < vl::party_rank_of(*a));  // flag clear first, whatever the value
  EXPECT_TRUE(vl::party_rank_of(*player) < vl::party_rank_of(*b));
  EXPECT_FALSE(vl::party_rank_of(*a) < vl::party_rank_of(*a));
}

TEST_F(PredicateTest, ValetInBattleAndPresentCompanions) {
  auto v = put(vu::friend_valet, 1, 1);
  system->placed_valets[7] = v;
  EXPECT_FALSE(vl::valet_in_battle(*system, 0, false));
  EXPECT_FALSE(vl::valet_in_battle(*system, 8, false));
  EXPECT_TRUE(vl::valet_in_battle(*system, 7, false));
  v->life_value = 0.5;
  EXPECT_FALSE(vl::valet_in_battle(*system, 7, true));
  EXPECT_TRUE(vl::valet_in_battle(*system, 7, false));
  system->units.erase(v->id);
  world.units.clear();
  v.reset();
  EXPECT_FALSE(vl::valet_in_battle(*system, 7, false));  // expired

  auto& dvalet = varune::data::dvalet_section_for_change();
  dvalet[11].kind = 0;
  dvalet[12].kind = 1;  // marked absent
  dvalet[13].kind = 0;
  EXPECT_EQ(vl::present_companion_count(), 2);
  // The set is kept until the companion list changes.
  const auto* first = &vl::party_skill_set();
  EXPECT_EQ(&vl::party_skill_set(), first);
  const std::int32_t revision = vu::valet_revision();
  ++vu::valet_revision();
  vl::party_skill_set();
  EXPECT_EQ(vu::valet_revision(), revision + 1);
}

// --- the step-reaction decision ---

class step_data_t : public vl::bs_step_t::data_t {
 public:
  using data_t::data_t;
  bool applies(vu::unit_t&, vu::unit_t&) override { return applies_answer; }
  std::int32_t evaluate(vu::unit_t&, vu::unit_t&) override { return evaluate_answer; }
  bool applies_answer = true;
  std::int32_t evaluate_answer = 1;
};

TEST_F(PredicateTest, StepReactionStreamSeedAndOncePerTurn) {
  passives({testsupport::passive_row(0x24000001, 157, 0, 0, 0.25f), testsupport::passive_row(0x24000002, 157, 0, 0, 0.5f)});
  auto u = put(0x100, 1, 1);
  auto foe = put(vu::friend_player, 2, 1);
  give_all(*u);
  // ivalues 8..11 = 1, 2, 3, 4; k = 1.
  for (std::uint32_t n = 0; n < 12; ++n) varune::data::set_ivalue(n, 0);
  varune::data::set_ivalue(8, 1);
  varune::data::set_ivalue(9, 2);
  varune::data::set_ivalue(10, 3);
  varune::data::set_ivalue(11, 4);
  const std::uint32_t high = ~3u ^ 1u ^ 1u;
  const std::uint32_t low = ~4u ^ 2u ^ 1u;
  const std::uint64_t seed = (static_cast<std::uint64_t>(high) << 32) | low;

  step_data_t data(*u, 157);
  EXPECT_DOUBLE_EQ(data.rate, 0.5);
  EXPECT_EQ(data.turn_stamp, -1);
  data.rate = 1.0;  // succeeds without a draw
  system->turn_second = 5;
  data.decide(1, *u, *foe);
  EXPECT_TRUE(data.fresh);
  EXPECT_EQ(data.found.lock(), foe);
  EXPECT_EQ(vl::saved_streams().at({-1, 1}).x, seed);
  // The same turn: nothing happens, even with another answer.
  data.evaluate_answer = 0;
  data.decide(1, *u, *foe);
  EXPECT_TRUE(data.fresh);
  // A new turn with a draw that succeeds but finds nobody: the draw is
  // undone.
  data.rate = 0.999999;
  system->turn_second = 6;
  data.decide(1, *u, *foe);
  EXPECT_FALSE(data.fresh);
  EXPECT_TRUE(data.found.expired());
  EXPECT_EQ(vl::saved_streams().at({-1, 1}).x, seed);
  // A failing draw stays drawn: two 32-bit outputs.
  data.rate = 0.000001;
  system->turn_second = 7;
  data.decide(1, *u, *foe);
  EXPECT_EQ(vl::saved_streams().at({-1, 1}).x, testsupport::oracle::xorshift64_steps(seed, 2));
}

// Any answer but 0 and 1 names a companion: the foe's valets in turn order,
// where 0 ends the search, 1 picks one (a later 1 wins) and others pass.
class companion_data_t : public step_data_t {
 public:
  using step_data_t::step_data_t;
  std::int32_t evaluate(vu::unit_t&, vu::unit_t& other) override {
    const auto found = answers.find(other.id);
    return found == answers.end() ? 2 : found->second;
  }
  std::map<varune::gameid::UNIT_ID, std::int32_t> answers;
};

TEST_F(PredicateTest, StepReactionPicksACompanionOfTheFoeInTurnOrder) {
  auto u = put(0x100, 1, 1);
  auto foe = put(vu::friend_player, 2, 1);
  std::vector<std::shared_ptr<testsupport::unit_double_t>> valets;
  for (int i = 0; i < 3; ++i) {
    valets.push_back(put(vu::friend_valet, 3 + i, 1));
    system->enter_turn_order(valets.back());
  }
  struct case_t {
    std::vector<std::int32_t> answers;  // the foe's own answer is 2
    int picked;                         // -1: none
  };
  const case_t cases[] = {{{1, 2, 1}, 2}, {{1, 0, 1}, 0}, {{3, 1, 2}, 1}, {{2, 2, 2}, -1}, {{0, 1, 1}, -1}};
  for (const case_t& c : cases) {
    companion_data_t data(*u, 157);
    data.answers[foe->id] = 2;
    for (int i = 0; i < 3; ++i) data.answers[valets[i]->id] = c.answers[i];
    const std::shared_ptr<vu::unit_t> picked = data.pick(*u, *foe);
    if (c.picked < 0)
      EXPECT_EQ(picked, nullptr) << c.answers[0] << c.answers[1] << c.answers[2];
    else
      EXPECT_EQ(picked, valets[c.picked]) << c.answers[0] << c.answers[1] << c.answers[2];
  }
}

TEST_F(PredicateTest, StepReactionStreamOfZeroWordsTakesTheStandardSeed) {
  // high = ~v10 ^ v8 ^ k = 0 and low = ~v11 ^ v9 ^ k = 0 with k = 2.
  for (std::uint32_t n = 0; n < 12; ++n) varune::data::set_ivalue(n, 0);
  varune::data::set_ivalue(10, static_cast<std::int32_t>(~2u));
  varune::data::set_ivalue(11, static_cast<std::int32_t>(~2u));
  EXPECT_EQ(vl::step_reaction_stream(2).x, 0x0139408DCBBF7A44ull);
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

TEST_F(PredicateTest, SkillHereNeedsALiveCompanionForTheCompanionRange) {
  skill_rows({"i32:0x10000001 at:12 i32:0x220000FC", "i32:0x10000002 at:6 i16:3", "i32:0x10000003"});
  auto player = put(vu::friend_player, 1, 1);
  EXPECT_FALSE(vl::can_use_skill_here(*player, skill(0x10000001), false));
  EXPECT_TRUE(vl::can_use_skill_here(*player, skill(0x10000001), true));  // the use checks skipped
  EXPECT_TRUE(vl::can_use_skill_here(*player, skill(0x10000003), false));
  auto valet = put(vu::friend_valet, 2, 1);
  system->enter_turn_order(valet);
  EXPECT_TRUE(vl::can_use_skill_here(*player, skill(0x10000001), false));
  valet->life_value = 0.0;
  EXPECT_FALSE(vl::can_use_skill_here(*player, skill(0x10000001), false));
  // A DP cost against the DP capped by the party skill set's maximum (no
  // deviltry rows: 0), whatever the stored DP.
  vu::player_set_dp(50.0f);
  EXPECT_EQ(vl::party_skill_set().highest_key, 0);
  EXPECT_FALSE(vl::can_use_skill_here(*player, skill(0x10000002), true));
}

}  // namespace VARUNE_TEST_NS
