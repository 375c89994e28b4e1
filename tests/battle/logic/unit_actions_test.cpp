// Marking targets hit, the sacrifice down to one hit point and the drain.
#include <cfloat>
#include <climits>
#include <cmath>

#include "battle/logic/actions/unit_actions.h"
#include "battle/unit/controllers.h"
#include "data/dungeon_records.h"
#include "battle/scene/system.h"
#include "data/game_record.h"
#include "tests/battle/logic/attack_fixture.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// A drain row: flag word, parameter id, factor and addend.
skillinf_t absorb_row(std::int32_t flags, std::int32_t id, float factor, float addend) {
  // The drained amount is base x factor + addend, where the id at byte 36 picks the base. With id
  // 23, factor 0 and addend 0.4, a target with 30 hit points gives 30 x 0 + 0.4 = 0.4 before the
  // minimum of 1 applies.
  skillinf_t r = skill(0x100000B0, 42);
  varune::fld_detail::store_i32(r.bytes + 32, flags);
  varune::fld_detail::store_i32(r.bytes + 36, id);
  varune::fld_detail::store_f32(r.bytes + 52, factor);
  varune::fld_detail::store_f32(r.bytes + 56, addend);
  return r;
}

// Puts a hero with 100 hit points beside an imp with 30 and wraps both as combatants, so that a
// test can let either one act on the other.
class UnitActionsTest : public AttackTest {
 protected:
  void SetUp() override {
    AttackTest::SetUp();
    // Each test text starts with its own line number, so a logged line shows which text was chosen
    // as well as what was filled in.
    testsupport::load_battle_texts({{1, {{0x200, "Hero"}, {0x201, "Imp"}}},
                                    {2, {{16, "16 <unit> <num><col>"}, {17, "17 <unit> <num>"}, {96, "96 <unit>"}}}});
    hero_unit = unit(hero, vu::friend_player, 1, 1, 100.0, vu::unit_class_t::player);
    imp_unit = unit(imp, vu::foe_class1, 2, 1, 30.0, vu::unit_class_t::enemy);
    player = combatant(hero_unit);
    enemy = combatant(imp_unit);
    player->max_life = 100.0;
    enemy->max_life = 30.0;
    // The sacrifice changes the floor mark and variable 25. Both start from 0 here so that a test
    // can tell a change from a leftover.
    system->floor_state.condition_level = 0;
    varune::data::set_ivalue(25, 0);
  }
  // Makes the order's part for a unit with a given outcome: the tests use 2 for a hit and 1 for a
  // miss, while 0 is a value that the action under test may replace.
  static vb::act::unit_t part_of(const vu::unit_t& u, std::int32_t outcome = 2) {
    vb::act::unit_t p(u);
    p.outcome = outcome;
    return p;
  }
  unit_row_t hero{0x200, 11};
  unit_row_t imp{0x201, 77};
  std::shared_ptr<testsupport::unit_double_t> hero_unit, imp_unit;
  std::unique_ptr<vl::combatant_t> player, enemy;
  vb::act::action_t order;
  vl::item_pool_t pool;
};

TEST_F(UnitActionsTest, HitMarksEveryTargetAndChangesNothing) {
  const skillinf_t row = skill(0x100000B1, 30);
  vl::hit_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
  vb::act::unit_t part = part_of(*imp_unit, 0);
  // The target has no life and the part has no outcome, and the action still answers true. It has
  // none of the gates that the sacrifice and the drain apply.
  imp_unit->life_value = 0.0;
  EXPECT_TRUE(a.is_hit(*enemy));
  EXPECT_TRUE(a.apply(part, *enemy));
  EXPECT_EQ(imp_unit->life_value, 0.0);
  EXPECT_TRUE(order.suborders.empty());
  // The answer is given without an entry in the hit cache, so nothing is stored for a later hit
  // check.
  EXPECT_TRUE(a.hit_cache.empty());
}

