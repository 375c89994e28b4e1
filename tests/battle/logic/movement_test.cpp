// Removal of floor objects and units, and trading places.
#include <gtest/gtest.h>

#include "battle/act/suborders.h"
#include "battle/act/units.h"
#include "battle/btText.h"
#include "battle/logic/actions/movement.h"
#include "battle/unit/hug.h"
#include "stratum/floor.h"
#include "stratum/floor_build.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/ascii_floor.h"
#include "tests/support/lower_world.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
using unit_ptr = std::shared_ptr<testsupport::unit_double_t>;

class MovementTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor({
                                           "1111111",
                                           "1111111",
                                           "1111111",
                                           "1111111",
                                       })));
  }
  static skillinf_t row(std::int32_t kind, std::int32_t p1, std::int32_t p2 = 0) {
    skillinf_t r = skill(0x10000400, kind);
    varune::fld_detail::store_i32(r.bytes + 32, p1);
    varune::fld_detail::store_i32(r.bytes + 36, p2);
    return r;
  }
  unit_ptr unit(std::int32_t row_id, std::uint32_t type, std::int32_t x, std::int32_t y, std::int32_t dir = 4) {
    auto u = world.add(row_id, type, x, y, dir);
    system->units[u->id] = u;
    return u;
  }
  std::vector<varune::gameid::UNIT_ID> lower_ids() const {
    std::vector<varune::gameid::UNIT_ID> out;
    for (const auto& e : system->lowers.entries) out.push_back(e.object->id);
    return out;
  }
  const vb::act::erase_actors_t* erased() const {
    for (const auto& so : order.suborders)
      if (const auto* e = dynamic_cast<const vb::act::erase_actors_t*>(so.get())) return e;
    return nullptr;
  }
  bool remove_objects(const unit_ptr& u, std::int32_t p1) {
    vl::combatant_t c(u);
    const skillinf_t r = row(19, p1);
    vl::remove_t a(&order, &c, &pool, nullptr, &r, nullptr);
    vl::combatant_list_t none;
    return a.global_before_compute(none);
  }

  testsupport::lower_world_t lowers;
  vb::act::action_t order;
  vl::item_pool_t pool;
};

TEST_F(MovementTest, RemoveTakesTheKindsP1Names) {
  auto k3 = lowers.add_trap(0x301, 0, 0);
  auto k12 = lowers.add_trap(0x300, 1, 0);
  auto k4 = lowers.add_lower(0x302, 2, 0);
  auto k5 = lowers.add_trap(0x303, 3, 0);
  auto guarded = lowers.add_lower(0x310, 5, 1);
  auto trap = lowers.add_trap(0x304, 5, 1);
  auto item = lowers.add_lower(0x310, 4, 0);
  for (const auto& o : std::vector<std::shared_ptr<vu::lower_t>>{k3, k12, k4, k5, item, guarded, trap}) system->lowers.add(o);
  const auto version = system->lowers.version;
  auto u = unit(0x100, vu::friend_player, 6, 3);
  EXPECT_TRUE(remove_objects(u, 0x30));
  // The item on a kind-5 trap's cell is kept while the user is off traps.
  EXPECT_EQ(lower_ids(), (std::vector<varune::gameid::UNIT_ID>{k3->id, k12->id, k4->id, guarded->id, trap->id}));
  ASSERT_NE(erased(), nullptr);
  EXPECT_EQ(erased()->units, (std::vector<varune::gameid::UNIT_ID>{k5->id, item->id}));
  EXPECT_NE(system->lowers.version, version);
}

TEST_F(MovementTest, RemoveOnAKind5TrapTakesOnlyTheUsersCell) {
  auto under = lowers.add_trap(0x304, 2, 2);
  auto item_here = lowers.add_lower(0x310, 2, 2);
  auto item_there = lowers.add_lower(0x310, 4, 2);
  for (const auto& o : std::vector<std::shared_ptr<vu::lower_t>>{under, item_here, item_there}) system->lowers.add(o);
  auto u = unit(0x100, vu::friend_player, 2, 2);
  EXPECT_TRUE(remove_objects(u, 0x30));
  EXPECT_EQ(lower_ids(), (std::vector<varune::gameid::UNIT_ID>{under->id, item_there->id}));
}

