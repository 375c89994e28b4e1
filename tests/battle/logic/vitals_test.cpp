// Level changes, curses and uncurses, the hunger reset, the player's
// permanent bonuses and the follow-up skills.
#include <climits>
#include <cmath>

#include "battle/logic/follow_ups.h"
#include "data/dungeon_records.h"
#include "tests/battle/logic/item_action_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace oracle = testsupport::oracle;

// A row of p1..p3 and the float f.
skillinf_t vital_row(std::int32_t kind, std::int32_t p1, std::int32_t p2 = 0, std::int32_t p3 = 0,
                     float f = std::nanf("")) {
  // The rows share one id and differ only in kind and parameters. A NaN in f stands for "no float
  // given": the curse rows then act on everything worn, and the permanent bonus falls back on p1.
  skillinf_t r = skill(0x10000070, kind);
  varune::fld_detail::store_i32(r.bytes + 32, p1);
  varune::fld_detail::store_i32(r.bytes + 36, p2);
  varune::fld_detail::store_i32(r.bytes + 40, p3);
  varune::fld_detail::store_f32(r.bytes + 52, f);
  return r;
}

// The player is both the actor and, in several tests, the target. Each test builds an action from
// a row made by vital_row and calls is_hit, apply or a global step on it directly, without a
// battle turn around it.
class VitalsTest : public ItemActionTest {
 protected:
  void SetUp() override {
    ItemActionTest::SetUp();
    // The row only makes passive kind 107 available; the curse test gives it to the player when it
    // needs the block.
    passive_rows({testsupport::passive_row(0x2C000201, 107)});
    player_unit = unit(hero, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    player = combatant(player_unit);
  }
  // Outcome 2 is a hit and 1 a miss. The default lets apply run, and a test passes 1 to see it
  // refuse.
  vb::act::unit_t part_of(const vu::unit_t& u, std::int32_t outcome = 2) {
    vb::act::unit_t p(u);
    p.outcome = outcome;
    return p;
  }
  // The first number is the row id, and gear() names a wearer by the same id, so gear for 0x200 is
  // the player's own.
  unit_row_t hero{0x200, 11};
  unit_row_t imp{0x201, 77};
  unit_row_t pixie{0x202, 78};
  std::shared_ptr<testsupport::unit_double_t> player_unit;
  // Declared after player_unit and so destroyed before it.
  std::unique_ptr<vl::combatant_t> player;
};

TEST_F(VitalsTest, LevelDeltasByClassCapsAndTheFloorOfOne) {
  struct case_t {
    std::int32_t level, cap, delta;
    bool hit;
    std::int32_t after;
  };
  const case_t cases[] = {
      {5, 5, 3, false, 5},       // at the cap a rise misses
      {3, 10, -5, true, 1},      // never below 1
      {1, 10, -1, false, 1},     // at level 1 a fall misses
      {4, 10, 0, false, 4},      // no delta
      {4, 10, 2, true, 6},
      {7, 10, INT_MIN, true, 1},  // the sum in 64 bits, then at least 1
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.delta);
    auto e = unit(imp, vu::foe_class1, 3, 1, 30.0, vu::unit_class_t::enemy);
    e->level_value = c.level;
    e->level_cap_value = c.cap;
    auto target = combatant(e);
    // Selects p2 as the delta. p1 and p3 hold 99, so reading the wrong parameter would push the
    // level up to the cap instead of giving the expected result.
    target->type_class = 1;  // reads p2
    const skillinf_t row = vital_row(8, 99, c.delta, 99);
    // A fresh action for each case keeps the parts of one from piling up in the next.
    vb::act::action_t local;
    vl::level_t action(&local, player.get(), &pool, nullptr, &row, nullptr);
    EXPECT_EQ(action.is_hit(*target), c.hit);
    if (!c.hit) continue;
    vb::act::unit_t part = part_of(*e);
    // Traced: 3 - 5 = -2 is raised to 1, 4 + 2 = 6 stays below the cap of 10, and 7 + INT_MIN also
    // ends at 1.
    EXPECT_TRUE(action.apply(part, *target));
    EXPECT_EQ(e->level_value, c.after);
  }
  // The player's unit is never a target of a level change.
  const skillinf_t row = vital_row(8, 1, 1, 1);
  vl::level_t action(&order, player.get(), &pool, nullptr, &row, nullptr);
  EXPECT_FALSE(action.is_hit(*player));
  vb::act::unit_t part = part_of(*player_unit);
  // apply refuses the player on its own, even though the part carries the outcome of a hit.
  EXPECT_FALSE(action.apply(part, *player));
}

