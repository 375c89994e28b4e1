// Seals from passives: the seal collection and the two filters.
#include "battle/unit/controllers.h"
#include "battle/step/seals.h"
#include "data/game_record.h"
#include "tests/battle/logic/action_base_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace vs = varune::battle::step;
namespace vi = varune::info;

constexpr std::int32_t kCond = 0x24000010;

// A passive row: owner, kind, ivalue[0..3], rvalue[0..1].
std::string seal_row(std::int32_t owner, std::int32_t kind, std::int32_t a, std::int32_t b, std::int32_t c,
                     std::int32_t d, float x = 0.0f, float y = 0.0f) {
  // std::to_string writes a float with six decimals, which is exact enough for the halves and ones
  // used in these rows.
  return "i32:" + std::to_string(owner) + " at:12 i32:" + std::to_string(kind) + " i32:" + std::to_string(a) +
         " i32:" + std::to_string(b) + " i32:" + std::to_string(c) + " i32:" + std::to_string(d) +
         " f32:" + std::to_string(x) + " f32:" + std::to_string(y);
}

class SealTest : public ActionTest {
 protected:
  // The result of find is dereferenced unchecked, so passive_rows must have loaded this owner
  // first.
  const vi::passiveinf_t& row(std::int32_t owner) { return *vi::passive_table().find(owner); }
  void hold(vu::unit_t& u) {
    // The cast is valid only for the test double, which is what put returns; condition_map is
    // reached through that type.
    static_cast<testsupport::unit_double_t&>(u).condition_map.emplace(
        0, vu::condition_entry_t{kCond, 0, nullptr, nullptr, 3.0});
  }
  // The boss bit and the unit class are set separately: both variants are enemies, and only the
  // bit differs.
  std::shared_ptr<testsupport::unit_double_t> enemy(bool boss) {
    auto u = put(0x100 | (boss ? vu::foe_boss : 0u), 2, 2);
    u->unit_class = vu::unit_class_t::enemy;
    return u;
  }
};

// In a kind 87 row the first value names the condition, the second is the key, the third says
// whether the condition must be held (1) or missing (0), and the fourth sends the key to sealed
// (1) or to controller (0).
TEST_F(SealTest, Kind87SealsByTheConditionItNamesAndItsSecondValue) {
  passive_rows({seal_row(0x24000001, 87, kCond, 11, 0, 1),    // missing -> sealed 11
                seal_row(0x24000002, 87, kCond, 12, 1, 1),    // held -> sealed 12
                seal_row(0x24000003, 87, kCond, 13, 0, 0)});  // missing -> controller 13
  auto u = put(0x100, 1, 1);  // no boss bit: kind 87 still counts
  for (std::int32_t owner : {0x24000001, 0x24000002, 0x24000003}) give(*u, row(owner));
  vs::seal_keys_t missing = vs::collect_seal_keys(*u);
  EXPECT_EQ(missing.sealed, (std::set<std::int32_t>{11}));
  EXPECT_EQ(missing.controller, (std::set<std::int32_t>{13}));
  // Holding the condition turns all three rows around: 11 and 13 asked for it to be missing and
  // drop out, and 12 now applies.
  hold(*u);
  vs::seal_keys_t held = vs::collect_seal_keys(*u);
  EXPECT_EQ(held.sealed, (std::set<std::int32_t>{12}));
  EXPECT_TRUE(held.controller.empty());
}

TEST_F(SealTest, Kind117BandAndTheBossBit) {
  // A kind 117 row seals its key while the life ratio lies outside the band given by its two
  // floats, lower end excluded and upper end included. A life of 5 gives 0.5 and a life of 10
  // gives 1.0, so only the latter frees key 21.
  passive_rows({seal_row(0x24000001, 117, 21, 0, 0, 0, 0.5f, 1.0f),
                seal_row(0x24000002, 165, 22, kCond, 1, 0),     // sealed while the record is held
                seal_row(0x24000003, 162, 23, 0x777, 1, 0)});   // sealed while dung2 lacks 0x777
  struct case_t {
    bool boss;
    double life;
    std::set<std::int32_t> sealed;
  };
  const case_t cases[] = {
      {true, 5.0, {21, 22, 23}},  // ratio exactly 0.5: outside (0.5, 1.0]
      {true, 10.0, {22, 23}},     // 1.0 inside
      {true, 0.5, {21, 22, 23}},  // below 1 counts as 0
      {false, 5.0, {}},           // without the boss bit only kind 87
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(testing::Message() << c.boss << " " << c.life);
    // Each case gets a new unit, so no controller state or passive carries over from the one
    // before.
    auto u = enemy(c.boss);
    u->life_value = c.life;
    for (std::int32_t owner : {0x24000001, 0x24000002, 0x24000003}) give(*u, row(owner));
    EXPECT_EQ(vs::collect_seal_keys(*u).sealed, c.sealed);
  }
  auto u = enemy(true);
  // Only the rows of keys 22 and 23 are given. Both keys are sealed for a boss in the cases above;
  // with the condition held and the 0x777 row present, neither is.
  for (std::int32_t owner : {0x24000002, 0x24000003}) give(*u, row(owner));
  hold(*u);
  varune::data::dung2_store().rows[0x777] = {};
  EXPECT_TRUE(vs::collect_seal_keys(*u).sealed.empty());
}

