// Steps, sliding and placement on hand-made floors: wall corners, who
// blocks whom, the slide of a held move, and the placement rule with its
// doorway margin.
#include <cmath>
#include <cstdlib>
#include <memory>
#include <set>

#include "battle/unit/controllers.h"
#include "battle/step/steps.h"
#include "battle/step/geometry.h"
#include "battle/unit/hug.h"
#include "tests/battle/logic/rule_fixture.h"
#include "tests/support/lower_world.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;
namespace vu = varune::battle::unit;

constexpr float kPi = 3.14159265f;

cell_rect_t moved(const vu::unit_t& u, std::int32_t d) {
  const int_point_t o = varune::stratum::dir_offset(d);
  const vu::area_t& a = u.has_area_t::area;
  return {a.x0 + o.x, a.y0 + o.y, a.x1 + o.x, a.y1 + o.y};
}

TEST_F(RuleTest, DiagonalStepsDoNotCutWallCorners) {
  floor({"#####",
         "#111#",
         "#1#1#",
         "#111#",
         "#####"});
  auto player = put(0x01, 1, 2);
  // Up-right onto (2, 1): the cell is free, but (2, 2) beside the step is a
  // wall.
  EXPECT_FALSE(vl::area_in_direction(*player, 1, 0));
  EXPECT_FALSE(vl::area_in_direction(*player, 3, 0)) << "down-right past the same corner";
  EXPECT_TRUE(vl::area_in_direction(*player, 0, 0)) << "straight up";
  EXPECT_FALSE(vl::area_in_direction(*player, 2, 0)) << "into the wall";
}

TEST_F(RuleTest, UnitsOnSideCellsDoNotStopADiagonalStep) {
  floor({"#####",
         "#111#",
         "#111#",
         "#111#",
         "#####"});
  auto player = put(0x01, 1, 3);
  put(0x100, 1, 2);  // above
  put(0x100, 2, 3);  // to the right
  EXPECT_TRUE(vl::area_in_direction(*player, 1, 0)) << "up-right onto the free (2, 2)";
  put(0x100, 2, 2);
  EXPECT_FALSE(vl::area_in_direction(*player, 1, 0)) << "the target cell itself is taken";
}

TEST_F(RuleTest, WhoBlocksWhom) {
  floor({"######",
         "#1111#",
         "#1111#",
         "######"});
  auto player = put(0x01, 1, 1);
  auto valet = put(0x02, 2, 1);
  // Kind 1 (the player's step): a free companion is passed.
  EXPECT_TRUE(vl::area_in_direction(*player, 2, 0));
  valet->hug = std::make_shared<vu::hug_t>();
  EXPECT_FALSE(vl::area_in_direction(*player, 2, 0)) << "a hugging companion blocks";
  valet->hug.reset();
  auto partner = std::make_shared<vu::hug_t>();
  valet->hug_partner = partner;
  EXPECT_FALSE(vl::area_in_direction(*player, 2, 0)) << "so does one with a live hug partner";
  partner.reset();
  EXPECT_TRUE(vl::area_in_direction(*player, 2, 0)) << "an expired partner link counts as none";
  // Mode 3 tests with kind 3: every unit blocks.
  EXPECT_FALSE(vl::area_in_direction(*player, 2, 3));
  // Kind 2: only the floor.
  EXPECT_TRUE(vl::rect_free_for_unit(*player, 2, moved(*player, 2)));
  EXPECT_FALSE(vl::rect_free_for_unit(*player, 2, moved(*player, 0)));

  // Kind 0 for a party unit: the party order decides (smaller rank first;
  // the player's unit first of all; equal ranks do not pass).
  auto other = put(0x02, 3, 1);
  struct case_t {
    std::int32_t mine;
    std::int32_t theirs;
    bool passes;
  };
  for (const case_t c : {case_t{1, 2, true}, case_t{2, 1, false}, case_t{2, 2, false}}) {
    system->rank_map[valet->id] = {c.mine, false};
    system->rank_map[other->id] = {c.theirs, false};
    EXPECT_EQ(vl::rect_free_for_unit(*valet, 0, moved(*valet, 2)), c.passes) << c.mine << " vs " << c.theirs;
  }
  // A set flag ranks after every clear one, whatever the values.
  system->rank_map[valet->id] = {1, true};
  system->rank_map[other->id] = {5, false};
  EXPECT_FALSE(vl::rect_free_for_unit(*valet, 0, moved(*valet, 2))) << "a set flag comes after a clear one";
  system->rank_map[valet->id] = {5, false};
  system->rank_map[other->id] = {1, true};
  EXPECT_TRUE(vl::rect_free_for_unit(*valet, 0, moved(*valet, 2))) << "a clear flag comes before a set one";
  system->rank_map[other->id] = {2, false};
  system->rank_map.erase(valet->id);
  EXPECT_FALSE(vl::rect_free_for_unit(*valet, 0, moved(*valet, 2))) << "unranked: 2147483647, last";
  EXPECT_TRUE(vl::rect_free_for_unit(*player, 0, moved(*player, 2))) << "the player's unit comes first";
  // A companion that moved already, or one holding a hug link, is not passed.
  other->log_controller = std::make_shared<vl::log_t>();
  other->log_controller->moved = true;
  system->rank_map[valet->id] = {1, false};
  EXPECT_FALSE(vl::rect_free_for_unit(*valet, 0, moved(*valet, 2)));
  other->log_controller->moved = false;
  EXPECT_TRUE(vl::rect_free_for_unit(*valet, 0, moved(*valet, 2)));
  // An enemy is never passed by kind 0.
  auto enemy = put(0x100, 1, 2);
  EXPECT_FALSE(vl::rect_free_for_unit(*player, 0, {1, 2, 2, 3}));
  EXPECT_FALSE(vl::rect_free_for_unit(*enemy, 0, {1, 1, 2, 2})) << "no friend flags: everyone blocks";
}

