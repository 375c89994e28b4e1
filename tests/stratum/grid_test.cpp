/*
 * Checks the conversions between cell numbers, grid points, directions, headings and world
 * positions on a floor of 10 x 8 cells. The floor size is shared state that the conversions read,
 * so the fixture sets it before each test and puts it back to 0 x 0 afterwards. Missing values are
 * followed through the conversions as well: integer points carry them as unset coordinates, float
 * and world positions as NaN.
 */
#include "stratum/grid.h"

#include <gtest/gtest.h>

#include <cmath>

namespace varune::stratum {
namespace VARUNE_TEST_NS {

class FloorGrid : public ::testing::Test {
 protected:
  void SetUp() override { set_floor_size(10, 8); }
  void TearDown() override { set_floor_size(0, 0); }
};

TEST_F(FloorGrid, CellNumbersStayOnTheFloor) {
  EXPECT_EQ(floor_cell_count, 80u);
  struct Case {
    int_point_t p;
    grid_no n;
  };
  // Numbers run row by row, y * 10 + x, so (3, 2) is 23. Each axis needs its own check: (10, 0)
  // would otherwise become 10, the number of (0, 1).
  for (const Case c : {Case{{0, 0}, 0}, Case{{9, 7}, 79}, Case{{3, 2}, 23}, Case{{-1, 0}, -1}, Case{{10, 0}, -1},
                       Case{{0, 8}, -1}, Case{{0, -1}, -1}, Case{unset_point, -1}}) {
    EXPECT_EQ(to_grid_no(c.p), c.n) << c.p.x << "," << c.p.y;
    if (c.n >= 0) {
      EXPECT_EQ(from_grid_no(c.n), c.p);
    }
  }
  EXPECT_EQ(from_grid_no(-1), unset_point);
  EXPECT_EQ(from_grid_no(80), unset_point);
}

TEST_F(FloorGrid, PointsConvertWithTiesToEvenAndUnsetAsNaN) {
  struct Case {
    float_point_t f;
    int_point_t i;
  };
  for (const Case c : {Case{{2.5f, -2.5f}, {2, -2}}, Case{{3.5f, 0.49f}, {4, 0}}, Case{{-0.5f, 1.5f}, {0, 2}},
                       Case{{std::nanf(""), 7.0f}, {unset_coord, 7}}, Case{{3e9f, -3e9f}, unset_point}}) {
    EXPECT_EQ(to_int_point(c.f), c.i) << c.f.x << "," << c.f.y;
  }
  const float_point_t f = to_float_point({unset_coord, 4});
  EXPECT_TRUE(std::isnan(f.x));
  EXPECT_EQ(f.y, 4.0f);
}

TEST_F(FloorGrid, RectangleCentresUseFirstAndLastCells) {
  // The right and bottom edges are exclusive: columns 2 to 4 centre on 3, rows 2 and 3 on 2.5.
  EXPECT_EQ(rect_center({2, 2, 5, 4}), (float_point_t{3.0f, 2.5f}));
  EXPECT_EQ(rect_center({3, 4, 4, 5}), (float_point_t{3.0f, 4.0f}));
  const float_point_t unset = rect_center(unset_rect);
  EXPECT_TRUE(std::isnan(unset.x) && std::isnan(unset.y));
  EXPECT_EQ(rects_midpoint({0, 0, 1, 1}, {4, 2, 5, 3}), (float_point_t{2.0f, 1.0f}));
  EXPECT_EQ(rects_midpoint({2, 2, 5, 4}, {2, 2, 5, 4}), (float_point_t{3.0f, 2.5f}));
}

TEST_F(FloorGrid, DirectionsTurnAndStep) {
  EXPECT_EQ(turn_dir(0, -1), 7);
  EXPECT_EQ(turn_dir(7, 3), 2);
  EXPECT_EQ(turn_dir(8, 1), -1);
  EXPECT_EQ(turn_dir(-1, 1), -1);
  EXPECT_EQ(turn_dir(2, -19), 7);
  // INT32_MAX leaves 7 when divided by 8, and 5 + 7 wraps to 4. Adding the full turn to the
  // direction first would overflow; INT32_MIN is a multiple of 8 and turns nothing.
  EXPECT_EQ(turn_dir(5, INT32_MAX), 4);
  EXPECT_EQ(turn_dir(0, INT32_MIN), 0);
  EXPECT_EQ(dir_offset(1), (int_point_t{1, -1}));
  EXPECT_EQ(dir_offset(6), (int_point_t{-1, 0}));
  EXPECT_EQ(dir_offset(8), (int_point_t{0, 0}));
  const D3DXVECTOR2 diagonal = dir_unit(5);
  EXPECT_FLOAT_EQ(diagonal.x, -0.70710677f);
  EXPECT_FLOAT_EQ(diagonal.y, 0.70710677f);
  EXPECT_EQ(dir_unit(4).y, 1.0f);
  EXPECT_EQ(dir_unit(8).x, 0.0f);
  EXPECT_EQ(dir_unit(8).y, 0.0f);
}

TEST_F(FloorGrid, HeadingsStartUpAndTurnClockwise) {
  EXPECT_TRUE(std::isnan(heading_of({0.0f, 0.0f})));
  EXPECT_EQ(heading_of({0.0f, -1.0f}), 0.0f);
  EXPECT_FLOAT_EQ(heading_of({1.0f, 0.0f}), 1.5707964f);
  EXPECT_FLOAT_EQ(heading_of({0.0f, 1.0f}), 3.1415927f);
  EXPECT_TRUE(std::isnan(heading_of_world({0.0f, 3.0f, 0.0f})));
  // World z runs against grid y: a step up the grid is +z.
  EXPECT_EQ(heading_of_world({0.0f, 0.0f, 1.0f}), 0.0f);
  EXPECT_FLOAT_EQ(heading_of_world({1.0f, 0.0f, 0.0f}), 1.5707964f);
}

TEST_F(FloorGrid, WorldPositionsCentreTheFloor) {
  // Cells are 5 units apart: x is -25 + 5 * column and z is 15 - 5 * row, so (9, 7) lies at (20,
  // -20).
  const D3DXVECTOR3 first = grid_no_to_world(0);
  EXPECT_EQ(first.x, -25.0f);
  EXPECT_EQ(first.y, 0.0f);
  EXPECT_EQ(first.z, 15.0f);
  const D3DXVECTOR3 last = grid_to_world({9.0f, 7.0f});
  EXPECT_EQ(last.x, 20.0f);
  EXPECT_EQ(last.z, -20.0f);
  const D3DXVECTOR3 raised = point_to_world({std::nanf(""), 2.0f}, 1.5f);
  EXPECT_TRUE(std::isnan(raised.x));
  EXPECT_EQ(raised.y, 1.5f);
  EXPECT_EQ(raised.z, 5.0f);
  // A NaN height falls back to 0, whereas a NaN grid coordinate above stays NaN in the result.
  EXPECT_EQ(point_to_world({0.0f, 0.0f}, std::nanf("")).y, 0.0f);
  const D3DXVECTOR3 centre = rect_to_world({2, 2, 5, 4});
  EXPECT_EQ(centre.x, -10.0f);
  EXPECT_EQ(centre.z, 2.5f);
  const D3DXVECTOR3 off = grid_no_to_world(80);
  EXPECT_TRUE(std::isnan(off.x) && std::isnan(off.z));
}

}  // namespace
}  // namespace varune::stratum
