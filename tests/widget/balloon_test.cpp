// Speech balloons: placement above and below the anchor, the game-area
// shift, line splitting, the text passes, the end-of-frame pass, callbacks,
// the balloon box; recording device and an OpenGL golden.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "platform/shell_settings.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "render/texture.h"
#include "tests/render/render_files.h"
#include "tests/support/golden_image.h"
#include "tests/widget/device_fixture.h"
#include "widget/legacy/balloon.h"
#include "widget/legacy/balloon_box.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;

// The 64 x 64 sheet: cells of 16 px; the tail column light grey.
void WriteBalloonSheet(const testsupport::TempDir& dir) {
  // x is below 48 past the first return, so x % 48 is x itself. Pixel (20, 20) gets the light
  // fill, (20, 40) the blue edge colour and (20, 50) the fill again; in the tail column (50, 10)
  // is grey and (50, 40) transparent.
  rendertest::WritePng(dir, "program/bmp/balloon.png", 64, 64, [](std::uint32_t x, std::uint32_t y) {
    if (x >= 48) return y < 32 ? 0xFFD0D0D0u : 0x00000000u;
    const bool edge = (x % 48) < 16 || (x % 48) >= 32 || y < 16 || (y >= 32 && y < 48);
    return edge ? 0xFF4060A0u : 0xFFF8F0E0u;
  });
}

// What Record keeps for one balloon, handed over as the callback's user pointer. It must outlive
// the balloon, because destroying the balloon calls back once more with code 3.
struct Recorded {
  std::vector<int> codes;
  POINT origin{0, 0};
  int answer_before = 0;
  CBalloon* destroy_on_draw = nullptr;
};

// Logs the code first, so a test sees the order of calls even when the balloon is then hidden. The
// return value matters before a draw: answer_before = 1 hides the balloon, 0 lets it draw.
int Record(CBalloon*, int code, void* data, void* user) {
  auto* r = static_cast<Recorded*>(user);
  r->codes.push_back(code);
  if (code == CBalloon::kAfterDraw && data) r->origin = *static_cast<POINT*>(data);
  if (code == CBalloon::kBeforeDraw) {
    if (r->destroy_on_draw) {
      CBalloon* victim = r->destroy_on_draw;
      // Cleared before the call, so that a later draw does not destroy the same balloon a second
      // time.
      r->destroy_on_draw = nullptr;
      CBalloon::Destroy(victim);
    }
    return r->answer_before;
  }
  return 0;
}

// Runs balloons against the generated sheet in a game area of 1280 x 720. DrawingRectangle is a
// global, so its old value is kept and put back for the tests that follow.
class Balloon : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    GdiplusInit();
    // Needs the base SetUp before it, which creates the program/bmp folder the sheet is written
    // to.
    WriteBalloonSheet(root);
    saved_area_ = DrawingRectangle;
    DrawingRectangle = {0, 0, 1280, 720};
  }
  void TearDown() override {
    // Walks a copy, since Destroy takes the balloon out of Live() and would change the list under
    // the loop. Balloons and fonts go before GDI+ is shut down and the device is destroyed.
    for (CBalloon* b : std::vector<CBalloon*>(CBalloon::Live())) CBalloon::Destroy(b);
    DrawingRectangle = saved_area_;
    ReleaseAllFonts();
    GdiplusTerm();
    DeviceTest::TearDown();
  }
  // Draws from the sheet, as (left, top, right, bottom, u0) of their vertices.
  std::vector<std::array<float, 5>> SheetQuads(const CBalloon& b) const {
    std::vector<std::array<float, 5>> out;
    for (const Observed& d : draws) {
      if (d.texture != b.sheet->texture || d.count() < 4) continue;
      // Vertices 0 and 3 are opposite corners, and min and max make their order irrelevant. The
      // added 0.5 undoes the half-pixel offset of Direct3D 9 screen vertices, so the tests can
      // compare whole pixels.
      const float l = std::min(d.f(0, 0), d.f(3, 0)) + 0.5f, t = std::min(d.f(0, 1), d.f(3, 1)) + 0.5f;
      const float r = std::max(d.f(0, 0), d.f(3, 0)) + 0.5f, bt = std::max(d.f(0, 1), d.f(3, 1)) + 0.5f;
      out.push_back({l, t, r, bt, d.f(0, 5)});
    }
    return out;
  }
  // Draws of text: their colours and their top y.
  std::vector<std::pair<std::uint32_t, float>> TextDraws(const CBalloon& b) const {
    std::vector<std::pair<std::uint32_t, float>> out;
    for (const Observed& d : draws) {
      // Text is recognised by exclusion: a textured draw whose texture is not the sheet.
      if (d.texture == b.sheet->texture || !d.texture || d.count() == 0) continue;
      out.push_back({d.colour(0), d.f(0, 1)});
    }
    return out;
  }

 private:
  DrawingRect saved_area_{};
};