TEST_F(RuleTest, StaticUnitsDoNotBlockRowsWithByte73Bit7) {
  write_data("btUnit.dat", testsupport::fld_table(76, {"i32:0x500 at:16 i32:1 at:73 u8:0x80", "i32:0x501 at:16 i32:1"}));
  floor({"#####",
         "#111#",
         "#####"});
  auto statue = put(0x00, 2, 1, 4, 0x102);  // static row
  auto ghost = world.add_row(varune::info::unit_table().find(0x500), 0x100, 1, 1);
  auto walker = world.add_row(varune::info::unit_table().find(0x501), 0x100, 3, 1);
  system->units[ghost->id] = ghost;
  system->units[walker->id] = walker;
  EXPECT_TRUE(vl::rect_free_for_unit(*ghost, 3, {2, 1, 3, 2}));
  EXPECT_FALSE(vl::rect_free_for_unit(*walker, 3, {2, 1, 3, 2}));
  // can_place kind 1 looks the placed row up by id.
  EXPECT_TRUE(vl::can_place(*system, {2, 1}, 0x500, 1, 1, false));
  EXPECT_FALSE(vl::can_place(*system, {2, 1}, 0x501, 1, 1, false));
  EXPECT_FALSE(vl::can_place(*system, {2, 1}, 0x7777, 1, 1, false)) << "an unknown row is blocked";
  (void)statue;
}

TEST_F(RuleTest, SlideStepDirection) {
  floor({"######",
         "#1111#",
         "#1111#",
         "#11#1#",
         "#1111#",
         "######"});
  auto player = put(0x01, 2, 1);
  // Straight up into the wall: a slide two steps aside, by the side of the
  // input's deviation; within one degree none.
  struct case_t {
    std::int32_t d;
    float angle;
    std::int32_t expected;
  };
  for (const case_t c : {case_t{0, 0.5f, 2}, case_t{0, -0.5f, 6}, case_t{0, 2 * kPi - 0.5f, 6}, case_t{0, 0.01f, -1},
                         case_t{0, -0.0174f, -1}, case_t{0, 0.0176f, 2}, case_t{0, std::nanf(""), -1},
                         case_t{8, 0.5f, -1}, case_t{4, 0.5f, 4}}) {
    EXPECT_EQ(vl::slide_step_direction(*player, c.d, c.angle), c.expected) << c.d << " " << c.angle;
  }
  // Down-right against the pillar at (3, 3): one step aside.
  player->place(2, 2);
  const float down_right = 3 * kPi / 4;
  EXPECT_EQ(vl::slide_step_direction(*player, 3, down_right + 0.3f), 4);
  EXPECT_EQ(vl::slide_step_direction(*player, 3, down_right - 0.3f), 2);
  EXPECT_EQ(vl::slide_step_direction(*player, 3, down_right), -1) << "no side, and no passage to tell";
  // Up-right from (4, 2)... the wall on the right leaves only up.
  player->place(4, 2);
  EXPECT_EQ(vl::slide_step_direction(*player, 1, kPi / 4 + 0.3f), 0);
  // A unit in the way is not slid around.
  player->place(2, 2);
  put(0x100, 2, 1);
  EXPECT_EQ(vl::slide_step_direction(*player, 0, 0.5f), -1);
}

