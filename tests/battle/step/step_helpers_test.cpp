// The position snapshot and the item identification marks and small unit
// operations of the turn step.
#include <algorithm>

#include "battle/unit/controllers.h"
#include "battle/step/effect_helpers.h"
#include "battle/step/item_marks.h"
#include "battle/logic/position_snapshot.h"
#include "data/game_record.h"
#include "data/item_slot.h"
#include "stratum/grid.h"
#include "tests/battle/logic/action_base_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace vs = varune::battle::step;
namespace vd = varune::data;

class SnapshotTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // Cells are numbered row by row, so at width 10 the units at (1, 1), (2, 2) and (3, 3) stand
    // on cells 11, 22 and 33.
    varune::stratum::set_floor_size(10, 10);
    a = put(0x100, 1, 1);
    b = put(0x100, 2, 2);
    c = put(0x100, 3, 3);
    system->units_version = 7;
  }
  void TearDown() override {
    // The relocated list is shared by all tests; an entry left in it would show up in the next
    // snapshot test.
    vs::relocated_units().clear();
    ActionTest::TearDown();
  }
  std::shared_ptr<testsupport::unit_double_t> a, b, c;
};

TEST_F(SnapshotTest, NotRebuiltWithoutAMapChangeButTheRelocatedListIsEmptiedBothTimes) {
  vs::position_snapshot_t s = vs::take_position_snapshot(*system);
  ASSERT_EQ(s.entries.size(), 3u);
  EXPECT_EQ(s.entries[1].cell, 22);
  s.entries[1].cell = 99;  // a mark that a rebuild would overwrite
  vs::note_relocated(a);
  vs::refresh_position_snapshot(s, *system);
  EXPECT_TRUE(vs::relocated_units().empty());
  EXPECT_EQ(s.entries[1].cell, 99) << "not rebuilt";
  // A rebuild happens when the map's version differs from the stamp the snapshot took, here 8
  // against 7.
  system->units_version = 8;
  vs::note_relocated(a);
  vs::refresh_position_snapshot(s, *system);
  EXPECT_TRUE(vs::relocated_units().empty());
  EXPECT_EQ(s.entries[1].cell, 22) << "rebuilt after a change";
  EXPECT_EQ(s.stamp, 8);
}

// The snapshot holds 11, 22 and 33. Unit a goes to cell 15 and b to 42, yet both are reported with
// the old cell; c never moved and is reported only because it was noted as relocated.
TEST_F(SnapshotTest, MovedRelocatedAndDeadUnits) {
  vs::position_snapshot_t s = vs::take_position_snapshot(*system);
  a->place(5, 1);         // moved and relocated: the snapshot (old) cell wins
  vs::note_relocated(a);
  b->place(2, 4);         // moved only
  vs::note_relocated(c);  // relocated, not moved: its present cell
  auto d = put(0x100, 6, 6);
  vs::note_relocated(d);
  const varune::gameid::UNIT_ID dead_id = d->id;
  // Both maps and the local pointer must let go before the weak pointer can expire. That it does
  // expire shows the relocated list does not keep a unit alive, so the call below has to skip the
  // dead entry.
  system->units.erase(dead_id);  // died: no reference is left
  world.units.erase(dead_id);
  std::weak_ptr<testsupport::unit_double_t> gone = d;
  d.reset();
  ASSERT_TRUE(gone.expired());
  const vs::moved_units_t moved = vs::moved_units_since(s);
  EXPECT_TRUE(moved.relocated);
  std::vector<std::pair<varune::gameid::UNIT_ID, std::int32_t>> got;
  for (const auto& [u, cell] : moved.cells) got.emplace_back(u->id, cell);
  EXPECT_EQ(got, (std::vector<std::pair<varune::gameid::UNIT_ID, std::int32_t>>{{a->id, 11}, {b->id, 22}, {c->id, 33}}));
  EXPECT_EQ(s.entries[0].cell, 15) << "the snapshot now holds the present cell";
  EXPECT_TRUE(vs::relocated_units().empty());
  // The first call emptied the relocated list and wrote the present cells into the snapshot, so a
  // second one finds no difference.
  const vs::moved_units_t again = vs::moved_units_since(s);
  EXPECT_TRUE(again.cells.empty());
  EXPECT_FALSE(again.relocated);
}

class ItemMarkTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    // The slots belong to the global game record, so each test starts by emptying them.
    slots().clear();
  }
  static std::vector<vd::item_t>& slots() { return vd::item_store_t::slots(vd::game_record().items); }
  static void add(std::int32_t id, std::uint32_t flags) {
    vd::item_t s;
    s.id = id;
    s.flags = flags;
    slots().push_back(s);
  }
};

// Identifying clears bit 0x08 and sets 0x10 on each slot with the id: 0x19 loses 0x08 and becomes
// 0x11. The return value tells only whether the id is new, so a slot added later is marked even
// though the call returns false.
TEST_F(ItemMarkTest, IdentifyingMarksTheSlotsOfTheIdOnce) {
  add(0x21000001, 0x08);
  add(0x21000001, 0x10);
  add(0x21000001, 0x19);
  add(0x21000002, 0x08);
  // Set to 1 so that the reset to 0 can be seen; only a call that goes through makes the saved
  // state invalid.
  vd::game_record().items.saved_valid = 1;
  EXPECT_FALSE(vs::identify_item_id(0));
  EXPECT_EQ(vd::game_record().items.saved_valid, 1u) << "id 0 changes nothing";
  EXPECT_EQ(slots()[0].flags, 0x08u);
  EXPECT_TRUE(vs::identify_item_id(0x21000001));
  EXPECT_EQ(vd::game_record().items.saved_valid, 0u);
  EXPECT_EQ(slots()[0].flags, 0x10u);  // 0x08 -> 0x10
  EXPECT_EQ(slots()[1].flags, 0x10u);  // 0x10 stays 0x10
  EXPECT_EQ(slots()[2].flags, 0x11u);  // other bits kept
  EXPECT_EQ(slots()[3].flags, 0x08u);  // another id
  add(0x21000001, 0x08);               // picked up later
  EXPECT_FALSE(vs::identify_item_id(0x21000001)) << "seen before";
  EXPECT_EQ(slots()[4].flags, 0x10u) << "but still marked";
}

