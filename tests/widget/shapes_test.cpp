// The widget base (setters, counters, opacity, transform, snapping) and the
// plain shapes, on the recording device.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/d3d_transform.h"
#include "tests/widget/device_fixture.h"
#include "vlib/menu_records.h"
#include "widget/line.h"
#include "widget/shapes.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;
using varune::widget::frame_box_t;
using varune::widget::gradation_box_t;
using varune::widget::rect_t;
using varune::widget::solid_box_t;
using varune::widget::solid_gauge_t;

// Drives the plain widgets through prepare and draw on a recording device and compares the
// vertices, counters and device calls they leave behind. Run makes the two calls in order, each
// draw lands in the draws list of the base fixture, and Corners reads the newest entry back as
// screen coordinates. Tests that expect silence first drain the call log, so that only calls made
// afterwards count. The last test uses a separate fixture on the OpenGL backend and judges the
// line by the pixels of the back buffer.
class Shapes : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    MakeDevice(sys::gfx::Backend::Null);
    Observe();
  }
  // prepare + draw with the context.
  template <class W>
  void Run(W& w, varune::draw_context_t& c) {
    w.prepare(c);
    w.draw(c);
  }
  // The four (x, y) corners of the last draw, offsets undone.
  std::vector<std::pair<float, float>> Corners() {
    std::vector<std::pair<float, float>> out;
    // Calling back() on an empty vector is undefined, so a widget that drew nothing yields an
    // empty list and a failed comparison instead.
    if (draws.empty()) return out;
    const Observed& d = draws.back();
    // Vertices are stored half a pixel up and left, so a corner at x = 10 is recorded as 9.5 and
    // comes back as 10.
    for (std::size_t i = 0; i < d.count(); ++i) out.push_back({d.f(i, 0) + 0.5f, d.f(i, 1) + 0.5f});
    return out;
  }
};

TEST(WidgetBase, SettersBumpTheirCounterOnceAndOnlyOnChange) {
  auto box = std::make_shared<solid_box_t>(rect_t{0, 0, 10, 10}, 0xFF00FF00u, 1.0);
  // The counters are compared with these starting values, so the test does not depend on how many
  // bumps construction makes.
  const int c0 = box->color_rev, p0 = box->place_rev, n0 = box->content_rev;
  box->set_color(0xFF00FF00u).set_alpha(1.0);
  EXPECT_EQ(box->color_rev, c0);
  box->set_color(0xFF0000FFu).set_alpha(0.5);
  EXPECT_EQ(box->color_rev, c0 + 2);
  box->set_alpha(std::numeric_limits<double>::quiet_NaN());
  box->set_alpha(std::numeric_limits<double>::quiet_NaN());  // NaN never equals
  EXPECT_EQ(box->color_rev, c0 + 4);
  EXPECT_EQ(box->place_rev, p0);
  EXPECT_EQ(box->content_rev, n0);

  auto gauge = std::make_shared<solid_gauge_t>(rect_t{0, 0, 10, 10}, 1, 0xFFFFFFFFu, 1.0);
  const int g0 = gauge->content_rev;
  gauge->set_range(0.0, 1.0);  // the defaults
  EXPECT_EQ(gauge->content_rev, g0);
  gauge->set_range(2.0, 3.0);  // a pair: one bump
  EXPECT_EQ(gauge->content_rev, g0 + 1);
  // The value was already 0.0, and moving the range to 2..3 did not pull it inside, so this is no
  // change.
  gauge->set_value(0.0);
  EXPECT_EQ(gauge->content_rev, g0 + 1);
  // The new value bumps once and the repeated range not at all, giving g0 + 2. The reference
  // returned is the gauge itself, so gauge setters can follow one another.
  solid_gauge_t& chained = gauge->set_value(2.5).set_range(2.0, 3.0);
  EXPECT_EQ(&chained, gauge.get());
  EXPECT_EQ(gauge->content_rev, g0 + 2);
}