TEST_F(RuleTest, PlacementKeepsDoorwaysFree) {
  floor({"#######",
         "#111..#",
         "#111###",
         "#111###",
         "#######"});
  struct case_t {
    int_point_t p;
    bool plain;
    bool keeping;
  };
  for (const case_t c : {case_t{{4, 1}, true, false},   // passage next to the room
                         case_t{{5, 1}, true, true},    // passage away from it
                         case_t{{3, 1}, true, false},   // room cell beside the doorway
                         case_t{{3, 2}, true, true},    // two steps from it
                         case_t{{1, 3}, true, true},
                         case_t{{0, 0}, false, false}}) {
    EXPECT_EQ(vl::can_place(*system, c.p, 0, 1, 0, false), c.plain) << c.p.x << "," << c.p.y;
    EXPECT_EQ(vl::can_place(*system, c.p, 0, 1, 0, true), c.keeping) << c.p.x << "," << c.p.y;
  }
}

TEST_F(RuleTest, FloorObjectPlacementAndTheNearestFreeCell) {
  floor({"######",
         "#1111#",
         "#1111#",
         "######"});
  testsupport::lower_world_t lowers;
  auto trap = lowers.add_trap(0x300, 2, 1);
  system->lowers.add(trap);
  EXPECT_FALSE(vl::can_place(*system, {2, 1}, 0x310, 1, 6, false)) << "a floor object is in the way";
  EXPECT_TRUE(vl::can_place(*system, {2, 1}, 0x310, 1, 1, false)) << "not for units";
  EXPECT_TRUE(vl::can_place(*system, {2, 1}, 0x310, 1, 6, false, [](const vu::lower_t&) { return false; }))
      << "only what the predicate names blocks";
  put(0x00, 3, 1, 4, 0x102);  // a static unit
  EXPECT_FALSE(vl::can_place(*system, {3, 1}, 0x310, 1, 6, false));
  put(0x100, 1, 2);  // a plain unit does not block a floor object
  EXPECT_TRUE(vl::can_place(*system, {1, 2}, 0x310, 1, 6, false));

  // The nearest free cell of an item object: the spiral around the point.
  auto item = lowers.add_item(0x310, 1, 1, varune::data::item_t{});
  item->system = system.get();
  const varune::battle::step::cell_found_t found = vl::nearest_free_cell_for_unit(*item, {2, 1}, 4);
  ASSERT_TRUE(found.found);
  EXPECT_EQ(found.cell, (int_point_t{2, 2})) << "facing down: the cell ahead (index 1) first";
}

TEST(BattleSpiral, OffsetsAgainstTheTables) {
  using varune::stratum::unset_point;
  for (std::int32_t d = -1; d <= 8; ++d) EXPECT_EQ(vl::spiral_offset(0, d), (int_point_t{0, 0})) << d;
  EXPECT_EQ(vl::spiral_offset(0, 9), unset_point);
  EXPECT_EQ(vl::spiral_offset(3, 9), unset_point);
  // Worked by hand from the tables: (index, d) -> offset.
  struct case_t {
    std::int32_t index;
    std::int32_t d;
    int_point_t offset;
  };
  for (const case_t c : {case_t{9, 4, {0, 2}}, case_t{9, 0, {0, -2}}, case_t{1, 2, {1, 0}}, case_t{1, 4, {0, 1}},
                         case_t{1, 5, {-1, 1}}, case_t{8, 4, {-1, -1}}, case_t{24, 4, {1, 2}},
                         case_t{9, 5, {-2, 2}}, case_t{25, 4, {0, 3}}}) {
    EXPECT_EQ(vl::spiral_offset(c.index, c.d), c.offset) << c.index << " " << c.d;
  }
  // Indices 1-8, 9-24 and 25-48 each cover their square ring once.
  struct ring_t {
    std::int32_t first;
    std::int32_t last;
    std::int32_t radius;
  };
  for (std::int32_t d = 0; d <= 8; ++d) {
    for (const ring_t r : {ring_t{1, 8, 1}, ring_t{9, 24, 2}, ring_t{25, 48, 3}}) {
      std::set<std::pair<int, int>> seen;
      for (std::int32_t i = r.first; i <= r.last; ++i) {
        const int_point_t p = vl::spiral_offset(i, d);
        EXPECT_EQ(std::max(std::abs(p.x), std::abs(p.y)), r.radius) << d << " " << i;
        seen.insert({p.x, p.y});
      }
      EXPECT_EQ(seen.size(), static_cast<std::size_t>(8 * r.radius)) << "ring " << r.radius << " d " << d;
    }
  }
}

}  // namespace VARUNE_TEST_NS