TEST_F(Balloon, HangsBelowWithoutRoomAboveAndStandsAboveOtherwise) {
  MakeDevice(sys::gfx::Backend::Null);
  // Content 68 x 52 in 16 px cells: a rect of 100 x 100.
  CBalloon* low = CBalloon::CreateSized(300, 40, 68, 52, nullptr, nullptr, 0);
  ASSERT_NE(low, nullptr);
  // The content grows by 32 to 100 across and by 48 to 100 down. With the anchor at y = 40 that
  // height cannot fit above it, so the balloon hangs below.
  EXPECT_EQ(low->rect.bottom - low->rect.top, 100);
  EXPECT_EQ(low->rect.left, 300 - 50);
  EXPECT_GT(low->rect.top, 40);
  EXPECT_EQ(low->rect.top, 40 + 1);  // anchor + line height + cell - cell

  CBalloon* high = CBalloon::CreateSized(300, 400, 68, 52, nullptr, nullptr, 0);
  ASSERT_NE(high, nullptr);
  // The body ends one cell above the anchor, at 384, and the tail fills 384 to 400.
  EXPECT_EQ(high->rect.bottom, 400 - 16);
  Observe();
  high->Draw();
  const auto quads = SheetQuads(*high);
  // Nine quads of the frame and then the tail, which is why the tail is read from the back.
  ASSERT_EQ(quads.size(), 10u);
  const auto& tail = quads.back();
  // Column 3 starts at pixel 48 of 64, and 48 / 64 = 0.75.
  EXPECT_FLOAT_EQ(tail[4], 0.75f);  // column 3
  EXPECT_FLOAT_EQ(tail[0], 300 - 8);
  EXPECT_FLOAT_EQ(tail[3], 400);  // the tip at the anchor
  // Compares the v coordinate of the first and the third vertex: growing v is the upright picture,
  // falling v the flipped one.
  EXPECT_LT(draws.back().f(0, 6), draws.back().f(2, 6));  // not flipped: pointing down

  // The observer stays installed after Observe(), so emptying the list is enough to look at the
  // next draw alone.
  draws.clear();
  low->Draw();
  const auto up = SheetQuads(*low);
  ASSERT_EQ(up.size(), 10u);
  EXPECT_GT(draws.back().f(0, 6), draws.back().f(2, 6));  // flipped: pointing up
}

TEST_F(Balloon, KeptInsideTheGameAreaWhileTheTailStaysAtTheAnchor) {
  MakeDevice(sys::gfx::Backend::Null);
  CBalloon* b = CBalloon::CreateSized(1270, 400, 68, 52, nullptr, nullptr, 0);
  ASSERT_NE(b, nullptr);
  const RECT before = b->rect;
  EXPECT_EQ(before.right, 1270 + 50);
  Observe();
  b->Draw();
  const auto quads = SheetQuads(*b);
  ASSERT_EQ(quads.size(), 10u);
  // The rect spans 1220 to 1320 and the area ends at 1280, so the frame is drawn 40 px further
  // left, from 1180 to 1280. The tail keeps its own place, 1262, centred on the anchor.
  EXPECT_FLOAT_EQ(quads[0][0], before.left - 40);  // shifted left by the overhang
  EXPECT_FLOAT_EQ(quads[1][2], 1280);
  EXPECT_FLOAT_EQ(quads.back()[0], 1270 - 8);
  EXPECT_EQ(b->rect.left, before.left);  // the stored rect is unchanged

  // A free balloon is drawn where it is.
  b->flags |= CBalloon::kFree;
  draws.clear();
  b->Draw();
  EXPECT_FLOAT_EQ(SheetQuads(*b)[0][0], before.left);

  // Wider than the area: moved right, then left; the right edge wins.
  CBalloon* wide = CBalloon::CreateSized(640, 400, 1500 - 32, 52, nullptr, nullptr, 0);
  ASSERT_NE(wide, nullptr);
  // 1500 px centred on 640 gives -110 to 1390, beyond both edges. Moving right by 110 gives 0 to
  // 1500, then moving left by 220 gives -220 to 1280.
  ASSERT_LT(wide->rect.left, 0);
  draws.clear();
  wide->Draw();
  const auto wide_quads = SheetQuads(*wide);
  ASSERT_EQ(wide_quads.size(), 10u);
  EXPECT_FLOAT_EQ(wide_quads[0][0], 1280 - 1500);
  EXPECT_FLOAT_EQ(wide_quads[1][2], 1280);
}