TEST_F(VitalsTest, ARiseAddsTheWholePointsOfTheNewBaseLifeAndShowsTheLevelUp) {
  auto e = unit(imp, vu::foe_class1, 3, 1, 30.0, vu::unit_class_t::enemy);
  e->level_value = 2;
  e->max_life_value = 40.6;
  // Base life by level. The gain is the difference of the whole parts, 52 - 40 = 12, and is added
  // to the current life of 30.
  e->max_life_at_level = {{3, 52.3}, {2, 40.6}};
  auto target = combatant(e);
  const skillinf_t row = vital_row(8, 1, 1, 1);
  vl::level_t action(&order, player.get(), &pool, nullptr, &row, nullptr);
  vb::act::unit_t part = part_of(*e);
  ASSERT_TRUE(action.apply(part, *target));
  EXPECT_DOUBLE_EQ(e->life_value, 42.0) << "floor(52.3) - floor(40.6) = 12 more";
  const vb::act::show_levelup_t* shown = nullptr;
  for (const auto& so : order.suborders)
    if (auto* s = dynamic_cast<const vb::act::show_levelup_t*>(so.get())) shown = s;
  ASSERT_NE(shown, nullptr);
  EXPECT_EQ(shown->unit, e->id);
  EXPECT_EQ(shown->level, 3);
  EXPECT_DOUBLE_EQ(shown->hp, 42.0);
  // The maximum is shown unrounded; only the gain is worked out from whole points.
  EXPECT_DOUBLE_EQ(shown->hp_max, 52.3);
  EXPECT_EQ(shown->gauge_kind, 0);
  EXPECT_EQ(shown->levels_gained, -1);
  EXPECT_EQ(shown->effect_flag, 1);
  EXPECT_EQ(shown->position.x0, 3);
  EXPECT_EQ(text_ids(order), std::vector<int>{3});
  // A fall logs text 4 and leaves the life alone.
  vb::act::action_t again;
  const skillinf_t down = vital_row(8, -1, -1, -1);
  vl::level_t fall(&again, player.get(), &pool, nullptr, &down, nullptr);
  // The enemy is at level 3 after the rise, so a delta of -1 brings it back to 2.
  ASSERT_TRUE(fall.apply(part, *target));
  EXPECT_EQ(e->level_value, 2);
  EXPECT_DOUBLE_EQ(e->life_value, 42.0);
  EXPECT_EQ(text_ids(again), std::vector<int>{4});
}

TEST_F(VitalsTest, WholeCurseAndUncurseOfTheTargetsWornItems) {
  // Two pieces belong to the player, one to the imp's row 0x201, and the stack is no gear. This
  // tells "all that the target wears" apart from "all in the inventory".
  inventory({gear(0x400, 0x200, false), gear(0x401, 0x200, true), gear(0x402, 0x201, false), stack(0x500, 2)});
  const skillinf_t uncurse = vital_row(9, 0);
  vl::curse_t a(&order, player.get(), &pool, nullptr, &uncurse, nullptr);
  vb::act::unit_t part = part_of(*player_unit);
  ASSERT_TRUE(a.apply(part, *player));
  // Bit 0x20 of an item's flags is its curse mark.
  for (const vd::item_t& s : slots()) EXPECT_EQ(s.flags & 0x20u, 0u) << s.id;
  // Nothing cursed: text 84 all the same.
  ASSERT_TRUE(a.apply(part, *player));
  EXPECT_EQ(text_ids(order), (std::vector<int>{84, 84}));
  // p1 != 0 curses only what the target wears.
  vb::act::action_t cursing;
  const skillinf_t curse = vital_row(9, 1);
  vl::curse_t b(&cursing, player.get(), &pool, nullptr, &curse, nullptr);
  ASSERT_TRUE(b.apply(part, *player));
  EXPECT_NE(slots()[0].flags & 0x20u, 0u);
  EXPECT_NE(slots()[1].flags & 0x20u, 0u);
  // The third item is worn under row 0x201, so cursing the player's gear must leave it alone.
  EXPECT_EQ(slots()[2].flags & 0x20u, 0u);
  EXPECT_EQ(text_ids(cursing), std::vector<int>{82});
  // Passive 107 blocks a curse, not an uncurse.
  give(*player_unit, passive_of_kind(107));
  vl::curse_t c(&cursing, player.get(), &pool, nullptr, &curse, nullptr);
  EXPECT_FALSE(c.is_hit(*player));
  vl::curse_t d(&cursing, player.get(), &pool, nullptr, &uncurse, nullptr);
  // The passive is still active here, which shows that only the cursing direction is blocked.
  EXPECT_TRUE(d.is_hit(*player));
  // A missed part does nothing.
  vb::act::unit_t missed = part_of(*player_unit, 1);
  EXPECT_FALSE(d.apply(missed, *player));
}