TEST(WidgetBase, OpacityKeepsTheColourAtExactlyOneAndTruncates) {
  varune::draw_context_t c;
  c.opacity = 1.0;
  EXPECT_EQ(varune::widget::scale_alpha(c, 0x12345678u, 1.0), 0x12345678u);
  c.opacity = 2.0;
  // Opacity and alpha multiply to exactly 1 (2.0 * 0.5), so the colour passes through untouched
  // although neither factor is 1.
  EXPECT_EQ(varune::widget::scale_alpha(c, 0x12345678u, 0.5), 0x12345678u);
  c.opacity = 0.5;
  // 255 * 0.5 = 127.5 is cut to 127 (0x7F); rounding would give 0x80.
  EXPECT_EQ(varune::widget::scale_alpha(c, 0xFFABCDEFu, 1.0), 0x7FABCDEFu);
  c.opacity = 4.0;
  // 128 * 4 = 512 does not fit the alpha byte and stops at 255, so it cannot spill or wrap.
  EXPECT_EQ(varune::widget::scale_alpha(c, 0x80ABCDEFu, 1.0), 0xFFABCDEFu);  // clamped
}

TEST(WidgetBase, TheRenderingIdentityAndTheMenuIdentityAreOneObject) {
  // Addresses are compared here, not values: is_identity tells the shared object from an equal
  // copy, so both sides must hand out the same one.
  EXPECT_EQ(identity_matrix_ptr().get(), &varune::menu_identity_matrix);
  varune::SMenuPlacement p;
  EXPECT_EQ(&p.get_matrix(), identity_matrix_ptr().get());
}

TEST_F(Shapes, NothingTouchesTheDeviceAtOpacityOrAlphaZero) {
  solid_box_t box(rect_t{10, 10, 20, 20}, 0xFFFFFFFFu, 1.0);
  gradation_box_t grad(rect_t{10, 10, 20, 20}, 0, 0xFF000000u, 0xFFFFFFFFu, 1.0, 5.0f);
  solid_gauge_t gauge(rect_t{10, 10, 20, 20}, 1, 0xFFFFFFFFu, 0.0);
  auto zero = Context(false, 0.0);
  auto one = Context(false, 1.0);
  sys::gfx::TakeCallLog();
  Run(box, *zero);
  Run(grad, *zero);
  Run(gauge, *one);  // alpha 0
  // The third way to be invisible: opacity and widget alpha are 1, but the alpha byte of the
  // colour is 0.
  box.set_color(0x00FFFFFFu);
  Run(box, *one);
  // An empty call log asks for more than an empty draws list: state changes such as SetFVF must
  // not happen either.
  EXPECT_TRUE(sys::gfx::TakeCallLog().empty());
  EXPECT_TRUE(draws.empty());
}

TEST_F(Shapes, SolidBoxDrawsAFanAndRestoresFvfAndTexture) {
  solid_box_t box(rect_t{10, 20, 110, 70}, 0xFF102030u, 1.0);
  auto c = Context();
  // A format other than the box's own, so that the GetFVF check below can tell restoring from
  // leaving the box's format set.
  device->SetFVF(D3DFVF_XYZ);
  sys::gfx::TakeCallLog();
  Run(box, *c);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].type, D3DPT_TRIANGLEFAN);
  EXPECT_EQ(draws[0].primitives, 2u);
  EXPECT_EQ(draws[0].fvf, varune::widget::kPlainFvf);
  EXPECT_EQ(draws[0].stride, 20u);
  EXPECT_EQ(Corners(), (std::vector<std::pair<float, float>>{{10, 20}, {110, 20}, {110, 70}, {10, 70}}));
  EXPECT_EQ(draws[0].colour(0), 0xFF102030u);
  DWORD fvf = 0;
  device->GetFVF(&fvf);
  EXPECT_EQ(fvf, static_cast<DWORD>(D3DFVF_XYZ));
}

