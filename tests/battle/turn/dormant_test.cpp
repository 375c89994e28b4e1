// Dormant NPCs: waking on contact with the player's unit or a valet, and
// falling dormant where nobody notices them.
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <string>
#include <vector>

#include "battle/act/orders.h"
#include "battle/unit/controllers.h"
#include "battle/turn/dormant.h"
#include "battle/scene/system.h"
#include "battle/unit/factory.h"
#include "battle/unit/lower.h"
#include "stratum/floor.h"
#include "tests/battle/unit_fixture.h"
#include "tests/support/ascii_floor.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;
namespace vu = varune::battle::unit;
namespace vl = varune::battle::logic;
namespace vs = varune::battle::step;
namespace va = varune::battle::act;
using testsupport::passive_row;
using unit_ptr = std::shared_ptr<testsupport::unit_double_t>;

// Room 1 (x 1..6, y 1..5) with its doorway at (7, 3) and a passage east of
// it; room 2 at the passage's end.
const std::vector<std::string> kFloor = {
    "###################",
    "#111111#######2222#",
    "#111111#######2222#",
    "#111111........222#",
    "#111111#######2222#",
    "#111111#######2222#",
    "###################",
};

// The condition that keeps a unit from falling dormant. Its row below differs from the dormant one
// in both number arguments.
constexpr std::int32_t kBlocking = 0x24000031;

class DormantTest : public testsupport::UnitBattleTest {
 protected:
  void SetUp() override {
    UnitBattleTest::SetUp();
    // Rows 0-2: kind-84 chances 1.0, 0.0 and 0.25; the conditions' passives.
    passives({passive_row(0x7001, 84, 0, 0, 1.0f), passive_row(0x7002, 84, 0, 0, 0.0f),
              passive_row(0x7003, 84, 0, 0, 0.25f), passive_row(vs::kDormantCondition, 200),
              passive_row(kBlocking, 201)});
    conditions({condition_row(vs::kDormantCondition, 0x20, 0), condition_row(kBlocking, 0, 0x04)});
    battle();
    // The floor is built from the drawing with a fixed seed, so rooms and doorway are the same in
    // each run. system is in use from here on, so battle() has to come first.
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor(kFloor)));
  }
  // Type and class are set separately, and the unit is entered in system->units as well as in the
  // world, since the fixture's world and the battle system keep their own maps.
  unit_ptr put(std::uint32_t type, vu::unit_class_t cls, std::int32_t x, std::int32_t y) {
    auto u = world.add(0x100, type, x, y);
    u->unit_class = cls;
    u->life_value = 10.0;
    system->units[u->id] = u;
    return u;
  }
  // The player has to be in active_player_cache too, not just in the unit map.
  unit_ptr player(std::int32_t x, std::int32_t y) {
    auto p = put(vu::friend_player, vu::unit_class_t::player, x, y);
    system->active_player_cache = p;
    return p;
  }
  // The order key is fixed, so a second valet in the same test would replace the first in
  // turn_order.
  unit_ptr valet(std::int32_t x, std::int32_t y) {
    auto v = put(vu::friend_valet, vu::unit_class_t::valet, x, y);
    v->order_key = {1, 0};
    system->turn_order[v->order_key] = v;
    return v;
  }
  // An enemy with a sight of one cell and the passive row of the index.
  unit_ptr npc(std::int32_t x, std::int32_t y, std::size_t chance_row = 0) {
    // The chance row is picked by its position in the passive table, so the order of the rows in
    // SetUp must not change: 0 is chance 1.0, 1 is 0.0, 2 is 0.25.
    auto e = put(vu::foe_class1, vu::unit_class_t::enemy, x, y);
    e->count_limit_value = {1, false};
    e->ai_controller = std::make_shared<vl::ai_t>(*e);
    give(*e, varune::info::passive_table().rows()[chance_row]);
    return e;
  }
  void make_dormant(vu::unit_t& u) {
    // The ASSERT leaves only this helper when it fails; the calling test would still run on.
    ASSERT_TRUE(u.add_condition(*varune::info::condition_table().find(vs::kDormantCondition), INT_MAX).changed);
  }
  // The remaining time of the dormant condition, or -1 when the unit does not hold it, a value no
  // check here expects.
  static double dormant_duration(const vu::unit_t& u) {
    for (const auto& [kind, entry] : *u.conditions())
      if (entry.id == vs::kDormantCondition) return entry.value;
    return -1.0;
  }

  // The look change of a condition change (its modify_actor_t).
  bool has_look_order() const {
    for (const auto& o : orders)
      if (dynamic_cast<const va::modify_actor_t*>(o.get())) return true;
    return false;
  }

  // Shared by the steps of a test and not cleared between them, so a test that expects no orders
  // must start from an empty list.
  va::order_list_t orders;
};

TEST_F(DormantTest, ADormantNpcTouchedDiagonallyByThePlayerWakesAndActs) {
  auto e = npc(3, 3);
  make_dormant(*e);
  auto p = player(4, 4);
  e->current_row = nullptr;  // so that the look change shows
  // (4, 4) is one cell from (3, 3) on both axes, which counts as contact. The false answer leaves
  // the unit free to act.
  EXPECT_FALSE(vs::dormant_npc_step(*e, orders, nullptr)) << "woken: it acts in this step";
  EXPECT_FALSE(e->find_int_record(vs::kDormantCondition));
  EXPECT_TRUE(has_look_order()) << "its condition-change orders";
}