TEST_F(VitalsTest, SingleUncursePrefersTheActorsOwnItemsAndPicksBeforeTheVerdict) {
  auto e = unit(imp, vu::foe_class1, 3, 1, 30.0, vu::unit_class_t::enemy);
  auto target = combatant(e);
  // Two cursed items of another wearer, one of the actor (row 0x200).
  inventory({gear(0x400, 0x202, true), gear(0x401, 0x200, true), gear(0x402, 0x202, true)});
  const std::uint32_t seed = 0x1234567u;
  // The state of the pick generator is set by hand so that draws can be counted: one xorshift32
  // step from the seed means exactly one draw.
  state(vl::dungeon_random_t::item_pick) = seed;
  // A real number in f asks for a single item and is the chance of success; 1.0 succeeds and 0.0
  // below fails.
  const skillinf_t sure = vital_row(9, 0, 0, 0, 1.0f);
  vl::curse_t a(&order, player.get(), &pool, nullptr, &sure, nullptr);
  vb::act::unit_t part = part_of(*e);
  // The target is the enemy, but the cursed item of row 0x200, the actor's, is chosen over the two
  // of row 0x202.
  ASSERT_TRUE(a.apply(part, *target));
  EXPECT_EQ(slots()[1].flags & 0x20u, 0u) << "the actor's own item";
  EXPECT_NE(slots()[0].flags & 0x20u, 0u);
  EXPECT_EQ(state(vl::dungeon_random_t::item_pick), oracle::xorshift32(seed)) << "one draw over one candidate";
  EXPECT_EQ(text_ids(order), std::vector<int>{83});
  // Chance 0: the pick is still drawn, then text 146.
  vb::act::action_t failing;
  const skillinf_t never = vital_row(9, 0, 0, 0, 0.0f);
  vl::curse_t b(&failing, player.get(), &pool, nullptr, &never, nullptr);
  const std::uint32_t before = state(vl::dungeon_random_t::item_pick);
  EXPECT_FALSE(b.apply(part, *target));
  // The generator has moved although the attempt failed, so the item is drawn before the chance is
  // judged. Swapping the two would shift later picks.
  EXPECT_NE(state(vl::dungeon_random_t::item_pick), before);
  EXPECT_EQ(text_ids(failing), std::vector<int>{146});
  EXPECT_NE(slots()[0].flags & 0x20u, 0u);
  EXPECT_NE(slots()[2].flags & 0x20u, 0u);
  // Nothing cursed at all: text 145.
  inventory({gear(0x400, 0x202, false)});
  vb::act::action_t none;
  vl::curse_t c(&none, player.get(), &pool, nullptr, &sure, nullptr);
  // Even a chance of 1.0 fails when there is no cursed item to pick, and the text differs from
  // that of a failed chance.
  EXPECT_FALSE(c.apply(part, *target));
  EXPECT_EQ(text_ids(none), std::vector<int>{145});
}

TEST_F(VitalsTest, CurseUsableByTable) {
  auto valet = unit(pixie, vu::friend_valet, 2, 1, 30.0, vu::unit_class_t::valet);
  auto e = unit(imp, vu::foe_class1, 3, 1, 30.0, vu::unit_class_t::enemy);
  const skillinf_t curse = vital_row(9, 1), uncurse = vital_row(9, 0);
  inventory({gear(0x400, 0x200, true), gear(0x401, 0x200, false)});
  EXPECT_EQ(vl::curse_usable(*e, *player_unit, uncurse), 0);
  EXPECT_EQ(vl::curse_usable(*e, *player_unit, curse), 0) << "something worn is not cursed";
  slots()[1].flags |= 0x20u;
  // Both pieces worn under 0x200 are now cursed, so the curse has nothing left to change and the
  // answer goes from 0 to 2.
  EXPECT_EQ(vl::curse_usable(*e, *player_unit, curse), 2);
  // No item in the inventory belongs to the valet's row 0x202, and having nothing to curse gives
  // the same 2.
  EXPECT_EQ(vl::curse_usable(*e, *valet, curse), 2);
  // The imp's row 0x201 has no gear either, but with the player as the first unit and the enemy as
  // the second the answer is 0.
  EXPECT_EQ(vl::curse_usable(*player_unit, *e, curse), 0);
}