TEST_F(Shapes, SnappingRoundsTiesToEvenBeforeTheHalfPixel) {
  // Ties to even can change the size: the width 2.5..3.5 grows from 1 to 2, while the height
  // 3.5..4.5 shrinks from 1 to 0 because both ends become 4.
  solid_box_t box(rect_t{2.5f, 3.5f, 3.5f, 4.5f}, 0xFFFFFFFFu, 1.0);
  auto c = Context(true);
  Run(box, *c);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].f(0, 0), 1.5f);  // 2.5 -> 2
  EXPECT_EQ(draws[0].f(0, 1), 3.5f);  // 3.5 -> 4
  EXPECT_EQ(draws[0].f(2, 0), 3.5f);  // 3.5 -> 4
  EXPECT_EQ(draws[0].f(2, 1), 3.5f);  // 4.5 -> 4
}

TEST_F(Shapes, TheIdentityObjectAndAnEqualMatrixGiveTheSameVertices) {
  solid_box_t box(rect_t{10.25f, 20, 30, 40.75f}, 0xFFFFFFFFu, 1.0);
  auto a = Context();
  auto b = Context();
  // Equal values at another address: is_identity says no, so b is treated as an ordinary transform
  // and still has to produce the same bytes.
  b->transform = std::make_shared<varune::graphic::matrix_t>(*varune::graphic::identity_matrix());
  EXPECT_TRUE(varune::widget::is_identity(a->transform));
  EXPECT_FALSE(varune::widget::is_identity(b->transform));
  Run(box, *a);
  Run(box, *b);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].bytes, draws[1].bytes);
}

TEST_F(Shapes, GaugeFillsInItsDirection) {
  using C = std::vector<std::pair<float, float>>;
  // Corners run from top left clockwise. Direction 1 fills from the left, 3 from the right, 2 from
  // the top and 0 from the bottom; at a quarter of the width of 100, direction 3 starts at 110 -
  // 25 = 85.
  struct Case {
    int dir;
    double value, lo, hi;
    C corners;
  } cases[] = {
      {1, 0.5, 0, 1, C{{10, 10}, {60, 10}, {60, 20}, {10, 20}}},
      {0, 0.5, 0, 1, C{{10, 15}, {110, 15}, {110, 20}, {10, 20}}},
      {2, 0.5, 0, 1, C{{10, 10}, {110, 10}, {110, 15}, {10, 15}}},
      {3, 0.25, 0, 1, C{{85, 10}, {110, 10}, {110, 20}, {85, 20}}},
      {1, 7, 3, 3, C{{10, 10}, {110, 10}, {110, 20}, {10, 20}}},      // min = max: full
      {1, -1, 0, 1, C{{10, 10}, {10, 10}, {10, 10}, {10, 10}}},       // below min: nothing
      {1, 5, 0, 1, C{{10, 10}, {110, 10}, {110, 20}, {10, 20}}},      // above max: full, no more
      {9, 0.5, 0, 1, C{{10, 10}, {110, 10}, {110, 20}, {10, 20}}},    // unknown direction
  };
  auto c = Context();
  for (const Case& k : cases) {
    solid_gauge_t g(rect_t{10, 10, 110, 20}, k.dir, 0xFFFFFFFFu, 1.0);
    g.set_range(k.lo, k.hi).set_value(k.value);
    // Without this, a gauge that drew nothing would be judged by the corners of the previous case.
    draws.clear();
    Run(g, *c);
    EXPECT_EQ(Corners(), k.corners) << "dir " << k.dir << " value " << k.value;
  }
  // A later value change rebuilds.
  solid_gauge_t g(rect_t{10, 10, 110, 20}, 1, 0xFFFFFFFFu, 1.0);
  Run(g, *c);
  // The first Run prepared the gauge at its default value 0.0, which fills nothing; the second
  // prepare has to notice the change, or the old corners would be drawn again.
  g.set_value(1.0);
  Run(g, *c);
  EXPECT_EQ(Corners(), (C{{10, 10}, {110, 10}, {110, 20}, {10, 20}}));
}

