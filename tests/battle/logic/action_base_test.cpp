// The effect-action base: the action serial, the reflection verdict, unit
// values by kind and the hug follow.
#include <cmath>
#include <limits>
#include <set>

#include "battle/act/action.h"
#include "battle/floor/floor_select.h"
#include "battle/step/effect_helpers.h"
#include "battle/logic/dungeon_random.h"
#include "battle/logic/position_snapshot.h"
#include "battle/unit/hug.h"
#include "battle/unit/player.h"
#include "data/game_record.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/rng_oracle.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace va = varune::battle::act;
namespace vs = varune::battle::step;
namespace oracle = testsupport::oracle;

constexpr std::int32_t kMax = std::numeric_limits<std::int32_t>::max();
constexpr std::int32_t kMin = std::numeric_limits<std::int32_t>::min();

TEST_F(ActionTest, SerialRunsThroughEveryValueButZero) {
  EXPECT_EQ(vl::next_action_serial(), 1);  // the first of a run
  EXPECT_EQ(vl::next_action_serial(), 2);
  vl::test_set_action_serial(kMax - 1);
  EXPECT_EQ(vl::next_action_serial(), kMax);
  EXPECT_EQ(vl::next_action_serial(), kMin);
  vl::test_set_action_serial(-2);
  EXPECT_EQ(vl::next_action_serial(), -1);
  EXPECT_EQ(vl::next_action_serial(), 1);
  // Each action draws one.
  auto u = put(vu::friend_player, 1, 1);
  vl::combatant_t user(u);
  const skillinf_t row = skill(0x10000001, 3);
  vl::action_t a(nullptr, &user, nullptr, nullptr, &row, nullptr);
  EXPECT_EQ(a.serial, 2);
  EXPECT_EQ(a.system, system.get());
}

// The uniform real of two 31-bit outputs from a xorshift32 state, and the
// state after them.
std::pair<double, std::uint32_t> oracle_unit(std::uint32_t x) {
  const std::uint32_t x1 = oracle::xorshift32(x);
  const std::uint32_t x2 = oracle::xorshift32(x1);
  const double g1 = static_cast<double>(x1 >> 1);
  const double g2 = static_cast<double>(x2 >> 1);
  return {(g1 + g2 * 2147483648.0) / (2147483648.0 * 2147483648.0), x2};
}

class ReflectTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // Kind 101 (always) and kind 137 at a total of 0.4.
    passive_rows({testsupport::passive_row(0x24000001, 101), testsupport::passive_row(0x24000002, 137, 0, 0, 0.4f)});
    // The skill's attack row: kind 2, byte 32 bit 0x01, byte 33 bit 0x02 clear.
    skill_rows({"i32:0x10000005 at:28 i32:2 u8:1"});
    user_unit = put(vu::friend_player, 1, 1);
    target_unit = put(0x100, 3, 1);
    user = std::make_unique<vl::combatant_t>(user_unit);
    target = std::make_unique<vl::combatant_t>(target_unit);
  }
  std::int32_t verdict(const skillinf_t& effect, const skillinf_t& first, vl::combatant_t& who,
                       const skillinf_t* lead = nullptr, const varune::info::unitinf_t* free_use = nullptr) {
    vl::skill_use_t use(&first, 0, 0, nullptr, 0);
    use.free_use = free_use;
    vl::action_t a(&order, user.get(), nullptr, &use, &effect, lead);
    return a.reflect_verdict(who);
  }

  vb::act::action_t order;
  std::shared_ptr<testsupport::unit_double_t> user_unit, target_unit;
  std::unique_ptr<vl::combatant_t> user, target;
};

TEST_F(ReflectTest, VerdictTable) {
  const skillinf_t reflectable = skill(0x10000005, 2, {{84, 0x20}});
  const skillinf_t plain = skill(0x10000005, 2);
  const skillinf_t never = skill(0x10000005, 2, {{83, 0x01}});
  give(*target_unit, passive_of_kind(101));
  EXPECT_EQ(verdict(plain, plain, *target), 0);                 // not reflectable
  EXPECT_EQ(verdict(reflectable, never, *target), 0);           // the first row is never reflected
  EXPECT_EQ(verdict(reflectable, plain, *user), 0);             // the user itself
  EXPECT_EQ(verdict(reflectable, plain, *target, &plain), 0);   // a lead row
  const varune::info::unitinf_t* object_row = world.rows.find(0x100);
  EXPECT_EQ(verdict(reflectable, plain, *target, nullptr, object_row), 0);  // free use
  EXPECT_EQ(verdict(reflectable, plain, *target), 1);           // passive 101
}