TEST_F(VitalsTest, DecurseByItemKindAndTheHungerReset) {
  // The last number is the item kind that decurse_t matches: 7 for 0x400 and 8 for 0x401.
  unit_rows({item_row(0x400, 0x21000040, 7), item_row(0x401, 0x21000040, 8)});
  inventory({gear(0x400, 0x200, true), gear(0x401, 0x200, true), gear(0x402, 0x201, true)});
  // Decursing and the hunger reset work on the actor before any target is computed, so an empty
  // target list is enough.
  vl::combatant_list_t none;
  // p1 = 8 picks out item 0x401 alone; 0x400 is of kind 7 and stays cursed until the next action.
  const skillinf_t by_kind = vital_row(79, 8);
  vl::decurse_t a(&order, player.get(), &pool, nullptr, &by_kind, nullptr);
  EXPECT_TRUE(a.global_before_compute(none));
  EXPECT_NE(slots()[0].flags & 0x20u, 0u);
  EXPECT_EQ(slots()[1].flags & 0x20u, 0u);
  EXPECT_EQ(text_ids(order), std::vector<int>{83});
  // INT_MIN in p1 means no kind filter: the rest of the actor's cursed gear is freed, and the text
  // changes from 83 to 84.
  const skillinf_t all = vital_row(79, INT_MIN);
  vl::decurse_t b(&order, player.get(), &pool, nullptr, &all, nullptr);
  EXPECT_TRUE(b.global_before_compute(none));
  EXPECT_EQ(slots()[0].flags & 0x20u, 0u);
  EXPECT_NE(slots()[2].flags & 0x20u, 0u) << "another wearer's item";
  EXPECT_EQ(text_ids(order), (std::vector<int>{83, 84}));

  system->hunger_progress = 150;
  const skillinf_t hunger = vital_row(83, 0);
  vl::reset_hunger_t h(&order, player.get(), &pool, nullptr, &hunger, nullptr);
  EXPECT_TRUE(h.global_before_compute(none));
  EXPECT_EQ(system->hunger_progress, 0);
}

TEST_F(VitalsTest, PermanentBonusesClampAndIgnoreFractions) {
  vb::act::unit_t part = part_of(*player_unit);
  // Each run has its own action, so the returned text ids belong to that run, while the bonuses
  // live in the dungeon data and add up from one run to the next.
  auto run = [&](float f, std::int32_t p1) {
    vb::act::action_t local;
    const skillinf_t row = vital_row(80, p1, 0, 0, f);
    vl::append_vital_t a(&local, player.get(), &pool, nullptr, &row, nullptr);
    EXPECT_TRUE(a.is_hit(*player));
    EXPECT_TRUE(a.apply(part, *player));
    return text_ids(local);
  };
  // The whole part of 0.5 is 0, so there is no change and no text.
  EXPECT_TRUE(run(0.5f, INT_MIN).empty()) << "a fraction changes nothing";
  EXPECT_EQ(vl::dungeon_life_bonus(), 0.0);
  EXPECT_EQ(run(25.0f, 0), std::vector<int>{252});
  EXPECT_EQ(vl::dungeon_life_bonus(), 25.0);
  // 25 + 150000 = 150025 is cut to 99999. The next run takes 99999 - 300000 = -200001 up to
  // -99999, so the limit is the same on both sides.
  EXPECT_EQ(run(150000.0f, INT_MIN), std::vector<int>{252});
  EXPECT_EQ(vl::dungeon_life_bonus(), 99999.0);
  EXPECT_EQ(run(-300000.0f, INT_MIN), std::vector<int>{253});
  EXPECT_EQ(vl::dungeon_life_bonus(), -99999.0);
  // Without a float the amount comes from p1 and goes to the TP bonus instead of the life bonus.
  EXPECT_EQ(run(std::nanf(""), 12), std::vector<int>{254});
  EXPECT_EQ(vl::dungeon_tp_bonus(), 12);
  // The sum is taken in 64 bits before the clamp.
  vl::dungeon_tp_bonus() = 99000;
  // 99000 + 2147483000 = 2147582000 is above the 32-bit maximum of 2147483647. Added in 32 bits it
  // would overflow before the clamp could act.
  EXPECT_EQ(run(std::nanf(""), 2147483000), std::vector<int>{254});
  EXPECT_EQ(vl::dungeon_tp_bonus(), 99999);
  // 99999 - 2147483647 = -2147383648 is cut to -99999, and the text is the one for a fall, 255.
  EXPECT_EQ(run(std::nanf(""), INT_MIN + 1), std::vector<int>{255});
  EXPECT_EQ(vl::dungeon_tp_bonus(), -99999);
  // The life line carries an HP display; other units are missed.
  vb::act::action_t local;
  const skillinf_t row = vital_row(80, 0, 0, 0, 10.0f);
  vl::append_vital_t a(&local, player.get(), &pool, nullptr, &row, nullptr);
  ASSERT_TRUE(a.apply(part, *player));
  const vb::act::show_hp_t* hp = nullptr;
  for (const auto& so : local.suborders)
    if (auto* s = dynamic_cast<const vb::act::show_hp_t*>(so.get())) hp = s;
  ASSERT_NE(hp, nullptr);
  EXPECT_EQ(hp->unit, player_unit->id);
  EXPECT_TRUE(hp->immediate);
  auto e = unit(imp, vu::foe_class1, 3, 1, 30.0, vu::unit_class_t::enemy);
  auto target = combatant(e);
  EXPECT_FALSE(a.is_hit(*target));
}