TEST_F(UnitActionsTest, SacrificeLeavesOneHitPointAndLogsOne) {
  struct case_t {
    double life;
    double loss;
  };
  // 1.0000000000000002 is the next double above 1. From 30 the loss rounds to 29 and leaves 1.
  // From 1.5 it is just under 0.5 and leaves just over 1. From 1 the difference would be negative,
  // so the smallest normal double is taken instead; subtracting it leaves exactly 1, yet the
  // reaction still carries a loss that isn't zero.
  for (const case_t& c : {case_t{30.0, 30.0 - 1.0000000000000002}, case_t{1.0, DBL_MIN}, case_t{1.5, 1.5 - 1.0000000000000002}}) {
    imp_unit->life_value = c.life;
    const skillinf_t row = skill(0x100000B2, 34);
    // A new order for each case keeps the expected log at a single line.
    vb::act::action_t local;
    // This bit is what lets voice code 12 into the part; the player's test below leaves it unset
    // and gets no code.
    local.play_options = 0x01;
    vl::sacrifice_t a(&local, player.get(), &pool, nullptr, &row, nullptr);
    vb::act::unit_t part = part_of(*imp_unit);
    ASSERT_TRUE(a.apply(part, *enemy)) << c.life;
    ASSERT_TRUE(part.reaction) << c.life;
    EXPECT_EQ(part.reaction->hp.delta, -c.loss) << c.life;
    EXPECT_GE(imp_unit->life_value, 1.0) << c.life;
    // The line shows 1 in the three cases, though the loss runs from almost nothing to 29.
    EXPECT_EQ(log_lines(local), std::vector<std::string>{"17 [ff8000]Imp[] 1"}) << c.life;
    EXPECT_EQ(part.voice_ids, std::vector<std::int32_t>{12}) << c.life;
  }
  EXPECT_EQ(system->floor_state.condition_level, 0) << "an enemy leaves the mark alone";
}

TEST_F(UnitActionsTest, SacrificeOnThePlayerSetsTheMarkAndVariable25) {
  const skillinf_t row = skill(0x100000B2, 34, {{81, 0x20}});
  // The roles are turned round: the imp acts and the hero is the target, since the mark, the
  // variable and the second line, 96, belong to the player as target only.
  vl::sacrifice_t a(&order, enemy.get(), &pool, nullptr, &row, nullptr);
  vb::act::unit_t part = part_of(*hero_unit);
  ASSERT_TRUE(a.apply(part, *player));
  EXPECT_EQ(system->floor_state.condition_level, -1);
  EXPECT_EQ(varune::data::get_ivalue(25), 1);
  EXPECT_EQ(log_lines(order), (std::vector<std::string>{"17 [80ffff]Hero[] 1", "96 [80ffff]Hero[]"}));
  EXPECT_TRUE(part.voice_ids.empty()) << "byte 81 bit 0x20 and the presentation mode keep code 12 out";
  // A missed or dead target is refused.
  vb::act::unit_t missed = part_of(*hero_unit, 1);
  EXPECT_FALSE(a.apply(missed, *player));
  // Half a hit point already counts as dead: the limit is 1, not 0. The part still holds outcome
  // 2, so this refusal comes from the life value alone.
  hero_unit->life_value = 0.5;
  EXPECT_FALSE(a.apply(part, *player));
}