TEST_F(Balloon, SlashBreaksLinesUnlessLiteralAndBlackTextHasNoShadow) {
  MakeDevice(sys::gfx::Backend::Null);
  const BalloonTextCount split = CountBalloonText("ab/cd", false);
  EXPECT_EQ(split.lines, 2);
  EXPECT_EQ(split.longest, 2);
  const BalloonTextCount literal = CountBalloonText("ab/cd", true);
  EXPECT_EQ(literal.lines, 1);
  // With the slash taken literally it counts as a character: five instead of two and two.
  EXPECT_EQ(literal.longest, 5);
  EXPECT_EQ(CountBalloonText("[c0]abc\nx", false).longest, 3);  // markup is not counted
  // A double-byte character whose trail byte is '/' does not break the line.
  EXPECT_EQ(CountBalloonText("\x83\x2f", false).lines, 1);

  CBalloon* b = CBalloon::Create(400, 300, "ab/ab");
  ASSERT_NE(b, nullptr);
  ASSERT_TRUE(b->font);
  EXPECT_EQ(b->contentB, 2);
  Observe();
  b->Draw();
  std::set<float> rows;
  std::set<std::uint32_t> colours;
  for (const auto& [c, y] : TextDraws(*b)) {
    rows.insert(y);
    colours.insert(c);
  }
  ASSERT_FALSE(rows.empty());
  // Measures the spread of the rows instead of counting them, so small offsets between the passes
  // do not matter. Two lines lie at least one line height apart; the single line further down
  // stays below that.
  EXPECT_GE(*rows.rbegin() - *rows.begin(), b->lineHeight);
  // Opaque black: no shadow, the line and its quarter-alpha pass.
  EXPECT_EQ(colours, (std::set<std::uint32_t>{0xFF000000u, 0x3F000000u}));

  // Draw splits the text anew from the flag, so the same balloon can be switched without being
  // created again.
  b->slashLiteral = 1;
  draws.clear();
  b->Draw();
  rows.clear();
  for (const auto& [c, y] : TextDraws(*b)) rows.insert(y);
  ASSERT_FALSE(rows.empty());
  EXPECT_LT(*rows.rbegin() - *rows.begin(), b->lineHeight);
}

TEST_F(Balloon, TitleInItsColourWithShadowAndQuarterPass) {
  MakeDevice(sys::gfx::Backend::Null);
  CBalloon* b = CBalloon::Create(400, 300, "body");
  ASSERT_NE(b, nullptr);
  b->SetTitle("T");
  // Without a body the title is the sole text, and the colours below belong to it alone.
  b->SetBody(nullptr);
  Observe();
  b->Draw();
  std::vector<std::uint32_t> colours;
  for (const auto& [c, y] : TextDraws(*b)) {
    // Joins runs of equal colour, which leaves the order of the passes: black shadow, the title's
    // opaque colour, then the same colour at quarter alpha. A set would lose that order.
    if (colours.empty() || colours.back() != c) colours.push_back(c);
  }
  EXPECT_EQ(colours, (std::vector<std::uint32_t>{0xFF000000u, 0xFF40C0FFu, 0x3F40C0FFu}));
}

