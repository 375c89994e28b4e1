// The defeat's report callbacks bound to the order makers: the money and
// force lines, the darkness that lifts only when its source is gone, and a
// race's valet turn.
#include <string>

#include "battle/act/orders.h"
#include "battle/act/suborders.h"
#include "battle/logic/defeat_report_makers.h"
#include "tests/battle/logic/item_action_fixture.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

// Drives one set of report callbacks through two bindings: `defeat_reports_in_action` appends
// suborders to the fixture's `order`, while `defeat_reports_standalone` appends whole orders to a
// list local to the test. The tests pass both bindings the same kinds of input, first with input
// that must add nothing, then with input that must add one entry per call. The results are told
// apart by `dynamic_cast` on the stored entries. Both bindings work on the fixture's `system`, so
// a change made through one is seen by the other.
class OutcomeListenerTest : public ItemActionTest {
 protected:
  void SetUp() override {
    ItemActionTest::SetUp();
    // Each template begins with its own text id, so a finished line shows which template it was
    // built from.
    testsupport::load_battle_texts({{1, {{0x200, "Hero"}, {0x201, "Imp"}}},
                                    {2, {{219, "219 <unit> got <num> gold"}, {198, "198 <unit> force +<num>"}}}});
    hero_unit = unit(hero, vu::friend_player, 4, 4, 100.0, vu::unit_class_t::player);
  }
  // Suborders of other types are skipped, so the result counts log parts and not the whole of
  // `order.suborders`.
  static std::vector<std::string> part_lines(const vb::act::action_t& order) {
    std::vector<std::string> out;
    for (const auto& so : order.suborders)
      if (const auto* log = dynamic_cast<const vb::act::show_log_t<8>*>(so.get())) out.emplace_back(log->text.c_str());
    return out;
  }
  static std::vector<std::string> order_lines(const vb::act::order_list_t& orders) {
    std::vector<std::string> out;
    for (const auto& o : orders)
      if (const auto* log = dynamic_cast<const vb::act::log_t*>(o.get())) out.emplace_back(log->text.c_str());
    return out;
  }
  // The parts may occur in any order. A leftover '<' also fails the line, which catches a
  // placeholder that was never filled in.
  static bool has_all(const std::string& line, std::initializer_list<const char*> parts) {
    for (const char* p : parts)
      if (line.find(p) == std::string::npos) return false;
    return line.find('<') == std::string::npos;
  }

  unit_row_t hero{0x200, 11};
  std::shared_ptr<testsupport::unit_double_t> hero_unit;
};

TEST_F(OutcomeListenerTest, MoneyAndForceLinesAsPartsOrOrdersAndNothingForZero) {
  vl::defeat_reports_t in_action = vl::defeat_reports_in_action(*system, order);
  in_action.money(*hero_unit, 0);
  in_action.force(0x201, *hero_unit, 0);
  EXPECT_TRUE(order.suborders.empty()) << "an amount of 0 logs nothing";
  in_action.money(*hero_unit, 12);
  // Only 0 is silent; a negative amount is logged, and the template's own plus sign stays, giving
  // "+-3".
  in_action.force(0x201, *hero_unit, -3);
  const std::vector<std::string> parts = part_lines(order);
  ASSERT_EQ(parts.size(), 2u);
  EXPECT_TRUE(has_all(parts[0], {"219 ", "Hero", " got 12 gold"})) << parts[0];
  EXPECT_TRUE(has_all(parts[1], {"198 ", "Imp", " force +-3"})) << parts[1];

  vb::act::order_list_t orders;
  vl::defeat_reports_t standalone = vl::defeat_reports_standalone(*system, orders);
  standalone.money(*hero_unit, 0);
  standalone.force(0x201, *hero_unit, 0);
  EXPECT_TRUE(orders.empty());
  standalone.money(*hero_unit, 5);
  standalone.force(0x201, *hero_unit, 7);
  const std::vector<std::string> lines = order_lines(orders);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_TRUE(has_all(lines[0], {"219 ", "Hero", " got 5 gold"})) << lines[0];
  EXPECT_TRUE(has_all(lines[1], {"198 ", "Imp", " force +7"})) << lines[1];
  // The line names the race 0x201 ("Imp"), but the order carries the id of the hero unit.
  EXPECT_EQ(dynamic_cast<const vb::act::log_t&>(*orders[1]).unit, hero_unit->id);
}