TEST_F(ReflectTest, Passive137DrawsOnceAndCaches) {
  give(*target_unit, passive_of_kind(137));
  const skillinf_t effect = skill(0x10000005, 2, {{84, 0x20}});
  // A seed whose draw falls below 0.4 and one whose draw does not.
  std::uint32_t below = 0, above = 0;
  for (std::uint32_t seed = 1; below == 0 || above == 0; ++seed) {
    const double u = oracle_unit(seed).first;
    if (u < 0.4 && below == 0) below = seed;
    if (u >= 0.4 && above == 0) above = seed;
  }
  std::uint32_t& state = vl::dungeon_random_state(vl::dungeon_random_t::reflect);
  state = below;
  vb::act::action_t order_a;
  vl::skill_use_t use(&effect, 0, 0, nullptr, 0);
  vl::action_t a(&order_a, user.get(), nullptr, &use, &effect, nullptr);
  EXPECT_EQ(a.reflect_verdict(*target), 2);
  const std::uint32_t after = oracle_unit(below).second;
  EXPECT_EQ(vl::dungeon_random_state(vl::dungeon_random_t::reflect), after);
  EXPECT_EQ(a.reflect_verdict(*target), 2);  // cached: no second draw
  EXPECT_EQ(vl::dungeon_random_state(vl::dungeon_random_t::reflect), after);

  vl::dungeon_random_state(vl::dungeon_random_t::reflect) = above;
  vl::action_t b(&order_a, user.get(), nullptr, &use, &effect, nullptr);
  EXPECT_EQ(b.reflect_verdict(*target), 0);
  EXPECT_EQ(vl::dungeon_random_state(vl::dungeon_random_t::reflect), oracle_unit(above).second);
}

TEST_F(ReflectTest, Passive137WithoutAnAttackRowDrawsNothing) {
  skill_rows({"i32:0x10000005 at:28 i32:2 u8:1 u8:2"});  // byte 33 bit 0x02 set
  give(*target_unit, passive_of_kind(137));
  vl::dungeon_random_state(vl::dungeon_random_t::reflect) = 12345;
  EXPECT_EQ(verdict(skill(0x10000005, 2, {{84, 0x20}}), skill(0x10000005, 2), *target), 0);
  EXPECT_EQ(vl::dungeon_random_state(vl::dungeon_random_t::reflect), 12345u);
}

// Each generator of the dungeon record steps its own seed word and no
// other; so do the floor selection's draw and the 64-bit engine.
TEST_F(ActionTest, EachDungeonGeneratorDrawsOnItsOwnWord) {
  auto& record = varune::data::dungeon_store_t::body(varune::data::dungeon_store());
  auto& seeds = record.seeds;
  auto& unsigned_words = record.uints;
  for (std::size_t i = 0; i < seeds.size(); ++i) seeds[i] = 0x1000u + static_cast<std::uint32_t>(i);
  for (std::size_t i = 0; i < unsigned_words.size(); ++i) unsigned_words[i] = 0x2000u + static_cast<std::uint32_t>(i);
  // Seed words by number, the unsigned words from the base on.
  auto changed_words = [&](const std::function<void()>& draw) {
    const auto before = seeds;
    const auto before_unsigned = unsigned_words;
    draw();
    std::vector<std::size_t> words;
    for (std::size_t i = 0; i < seeds.size(); ++i)
      if (seeds[i] != before[i]) words.push_back(i);
    for (std::size_t i = 0; i < unsigned_words.size(); ++i)
      if (unsigned_words[i] != before_unsigned[i]) words.push_back(vl::kDungeonUnsignedBase + i);
    return words;
  };
  std::set<std::size_t> taken;
  for (const vl::dungeon_random_t p : vl::kDungeonRandomPurposes) {
    const auto word = static_cast<std::size_t>(p);
    EXPECT_EQ(changed_words([p] { vl::dungeon_random_unit(p); }), std::vector<std::size_t>{word}) << word;
    EXPECT_TRUE(taken.insert(word).second) << word;
  }
  EXPECT_EQ(changed_words([] { varune::battle::dungeon_uniform_draw(); }),
            std::vector<std::size_t>{vl::kDungeonFloorDrawWord});
  EXPECT_EQ(changed_words([] { vl::dungeon_engine_unit(); }),
            (std::vector<std::size_t>{vl::kDungeonEngineLow, vl::kDungeonEngineHigh}));
  for (std::size_t w : {vl::kDungeonFloorDrawWord, vl::kDungeonEngineLow, vl::kDungeonEngineHigh})
    EXPECT_EQ(taken.count(w), 0u) << w;
  for (std::size_t w : vl::kDungeonLoadAdvancedWords) EXPECT_EQ(taken.count(w), 0u) << w;
}