TEST_F(Balloon, EndOfFramePassDrawsOnlyWhatNobodyDrewAndSurvivesCallbacks) {
  MakeDevice(sys::gfx::Backend::Null);
  Recorded ra, rb;
  CBalloon* a = CBalloon::CreateSized(200, 300, 20, 20, Record, &ra, 0);
  CBalloon* b = CBalloon::CreateSized(600, 300, 20, 20, Record, &rb, 0);
  ASSERT_TRUE(a && b);
  a->Draw();
  // Creation has already logged code 0 and the direct draw 1 and 2; clearing leaves what DrawAll
  // adds.
  ra.codes.clear();
  rb.codes.clear();
  CBalloon::DrawAll();
  // The direct Draw marked a as drawn, so the pass skips it and serves b. Once the marks are
  // cleared both are drawn again.
  EXPECT_TRUE(ra.codes.empty());
  EXPECT_EQ(rb.codes, (std::vector<int>{1, 2}));
  CBalloon::ClearDrawnMarks();
  rb.codes.clear();
  CBalloon::DrawAll();
  EXPECT_EQ(ra.codes, (std::vector<int>{1, 2}));

  // Owner-drawn balloons are left alone; a callback destroying a later
  // balloon during the pass does not crash it.
  CBalloon::ClearDrawnMarks();
  b->flags |= CBalloon::kOwnerDrawn;
  ra.codes.clear();
  rb.codes.clear();
  CBalloon* c = CBalloon::CreateSized(900, 300, 20, 20, nullptr, nullptr, 0);
  // Created last, c comes after a in the pass. It is destroyed from a's before-draw callback, and
  // a must still finish with code 2.
  ra.destroy_on_draw = c;
  CBalloon::DrawAll();
  EXPECT_EQ(ra.codes, (std::vector<int>{1, 2}));
  EXPECT_TRUE(rb.codes.empty());
  EXPECT_FALSE(CBalloon::IsLive(c));
  // Destroyed here and not left to TearDown, because the callback with code 3 writes to ra and rb,
  // which end with this test.
  CBalloon::Destroy(a);
  CBalloon::Destroy(b);
}

TEST_F(Balloon, CallbackCodesAndCreationFailures) {
  MakeDevice(sys::gfx::Backend::Null);
  Recorded r;
  r.answer_before = 1;
  CBalloon* b = CBalloon::CreateSized(300, 300, 20, 20, Record, &r, 0);
  ASSERT_NE(b, nullptr);
  Observe();
  b->Draw();
  EXPECT_TRUE(draws.empty());  // hidden completely
  EXPECT_EQ(r.codes, (std::vector<int>{0, 1}));
  // A hidden balloon counts as drawn, so the end-of-frame pass does not ask it again.
  EXPECT_TRUE(b->flags & CBalloon::kDrawn);
  r.answer_before = 0;
  b->Draw();
  EXPECT_EQ(r.codes.back(), 2);
  // The after-draw callback receives the corner of the content, one 16 px cell inside the frame.
  EXPECT_EQ(r.origin.x, b->rect.left + 16);
  EXPECT_EQ(r.origin.y, b->rect.top + 16);
  r.codes.clear();
  CBalloon::Destroy(b);
  EXPECT_EQ(r.codes, (std::vector<int>{3}));

  // A callback refusing code 0 cancels the creation (and hears code 3).
  struct Refuse {
    static int Call(CBalloon*, int code, void*, void* user) {
      static_cast<std::vector<int>*>(user)->push_back(code);
      return code == 0 ? 1 : 0;
    }
  };
  std::vector<int> refused;
  EXPECT_EQ(CBalloon::CreateSized(0, 0, 1, 1, Refuse::Call, &refused, 0), nullptr);
  EXPECT_EQ(refused, (std::vector<int>{0, 3}));

  std::filesystem::remove(Program("bmp/balloon.png"));
  // Without the sheet file creation fails with null, and neither failure leaves an entry in
  // Live().
  EXPECT_EQ(CBalloon::Create(10, 10, "x"), nullptr);
  EXPECT_TRUE(CBalloon::Live().empty());
}