// In a kind 122 row the first value is the key, the second picks sealed (1) or controller (0), and
// the first float is the chance. The roll belongs to the key, so the two rows of key 31 apply or
// fail together.
TEST_F(SealTest, AKind122KeyIsRolledOnceAndSharedByItsRows) {
  passive_rows({seal_row(0x24000001, 122, 31, 1, 0, 0, 0.5f), seal_row(0x24000002, 122, 31, 1, 0, 0, 0.5f),
                seal_row(0x24000003, 122, 32, 0, 0, 0, 0.0f)});
  auto u = enemy(true);
  for (std::int32_t owner : {0x24000001, 0x24000002, 0x24000003}) give(*u, row(owner));
  vl::ai_t& ai = vl::npc_controller(*u);
  // Gate clear: every row applies without a draw.
  const auto before = ai.seeds[0].x;
  vs::seal_keys_t open = vs::collect_seal_keys(*u);
  EXPECT_EQ(open.sealed, (std::set<std::int32_t>{31}));
  EXPECT_EQ(open.controller, (std::set<std::int32_t>{32}));
  EXPECT_EQ(ai.seeds[0].x, before);
  // Gate set: one draw for key 31; a chance of 0 never applies.
  ai.enemy_roll_gate = 1;
  // The copy makes the same draw ahead of time; the key applies when the draw is below the chance.
  varune::xorshift64_t copy = ai.seeds[0];
  const bool expect = copy.draw_unit() < 0.5;
  vs::seal_keys_t rolled = vs::collect_seal_keys(*u);
  EXPECT_EQ(rolled.sealed.count(31) != 0, expect);
  EXPECT_TRUE(rolled.controller.empty());
  EXPECT_EQ(ai.seeds[0].x, copy.x) << "one draw for the two rows";
  // One entry and one draw also show that key 32, with a chance of 0, is refused without being
  // rolled or remembered.
  ASSERT_EQ(ai.seal_rolls.size(), 1u);
  EXPECT_EQ(ai.seal_rolls[31], expect);
  vs::collect_seal_keys(*u);
  EXPECT_EQ(ai.seeds[0].x, copy.x) << "remembered";
}

// The key sits in a different value depending on the kind: a kind 116 row is matched by its second
// value, 41, and a kind 140 row by its first, 42. The kind 5 row carries 41 in both and is still
// kept, because its kind has no key.
TEST_F(SealTest, FiltersKeepTheOrderOfWhatTheyKeep) {
  passive_rows({seal_row(0x24000001, 87, kCond, 41, 0, 1), seal_row(0x24000002, 87, kCond, 42, 0, 0),
                seal_row(0x24000003, 116, 0, 41, 0, 0), seal_row(0x24000004, 140, 42, 0, 0, 0),
                seal_row(0x24000005, 130, 0, 43, 0, 0), seal_row(0x24000006, 141, 44, 0, 0, 0),
                seal_row(0x24000007, 5, 41, 41, 0, 0)});
  auto player = put(vu::friend_player, 1, 1);
  // The player does not hold kCond, so both rows apply: 41 becomes a sealed key and 42 a
  // controller key.
  give(*player, row(0x24000001));
  give(*player, row(0x24000002));
  std::vector<const vi::passiveinf_t*> list{&row(0x24000003), &row(0x24000004), nullptr, &row(0x24000005),
                                            &row(0x24000007), &row(0x24000006)};
  vs::filter_passive_triggers(*player, list);
  // 41 sealed; 42 a controller key (a player drops it too); null and kind 5
  // have key 0, which is not sealed.
  EXPECT_EQ(list, (std::vector<const vi::passiveinf_t*>{nullptr, &row(0x24000005), &row(0x24000007),
                                                         &row(0x24000006)}));
  // An NPC drops a controller key only when its AI keeps it.
  auto npc = enemy(false);
  give(*npc, row(0x24000002));
  skillinf_t s42 = skill(42, 2), s43 = skill(43, 2);
  std::vector<vs::skill_candidate_t> skills{{&s42, 1, 0}, {nullptr, 2, 0}, {&s43, 3, 0}};
  // The first pass keeps all three, since 42 is a controller key that the AI has not kept yet; it
  // does record that the kept keys were consulted. Once 42 is inserted, the same call drops that
  // candidate, and the null one stays with its place and value.
  vs::filter_skill_candidates(*npc, skills);
  EXPECT_EQ(skills.size(), 3u);
  EXPECT_TRUE(vl::npc_controller(*npc).kept_keys_consulted);
  vl::npc_controller(*npc).kept_keys.insert(42);
  vs::filter_skill_candidates(*npc, skills);
  ASSERT_EQ(skills.size(), 2u);
  EXPECT_EQ(skills[0].value, 2);
  EXPECT_EQ(skills[1].value, 3);
  // A sealed key 0 drops the null row and the other kinds.
  passive_rows({seal_row(0x24000008, 87, kCond, 0, 0, 1), seal_row(0x24000007, 5, 41, 41, 0, 0)});
  auto other = put(vu::friend_player, 3, 3);
  give(*other, row(0x24000008));
  std::vector<const vi::passiveinf_t*> zero{nullptr, &row(0x24000007)};
  vs::filter_passive_triggers(*other, zero);
  EXPECT_TRUE(zero.empty());
  EXPECT_TRUE(vs::controller_seal_allows(5, *other, 1)) << "not an NPC";
  // Key 5 is not among the NPC's kept keys. Of the three last arguments tried, 0 and -1 let it
  // through and 1 refuses it, while the same 1 passes for the player.
  EXPECT_TRUE(vs::controller_seal_allows(5, *npc, 0));
  EXPECT_FALSE(vs::controller_seal_allows(5, *npc, 1));
  EXPECT_TRUE(vs::controller_seal_allows(5, *npc, -1));
}

}  // namespace VARUNE_TEST_NS
