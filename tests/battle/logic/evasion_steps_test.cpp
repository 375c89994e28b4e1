// Evasive steps (refresh, settle, the side step's room rule, the back
// step's direction) and the warp placement when its record ends.
#include "battle/logic/evasion_steps.h"
#include "battle/unit/hug.h"
#include "stratum/floor.h"
#include "tests/battle/logic/item_action_fixture.h"
#include "tests/support/ascii_floor.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
using rect_t = varune::stratum::cell_rect_t;

// Two rooms joined by a passage.
const std::vector<std::string> kTwoRooms = {
    "############",
    "#1111##2222#",
    "#1111..2222#",
    "#1111##2222#",
    "############",
};

// A row of placement kind 1: units stand in each other's way.
unit_row_t standing_row(std::int32_t id, std::int32_t type_id) {
  unit_row_t r(id, type_id);
  varune::fld_detail::store_i32(r.row.bytes + 12, 1);
  return r;
}

class EvasionStepsTest : public ItemActionTest {
 protected:
  void SetUp() override {
    ItemActionTest::SetUp();
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor(kTwoRooms)));
  }
  std::shared_ptr<testsupport::unit_double_t> npc_at(std::int32_t x, std::int32_t y) {
    return unit(imp_row, vu::foe_class1, x, y, 30.0, vu::unit_class_t::enemy);
  }
  std::shared_ptr<testsupport::unit_double_t> hero_at(std::int32_t x, std::int32_t y) {
    return unit(hero_row, vu::friend_player, x, y, 100.0, vu::unit_class_t::player);
  }

  unit_row_t hero_row = standing_row(0x200, 11);
  unit_row_t imp_row = standing_row(0x201, 12);
};

TEST_F(EvasionStepsTest, AwayDirection) {
  struct case_t {
    rect_t foe;
    std::int32_t expected;
  };
  const rect_t self{4, 4, 5, 5};
  // Straight below: away is up (0); above: down (4); to the right: left (6);
  // down-left: up-right (1); the same centre: none.
  for (const case_t& c : std::vector<case_t>{{{4, 5, 5, 6}, 0},
                                            {{4, 3, 5, 4}, 4},
                                            {{5, 4, 6, 5}, 6},
                                            {{3, 5, 4, 6}, 1},
                                            {{4, 4, 5, 5}, -1},
                                            {varune::stratum::unset_rect, -1}})
    EXPECT_EQ(vl::away_direction(self, c.foe), c.expected) << c.foe.x0 << "," << c.foe.y0;
  // A large foe whose centre equals ours.
  EXPECT_EQ(vl::away_direction({4, 4, 5, 5}, {3, 3, 6, 6}), -1);
}

TEST_F(EvasionStepsTest, RefreshMakesDataOnlyWithTheKindAndSettleKeepsOneDecision) {
  passive_rows({testsupport::passive_row(0x2C000157, 157, 0, 0, 0.25f)});
  auto npc = npc_at(2, 2);
  vl::side_step_t side;
  ASSERT_TRUE(side.enabled);
  // Without the passive: no data, but enabled still clears.
  vl::refresh_step(side, *npc);
  EXPECT_FALSE(side.enabled);
  EXPECT_EQ(vl::step_data(side), nullptr);

  give(*npc, passive_of_kind(157));
  side.enabled = true;
  vl::refresh_step(side, *npc);
  EXPECT_FALSE(side.enabled);
  vl::bs_step_t::data_t* data = vl::step_data(side);
  ASSERT_NE(dynamic_cast<vl::side_step_data_t*>(data), nullptr);
  EXPECT_FLOAT_EQ(data->rate, 0.25);

  // The passive gone: the earlier data stays.
  npc->passives.clear();
  vl::refresh_step(side, *npc);
  EXPECT_EQ(vl::step_data(side), data);

  // A found unit lasts through one more settle.
  auto foe = hero_at(3, 2);
  data->found = foe;
  data->fresh = true;
  vl::settle_step(side);
  EXPECT_FALSE(data->fresh);
  EXPECT_EQ(data->found.lock(), foe);
  vl::settle_step(side);
  EXPECT_EQ(data->found.lock(), nullptr);
}

TEST_F(EvasionStepsTest, SideStepNeedsOneRoomAndContact) {
  auto npc = npc_at(3, 2);
  vl::side_step_data_t data(*npc);
  auto near = hero_at(4, 2);
  auto apart = hero_at(1, 1);
  auto other_room = hero_at(8, 2);
  auto in_passage = hero_at(5, 2);
  EXPECT_TRUE(data.applies(*npc, *near));
  EXPECT_EQ(data.evaluate(*npc, *near), 1);
  EXPECT_TRUE(data.applies(*npc, *apart));
  EXPECT_EQ(data.evaluate(*npc, *apart), -1);
  EXPECT_FALSE(data.applies(*npc, *other_room));
  EXPECT_FALSE(data.applies(*npc, *in_passage));
}

TEST_F(EvasionStepsTest, BackStepAwayFromTheFoe) {
  auto npc = npc_at(2, 2);
  vl::back_step_data_t data(*npc);
  auto below = hero_at(2, 3);
  EXPECT_TRUE(data.applies(*npc, *below));
  EXPECT_TRUE(data.first_check);
  // Up from (2, 2) is (2, 1): open.
  EXPECT_EQ(data.evaluate(*npc, *below), 1);
  EXPECT_FALSE(data.first_check);
  // Against the wall: the foe above pushes the step into row 4 (wall).
  auto high = npc_at(3, 3);
  vl::back_step_data_t second(*high);
  auto above = hero_at(3, 2);
  EXPECT_EQ(second.evaluate(*high, *above), -1);
  // Not touching: no step.
  auto far = hero_at(4, 1);
  EXPECT_EQ(data.evaluate(*npc, *far), -1);
}

TEST_F(EvasionStepsTest, WarpEndPutsTheUnitBack) {
  auto walker = npc_at(1, 1);
  {
    auto record = std::make_shared<vl::warping_t>(vl::placement_t{1, 1, 2}, vl::placement_t{3, 3, 5},
                                                  std::weak_ptr<void>(), walker);
    EXPECT_EQ(walker->has_area_t::area.x0, 3);
    EXPECT_EQ(walker->has_area_t::area.y0, 3);
    EXPECT_EQ(walker->dir, 5);
    auto copy = record;  // an order keeps a copy: the unit stays until the last owner lets go
    record.reset();
    EXPECT_EQ(walker->has_area_t::area.x0, 3);
  }
  EXPECT_EQ(walker->has_area_t::area.x0, 1);
  EXPECT_EQ(walker->has_area_t::area.y1, 2);
  EXPECT_EQ(walker->dir, 2);

  // Held by a partner: onto the partner's top-left, facing it from the
  // first placement.
  auto holder = npc_at(3, 1);
  vu::hug_link(walker, holder);
  {
    vl::warping_t record({1, 1, 2}, {2, 3, 5}, {}, walker);
  }
  EXPECT_EQ(walker->has_area_t::area.x0, 3);
  EXPECT_EQ(walker->has_area_t::area.y0, 1);
  EXPECT_EQ(walker->dir, 2);  // (1, 1) to (3, 1): right

  // A dead unit is not moved.
  auto dead = npc_at(4, 3);
  {
    vl::warping_t record({1, 3, 0}, {2, 3, 0}, {}, dead);
    dead->life_value = 0.0;
  }
  EXPECT_EQ(dead->has_area_t::area.x0, 2);
}

}  // namespace VARUNE_TEST_NS
