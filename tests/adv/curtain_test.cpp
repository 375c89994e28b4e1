// The curtain bars over the display rectangle's margins.
#include <gtest/gtest.h>

#include "adv/message_display.h"

namespace VARUNE_TEST_NS {

using varune::adv::curtain_bars;

TEST(Curtain, BarsGrowFromTheEdgesAndStayInRangeForLongTimes) {
  struct row_t {
    double time;
    bool closed;
    std::uint32_t alpha;
    float extent;  // of the top bar, 60 pixels at full size
  };
  // 4:3-like back buffer 1280 x 840: bars of 60 at top and bottom.
  const row_t rows[] = {
      {0.5, true, 0, 0},         // closing starts
      {0.375, true, 63, 30},     // a quarter through: half the bar
      {0.25, true, 127, 60},     // half way: full size
      {0.0, true, 255, 60},      // closed
      {0.5, false, 255, 60},     // opening starts
      {0.125, false, 63, 30},    // shrinking while fading
      {2.0, false, 255, 60},     // a long opening: v held at 1, not wrapped
      {2.0, true, 0, 0},         // a long closing: v held at 0, no negative bar
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(testing::Message() << r.time << (r.closed ? " closing" : " opening"));
    const auto bars = curtain_bars(r.time, r.closed, 1280, 840, 0, 60, 1280, 780);
    ASSERT_EQ(bars.count, 2);
    EXPECT_EQ(bars.colour >> 24, r.alpha);
    EXPECT_EQ(bars.colour & 0xFFFFFFu, 0u) << "black";
    EXPECT_FLOAT_EQ(bars.rects[0][3], r.extent);
    EXPECT_FLOAT_EQ(bars.rects[1][1], 840 - r.extent);
    EXPECT_FLOAT_EQ(bars.rects[0][2], 1280);
  }
  // Bars at the sides; none without margins.
  const auto sides = curtain_bars(0.0, true, 1600, 720, 160, 0, 1440, 720);
  ASSERT_EQ(sides.count, 2);
  EXPECT_FLOAT_EQ(sides.rects[0][2], 160);
  EXPECT_FLOAT_EQ(sides.rects[1][0], 1440);
  EXPECT_EQ(curtain_bars(0.25, true, 1280, 720, 0, 0, 1280, 720).count, 0);
}

}  // namespace VARUNE_TEST_NS
