// Effects put off and called off (kinds 87-89), and the pending effects
// called off when their owners die or the last leader falls.
#include <climits>

#include "battle/act/suborders.h"
#include "battle/logic/action_factory.h"
#include "battle/logic/actions/reserve.h"
#include "battle/logic/leader_defeat.h"
#include "battle/logic/parked_units.h"
#include "battle/unit/lower.h"
#include "data/dungeon_records.h"
#include "data/game_record.h"
#include "stratum/floor.h"
#include "stratum/floor_build.h"
#include "tests/battle/logic/item_action_fixture.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/ascii_floor.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

constexpr std::int32_t kTrapRow = 0x351;
constexpr std::int32_t kOtherRow = 0x352;
constexpr std::int32_t kSkill = 0x10800520;  // bit 23 set

// Each test gets a fresh 9 by 9 floor, a player hero at (4, 4) with life 100 and an empty pending
// map. The pending map lives in the dungeon store, outside the fixture, so it is emptied on both
// sides of a test; a record left over would otherwise be seen by the next one.
class ReserveTest : public ItemActionTest {
 protected:
  void SetUp() override {
    ItemActionTest::SetUp();
    unit_rows({"i32:" + std::to_string(kTrapRow) + " at:12 i32:1 i32:1", "i32:" + std::to_string(kOtherRow) + " at:12 i32:1 i32:1"});
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor(std::vector<std::string>(9, "111111111"))));
    hero_unit = unit(hero, vu::friend_player, 4, 4, 100.0, vu::unit_class_t::player);
    hero_c = combatant(hero_unit);
    pending().clear();
  }
  void TearDown() override {
    pending().clear();
    ItemActionTest::TearDown();
  }
  // A multimap keyed by the record kind, 1 to 3, so several records of one kind can wait side by
  // side. Equal keys keep their insertion order, which is what lets the tests compare listed()
  // with exact lists.
  static std::multimap<std::int32_t, std::unique_ptr<vd::reserve_t<0>>>& pending() {
    return vd::dung2_store().pending;
  }
  // key, delay, value: the row fields at 32, 36 and 40.
  static skillinf_t row(std::int32_t kind, std::int32_t key, std::int32_t delay, std::int32_t value = 0) {
    skillinf_t r = skill(kSkill, kind);
    // The sign of the delay picks the path in these tests: 0 or more puts an effect off, while -1
    // and -2 call off what is already pending.
    varune::fld_detail::store_i32(r.bytes + 32, key);
    varune::fld_detail::store_i32(r.bytes + 36, delay);
    varune::fld_detail::store_i32(r.bytes + 40, value);
    return r;
  }
  // One hook run of the factory's action for the row.
  bool hook(const skillinf_t& r) {
    vl::skill_use_t use(&r, 0, 0, nullptr, 0);
    std::unique_ptr<vl::action_t> made;
    vl::create_action(made, &order, hero_c.get(), &pool, &use, r, nullptr);
    // The factory hands back the base type, so the hook is reached by a cast. A kind whose class
    // has no such hook fails the test here instead of crashing on a null pointer.
    auto* before = dynamic_cast<vl::has_global_before_compute_t*>(made.get());
    if (!before) {
      ADD_FAILURE() << "no before hook for kind " << r.effect_kind();
      return false;
    }
    // The hero is both the user and the single target of every run.
    vl::combatant_list_t targets{hero_c.get()};
    return before->global_before_compute(targets);
  }
  // A pending record of kind N: owner, key, remaining.
  template <int N>
  vd::reserve_t<N>* add(std::int32_t owner, std::int32_t key, std::int32_t remaining = 5) {
    auto r = std::make_unique<vd::reserve_t<N>>();
    r->id = owner;
    r->first = key;
    r->second = remaining;
    // The raw pointer stays good after the move, because the map takes over the same heap object.
    // Callers use it to set the fields that only some record kinds have, such as third.
    auto* raw = r.get();
    pending().emplace(N, std::move(r));
    return raw;
  }
  // (kind, owner, key) of every pending record in map order.
  static std::vector<std::tuple<int, int, int>> listed() {
    std::vector<std::tuple<int, int, int>> out;
    // Entries without a record are passed over, so a test that cares about them must look at the
    // size of the map as well.
    for (const auto& [kind, r] : pending())
      if (r) out.emplace_back(kind, r->id, r->first);
    return out;
  }
  // The id follows from the column: x 1 gives 0x20000101 and x 3 gives 0x20000103. Two objects
  // made at the same x in one test would share an id.
  std::shared_ptr<vu::object_t> floor_object(std::int32_t row_id, std::int32_t x) {
    vu::object_init_t init;
    init.system = system.get();
    init.id = 0x20000100 + x;
    init.row = varune::info::unit_table().find(row_id);
    init.x = x;
    init.z = 0;
    auto object = vu::make_lower(init);
    system->lowers.add(object);
    return object;
  }
  // Gives one inner list for each erase part, so the outer size shows how many parts were added.
  // Parts of other types are ignored.
  std::vector<std::vector<varune::gameid::UNIT_ID>> erase_parts() const {
    std::vector<std::vector<varune::gameid::UNIT_ID>> out;
    for (const auto& so : order.suborders)
      if (const auto* e = dynamic_cast<const vb::act::erase_actors_t*>(so.get())) out.push_back(e->units);
    return out;
  }

  unit_row_t hero{0x200, 11};
  std::shared_ptr<testsupport::unit_double_t> hero_unit;
  std::unique_ptr<vl::combatant_t> hero_c;
};

