// The standard cursor, scroll-bar, arrow and image appearances on the
// recording device.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/render/render_files.h"
#include "tests/widget/device_fixture.h"
#include "widget/menu2/skins.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;

// Checks the geometry, colours and hit areas of the standard menu appearances against small
// generated pictures on a recording device. SetUp writes the two frame pictures before any
// appearance is built. The tests then change an appearance's fields or clock, call Refresh or
// Restart so that the derived state follows, and read either its public corners and images or the
// recorded draws. Where a single draw is examined after others, the draws list is cleared first.
class Skins : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    rendertest::WritePng(root, "program/bmp/frame4.png", 16, 16, rendertest::Quadrants(16, 16));
    rendertest::WritePng(root, "program/bmp/frame5.png", 16, 16, rendertest::Quadrants(16, 16));
    MakeDevice(sys::gfx::Backend::Null);
    Observe();
  }
};

TEST_F(Skins, CursorPulsesFromItsRestartAndOnlyInStateZero) {
  menu2::CStandardCursorAppearance cursor(100.0f, 20.0f);
  cursor.Refresh();
  const menu2::appearance_param_t at;
  const double quarter_pi = std::atan(1.0);
  struct Step {
    double advance;
    // The advances add up, as Restart is called once before the loop: full at 0, gone at a quarter
    // of pi, full again at half of pi.
    std::uint32_t alpha;
  } steps[] = {{0.0, 255}, {quarter_pi, 0}, {quarter_pi, 255}};
  cursor.Restart();
  for (const Step& s : steps) {
    cursor.Advance(s.advance);
    draws.clear();
    cursor.Draw(at);
    // At alpha 0 the cursor skips the draw call altogether instead of drawing a transparent quad.
    if (s.alpha == 0) {
      EXPECT_TRUE(draws.empty()) << cursor.time;
    } else {
      ASSERT_EQ(draws.size(), 1u) << cursor.time;
      EXPECT_EQ(draws[0].colour(0), 0xff0000a0u);
      EXPECT_EQ(draws[0].stride, 20u);
    }
  }
  for (int index : {1, 2}) {
    cursor.color_index = index;
    cursor.Restart();
    draws.clear();
    cursor.Draw(at);
    EXPECT_TRUE(draws.empty());
  }
  // Steady: the colours of the last restart, whatever the clock says.
  cursor.color_index = 0;
  // The advance below is the one that made the pulsing cursor vanish; a steady cursor must stay at
  // 255 through it.
  cursor.steady = true;
  cursor.Restart();
  cursor.Advance(quarter_pi);
  draws.clear();
  cursor.Draw(at);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].colour(0) >> 24, 255u);
  // Corner points snap the size.
  EXPECT_EQ(cursor.corners[2].x, 99.5f);
  EXPECT_EQ(cursor.corners[2].y, 19.5f);
}