TEST_F(UnitActionsTest, DrainByDamageOrParameterAtLeastOneLoggedOnce) {
  // Starting at 50 of 100 leaves room for the gains, so a limit at full life can't hide a wrong
  // amount.
  hero_unit->life_value = 50.0;
  // Ties the order's user part to the hero. The drained total is added to that part and logged
  // through it; the last section of the next test shows what happens without this.
  order.user.object_id = hero_unit->id;
  // By the damage dealt in this action: none dealt, nothing drained.
  const skillinf_t by_damage = absorb_row(0, INT32_MIN, 0.5f, 0.0f);
  vl::absorb_t a(&order, player.get(), &pool, nullptr, &by_damage, nullptr);
  vb::act::unit_t part = part_of(*imp_unit);
  EXPECT_FALSE(a.apply(part, *enemy));
  EXPECT_EQ(hero_unit->life_value, 50.0);
  enemy->damage_taken = 9.0;
  ASSERT_TRUE(a.apply(part, *enemy));
  EXPECT_EQ(hero_unit->life_value, 54.0) << "floor(9 x 0.5)";
  // By a parameter: 0.4 computed drains 1 (kind 23: the target's hit points).
  const skillinf_t by_value = absorb_row(0, 23, 0.0f, 0.4f);
  vl::absorb_t b(&order, player.get(), &pool, nullptr, &by_value, nullptr);
  ASSERT_TRUE(b.apply(part, *enemy));
  EXPECT_EQ(hero_unit->life_value, 55.0);
  // The user part adds up the drains of both actions in this order, 4 + 1, while each action keeps
  // a total of its own for its log line.
  EXPECT_EQ(order.user.absorbed, 5.0);
  vl::combatant_list_t none;
  a.global_after_compute(none, 0);
  // The first call logs the total and sets it back to 0, so this second one adds no line.
  a.global_after_compute(none, 0);
  b.global_after_compute(none, 0);
  EXPECT_EQ(log_lines(order), (std::vector<std::string>{"16 [80ffff]Hero[] 4[]", "16 [80ffff]Hero[] 1[]"}));
}

TEST_F(UnitActionsTest, DrainGatesAndABaseThatIsNotANumber) {
  order.user.object_id = hero_unit->id;
  hero_unit->life_value = 50.0;
  struct case_t {
    const char* name;
    std::int32_t flags;
    std::int32_t outcome;
    double target_life;
    float factor;
    bool drains;
  };
  // Flag bit 1 lifts the refusal of a miss and bit 0 the refusal of a dead target. In the case
  // with 0.5 life and bit 0 the drain computes 0.5, which the minimum raises to 1. A NaN factor
  // spoils the amount and ends in a refusal, not in the minimum of 1.
  const std::vector<case_t> cases{
      {"missed", 0, 1, 30.0, 1.0f, false},
      {"missed with flag bit 1", 0x02, 1, 30.0, 1.0f, true},
      {"dead", 0, 2, 0.5, 1.0f, false},
      {"dead with flag bit 0", 0x01, 2, 0.5, 1.0f, true},
      {"a base that is not a number", 0, 2, 30.0, std::nanf(""), false},
  };
  for (const case_t& c : cases) {
    imp_unit->life_value = c.target_life;
    const skillinf_t row = absorb_row(c.flags, 23, c.factor, 0.0f);
    vl::absorb_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
    vb::act::unit_t part = part_of(*imp_unit, c.outcome);
    EXPECT_EQ(a.apply(part, *enemy), c.drains) << c.name;
    EXPECT_EQ(a.total > 0.0, c.drains) << c.name;
  }
  // No shown user part: the total is dropped without a line.
  vb::act::action_t hidden;
  const skillinf_t row = absorb_row(0, 23, 1.0f, 0.0f);
  imp_unit->life_value = 30.0;
  vl::absorb_t a(&hidden, player.get(), &pool, nullptr, &row, nullptr);
  vb::act::unit_t part = part_of(*imp_unit);
  ASSERT_TRUE(a.apply(part, *enemy));
  vl::combatant_list_t none;
  a.global_after_compute(none, 0);
  EXPECT_TRUE(log_lines(hidden).empty());
  EXPECT_EQ(a.total, 0.0);
}