TEST_F(ActionTest, ValueKinds) {
  auto a_unit = put(vu::friend_valet, 1, 1);
  auto b_unit = put(0x100, 2, 1);
  vl::combatant_t a(a_unit), b(b_unit);
  a.base_stats = {1, 2, 3, 4};
  a.passive_part = {10, 20, 30, 40};
  b.base_stats = {5, 6, 7, 8};
  b.passive_part = {0.5, 0.25, 0, 0};
  b.max_life = 55.0;
  EXPECT_DOUBLE_EQ(vl::read_unit_value(a, b, 1, -1), 11.0);
  EXPECT_DOUBLE_EQ(vl::read_unit_value(a, b, 14, -1), 5.5);  // the second's stat 1
  EXPECT_DOUBLE_EQ(vl::read_unit_value(a, b, 19, -1), 55.0);  // kind 6 of the second
  EXPECT_DOUBLE_EQ(vl::read_unit_value(a, b, 27, -1), -1.0);
  EXPECT_DOUBLE_EQ(vl::read_unit_value(a, b, 0, -7), -7.0);
  const skillinf_t row = skill(0x10000001, 3);
  vl::action_t act(nullptr, &a, nullptr, nullptr, &row, nullptr);
  EXPECT_DOUBLE_EQ(vl::read_value_or_max(act, b, 27, 23, -1), 55.0);
  EXPECT_DOUBLE_EQ(vl::read_value_or_max(act, b, 27, 24, -1), -1.0);  // not a player
  EXPECT_DOUBLE_EQ(vl::read_value_or_max(act, b, 14, 0, -1), 5.5);
  // Without an active player kinds 9 and 13 are 0.
  varune::battle::unit::player_set_dp(3.0f);
  ASSERT_EQ(system->active_player(), nullptr);
  EXPECT_DOUBLE_EQ(vl::read_unit_value(a, b, 9, -1), 0.0);
  EXPECT_DOUBLE_EQ(vl::read_unit_value(a, b, 13, -1), 0.0);
}

TEST_F(ActionTest, WritesToCompanionsAndThePlayer) {
  auto valet = put(vu::friend_valet, 1, 1);
  valet->unit_class = vu::unit_class_t::valet;
  auto player = put(vu::friend_player, 2, 1);
  player->unit_class = vu::unit_class_t::player;
  vl::combatant_t v(valet), p(player);
  vu::player_set_mp(7);
  vu::player_set_tp(8);
  EXPECT_FALSE(vl::write_unit_value(v, 24, 99));
  EXPECT_EQ(vu::player_mp(), 7);  // unchanged
  EXPECT_FALSE(vl::write_unit_value(v, 25, 42));
  EXPECT_EQ(vu::player_tp(), 42);
  EXPECT_FALSE(vl::write_unit_value(p, 24, 12.9));
  EXPECT_EQ(vu::player_mp(), 12);  // truncated
  EXPECT_FALSE(vl::write_unit_value(p, 26, 2.5));
  EXPECT_FLOAT_EQ(vu::player_dp(), 2.5f);
  EXPECT_FALSE(vl::write_unit_value(p, 30, 1));
  // Kind 23 sets the life.
  player->life_value = 10.0;
  p.max_life = 100.0;
  EXPECT_TRUE(vl::write_unit_value(p, 23, 4.0));
  EXPECT_DOUBLE_EQ(player->life(), 4.0);
}

TEST_F(ActionTest, IntegerWritesSaturate) {
  auto player = put(vu::friend_player, 2, 1);
  player->unit_class = vu::unit_class_t::player;
  vl::combatant_t p(player);
  vl::write_unit_value(p, 24, 3e9);
  EXPECT_EQ(vu::player_mp(), kMax);
  vl::write_unit_value(p, 25, -3e9);
  EXPECT_EQ(vu::player_tp(), kMin);
  log.clear();
  vl::write_unit_value(p, 24, std::nan(""));
  EXPECT_EQ(vu::player_mp(), 0);
  std::size_t lines = 0;
  for (std::size_t at = log.find("NaN"); at != std::string::npos; at = log.find("NaN", at + 1)) ++lines;
  EXPECT_EQ(lines, 1u) << log;
}