TEST_F(ItemMarkTest, TheAlternationWordAndFlagFollowTheirPassives) {
  passive_rows({testsupport::passive_row(0x24000001, 28), testsupport::passive_row(0x24000002, 27)});
  auto u = put(0x100, 1, 1);
  u->unit_class = vu::unit_class_t::enemy;
  u->controller().alternation_word = 5;
  give(*u, passive_of_kind(28));
  EXPECT_EQ(vs::alternation_value(*u), 5);
  // Reading is not free of effects: without passive 28 the call also writes 0 into the controller,
  // so the old 5 is lost for good.
  u->passives.clear();  // lost passive 28
  EXPECT_EQ(vs::alternation_value(*u), 0);
  EXPECT_EQ(u->controller().alternation_word, 0);
  auto p = put(vu::friend_player, 2, 2);
  p->unit_class = vu::unit_class_t::player;
  vl::unit_controller(*p).alternation_flag = true;
  give(*p, passive_of_kind(27));
  EXPECT_TRUE(vs::auto_flag_held(*p));
  p->passives.clear();
  // The flag works the same way with passive 27: the query itself clears what the controller
  // stored.
  EXPECT_FALSE(vs::auto_flag_held(*p));
  EXPECT_FALSE(vl::unit_controller(*p).alternation_flag);
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// A reaction aims with its record's flag (0 as queued): a stopped or
// sealed unit then does not aim at all; a set flag passes over both.
TEST_F(SnapshotTest, WithTheFlagClearAStoppedOrSealedUnitDoesNotAim) {
  passive_rows({testsupport::passive_row(0x24000005, 25, 0x0F3A)});
  const skillinf_t row = skill(0x10000001, 2);
  a->dir = 2;
  // Accepts each facing, so an empty result below can come only from the stop or the seal.
  const auto reach = [](std::int32_t) { return true; };
  EXPECT_EQ(vs::aim_with(*a, *b, &row, 0, reach).skill, &row) << "free to act";
  system->floor_state.stw = std::make_unique<vb::stw_state_t>();
  system->floor_state.stw->turns = 2;
  EXPECT_EQ(vs::aim_with(*a, *b, &row, 0, reach).skill, nullptr) << "the enemy stop";
  EXPECT_EQ(vs::aim_with(*a, *b, &row, 1, reach).skill, &row) << "the flag passes over the stop";
  // The stop is lifted before the seal is given, so each is shown to block aiming by itself.
  system->floor_state.stw.reset();
  give(*a, *varune::info::passive_table().find(0x24000005));
  const vs::aim_t sealed = vs::aim_with(*a, *b, &row, 0, reach);
  EXPECT_EQ(sealed.skill, nullptr) << "every skill sealed";
  EXPECT_EQ(sealed.facing, 2);
  EXPECT_EQ(vs::aim_with(*a, *b, &row, 1, reach).skill, &row) << "the flag passes over the seal";
}

// The present facing is asked first, then one step to either side, then two, then three, with the
// higher side first and wrapping at 8. From 2 that is 3, 1, 4, 0, 5 and then 2 - 3 = -1, which is
// 7. Facing 6, four steps away, is not asked.
TEST_F(SnapshotTest, AimingTriesTheFacingsInOrderAndABlindUnitNeverTurns) {
  passive_rows({testsupport::passive_row(0x24000001, 29)});
  const skillinf_t row = skill(0x10000001, 2);
  a->dir = 2;
  for (const std::int32_t goal : {3, 1, 4, 0, 5, 7}) {
    SCOPED_TRACE(goal);
    std::vector<std::int32_t> asked;
    const vs::aim_t aim = vs::aim_with(*a, *b, &row, 0, [&](std::int32_t f) {
      asked.push_back(f);
      return f == goal;
    });
    EXPECT_EQ(aim.skill, &row);
    EXPECT_EQ(aim.facing, goal);
    const std::vector<std::int32_t> order{2, 3, 1, 4, 0, 5, 7};
    // The search stops at the first facing that is accepted: for goal 4 it asks 2, 3, 1 and 4, and
    // no more.
    EXPECT_EQ(asked, std::vector<std::int32_t>(order.begin(), std::find(order.begin(), order.end(), goal) + 1));
  }
  const vs::aim_t none = vs::aim_with(*a, *b, &row, 0, [](std::int32_t f) { return f == 6; });
  EXPECT_EQ(none.skill, nullptr) << "directly behind: out of the six turns";
  EXPECT_EQ(none.facing, 2);
  give(*a, passive_of_kind(29));
  std::int32_t asks = 0;
  // Facing 3 would be the second one asked, so a unit free to turn would succeed here.
  const vs::aim_t blind = vs::aim_with(*a, *b, &row, 0, [&](std::int32_t f) {
    ++asks;
    return f == 3;
  });
  EXPECT_EQ(blind.skill, nullptr);
  EXPECT_EQ(blind.facing, 2);
  EXPECT_EQ(asks, 1) << "only the present facing";
  // A target without life gives no aim, even though the present facing is accepted, which is
  // enough for a blind unit.
  b->life_value = 0.0;
  EXPECT_EQ(vs::aim_with(*a, *b, &row, 0, [](std::int32_t) { return true; }).skill, nullptr);
}

}  // namespace VARUNE_TEST_NS