TEST_F(Balloon, BoxHasNoTailAndItsBackdropAroundTheCentre) {
  MakeDevice(sys::gfx::Backend::Null);
  varune::widget::balloon_box_t box({100, 100, 300, 200});
  ASSERT_NE(box.balloon(), nullptr);
  EXPECT_EQ(box.balloon()->flags, 0x4010004u);
  box.set_backdrop(true);
  auto c = Context();
  box.prepare(*c);
  EXPECT_TRUE(box.balloon()->tailHidden);
  const std::int32_t* r = box.backdrop_rect();
  // The backdrop reaches 12 px beyond the box on each side: 100 - 12 = 88 and 300 + 12 = 312.
  EXPECT_EQ((std::vector<int>{r[0], r[1], r[2], r[3]}), (std::vector<int>{88, 88, 312, 212}));
  // Centred on (200, 150): 200 + 2 cells wide, 100 + 2 cells tall.
  EXPECT_EQ(box.balloon()->rect.left, 200 - 116);
  EXPECT_EQ(box.balloon()->rect.top, 150 - 66);
  Observe();
  CBalloon::DrawAll();
  EXPECT_TRUE(draws.empty());  // owner-drawn
  box.draw(*c);
  EXPECT_EQ(SheetQuads(*box.balloon()).size(), 9u);  // no tail
  // Still set after the box has drawn its balloon, so a later DrawAll keeps leaving it alone.
  EXPECT_EQ(box.balloon()->flags & CBalloon::kOwnerDrawn, CBalloon::kOwnerDrawn);
  box.set_backdrop(false);
  EXPECT_FALSE(box.backdrop());
}

// The box's opacity times the parent's, clamped to 1, becomes the alpha
// byte of the balloon's colour (truncated); none at all draws nothing.
TEST_F(Balloon, BoxOpacityIsTheBalloonsAlpha) {
  MakeDevice(sys::gfx::Backend::Null);
  struct case_t {
    double own, parent;
    std::uint32_t colour;  // 0: nothing drawn
  };
  // 0.5 x 255 = 127.5 gives 0x7F. 2.0 x 0.75 = 1.5 is clamped after the product; clamping the
  // box's own value first would give 0.75 and 0xBF.
  const case_t cases[] = {{0.5, 1.0, 0x7FFFFFFFu}, {2.0, 0.75, 0xFFFFFFFFu}, {0.0, 1.0, 0}, {1.0, 0.0, 0}};
  for (const case_t& c : cases) {
    varune::widget::balloon_box_t box({100, 100, 300, 200});
    const auto revision = box.color_rev;
    box.set_alpha(c.own);
    box.set_alpha(c.own);
    // Two equal calls count as one change, and as none for 1.0, which the box starts with.
    EXPECT_EQ(box.color_rev, revision + (c.own != 1.0 ? 1 : 0)) << "an equal value is no change";
    auto context = Context();
    box.prepare(*context);
    context->opacity = c.parent;
    // A marker: when nothing is drawn, draw must leave the colour at 0.
    box.balloon()->colour = 0;
    Observe();
    box.draw(*context);
    EXPECT_EQ(box.balloon()->colour, c.colour) << c.own << " x " << c.parent;
    EXPECT_EQ(draws.empty(), c.colour == 0) << c.own << " x " << c.parent;
  }
}

TEST_F(Balloon, GoldenOnOpenGL) {
  MakeDevice(sys::gfx::Backend::OpenGL, 480, 270);
  // The area follows the smaller back buffer, or placement would work with the 1280 x 720 from
  // SetUp.
  DrawingRectangle = {0, 0, 480, 270};
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF305070u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  CBalloon* above = CBalloon::Create(120, 200, "above/two");
  CBalloon* below = CBalloon::Create(330, 30, "below");
  ASSERT_TRUE(above && below);
  below->SetTitle("Title");
  // Room for the title line.
  below->rect = {0, 0, below->rect.right - below->rect.left, below->rect.bottom - below->rect.top + below->lineHeight};
  below->Place();
  CBalloon::DrawAll();
  ASSERT_EQ(device->EndScene(), D3D_OK);
  UINT w = 0, h = 0;
  const auto px = BackBuffer(&w, &h);
  testsupport::GoldenOptions options;
  options.tolerance = 8;
  EXPECT_TRUE(testsupport::MatchesGolden("data/widget/golden/balloons", px, w, h, options));
}

}  // namespace VARUNE_TEST_NS