TEST_F(DormantTest, AValetsContactWakesItTooAndNobodyNearbyKeepsItAsleep) {
  auto e = npc(3, 3);
  make_dormant(*e);
  auto p = player(16, 3);
  auto v = valet(5, 3);  // two cells off: no contact
  // Several steps in a row show that sleeping neither issues orders nor runs the time down: the
  // duration is still INT_MAX afterwards.
  for (int step = 0; step < 3; ++step) EXPECT_TRUE(vs::dormant_npc_step(*e, orders, nullptr));
  EXPECT_TRUE(orders.empty());
  EXPECT_EQ(dormant_duration(*e), 2147483647.0);
  // (4, 2) is a diagonal neighbour of (3, 3), so the valet now touches the NPC while the player is
  // still in the other room.
  v->place(4, 2);
  EXPECT_FALSE(vs::dormant_npc_step(*e, orders, nullptr));
  EXPECT_FALSE(e->find_int_record(vs::kDormantCondition));
}

TEST_F(DormantTest, WithChanceOneItFallsDormantAsSoonAsTheOtherRulesAllow) {
  auto e = npc(3, 3);
  e->current_row = nullptr;
  // True covers falling asleep as well as staying asleep: the NPC loses this very step. Row 0 has
  // chance 1.0, so no luck is involved.
  EXPECT_TRUE(vs::dormant_npc_step(*e, orders, nullptr)) << "no player, no valet: nobody to notice";
  EXPECT_TRUE(e->find_int_record(vs::kDormantCondition));
  EXPECT_EQ(dormant_duration(*e), 2147483647.0);
  EXPECT_TRUE(has_look_order());
}

TEST_F(DormantTest, PlacesAndStatesWhereItNeverFallsDormant) {
  struct case_t {
    const char* name;
    std::int32_t x, y;
    std::size_t chance_row;
    bool object, blocking, player_in_room;
  };
  // Except for the chance 0 case, the rows use chance 1.0, so a refusal comes from the named cause
  // and not from the draw. The doorway is at (7, 3): (6, 3) is beside it and (6, 4) diagonal to
  // it.
  const case_t cases[] = {
      {"next to the doorway", 6, 3, 0, false, false, false},
      {"diagonal to the doorway", 6, 4, 0, false, false, false},
      {"in the passage", 10, 3, 0, false, false, false},
      {"on a floor object", 3, 3, 0, true, false, false},
      {"holding a blocking condition", 3, 3, 0, false, true, false},
      {"chance 0", 3, 3, 1, false, false, false},
      {"the player in its room", 3, 3, 0, false, false, true},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    // Units and floor objects of the previous case have to go, or they would take part in the next
    // one.
    system->units.clear();
    system->lowers.entries.clear();
    auto e = npc(c.x, c.y, c.chance_row);
    // The loop does not reset active_player_cache, and the case that sets it is the last one.
    if (c.player_in_room) player(1, 1);
    if (c.blocking) {
      ASSERT_TRUE(e->add_condition(*varune::info::condition_table().find(kBlocking), 5).changed);
    }
    if (c.object) {
      vu::object_init_t init;
      init.system = system.get();
      init.id = 0x20000300;
      init.x = c.x;
      // The object's z is the second cell axis, so it takes the case's y and lies under the NPC.
      init.z = c.y;
      system->lowers.add(vu::make_lower(init));
    }
    orders.clear();
    EXPECT_FALSE(vs::dormant_npc_step(*e, orders, nullptr));
    EXPECT_FALSE(e->find_int_record(vs::kDormantCondition));
    EXPECT_TRUE(orders.empty());
  }
  // The player in another room, out of its sight: nobody notices.
  system->units.clear();
  // The counterpart to the cases above: the same cell (3, 3) and the same chance, with the player
  // moved to room 2, lets it fall dormant.
  auto e = npc(3, 3);
  player(16, 3);
  EXPECT_TRUE(vs::dormant_npc_step(*e, orders, nullptr));
}

TEST_F(DormantTest, ThePartialChanceDrawsFromTheUnitsOwnEngine) {
  auto e = npc(3, 3, 2);
  // The same draws on a copy of the engine it will use.
  varune::Xorshift::xorshift_t<64> copy = vs::npc_random_source(*e);
  int expected_steps = 0;
  while (!copy.chance(0.25)) ++expected_steps;
  int steps = 0;
  // The counts agree only if each waking step uses one draw of the unit's engine. A change that
  // adds or drops a draw in the step breaks this test.
  while (!vs::dormant_npc_step(*e, orders, nullptr)) {
    // The limit keeps the loop from running forever should the NPC never fall dormant.
    ASSERT_LT(++steps, 1000);
  }
  EXPECT_EQ(steps, expected_steps);
  EXPECT_EQ(vs::dormancy_chance(*e), 0.25);
}

}  // namespace VARUNE_TEST_NS