TEST_F(ActionTest, FollowHugMovesTheUnitWithOrWithoutACallback) {
  auto partner = put(0x100, 5, 5);
  auto big = put(0x100, 2, 2);
  big->size = 2;
  big->has_area_t::area = {2, 2, 4, 4};
  vu::hug_link(big, partner);
  // The cell of the 2x2 area nearest to the partner's centre is (3, 3).
  vl::follow_hug(*big, {});
  EXPECT_EQ(big->has_area_t::area, (vu::area_t{3, 3, 5, 5}));
  ASSERT_TRUE(big->hug || !big->hug_partner.expired());

  big->has_area_t::area = {2, 2, 4, 4};
  int calls = 0;
  vu::area_t seen{};
  vl::follow_hug(*big, [&](vu::unit_t&, const vu::area_t& old) {
    ++calls;
    seen = old;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen, (vu::area_t{2, 2, 4, 4}));
  // The origin is already the nearest cell: no move, no call.
  big->has_area_t::area = {6, 6, 8, 8};
  vl::follow_hug(*big, [&](vu::unit_t&, const vu::area_t&) { ++calls; });
  EXPECT_EQ(big->has_area_t::area, (vu::area_t{6, 6, 8, 8}));
  EXPECT_EQ(calls, 1);
}

TEST_F(ActionTest, NotedChangesFillTheSnapshot) {
  auto u = put(0x100, 1, 1);
  vl::combatant_t c(u);
  c.max_life = 40.0;
  // Kind 23: first life kept, last, maximum and flag replaced, total summed;
  // the flag is the pinch of the unit now (life 10 of 10: no; 1.5: yes).
  va::subject_t part(*u);
  vl::note_value_change(part, c, 23, 10.0, 7.0, -3.0, false);
  ASSERT_TRUE(part.reaction);
  EXPECT_EQ(part.reaction->hp.before, 10.0);
  EXPECT_EQ(part.reaction->hp.after, 7.0);
  EXPECT_EQ(part.reaction->hp.maximum, 40.0);
  EXPECT_EQ(part.reaction->gauge_kind, 0);
  EXPECT_EQ(part.defeat_state, 0);
  u->life_value = 1.5;
  vl::note_life_change(part, c, 1.5, -5.5);  // old = 7
  EXPECT_EQ(part.reaction->hp.before, 10.0);
  EXPECT_EQ(part.reaction->hp.after, 1.5);
  EXPECT_EQ(part.reaction->hp.delta, -8.5);
  EXPECT_EQ(part.reaction->gauge_kind, 1);
  EXPECT_EQ(part.defeat_state, 0);
  // Below 1 life: defeated; mark_defeat flags the part's own change record
  // only when it has one.
  vl::note_value_change(part, c, 23, 1.5, 0.5, -1.0, true);
  EXPECT_EQ(part.defeat_state, 1);
  part.motion = std::make_unique<va::motion_record_t>();
  vl::note_value_change(part, c, 23, 0.5, 0.0, -0.5, false);
  EXPECT_EQ(part.motion->defeat, 0);
  vl::note_value_change(part, c, 23, 0.5, 0.0, -0.5, true);
  EXPECT_EQ(part.motion->defeat, 1);

  // Kinds 24-26 on a subject: its groups, made on first use (first is the
  // old value of the first change, the total sums truncated deltas).
  vl::note_value_change(part, c, 25, 5.9, 3.2, -2.7, false);
  vl::note_value_change(part, c, 25, 3.2, 9.0, 5.8, false);
  EXPECT_EQ(part.value_changes[1], (va::value_change_t{5, 9, vu::player_max_tp(), 3}));
  EXPECT_EQ(part.value_changes[0], (va::value_change_t{va::kUnset, va::kUnset, 0, 0}));
  vl::note_value_change(part, c, 26, 2.0, 1.0, -1.0, false);
  EXPECT_EQ(part.value_changes[2], (va::value_change_t{2, 1, 0, -1})) << "no active player: maximum 0";
  vl::note_value_change(part, c, 24, 1e12, -1e12, -2e12, false);
  EXPECT_EQ(part.value_changes[0], (va::value_change_t{kMax, kMin, vu::player_max_mp(), kMin})) << "saturated";
  const va::value_changes_t kept = part.value_changes;
  vl::note_value_change(part, c, 27, 1.0, 2.0, 1.0, false);
  vl::note_value_change(part, c, 22, 1.0, 2.0, 1.0, false);
  EXPECT_EQ(part.value_changes, kept) << "other kinds change nothing";
  // A plain unit part has no groups: nothing happens.
  va::unit_t plain(*u);
  vl::note_value_change(plain, c, 25, 1.0, 2.0, 1.0, false);
  EXPECT_FALSE(plain.reaction);
  // A copy keeps the groups as made.
  va::subject_t copy(part);
  vl::note_value_change(copy, c, 25, 0.0, 4.0, 1.0, false);
  EXPECT_EQ(copy.value_changes[1], (va::value_change_t{5, 4, vu::player_max_tp(), 4}));
}

TEST_F(ActionTest, UnitPartsAndReportedHugMoves) {
  auto user_unit = put(vu::friend_player, 1, 1);
  auto target = put(0x100, 3, 1);
  auto bystander = put(0x100, 7, 7);
  vl::combatant_t user(user_unit);
  const skillinf_t row = skill(0x10000001, 3);
  va::action_t order;
  order.targets.emplace_back(*target);
  vl::action_t act(&order, &user, nullptr, nullptr, &row, nullptr);
  // Found by id; a unit without a part gets a new one at the end.
  EXPECT_EQ(vl::unit_part_for(act, *target), &order.targets[0]);
  va::unit_t* added = vl::unit_part_for(act, *bystander);
  ASSERT_EQ(order.targets.size(), 2u);
  EXPECT_EQ(added, &order.targets[1]);
  EXPECT_EQ(added->object_id, bystander->id);
  EXPECT_EQ(vl::unit_part_for(act, *bystander), added);
  vl::action_t no_order(nullptr, &user, nullptr, nullptr, &row, nullptr);
  EXPECT_EQ(vl::unit_part_for(no_order, *target), nullptr);

  // A 2x2 hugging unit follows its partner: its parts (both of them) get
  // the new area, and it joins the relocated units once per move, which
  // the turn step's follow-up reads (and empties).
  auto partner = put(0x100, 5, 5);
  auto big = put(0x100, 2, 2);
  big->size = 2;
  big->has_area_t::area = {2, 2, 4, 4};
  vu::hug_link(big, partner);
  order.targets.emplace_back(*big);
  order.targets.emplace_back(*big);
  vs::position_snapshot_t snapshot = vs::take_position_snapshot(*system);
  vl::follow_hug_reported(act, *big);
  const va::rect_t moved_area{3, 3, 5, 5};
  EXPECT_EQ(order.targets[2].to, moved_area);
  EXPECT_EQ(order.targets[3].to, moved_area);
  EXPECT_TRUE(order.area_units.empty());
  ASSERT_EQ(vs::relocated_units().size(), 1u);
  EXPECT_EQ(vs::relocated_units()[0].lock(), big);
  const vs::moved_units_t followed = vs::moved_units_since(snapshot);
  EXPECT_TRUE(followed.relocated) << "the follow-up refreshes the view for a relocation";
  ASSERT_EQ(followed.cells.count(big), 1u);
  EXPECT_TRUE(vs::relocated_units().empty());
  // The origin already nearest: no move, nothing reported.
  big->has_area_t::area = {6, 6, 8, 8};
  vl::follow_hug_reported(act, *big);
  EXPECT_EQ(order.targets[2].to, moved_area);
  EXPECT_TRUE(vs::relocated_units().empty());

  // The user part; a unit without parts goes to the order's area map.
  va::make_user_part(order.user, *big, false, false);
  order.targets.resize(2);
  big->has_area_t::area = {2, 2, 4, 4};
  vl::follow_hug_reported(act, *big);
  EXPECT_EQ(order.user.to, moved_area);
  EXPECT_TRUE(order.area_units.empty());
  order.user = va::user_t();
  big->has_area_t::area = {2, 2, 4, 4};
  vl::follow_hug_reported(act, *big);
  ASSERT_EQ(order.area_units.count(big->id), 1u);
  EXPECT_EQ(order.area_units.at(big->id), moved_area);
  EXPECT_EQ(vs::relocated_units().size(), 2u);
  vb::test_reset_program_caches();
  EXPECT_TRUE(vs::relocated_units().empty());
}

}  // namespace VARUNE_TEST_NS