// Row kinds 87 to 89 become record kinds 1 to 3, hence the 86 taken off below. Only a key field of
// 0 falls back to the row id, here 0x10800520 stored as 0x10000520; the negative key -4 is stored
// as it is.
TEST_F(ReserveTest, PutOffStoresKindOwnerKeyAndTwiceTheDelayPlusOne) {
  struct case_t {
    std::int32_t kind, key, delay, stored_key, remaining;
  };
  const case_t cases[] = {
      {87, 9, 0, 9, 1},
      {88, 9, 3, 9, 7},
      {87, 0, 2, kSkill & ~(1 << 23), 5},  // no key: the row id without bit 23
      {87, -4, 1, -4, 3},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.kind * 1000 + c.delay);
    // Emptied for each case, so that begin() is the record this case has just made.
    pending().clear();
    EXPECT_TRUE(hook(row(c.kind, c.key, c.delay, 77)));
    ASSERT_EQ(pending().size(), 1u);
    const auto& [kind, r] = *pending().begin();
    EXPECT_EQ(kind, c.kind - 86);
    EXPECT_EQ(r->kind, c.kind - 86);
    EXPECT_EQ(r->id, hero_unit->id);
    EXPECT_EQ(r->first, c.stored_key);
    EXPECT_EQ(r->second, c.remaining);
    if (c.kind == 88) {
      EXPECT_EQ(dynamic_cast<const vd::reserve_t<2>&>(*r).third, 77);
    }
  }
  EXPECT_EQ(vl::reserve_remaining(1 << 30), INT_MAX) << "2 * delay + 1 saturates";
  EXPECT_EQ(vl::reserve_remaining(INT_MAX), INT_MAX);
  // The largest delay that fits without saturating: 2 * (2^30 - 1) + 1 is 2^31 - 1, exactly
  // INT_MAX.
  EXPECT_EQ(vl::reserve_remaining((1 << 30) - 1), INT_MAX);
}

TEST_F(ReserveTest, KindThreeParksTheUserKeepingItsSizeAndRemembersWhereItLeft) {
  EXPECT_TRUE(hook(row(89, 3, 1)));
  ASSERT_EQ(pending().size(), 1u);
  const auto& r = dynamic_cast<const vd::reserve_t<3>&>(*pending().begin()->second);
  // Here third and fourth hold the cell the unit left. Parking overwrites its area, so the way
  // back depends on these two fields.
  EXPECT_EQ(r.third, 4);
  EXPECT_EQ(r.fourth, 4);
  EXPECT_TRUE(vl::is_parked(*hero_unit));
  // The one-cell unit stays one cell wide and deep, from -100 to -99 on both axes, far outside the
  // floor.
  EXPECT_EQ(*hero_unit->area(), (vu::area_t{-100, -100, -99, -99}));
  EXPECT_EQ(order.user.to, (vb::act::rect_t{-100, -100, -99, -99}));
  // Calling it off brings the unit back where it left (no aim).
  order.system = system.get();
  order.aim_area = {};
  EXPECT_TRUE(hook(row(89, 3, -1)));
  EXPECT_TRUE(pending().empty());
  EXPECT_FALSE(vl::is_parked(*hero_unit));
  EXPECT_EQ(*hero_unit->area(), (vu::area_t{4, 4, 5, 5}));
}