TEST_F(OutcomeListenerTest, TheDarknessReportLiftsOnlyWithoutASource) {
  passive_rows({full_passive(0x7001, 131, 0, 0, 0, 0, 0, 0, 0)});
  auto holder = unit(unit_row_t{0x201, 12}, vu::foe_class1, 1, 1, 10.0, vu::unit_class_t::enemy);
  // The passive keeps a pointer to its table row, so the rows must be loaded before this.
  holder->passives.emplace(131, std::pair(vd::passive_t{0x7001, 0, &passive_by_owner(0x7001)}, 1u));
  vb::act::order_list_t orders;
  vl::defeat_reports_t standalone = vl::defeat_reports_standalone(*system, orders);
  vl::defeat_reports_t in_action = vl::defeat_reports_in_action(*system, order);
  standalone.show_dark();
  in_action.show_dark();
  EXPECT_TRUE(orders.empty()) << "no darkness on the floor";
  // A non-null `dkfh` stands for darkness on the floor.
  system->floor_state.dkfh = std::make_unique<float>(0.5f);
  standalone.show_dark();
  in_action.show_dark();
  EXPECT_TRUE(orders.empty()) << "its source still stands";
  EXPECT_TRUE(order.suborders.empty());
  // `holder` still owns the unit here, so what counts is its absence from `system->units`, not its
  // destruction.
  system->units.erase(holder->id);
  in_action.show_dark();
  ASSERT_EQ(order.suborders.size(), 1u);
  EXPECT_NE(dynamic_cast<const vb::act::show_dark_so*>(order.suborders[0].get()), nullptr);
  EXPECT_EQ(system->floor_state.dkfh, nullptr);
  // The lift above reset `dkfh` to null, so it is set again to give the standalone binding
  // something to lift.
  system->floor_state.dkfh = std::make_unique<float>(0.5f);
  standalone.show_dark();
  ASSERT_EQ(orders.size(), 1u);
  EXPECT_NE(dynamic_cast<const vb::act::show_dark_t*>(orders[0].get()), nullptr);
}

TEST_F(OutcomeListenerTest, ARaceLevelShowsOnlyWithAFirstValue) {
  vb::act::order_list_t orders;
  vl::defeat_reports_t standalone = vl::defeat_reports_standalone(*system, orders);
  vl::defeat_reports_t in_action = vl::defeat_reports_in_action(*system, order);
  // The first value alone decides: 0 with a second value of 5 still adds nothing.
  standalone.race_level(0x201, 0, 5);
  in_action.race_level(0x201, 0, 5);
  EXPECT_TRUE(orders.empty());
  EXPECT_TRUE(order.suborders.empty());
  standalone.race_level(0x201, 3, 5);
  in_action.race_level(0x201, 3, 5);
  ASSERT_EQ(orders.size(), 1u);
  const auto* turn = dynamic_cast<const vb::act::change_valet_turn_t*>(orders[0].get());
  ASSERT_NE(turn, nullptr);
  EXPECT_EQ(turn->race, 0x201);
  EXPECT_EQ(turn->first, 3);
  EXPECT_EQ(turn->second, 5);
  EXPECT_EQ(turn->unit, 0);
  ASSERT_EQ(order.suborders.size(), 1u);
  const auto* part = dynamic_cast<const vb::act::show_valet_turn_t*>(order.suborders[0].get());
  ASSERT_NE(part, nullptr);
  // The suborder packs its values in a fixed order: the race, a 0, then the first and second
  // values.
  EXPECT_EQ(part->words, (std::array<std::int32_t, 4>{0x201, 0, 3, 5}));
}

}  // namespace VARUNE_TEST_NS