TEST_F(Shapes, GradationBlendsFromTheNamedEdgeAndClampsItsBand) {
  auto c = Context();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A NaN band length means the whole box: the blend covers all 50 pixels of height and the mid
  // line falls on the top edge.
  gradation_box_t whole(rect_t{0, 0, 100, 50}, 2, 0xFF0000FFu, 0xFFFF0000u, 1.0, nan);
  Run(whole, *c);
  ASSERT_EQ(draws.size(), 1u);
  const Observed& d = draws[0];
  EXPECT_EQ(d.type, D3DPT_TRIANGLEFAN);
  // A fan of 6 vertices makes 4 triangles, two for the flat part and two for the blend.
  EXPECT_EQ(d.primitives, 4u);
  ASSERT_EQ(d.count(), 6u);
  // P0..P3 colour 1 with the mid line on the top edge; P4, P5 colour 2 on the bottom.
  EXPECT_EQ(d.f(0, 1) + 0.5f, 0.0f);
  EXPECT_EQ(d.f(3, 1) + 0.5f, 0.0f);
  EXPECT_EQ(d.f(4, 1) + 0.5f, 50.0f);
  EXPECT_EQ(d.f(5, 1) + 0.5f, 50.0f);
  EXPECT_EQ(d.colour(0), 0xFF0000FFu);
  EXPECT_EQ(d.colour(4), 0xFFFF0000u);
  EXPECT_EQ(d.colour(5), 0xFFFF0000u);

  // Direction 0 measures its band down from the top, so 80 in a box 50 high would leave it.
  // Direction 3 measures from the left edge.
  gradation_box_t longer(rect_t{0, 0, 100, 50}, 0, 0xFF0000FFu, 0xFFFF0000u, 1.0, 80.0f);
  gradation_box_t band(rect_t{0, 0, 100, 50}, 3, 0xFF0000FFu, 0xFFFF0000u, 1.0, 20.0f);
  draws.clear();
  Run(longer, *c);
  Run(band, *c);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].f(0, 1) + 0.5f, 50.0f);  // mid clamped to the bottom
  EXPECT_EQ(draws[1].f(0, 0) + 0.5f, 20.0f);  // 20 px in from the left

  // Both colours transparent: nothing; one of them: drawn.
  gradation_box_t clear(rect_t{0, 0, 100, 50}, 0, 0x00000000u, 0x00FFFFFFu, 1.0, 5.0f);
  gradation_box_t half(rect_t{0, 0, 100, 50}, 0, 0x00000000u, 0x80FFFFFFu, 1.0, 5.0f);
  draws.clear();
  Run(clear, *c);
  EXPECT_TRUE(draws.empty());
  Run(half, *c);
  EXPECT_EQ(draws.size(), 1u);
}

TEST_F(Shapes, FrameBoxIgnoresRotationAndFollowsScaleAndTranslation) {
  frame_box_t box(rect_t{100, 50, 300, 150});
  auto c = Context();
  box.prepare(*c);
  EXPECT_EQ(box.frame_x(), 100);
  EXPECT_EQ(box.frame_y(), 50);
  EXPECT_EQ(box.frame_w(), 200);
  EXPECT_EQ(box.frame_h(), 100);
  EXPECT_EQ(box.appearance()->width, 200);

  D3DXMATRIX rot;
  D3DXMatrixRotationZ(&rot, 0.7f);
  // The box itself is unchanged, so prepare must pick up the new transform from the context. Truly
  // rotating the corner (100, 50) by 0.7 would move x to about 44; the frame stays at 100.
  c->transform = std::make_shared<varune::graphic::matrix_t>(rot);
  box.prepare(*c);
  EXPECT_EQ(box.frame_x(), 100);
  EXPECT_EQ(box.frame_w(), 200);

  D3DXMATRIX st, s, t;
  D3DXMatrixScaling(&s, 1.5f, 2.0f, 1.0f);
  D3DXMatrixTranslation(&t, 10.0f, 20.0f, 0.0f);
  // D3DX multiplies row vectors, so the left factor applies first: scale, then move. The other
  // order would give 1.5 * (100 + 10) = 165 for x.
  D3DXMatrixMultiply(&st, &s, &t);
  c->transform = std::make_shared<varune::graphic::matrix_t>(st);
  box.prepare(*c);
  EXPECT_EQ(box.frame_x(), 160);  // 1.5 * 100 + 10
  EXPECT_EQ(box.frame_y(), 120);  // 2 * 50 + 20
  EXPECT_EQ(box.frame_w(), 300);
  EXPECT_EQ(box.frame_h(), 200);
}

