// A free place next to a target: the target itself when free, else the
// rings around the unit ordered by the distance to a point just beyond the
// target and a little clockwise of it.
#include "battle/setup/placement.h"
#include "tests/battle/logic/rule_fixture.h"

namespace VARUNE_TEST_NS {

using namespace ruletest;

TEST_F(RuleTest, PlaceNearTargetTakesAFreeTargetElseTheNearestRingCell) {
  const std::vector<std::string> open_room = {
      "###########",
      "#111111111#",
      "#111111111#",
      "#111111111#",
      "#111111111#",
      "#111111111#",
      "#111111111#",
      "#111111111#",
      "#111111111#",
      "#111111111#",
      "###########",
  };
  // The unit stands at (5, 5); "blocked" lists the cells other units take.
  // The hand-derived reference points: target (7, 5) gives (7.0997, 5.0366),
  // target (7, 7) gives (7.0340, 7.1062): the degree turns them clockwise,
  // so of two cells at the same distance from the target the clockwise one
  // wins (the ring's row order would take the other).
  const struct {
    const char* what;
    int_point_t target;
    std::vector<int_point_t> blocked;
    int_point_t expected;
    bool found;
  } cases[] = {
      {"a free target, though nearer cells are free", {8, 5}, {}, {8, 5}, true},
      {"taken target to the right: the ring cell towards it", {7, 5}, {{7, 5}}, {6, 5}, true},
      {"then the clockwise one of (6, 4) and (6, 6)", {7, 5}, {{7, 5}, {6, 5}}, {6, 6}, true},
      {"taken diagonal target: the corner cell towards it", {7, 7}, {{7, 7}}, {6, 6}, true},
      {"then the clockwise one of (6, 5) and (5, 6)", {7, 7}, {{7, 7}, {6, 6}}, {5, 6}, true},
      {"the unit's own cell: the ring in row order", {5, 5}, {}, {5, 4}, true},
      // Reference (5.0367, 2.9003): up and a little to the right.
      {"ring 1 full, target above taken: ring 2", {5, 3},
       {{5, 3}, {4, 4}, {5, 4}, {6, 4}, {4, 5}, {6, 5}, {4, 6}, {5, 6}, {6, 6}}, {6, 3}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    floor(open_room);
    system->units.clear();
    auto unit = put(0x01, 5, 5);
    for (const int_point_t& p : c.blocked) put(0x100, p.x, p.y);
    const vb::placement_spec_t spec{0x100, 1, 1};
    const auto got = vb::place_near_target(*system, spec, *unit, c.target);
    EXPECT_EQ(got.found, c.found);
    EXPECT_EQ(got.cell.x, c.expected.x);
    EXPECT_EQ(got.cell.y, c.expected.y);
  }
}

TEST_F(RuleTest, PlaceNearTargetGivesUpAfterEightRings) {
  // A one-cell pocket: every ring cell is wall or off the floor.
  floor({"###",
         "#1#",
         "###"});
  auto unit = put(0x01, 1, 1);
  const auto got = vb::place_near_target(*system, vb::placement_spec_t{0x100, 1, 1}, *unit, {1, 1});
  EXPECT_FALSE(got.found);
  EXPECT_EQ(got.cell.x, 1);
  EXPECT_EQ(got.cell.y, 1);
  // A free cell eight rings out is reached, nine rings out it is not.
  floor({"############",
         "#1xxxxxxx2x#",
         "############"});
  system->units.clear();
  auto unit8 = put(0x01, 1, 1);
  const auto ring8 = vb::place_near_target(*system, vb::placement_spec_t{0x100, 1, 1}, *unit8, {1, 1});
  EXPECT_TRUE(ring8.found);
  EXPECT_EQ(ring8.cell.x, 9);
  floor({"############",
         "#1xxxxxxxx2#",
         "############"});
  system->units.clear();
  auto unit9 = put(0x01, 1, 1);
  EXPECT_FALSE(vb::place_near_target(*system, vb::placement_spec_t{0x100, 1, 1}, *unit9, {1, 1}).found);
}

}  // namespace VARUNE_TEST_NS