TEST_F(MovementTest, RemoveUnitRefusesFriendsAndBosses) {
  auto u = unit(0x100, vu::friend_player, 0, 0);
  vl::combatant_t user(u);
  const skillinf_t r = row(19, 0x02);
  vl::remove_t a(&order, &user, &pool, nullptr, &r, nullptr);
  struct case_t {
    std::uint32_t type;
    bool removed;
  };
  for (const case_t c : {case_t{0, true}, {vu::friend_valet, false}, {vu::foe_boss, false}, {vu::foe_class1, true}}) {
    SCOPED_TRACE(c.type);
    order.suborders.clear();
    auto t = unit(0x100, c.type, 3, 3);
    vl::combatant_t target(t);
    vb::act::unit_t part(*t);
    part.outcome = 2;
    EXPECT_EQ(a.apply(part, target), c.removed);
    EXPECT_EQ(part.doa_value, c.removed ? -2147483647 - 1 : 0);
    EXPECT_EQ(order.suborders.size(), c.removed ? 1u : 0u);
    if (c.removed) {
      const auto* hide = dynamic_cast<const vb::act::hide_actor_t*>(order.suborders[0].get());
      ASSERT_NE(hide, nullptr);
      EXPECT_EQ(hide->unit, t->id);
    }
    system->units.erase(t->id);
  }
}

TEST_F(MovementTest, SwapWithATwoByTwoTarget) {
  auto t = unit(0x101, 0, 0, 0, 4);
  auto u = unit(0x100, vu::friend_player, 2, 0, 2);
  vl::combatant_t user(u);
  vl::combatant_t target(t);
  EXPECT_EQ(vl::swap_verdict(*u, *t), 0);
  const skillinf_t r = row(49, 0, 1);
  vl::swap_t a(&order, &user, &pool, nullptr, &r, nullptr);
  vb::act::unit_t part(*t);
  EXPECT_TRUE(a.apply(part, target));
  EXPECT_EQ(std::make_pair(u->area()->x0, u->area()->y0), std::make_pair(0, 0));
  EXPECT_EQ(u->dir, 6);
  EXPECT_EQ(std::make_pair(t->area()->x0, t->area()->y0), std::make_pair(1, 0));
  EXPECT_EQ(t->dir, 2);
  EXPECT_EQ(part.turned_dir, 2);
  EXPECT_EQ(part.to.x0, 1);
  ASSERT_EQ(order.suborders.size(), 1u);
  EXPECT_NE(dynamic_cast<const vb::act::dash_actor_t*>(order.suborders[0].get()), nullptr);
}

TEST_F(MovementTest, SwapRefusals) {
  auto u = unit(0x100, vu::friend_player, 2, 2);
  auto far = unit(0x100, 0, 5, 2);
  auto rock = unit(0x102, 0, 3, 2);
  auto near = unit(0x100, 0, 2, 3);
  EXPECT_FALSE(vl::swap_allowed(*u, *u));
  EXPECT_FALSE(vl::swap_allowed(*u, *far)) << "not touching";
  EXPECT_FALSE(vl::swap_allowed(*u, *rock)) << "static";
  EXPECT_TRUE(vl::swap_allowed(*u, *near));
  near->hug = std::make_shared<vu::hug_t>();
  EXPECT_FALSE(vl::swap_allowed(*u, *near)) << "gripping";
  EXPECT_EQ(vl::swap_verdict(*u, *near), 2);
  // The fit test puts both units back.
  near->hug.reset();
  vl::swap_positions(*u, *near);
  EXPECT_EQ(std::make_pair(u->area()->x0, u->area()->y0), std::make_pair(2, 2));
  EXPECT_EQ(std::make_pair(near->area()->x0, near->area()->y0), std::make_pair(2, 3));
}

}  // namespace VARUNE_TEST_NS
