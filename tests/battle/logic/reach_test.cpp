// Reach: the side table, meddling targets under each treatment, the
// straight-line rule through passages, margins and the unit searches.
#include <limits>

#include "battle/step/geometry.h"
#include "stratum/direction.h"
#include "tests/battle/logic/rule_fixture.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;
namespace M = vl::IS_MEDDLING_UNIT;

TEST_F(RuleTest, SideRelationTableForEveryModeSideAndFlag) {
  auto actor = put(0x01, 1, 1);
  // Targets: same side (a valet), opposite (an enemy), both, neither.
  const std::shared_ptr<testsupport::unit_double_t> targets[4] = {put(0x02, 2, 1), put(0x100, 3, 1), put(0x102, 4, 1),
                                                                 put(0x00, 5, 1)};
  // Per mode: the answers for (same, opposite, both, neither) with the flag
  // clear, then set; written from the side table by hand.
  const char* table[9][2] = {
      {"FFFF", "FFFF"},  // 0
      {"TFTF", "FFFF"},  // 1 same, flag clear
      {"FTTF", "TTTT"},  // 2 opposite or flag
      {"TTTT", "TTTT"},  // 3
      {"TFTF", "TTTT"},  // 4 same or flag
      {"FTTF", "FFFF"},  // 5 opposite, flag clear
      {"TTTT", "FFFF"},  // 6 flag clear
      {"FFFF", "TTTT"},  // 7 flag set
      {"FTTF", "FTTF"},  // 8 opposite and not static
  };
  for (std::int32_t mode = 0; mode < 9; ++mode)
    for (int flag = 0; flag < 2; ++flag)
      for (int t = 0; t < 4; ++t)
        EXPECT_EQ(vl::side_relation_test(*actor, *targets[t], mode, flag != 0), table[mode][flag][t] == 'T')
            << "mode " << mode << " flag " << flag << " target " << t;
  EXPECT_FALSE(vl::side_relation_test(*actor, *targets[0], 9, true));
  EXPECT_FALSE(vl::side_relation_test(*actor, *targets[0], -1, true));
  // The actor on its side reaches itself in modes 1, 3 and 4 (and 6, which
  // only asks for the flag to be clear).
  for (std::int32_t mode = 0; mode < 9; ++mode)
    EXPECT_EQ(vl::side_relation_test(*actor, *actor, mode, false), mode == 1 || mode == 3 || mode == 4 || mode == 6)
        << mode;
  // A static target: mode 8 refuses it (row 0x102 has the static bit, which
  // is also its both-sides flag).
  auto stone = put(0x100, 6, 1, 4, 0x102);
  EXPECT_FALSE(vl::side_relation_test(*actor, *stone, 8, false));
  EXPECT_TRUE(vl::both_sides_flag(*stone));
  EXPECT_TRUE(vl::unit_reach_test(*actor, *stone, 7));
}

TEST_F(RuleTest, MeddlingTargetsFollowTheTreatmentInForce) {
  floor({"######", "#1111#", "#1111#", "######"});
  auto actor = put(0x01, 1, 1);
  auto away = put(0x100, 3, 1);
  away->away_value = true;
  const auto cell = [](std::int32_t x, std::int32_t y) { return varune::stratum::to_grid_no({x, y}); };
  for (std::int32_t mode : {2, 3}) {
    EXPECT_FALSE(vl::unit_reach_test(*actor, *away, mode));  // no scope: EXCLUDE
    {
      const auto scope = vl::include_meddling_units();
      EXPECT_TRUE(vl::unit_reach_test(*actor, *away, mode));
      EXPECT_FALSE(vl::unit_reach_test(*actor, *away, 1));  // still the side test
      {
        const auto on = vl::meddling_units_on_cells({cell(1, 2), cell(3, 1)});
        EXPECT_TRUE(vl::unit_reach_test(*actor, *away, mode));
      }
      {
        const auto off = vl::meddling_units_on_cells({cell(1, 2), cell(4, 1)});
        EXPECT_FALSE(vl::unit_reach_test(*actor, *away, mode));
      }
      {
        const auto empty = vl::meddling_units_on_cells({});
        EXPECT_FALSE(vl::unit_reach_test(*actor, *away, mode));
      }
      {
        const auto beyond = vl::meddling_units_on_cells({999, -1});
        EXPECT_FALSE(vl::unit_reach_test(*actor, *away, mode));
      }
    }
  }
}

TEST_F(RuleTest, StraightLineRuleThroughPassages) {
  // '.' passages, 'x' a closed passage cell, digits rooms.
  floor({
      "#########",
      "#...#111#",
      "##x##1#1#",
      "#.#.#1#1#",
      "#########",
  });
  auto actor = put(0x01, 1, 1);
  auto diagonal = put(0x100, 3, 3);
  const point_list_t everywhere = vl::cells_of_rect({0, 0, 9, 5});
  // Two cells away on a diagonal with a closed cell between: not covered.
  EXPECT_FALSE(vl::range_covers_area(*actor, vl::rect_of(vl::area_of(*diagonal)), true, everywhere));
  EXPECT_TRUE(vl::range_covers_area(*actor, vl::rect_of(vl::area_of(*diagonal)), false, everywhere));
  // The same distance in the same column: covered whatever lies between.
  auto column = put(0x100, 1, 3);
  EXPECT_TRUE(vl::range_covers_area(*actor, vl::rect_of(vl::area_of(*column)), true, everywhere));
  // Not on one diagonal: refused.
  auto knight = put(0x100, 3, 2);
  EXPECT_FALSE(vl::range_covers_area(*actor, vl::rect_of(vl::area_of(*knight)), true, everywhere));
  // Only the target in a passage: the walk runs from the target.
  auto in_room = put(0x01, 5, 1);
  auto passage_target = put(0x100, 3, 3);
  EXPECT_FALSE(vl::range_covers_area(*in_room, vl::rect_of(vl::area_of(*passage_target)), true, everywhere));
  // Neither end in a passage: passes at once, the closed cell between too.
  auto room_target = put(0x100, 7, 3);
  EXPECT_TRUE(vl::range_covers_area(*in_room, vl::rect_of(vl::area_of(*room_target)), true, everywhere));
  // No range cell under the target: never covered, even next to the actor.
  EXPECT_FALSE(vl::range_covers_area(*actor, {2, 1, 3, 2}, false, {{1, 1}, {3, 1}}));
  EXPECT_TRUE(vl::range_covers_area(*actor, {2, 1, 4, 2}, false, {{1, 1}, {3, 1}}));
  EXPECT_TRUE(vl::cell_is_blocked(system.get(), {1, 1}));
  EXPECT_FALSE(vl::cell_is_blocked(system.get(), {5, 1}));
  EXPECT_FALSE(vl::cell_is_blocked(system.get(), {0, 0}));
  EXPECT_FALSE(vl::cell_is_blocked(system.get(), {-5, 2}));
}