// The owner plays no part in the match: the hook runs for the hero, yet it takes away the records
// of owners 1 and 5, both in the same call.
TEST_F(ReserveTest, CallOffMatchesItsKindAndTheKeyFieldOnly) {
  add<1>(1, 5);
  add<2>(1, 5);
  add<3>(1, 5);
  add<1>(2, 6);
  add<1>(3, 0);
  add<1>(4, kSkill & ~(1 << 23));
  add<1>(5, 5);
  // Kind 1, key 5: the kind-2 and kind-3 records of key 5 stay.
  EXPECT_TRUE(hook(row(87, 5, -1)));
  EXPECT_EQ(listed(), (std::vector<std::tuple<int, int, int>>{
                          {1, 2, 6}, {1, 3, 0}, {1, 4, kSkill & ~(1 << 23)}, {2, 1, 5}, {3, 1, 5}}));
  // Key field 0 matches key 0 only, not the row id a put-off would store.
  EXPECT_TRUE(hook(row(87, 0, -2)));
  EXPECT_EQ(listed(), (std::vector<std::tuple<int, int, int>>{
                          {1, 2, 6}, {1, 4, kSkill & ~(1 << 23)}, {2, 1, 5}, {3, 1, 5}}));
  // Nothing matches: success, nothing changed, no part.
  EXPECT_TRUE(hook(row(88, 99, -1)));
  EXPECT_EQ(pending().size(), 4u);
  EXPECT_TRUE(order.suborders.empty());
}

// Both records have key 8, so one run calls off both. Each names a row in third: the first row has
// objects at x 1 and x 3, which share one part, and the second has none and so adds no part.
TEST_F(ReserveTest, CallingOffAKindTwoRecordErasesTheObjectsOfItsRowInOnePart) {
  order.system = system.get();
  floor_object(kTrapRow, 1);
  floor_object(kOtherRow, 2);
  floor_object(kTrapRow, 3);
  add<2>(hero_unit->id, 8)->third = kTrapRow;
  add<2>(hero_unit->id, 8)->third = 0x7777;  // no object of this row
  EXPECT_TRUE(hook(row(88, 8, -1)));
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(erase_parts(), (std::vector<std::vector<varune::gameid::UNIT_ID>>{{0x20000101, 0x20000103}}))
      << "one part for the row with objects, none for the row without";
  // What is left is the object of the other row at x 2.
  ASSERT_EQ(system->lowers.entries.size(), 1u);
}

// A dead owner loses its records of every kind in one call: owner 2 a kind-1 and a kind-3 record,
// owner 3 a kind-2 record. Owner 1 is not in the set and keeps its own until everything is called
// off.
TEST_F(ReserveTest, DeadOwnersPendingEffectsAreCalledOffAndEntriesWithoutRecordsGo) {
  order.system = system.get();
  add<1>(1, 5);
  add<1>(2, 5);
  pending().emplace(1, nullptr);
  add<3>(2, 5);
  add<2>(3, 5);
  vl::call_off_pending_of({2, 3}, order);
  EXPECT_EQ(listed(), (std::vector<std::tuple<int, int, int>>{{1, 1, 5}}));
  EXPECT_EQ(pending().size(), 1u) << "the entry without a record is gone";
  vl::call_off_all_pending(order);
  EXPECT_TRUE(pending().empty());
}

// These forms write into an order list instead of adding parts to an action. The first takes only
// the hero's record, whose floor object gives one delete order; the second then clears the record
// of owner 7 and adds no order.
TEST_F(ReserveTest, TheStepFormsCallOffIntoOrders) {
  floor_object(kTrapRow, 1);
  add<2>(hero_unit->id, 8)->third = kTrapRow;
  add<1>(7, 8);
  vb::act::order_list_t orders;
  vl::call_off_pending_orders(*system, *hero_unit, orders, nullptr);
  EXPECT_EQ(listed(), (std::vector<std::tuple<int, int, int>>{{1, 7, 8}}));
  ASSERT_EQ(orders.size(), 1u);
  const auto* del = dynamic_cast<const vb::act::del_unit_actor_t*>(orders[0].get());
  ASSERT_NE(del, nullptr);
  vl::call_off_all_pending_orders(*system, orders, nullptr);
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(orders.size(), 1u) << "a kind-1 record shows nothing";
}