TEST_F(VitalsTest, FollowUpSkillsAreQueuedForTheDriver) {
  // Only these three ids can be found as skills. The id 5 used below has no row, so its follow-up
  // is dropped without an entry.
  skill_rows({"i32:0x10000101 at:28 i32:2", "i32:0x10000102 at:28 i32:2", "i32:0x10000103 at:28 i32:2"});
  vl::combatant_list_t none;
  const skillinf_t first = vital_row(86, 0x10000101), second = vital_row(86, 0x10000102), missing = vital_row(86, 5);
  // The actions are temporaries that end with each statement, so what they queue has to outlive
  // them. The empty target list shows that queuing does not depend on a hit.
  vl::ensuite_t(&order, player.get(), &pool, nullptr, &first, nullptr).global_after_compute(none, 0);
  vl::ensuite_t(&order, player.get(), &pool, nullptr, &missing, nullptr).global_after_compute(none, 0);
  vl::ensuite_t(&order, player.get(), &pool, nullptr, &second, nullptr).global_after_compute(none, 0);
  ASSERT_EQ(system->pending_player_actions.size(), 2u);
  EXPECT_EQ(system->pending_player_actions[0]->row->id(), 0x10000101);
  // The flag notes whether the queue was empty when the entry was added: true for the first and
  // false for the second. The missing skill in between left no trace.
  EXPECT_TRUE(system->pending_player_actions[0]->queue_was_empty);
  EXPECT_EQ(system->pending_player_actions[1]->row->id(), 0x10000102);
  EXPECT_FALSE(system->pending_player_actions[1]->queue_was_empty);
  // The handover heap: smallest p2 first, ties first in.
  const std::pair<std::int32_t, std::int32_t> handovers[] = {
      {0x10000101, 5}, {0x10000102, 1}, {0x10000103, 5}, {0x10000101, -2}};
  for (const auto& [id, p2] : handovers) {
    const skillinf_t row = vital_row(84, id, p2);
    vl::handover_t(&order, player.get(), &pool, nullptr, &row, nullptr).global_after_compute(none, 0);
  }
  std::vector<std::pair<std::int32_t, std::int32_t>> seen;
  for (const auto& [key, record] : system->action_queue) {
    EXPECT_EQ(record->first, 0);
    EXPECT_EQ(record->second, -1);
    EXPECT_FALSE(record->flag);
    // p2 of the handover row serves both as the key in the queue and as the record's order value,
    // so the two must agree.
    EXPECT_EQ(record->order_value, key);
    seen.emplace_back(record->row->id(), key);
  }
  // Queued with p2 of 5, 1, 5 and -2, the records come out as -2, 1, 5, 5. Of the two with 5,
  // 0x10000101 was added before 0x10000103 and stays ahead of it.
  EXPECT_EQ(seen, (std::vector<std::pair<std::int32_t, std::int32_t>>{
                      {0x10000101, -2}, {0x10000102, 1}, {0x10000101, 5}, {0x10000103, 5}}));
}

}  // namespace VARUNE_TEST_NS
