// The orders of what a unit picks up where its move ends, and the move and
// stay commands of the player's unit as step callbacks.
#include <string>
#include <typeinfo>

#include "battle/act/orders.h"
#include "battle/unit/controllers.h"
#include "battle/turn/pickups.h"
#include "battle/turn/step_callbacks.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/lower_world.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
namespace vs = varune::battle::step;
namespace va = varune::battle::act;

// Each test puts a unit on a cell, scripts the driver's walk answer where needed, and checks the
// orders by kind first and then by field.
class PickupTest : public ActionTest {
 protected:
  std::shared_ptr<vu::lower_t> item(std::int32_t x, std::int32_t y, std::int32_t item_id) {
    varune::data::item_t it{};
    it.id = item_id;
    return floor.add_item(0x310, x, y, it);
  }
  // Sorts each order by its dynamic type, since a failed pointer cast gives null and falls through
  // to the next test. An order of no listed type becomes "other" instead of being dropped, so an
  // unexpected one still breaks the comparison.
  static std::vector<std::string> kinds(const va::order_list_t& orders) {
    std::vector<std::string> out;
    for (const auto& o : orders) {
      if (dynamic_cast<const va::pop_item_t*>(o.get())) out.push_back("pop");
      else if (dynamic_cast<const va::del_unit_actor_t*>(o.get())) out.push_back("remove");
      else if (dynamic_cast<const va::se_speak_t*>(o.get())) out.push_back("sound");
      else if (dynamic_cast<const va::log_t*>(o.get())) out.push_back("log");
      else out.push_back("other");
    }
    return out;
  }
  testsupport::lower_world_t floor;
};

TEST_F(PickupTest, TwoTakenGiveEightOrdersThenALogPerObjectLeft) {
  auto unit = put(vu::friend_player, 3, 4);
  auto a = item(3, 4, 0x21000001);
  auto b = item(3, 4, 0x21000002);
  auto c = item(3, 4, 0x21000003);
  // The scripted answer leaves c on the floor and has a and b taken, in that order; the third list
  // stays empty.
  ports.driver->walk_answers.push_back({{c}, {a, b}, {}});
  va::order_list_t orders;
  EXPECT_FALSE(vs::push_pickup_orders(orders, *unit));
  // Four orders per object taken, then one log per object left: 2 x 4 + 1 = 9. Indexes 0 to 3
  // belong to a, 4 to 7 to b, and 8 is the log for c.
  EXPECT_EQ(kinds(orders), (std::vector<std::string>{"pop", "remove", "sound", "log", "pop", "remove", "sound",
                                                      "log", "log"}));
  const auto& pop = dynamic_cast<const va::pop_item_t&>(*orders[0]);
  EXPECT_EQ(pop.unit, 0);
  EXPECT_EQ(pop.item_key, 0x21000001);
  EXPECT_EQ(pop.cell.x, 3);
  EXPECT_EQ(pop.cell.y, 4);
  EXPECT_TRUE(pop.alternate) << "the pick-up pops in style 2";
  EXPECT_FALSE(pop.follow_chain);
  EXPECT_FALSE(pop.wait_idle);
  // Index 5 is the second order of b's group (4 + 1), so the target must be b and not a.
  const auto& del = dynamic_cast<const va::del_unit_actor_t&>(*orders[5]);
  EXPECT_EQ(del.unit, unit->id);
  EXPECT_EQ(del.target, b->id);
  const auto& sound = dynamic_cast<const va::se_speak_t&>(*orders[2]);
  EXPECT_STREQ(sound.sound.c_str(), "sb050");
  EXPECT_EQ(dynamic_cast<const va::log_t&>(*orders[8]).unit, unit->id);
}

TEST_F(PickupTest, NothingUnderTheUnitGivesNoOrdersAndADeferredObjectStopsTheTurn) {
  auto unit = put(vu::friend_player, 3, 4);
  va::order_list_t orders;
  EXPECT_FALSE(vs::push_pickup_orders(orders, *unit));
  EXPECT_TRUE(orders.empty());
  item(3, 4, 0x21000001);
  // Nothing is listed as left or taken here; the true flag alone makes the call answer true, with
  // no orders added.
  ports.driver->walk_answers.push_back({{}, {}, true});
  EXPECT_TRUE(vs::push_pickup_orders(orders, *unit));
  EXPECT_TRUE(orders.empty());
}

TEST_F(PickupTest, MoveAndStayCallbacksNoteTheCommandAndAnswerFalse) {
  auto unit = put(vu::friend_player, 5, 5);
  auto& pc = vl::unit_controller(*unit);
  struct case_t {
    std::int32_t direction;
    bool moves;
  } cases[] = {{2, true}, {8, true}, {9, false}, {-1, false}};
  // Directions 9 and -1 produce no order, yet the command must be noted for them just as for 2 and
  // 8.
  for (const case_t& c : cases) {
    ports.log.clear();
    // Stale values go in before each pass, so the checks below hold only if the callback itself
    // clears them.
    pc.last_action_set = true;
    pc.last_action_b = 5;
    va::order_list_t orders;
    std::shared_ptr<va::action_t> action;
    std::int32_t flick = 0;
    EXPECT_FALSE(vs::make_move_callback(unit, c.direction)(orders, action, flick));
    EXPECT_EQ(pc.last_action_a, vs::kMoveCommand);
    EXPECT_FALSE(pc.last_action_set);
    EXPECT_EQ(pc.last_action_b, 0);
    // The move builder makes the order (direction 8 stays in place); the
    // callback still answers false.
    EXPECT_EQ(orders.size(), c.moves ? 1u : 0u) << c.direction;
  }
  va::order_list_t orders;
  std::shared_ptr<va::action_t> action;
  std::int32_t flick = 0;
  EXPECT_FALSE(vs::make_stay_callback(unit, 3)(orders, action, flick));
  EXPECT_EQ(pc.last_action_a, vs::kStayCommand);
  ASSERT_EQ(orders.size(), 1u);
  const auto* still = dynamic_cast<const va::still_t*>(orders[0].get());
  // Fatal on a mismatch, because the next lines dereference the pointer.
  ASSERT_NE(still, nullptr);
  EXPECT_EQ(still->unit, unit->id);
  EXPECT_EQ(still->direction, 3);
}

}  // namespace VARUNE_TEST_NS