// The resolution's form: while a leader lives only the dead units'
// pending effects go; once none lives every pending effect goes, a removed
// floor object leaves in one part, and each enemy (not the player) gets a
// part marked removed, a hiding part and the removal check, in map order.
TEST_F(ReserveTest, TheResolutionSettlesTheLeadersFallIntoTheOrder) {
  order.system = system.get();
  // Made with life 0, so this leader has already fallen. The other leader has life 10 and keeps
  // the first pass from ending every pending effect.
  auto boss = unit(unit_row_t{0x201, 12}, vu::foe_boss, 1, 1, 0.0, vu::unit_class_t::enemy);
  auto other = unit(unit_row_t{0x202, 12}, vu::foe_boss, 2, 1, 10.0, vu::unit_class_t::enemy);
  auto plain = unit(unit_row_t{0x203, 12}, vu::foe_class1, 3, 1, 10.0, vu::unit_class_t::enemy);
  add<1>(boss->id, 5);
  add<1>(plain->id, 6);
  std::vector<std::pair<std::size_t, varune::gameid::UNIT_ID>> checked;
  // Called with the index of the enemy's part. The part already carries its removed mark of
  // INT_MIN by then, so a check may rely on it.
  const vl::removal_check_t removal = [&](vb::act::action_t& o, std::size_t part, vu::unit_t* actor,
                                          const std::shared_ptr<vu::unit_t>& enemy) {
    EXPECT_EQ(&o, &order);
    EXPECT_EQ(actor, hero_unit.get());
    EXPECT_EQ(o.targets.at(part).object_id, enemy->id);
    EXPECT_EQ(o.targets[part].doa_value, INT_MIN);
    checked.emplace_back(part, enemy->id);
  };
  vl::settle_deaths_in_action(order, hero_unit.get(), {boss->id}, removal);
  EXPECT_EQ(listed(), (std::vector<std::tuple<int, int, int>>{{1, plain->id, 6}}));
  EXPECT_TRUE(order.suborders.empty());
  EXPECT_TRUE(checked.empty());

  // Below 1 life the second leader no longer counts, so the next pass finds no leader alive.
  other->life_value = 0.5;
  std::dynamic_pointer_cast<vu::lower_t>(floor_object(kTrapRow, 1))->state = 4;  // removed
  order.targets.emplace_back(*plain);    // a part of its own already
  vl::settle_deaths_in_action(order, hero_unit.get(), {boss->id}, removal);
  EXPECT_TRUE(pending().empty());
  EXPECT_EQ(erase_parts(), (std::vector<std::vector<varune::gameid::UNIT_ID>>{{0x20000101}}));
  // The plain unit's part was there first and keeps index 0. The boss and the other leader get new
  // parts 1 and 2, although both come earlier in the map.
  const std::vector<std::pair<std::size_t, varune::gameid::UNIT_ID>> want{{1, boss->id}, {2, other->id}, {0, plain->id}};
  EXPECT_EQ(checked, want) << "the enemies in map order; a part found is reused";
  std::vector<varune::gameid::UNIT_ID> hidden;
  for (const auto& so : order.suborders)
    if (const auto* h = dynamic_cast<const vb::act::dead_to_hide_like_so*>(so.get())) {
      hidden.push_back(h->unit);
      // The key is the id of the unit's row, as given when it was made, and not the object id held
      // in the unit field.
      EXPECT_EQ(h->info_key, h->unit == boss->id ? 0x201 : h->unit == other->id ? 0x202 : 0x203);
    }
  EXPECT_EQ(hidden, (std::vector<varune::gameid::UNIT_ID>{boss->id, other->id, plain->id}));
  EXPECT_EQ(order.targets.size(), 3u) << "the player gets no part";
}

TEST_F(ReserveTest, ALeaderCountsWhileItsLifeIsAtLeastOne) {
  EXPECT_FALSE(vl::leader_alive(*system));
  auto boss = unit(unit_row_t{0x201, 12}, vu::foe_boss, 1, 1, 10.0, vu::unit_class_t::enemy);
  auto plain = unit(unit_row_t{0x202, 12}, vu::foe_class1, 2, 1, 10.0, vu::unit_class_t::enemy);
  EXPECT_TRUE(vl::leader_alive(*system));
  boss->life_value = 0.5;
  EXPECT_FALSE(vl::leader_alive(*system)) << "below 1 does not count";
  // The type flag alone makes a leader: this unit was living and uncounted until the bit was set.
  plain->type |= vu::foe_boss;
  EXPECT_TRUE(vl::leader_alive(*system));
}

}  // namespace VARUNE_TEST_NS