TEST_F(UnitActionsTest, ValetRepositioningMovesPlannedValetsAndStampsEveryValet) {
  unit_row_t pal_row{0x202, 12};
  auto pal = unit(pal_row, vu::friend_valet, 3, 3, 20.0, vu::unit_class_t::valet);
  auto other = unit(pal_row, vu::friend_valet, 5, 5, 20.0, vu::unit_class_t::valet);
  pal->dir = 0;
  const skillinf_t row = skill(0x100000B5, 55);
  vl::repos_valet_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
  // A plan entry is the direction followed by the cell: face 6 and move to (8, 2). The map is
  // keyed by unit id, and `other` gets no entry on purpose.
  a.places[pal->id] = {6, 8, 2};
  // A target missing from the map: unchanged, true.
  vl::combatant_t stays(other);
  vb::act::unit_t untouched = part_of(*other, 1);
  EXPECT_TRUE(a.apply(untouched, stays));
  // The part began with outcome 1 and keeps it, which shows that an unplanned valet's part isn't
  // written at all; a planned one is set to 2 below.
  EXPECT_EQ(untouched.outcome, 1);
  EXPECT_EQ(untouched.turned_dir, -1);
  EXPECT_EQ(other->has_area_t::area, (vu::area_t{5, 5, 6, 6}));
  // A planned valet moves and faces its new direction.
  vl::combatant_t moved(pal);
  vb::act::unit_t part = part_of(*pal, 0);
  EXPECT_TRUE(a.apply(part, moved));
  // Areas are half open, so one cell at (8, 2) runs to (9, 3).
  EXPECT_EQ(pal->has_area_t::area, (vu::area_t{8, 2, 9, 3}));
  EXPECT_EQ(pal->dir, 6);
  EXPECT_EQ(part.turned_dir, 6);
  EXPECT_EQ(part.to.x0, 8);
  EXPECT_EQ(part.to.y0, 2);
  EXPECT_EQ(part.outcome, 2);
  // The after hook: every valet's controller gets turn_second, the enemy's
  // and the player's do not; the dungeon record is marked.
  system->turn_second = 37;
  auto& dungeon = varune::data::dungeon_store_t::body(varune::data::dungeon_store());
  dungeon.valets_repositioned = 0;
  // Marks the saved copy as valid first, so that the 0 checked below can only come from the hook.
  varune::data::dungeon_store().saved_valid = 1;
  vl::combatant_list_t none;
  // The target list is empty, so the hook finds the valets on its own. That is why `other`, which
  // had no plan entry, is stamped as well.
  a.global_after_compute(none, 0);
  EXPECT_EQ(pal->controller().turn_stamp, 37);
  EXPECT_EQ(other->controller().turn_stamp, 37);
  EXPECT_EQ(imp_unit->controller().turn_stamp, 0);
  EXPECT_EQ(hero_unit->controller().turn_stamp, 0);
  EXPECT_EQ(dungeon.valets_repositioned, 1);
  EXPECT_EQ(varune::data::dungeon_store().saved_valid, 0u) << "the record is marked changed";
  // Without an active player the plan is empty and false.
  system->units.erase(hero_unit->id);
  // The cache holds its own reference to the hero, so erasing him from the unit map alone would
  // leave him reachable as the active player.
  system->active_player_cache.reset();
  EXPECT_FALSE(a.global_before_compute(none));
  // The entry for `pal` set earlier is gone: a failed plan clears the map, so no old position can
  // be applied afterwards.
  EXPECT_TRUE(a.places.empty());
}