TEST_F(RuleTest, MarginsAndSearchesOverTheUnitMap) {
  floor({"#######", "#11111#", "#11111#", "#######"});
  auto actor = put(0x01, 1, 1);
  auto next = put(0x100, 2, 1);
  auto far = put(0x100, 5, 2);
  struct case_t {
    std::int32_t margin;
    bool next_in, far_in;
  };
  for (const case_t& c : {case_t{0, false, false}, case_t{-4, false, false}, case_t{1, true, false},
                          case_t{4, true, true}, case_t{3, true, false}}) {
    EXPECT_EQ(vl::unit_within_margin(*actor, *next, c.margin, false), c.next_in) << c.margin;
    EXPECT_EQ(vl::unit_within_margin(*actor, *far, c.margin, false), c.far_in) << c.margin;
  }
  EXPECT_TRUE(vl::unit_within_margin(*actor, *actor, -3, false));
  EXPECT_TRUE(vl::areas_touch(*actor, *far, 0, {0, false}));  // same room
  EXPECT_FALSE(vl::areas_touch(*actor, *far, 0, {0, true}));
  EXPECT_FALSE(vl::areas_touch(*actor, *far, -1, {2, false}));

  const point_list_t cells = vl::cells_of_rect({0, 0, 7, 4});
  // The actor itself comes first in the unit map: modes 1, 3, 4 find it.
  for (std::int32_t mode = 0; mode < 9; ++mode) {
    const vl::unit_ptr_t found = vl::find_reachable_unit(*actor, mode, false, cells, nullptr, false);
    if (mode == 1 || mode == 3 || mode == 4) {
      EXPECT_EQ(found, actor) << mode;
    } else if (mode == 2 || mode == 5 || mode == 8) {
      EXPECT_EQ(found, next) << mode;
    }
  }
  const vl::margin_t tight{0, true};
  EXPECT_EQ(vl::find_reachable_unit(*actor, 2, false, cells, &tight, false), nullptr);
  const vl::margin_t wide{4, true};
  EXPECT_EQ(vl::find_reachable_unit(*actor, 2, false, {{5, 2}}, &wide, false), far);
  EXPECT_EQ(vl::find_unit_at_point(*actor, {5, 2}, cells, nullptr, 0), far);
  EXPECT_EQ(vl::find_unit_at_point(*actor, {1, 1}, cells, nullptr, 0), nullptr);  // mode 2: not itself

  // Collections keep unit-map order; wide with reach mode 2 skips the actor
  // and the dead.
  varune::info::skillinf_t row{};
  row.bytes[84] = 0x20;
  vl::reach_context_t context{actor.get(), false, &row, false};
  EXPECT_EQ(vl::collect_reachable_units(context, cells, false), (vl::unit_list_t{next, far}));
  EXPECT_EQ(vl::collect_reachable_units(context, cells, true), (vl::unit_list_t{actor, next, far}));
  next->life_value = 0.0;
  context.wide = true;
  EXPECT_EQ(vl::collect_reachable_units(context, cells, false), (vl::unit_list_t{far}));
}

TEST(RuleGeometry, DirectionIndexOf) {
  struct case_t {
    float dx, dy;
    std::int32_t dir;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (const case_t& c : {case_t{0, 0, -1}, case_t{1, 0, 2}, case_t{0, -1, 0}, case_t{-1, -1, 7}, case_t{-1.5f, 0.5f, 6},
                          case_t{0, 1, 4}, case_t{1, 1, 3}, case_t{-1, 0, 6}, case_t{-1, 1, 5}, case_t{nan, 1, -1},
                          case_t{2, -1, 1}, case_t{1, -3, 0}, case_t{1, -2, 1}}) {
    EXPECT_EQ(varune::battle::step::direction_index_of(c.dx, c.dy), c.dir) << c.dx << "," << c.dy;
  }
  // The floor code's mapping of a heading, shared by the rules.
  EXPECT_EQ(varune::stratum::angle_to_direction(nan), -1);
  EXPECT_EQ(varune::stratum::angle_to_direction(-0.1f), 0);
  EXPECT_EQ(varune::stratum::angle_to_direction(6.2831855f * 3 + 1.5707964f), 2);
  // Exactly halfway between 0 and 1 (an eighth of a turn over 2) rounds to
  // the even index.
  EXPECT_EQ(varune::stratum::angle_to_direction(6.2831855f / 16.0f), 0);
}

}  // namespace VARUNE_TEST_NS
