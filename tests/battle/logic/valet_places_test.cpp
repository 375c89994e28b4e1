// The cell tests and orders of the valets' gathering.
#include <gtest/gtest.h>

#include <cstring>

#include "battle/logic/actions/valet_places.h"
#include "stratum/floor.h"
#include "stratum/floor_build.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/ascii_floor.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;
using varune::stratum::int_point_t;

class ValetPlacesTest : public ActionTest {
 protected:
  void floor(const std::vector<std::string>& rows) {
    system->stratum = std::make_shared<varune::stratum::floor_holder_t>();
    ASSERT_TRUE(system->stratum->build(varune::stratum::floor_seed_from({1, 2, 3, 4}), 0, 0,
                                       testsupport::ascii_floor(rows)));
  }
};

TEST_F(ValetPlacesTest, FollowPenaltyIsBitExact) {
  const double expected[8] = {0.0,
                              0.2562499999999999,
                              0.2562499999999999,
                              1.0249999999999997,
                              1.0249999999999997,
                              2.30625,
                              2.30625,
                              4.099999999999999};
  const auto& table = vl::follow_penalty();
  for (std::size_t i = 0; i < 8; ++i) {
    SCOPED_TRACE(i);
    std::uint64_t a = 0, b = 0;
    std::memcpy(&a, &table[i], sizeof a);
    std::memcpy(&b, &expected[i], sizeof b);
    EXPECT_EQ(a, b) << table[i];
  }
  EXPECT_EQ(&vl::follow_penalty(), &table) << "made once";
}

TEST_F(ValetPlacesTest, BehindSectorAndRingOrder) {
  const int_point_t o{5, 5};
  // Facing up (0): the cell below is straight behind, the cell above in front.
  EXPECT_EQ(vl::behind_sector(o, 0, {5, 6}), 0);
  EXPECT_EQ(vl::behind_sector(o, 0, {5, 4}), 4);
  EXPECT_EQ(vl::behind_sector(o, 2, {4, 5}), 0) << "facing right: the left cell is behind";
  EXPECT_EQ(vl::behind_sector(o, 2, {6, 5}), 4);
  const auto ring = vl::ring_order(0);
  const std::vector<int_point_t> expected = {{0, -1}, {-1, -1}, {1, -1}, {-1, 0}, {1, 0}, {-1, 1}, {1, 1}, {0, 1}};
  for (std::size_t k = 0; k < 8; ++k) {
    EXPECT_EQ(ring[k].x, expected[k].x) << k;
    EXPECT_EQ(ring[k].y, expected[k].y) << k;
  }
  const auto negative = vl::ring_order(-8);
  EXPECT_EQ(negative[0].y, -1) << "a negative dir is brought into 0..7";
}

TEST_F(ValetPlacesTest, CandidateOrderAlongTheFacing) {
  const int_point_t o{5, 5};
  const float up = vl::facing_angle(0);
  // Nearer ring first; then the smaller deviation; then clockwise.
  EXPECT_TRUE(vl::candidate_ring_less({5, 4}, {5, 3}, o, up));
  EXPECT_TRUE(vl::candidate_ring_less({5, 4}, {6, 4}, o, up));
  EXPECT_FALSE(vl::candidate_ring_less({6, 4}, {5, 4}, o, up));
  EXPECT_TRUE(vl::candidate_ring_less({4, 4}, {6, 4}, o, up)) << "equal deviation: counter-clockwise one first";
  EXPECT_FALSE(vl::candidate_ring_less({6, 4}, {4, 4}, o, up));
}

TEST_F(ValetPlacesTest, PlaceNearTakesTheNearestFreeCellOfTheFirstRing) {
  floor({
      "111111111",
      "111111111",
      "111111111",
      "111111111",
      "111111111",
  });
  auto valet = world.add(0x100, vu::friend_valet, 8, 4, 4);
  system->units[valet->id] = valet;
  auto blocker = world.add(0x100, 0, 3, 2, 4);
  system->units[blocker->id] = blocker;
  // Around (4, 2) toward (0, 2): (3, 2) is taken, so the ring-1 cell
  // nearest by city blocks is (3, 1) (the first of the ties).
  EXPECT_TRUE(vl::place_near(*system, *valet, {0, 2}, {4, 2}, 6));
  EXPECT_EQ(valet->area()->x0, 3);
  EXPECT_EQ(valet->area()->y0, 1);
  EXPECT_EQ(valet->dir, 6);
  EXPECT_TRUE(vl::cell_open_and_free(*system, {0, 0}));
  EXPECT_FALSE(vl::cell_open_and_free(*system, {3, 2})) << "a unit stands there";
  EXPECT_FALSE(vl::cell_open_and_free(*system, {-1, 0})) << "off the floor";
}

TEST_F(ValetPlacesTest, PlaceNearWithoutFreeCellWithinSevenRings) {
  floor({
      "#################",
      "#1#1111111111111#",
      "#################",
  });
  auto valet = world.add(0x100, vu::friend_valet, 10, 1, 4);
  system->units[valet->id] = valet;
  // Around (1, 1) only the cells (3, 1) .. (8, 1) of rings 2..7 are open;
  // units stand on all of them.
  for (std::int32_t x = 3; x <= 8; ++x) {
    auto u = world.add(0x100, 0, x, 1, 4);
    system->units[u->id] = u;
  }
  EXPECT_FALSE(vl::place_near(*system, *valet, {1, 1}, {1, 1}, 2));
  EXPECT_EQ(valet->area()->x0, 10) << "nothing moved";
  EXPECT_EQ(valet->dir, 4);
}

}  // namespace VARUNE_TEST_NS