// The valets-repositioned byte rides after the dungeon record's 52 saved
// elements once it is set; a 52-element record (an older save) reads 0.
TEST_F(UnitActionsTest, TheValetsRepositionedByteSurvivesASaveAndAnOlderSaveReadsZero) {
  // Encodes a dungeon record as a packed list. The number of elements in that list is what tells
  // the old form from the new one.
  const auto encoded = [](varune::data::dungeon_t& d) {
    varune::value_writer_t list = varune::value_writer_t::array();
    varune::data::encode_dungeon(d, list);
    return list.finish();
  };
  const auto parsed = [](const std::vector<std::uint8_t>& bytes) {
    const std::uint8_t* cursor = bytes.data();
    return varune::packed_parse(cursor, bytes.data() + bytes.size());
  };
  varune::data::dungeon_t untouched;
  varune::data::create_dungeon(untouched);
  // A marker value to look for after the old form is decoded, so the last check can tell a real
  // load from a fresh record.
  untouched.ints[4] = 77;
  const std::vector<std::uint8_t> old_bytes = encoded(untouched);
  EXPECT_EQ(parsed(old_bytes).size(), 52u) << "an unset byte keeps the old form";

  // The after hook sets it; the record saves 53 elements and loads it back.
  unit_row_t pal_row{0x202, 12};
  unit(pal_row, vu::friend_valet, 3, 3, 20.0, vu::unit_class_t::valet);
  auto& live = varune::data::dungeon_store_t::body(varune::data::dungeon_store());
  // The live record is shared by the whole process and may still carry the byte from another test;
  // it is cleared so that the hook is what sets it.
  live.valets_repositioned = 0;
  const skillinf_t row = skill(0x100000B5, 55);
  vl::repos_valet_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
  vl::combatant_list_t none;
  a.global_after_compute(none, 0);
  const std::vector<std::uint8_t> bytes = encoded(live);
  const varune::packed_value_t list = parsed(bytes);
  ASSERT_EQ(list.size(), 53u);
  varune::data::dungeon_t loaded;
  varune::data::create_dungeon(loaded);
  varune::data::decode_dungeon(loaded, list);
  EXPECT_EQ(loaded.valets_repositioned, 1);
  // The extra element is appended at the end, so the positions of the earlier ones, and with them
  // the reading of older saves, don't shift.
  EXPECT_EQ(loaded.ints, live.ints) << "the 52 elements keep their places";

  varune::data::dungeon_t old;
  varune::data::create_dungeon(old);
  // The list ends after 52 elements. The decoder must accept that and leave the byte at 0 instead
  // of reading on.
  varune::data::decode_dungeon(old, parsed(old_bytes));
  EXPECT_EQ(old.valets_repositioned, 0);
  EXPECT_EQ(old.ints[4], 77);
}

TEST_F(UnitActionsTest, StepRequestAfterARobberyUnlessAPendingStepLives) {
  unit_row_t pal_row{0x202, 12};
  struct case_t {
    const char* name;
    bool item, money;
    std::vector<double> pending;  // lives of the stack, bottom first; -1 expired
    bool requested;
    std::size_t left;  // entries left on the stack
  };
  // The stack is cleaned from the top. With {20, 0.5, -1} the expired entry goes, then the dead
  // one, and the valet with 20 hit points stops it: one entry left and no request. With {0.5, -1}
  // nothing living remains, so the stack empties and the step is requested.
  const std::vector<case_t> cases{
      {"not robbed", false, false, {}, false, 0},
      {"robbed of an item", true, false, {}, true, 0},
      {"robbed of money", false, true, {}, true, 0},
      {"a living pending step", true, false, {20.0}, false, 1},
      {"dead and expired entries are popped", true, false, {20.0, 0.5, -1.0}, false, 1},
      {"only dead entries", false, true, {0.5, -1.0}, true, 0},
  };
  for (const case_t& c : cases) {
    // The system, the player and the enemy are shared by the cases, so the stack, the request flag
    // and the two robbery flags are set anew in each round.
    system->pending_steps.clear();
    // Holds the units until the end of the round, so that only the entries made from an empty
    // pointer are without a unit.
    std::vector<std::shared_ptr<testsupport::unit_double_t>> keep;
    for (double life : c.pending) {
      if (life < 0.0) {
        system->pending_steps.emplace_back(std::shared_ptr<vu::unit_t>());
        continue;
      }
      auto u = unit(pal_row, vu::friend_valet, 7, 7, life, vu::unit_class_t::valet);
      keep.push_back(u);
      system->pending_steps.emplace_back(u);
    }
    player->step_again = false;
    enemy->item_taken = c.item;
    enemy->money_taken = c.money;
    const skillinf_t row = skill(0x100000B6, 38);
    vl::req_step_t a(&order, player.get(), &pool, nullptr, &row, nullptr);
    vb::act::unit_t part = part_of(*imp_unit);
    // The action answers true whether or not it asks for a step; the request shows only in
    // step_again.
    EXPECT_TRUE(a.apply(part, *enemy)) << c.name;
    EXPECT_EQ(player->step_again, c.requested) << c.name;
    if (c.item || c.money) {
      EXPECT_EQ(system->pending_steps.size(), c.left) << c.name;
    }
  }
}

}  // namespace VARUNE_TEST_NS