TEST_F(Shapes, FrameBoxTakesTheBokehSwitchAtConstruction) {
  varune::widget::set_bokeh_enabled(false);
  frame_box_t before(rect_t{0, 0, 10, 10});
  varune::widget::set_bokeh_enabled(true);
  frame_box_t after(rect_t{0, 0, 10, 10});
  // Switched off again before the checks: the second box must keep the value it was built with,
  // and later tests find the switch off.
  varune::widget::set_bokeh_enabled(false);
  EXPECT_FALSE(before.appearance()->bokeh);
  EXPECT_TRUE(after.appearance()->bokeh);
}

TEST_F(Shapes, LineSegmentDrawsNothingWithoutAlphaAndFollowsResets) {
  auto c = Context();
  auto zero = Context(false, 0.0);
  varune::widget::line_segment_t line({10, 10}, {110, 10}, 0xFFFFFFFFu, 3.0f, 1.0);
  varune::widget::line_segment_t faint({10, 10}, {110, 10}, 0xFFFFFFFFu, 3.0f, 0.0);
  sys::gfx::TakeCallLog();
  line.prepare(*zero);
  line.draw(*zero);
  // Drawn without a prepare: zero alpha alone must keep it from the device.
  faint.draw(*c);
  EXPECT_TRUE(sys::gfx::TakeCallLog().empty());
  line.draw(*c);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].type, D3DPT_TRIANGLELIST);
  EXPECT_EQ(draws[0].primitives, 6u);  // body and two falloff quads
  sys::gfx::SimulateDeviceState(D3DERR_DEVICENOTRESET);
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
  // No prepare comes between the reset and this draw, so draw itself has to cope with the device
  // having been reset.
  line.draw(*c);
  EXPECT_EQ(draws.size(), 2u);
}

// Derives from DeviceTest directly, because the SetUp of Shapes would already create a Null
// device.
class ShapesOnOpenGL : public DeviceTest {};

TEST_F(ShapesOnOpenGL, LineStillDrawsAfterAReset) {
  MakeDevice(sys::gfx::Backend::OpenGL);
  auto c = Context(true);
  varune::widget::line_segment_t line({20, 40}, {220, 40}, 0xFFFF0000u, 4.0f, 1.0);
  // The same line object lives through both rounds; the reset at the end of the first makes the
  // second the real check.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    line.prepare(*c);
    line.draw(*c);
    ASSERT_EQ(device->EndScene(), D3D_OK);
    UINT w = 0, h = 0;
    const auto px = BackBuffer(&w, &h);
    ASSERT_EQ(w, 1280u);
    // Pixels are indexed as row * width + column; the mask drops the alpha byte.
    EXPECT_EQ(px[40 * w + 100] & 0x00FFFFFFu, 0x00FF0000u);  // on the line
    EXPECT_EQ(px[30 * w + 100] & 0x00FFFFFFu, 0u);          // well off it
    // The line is 4 thick around y = 40, so row 42 lies at its edge. Red over black leaves a
    // partial red value there, strictly between 0 and 255.
    const std::uint32_t edge = (px[42 * w + 100] >> 16) & 0xFF;  // inside the falloff
    EXPECT_GT(edge, 0u);
    EXPECT_LT(edge, 255u);
    sys::gfx::SimulateDeviceState(D3DERR_DEVICENOTRESET);
    ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK);
  }
}

}  // namespace VARUNE_TEST_NS