TEST_F(Skins, ScrollBarCapsTouchWithoutAThumbAndTheThumbEndsAtTheTrackEnd) {
  const float margins[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  menu2::CStandardScrollBarAppearance bar(0, 200.0f, 50, -2.0f, 0.0f, margins);
  bar.Refresh();
  ASSERT_EQ(bar.count, 2);  // two caps
  // The top cap ends where the bottom cap starts: at the thumb offset.
  EXPECT_EQ(bar.corners[2].y, bar.corners[4].y);
  // The offset is rounded to a whole pixel with trunc(x + 0.5) before the half pixel is taken off.
  EXPECT_EQ(bar.corners[4].y + 0.5f, std::trunc(bar.ThumbOffset() + 0.5f));
  const menu2::appearance_param_t at;
  bar.Draw(at);
  ASSERT_EQ(draws.size(), 1u);
  // Two caps of two triangles each.
  EXPECT_EQ(draws[0].primitives, 4u);

  bar.thumb_ratio = 0.25f;
  bar.position = bar.range_max;
  // The ratio and position are plain fields; the piece count and corners are read after a Refresh,
  // which brings in the thumb's body as a third piece.
  bar.Refresh();
  ASSERT_EQ(bar.count, 3);
  EXPECT_EQ(bar.ThumbOffset() + bar.ThumbLength(), 200.0f);
  EXPECT_EQ(bar.corners[2].y, 199.5f);  // the body ends at the track's end
  const menu2::FloatRect thumb = bar.GetThumbRect(at);
  EXPECT_FLOAT_EQ(thumb.bottom, 200.0f + 2.0f);  // plus the bottom margin
  EXPECT_TRUE(bar.HitThumb(0.0f, 190.0f, at));
  EXPECT_FALSE(bar.HitThumb(0.0f, 100.0f, at));
  // A point on the track above the thumb misses the thumb itself but counts as before it.
  EXPECT_TRUE(bar.HitBeforeThumb(0.0f, 100.0f, at));

  // Horizontal: the same bar lies along x.
  menu2::CStandardScrollBarAppearance across(1, 200.0f, 0, -2.0f, 0.0f, margins);
  across.Refresh();
  const menu2::FloatRect r = across.GetBarRect(at);
  EXPECT_GT(r.right - r.left, r.bottom - r.top);
}

TEST_F(Skins, ArrowsCutTheirQuarterAndCentreOnTheirPosition) {
  menu2::CStandardButtonAppearance left(1);
  EXPECT_EQ(left.images[0].source.left, 1.0f);
  EXPECT_EQ(left.images[0].source.top, 1.0f);
  EXPECT_EQ(left.images[0].source.right, 7.0f);
  EXPECT_EQ(left.images[0].source.bottom, 15.0f);
  // The cut is 6 by 14 pixels, so half of it, 3 and 7, is taken off to centre the arrow on its
  // position.
  EXPECT_EQ(left.images[0].position[0], -3.0f);
  EXPECT_EQ(left.images[0].position[1], -7.0f);
  EXPECT_EQ(left.images[1].position[0], -2.0f);
  EXPECT_EQ(left.images[2].position[1], -9.0f);
  menu2::CStandardButtonAppearance up(0);
  EXPECT_EQ(up.images[0].source.left, 9.0f);
  EXPECT_EQ(up.images[0].source.top, 9.0f);
  menu2::appearance_param_t at;
  at.set_position(100, 50);
  EXPECT_TRUE(left.HitTest(100, 50, at));
  // At x = 100 the first image covers 97 to 103, so 104 is just outside.
  EXPECT_FALSE(left.HitTest(104, 50, at));
  left.Draw(at);
  ASSERT_EQ(draws.size(), 1u);
  // The texture coordinate is the left edge of the cut over the picture width: 1 / 16.
  EXPECT_NEAR(draws[0].f(0, 5), 1.0f / 16.0f, 1e-6);
}

TEST_F(Skins, MissingPicturesLeaveBarsAndArrowsEmpty) {
  std::filesystem::remove(Program("bmp/frame4.png"));
  std::filesystem::remove(Program("bmp/frame5.png"));
  // The order matters: the files are removed, then the skin is reset, and the appearances are
  // built last, so that they meet the missing pictures.
  menu2::ResetFrameSkinForTest();
  const float margins[4] = {0.25f, 0.25f, 0.25f, 0.25f};
  menu2::CStandardScrollBarAppearance bar(0, 200.0f, 0, -2.0f, 0.0f, margins);
  bar.Refresh();
  // Without a picture not even the two caps remain, and drawing the empty bar must still be
  // possible.
  EXPECT_EQ(bar.count, 0);
  menu2::CStandardButtonAppearance arrow(3);
  const menu2::appearance_param_t at;
  bar.Draw(at);
  arrow.Draw(at);
  EXPECT_TRUE(draws.empty());
}

}  // namespace VARUNE_TEST_NS
