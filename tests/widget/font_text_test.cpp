// The menu font maker and the font text widget: font sizes under scaled
// transforms, shared fonts, layout offsets, effect passes; a golden panel.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "render/font.h"
#include "render/glyph_raster.h"
#include "tests/support/golden_image.h"
#include "tests/widget/device_fixture.h"
#include "widget/font_maker.h"
#include "widget/font_text.h"
#include "widget/menu2/draw_state.h"
#include "vlib/fmath.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;
using varune::widget::font_text_t;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// One request is changed step by step, so each check builds on the fields set before it. While no
// tail is set the kind alone picks the baseline factor and the flags: 0.35 and 3 for kind 2, 0 and
// 0 for kind 1.
TEST(FontMaker, TailAndVariantRules) {
  menu2::SFontRequest r;
  std::uint32_t flags = 0;
  r.kind = 2;
  EXPECT_EQ(menu2::FontRequestDesc(r, &flags).baseline_factor, 0.35f);
  EXPECT_EQ(flags, 3u);
  r.kind = 1;
  EXPECT_EQ(menu2::FontRequestDesc(r, &flags).baseline_factor, 0.0f);
  EXPECT_EQ(flags, 0u);
  r.tail = 0.5f;
  r.flags = 0x100;
  // An explicit tail replaces the factor of the kind, and the request's own flags come through in
  // the result.
  EXPECT_EQ(menu2::FontRequestDesc(r, &flags).baseline_factor, 0.5f);
  EXPECT_EQ(flags, 0x100u);
  r.bold = true;
  r.smooth = false;
  r.height = 33;
  // Bold maps to weight 700, and turning smoothing off maps to quality 3, which is
  // NONANTIALIASED_QUALITY in GDI.
  const D3DFontDesc d = menu2::FontRequestDesc(r, &flags);
  EXPECT_EQ(d.logfont.lfWeight, 700);
  EXPECT_EQ(d.logfont.lfQuality, 3);
  EXPECT_EQ(d.logfont.lfHeight, 33);
  // Wrapped in std::string to compare the characters; the bare arrays would compare as addresses.
  EXPECT_EQ(std::string(d.logfont.lfFaceName),
            std::string(menu2::FontSetting(1).entries[3].logfont.lfFaceName));
}

// Has the signature of GetFont so that SetGetFontForTest can install it. It clears the output, so
// a caller that looks at the pointer finds no font either.
HRESULT FailingGetFont(D3DFont** out, const D3DFontDesc&, std::uint32_t, UINT) {
  *out = nullptr;
  return E_FAIL;
}

// As GetFont fails when the font cannot be created: the font is made and
// listed, and the failure returned with it.
HRESULT ListedButFailingGetFont(D3DFont** out, const D3DFontDesc& desc, std::uint32_t flags, UINT size) {
  // The caller ends up with both a font and an error, so its failure path has to give the font
  // back.
  GetFont(out, desc, flags, size);
  return E_FAIL;
}

class FontText : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    GdiplusInit();
    MakeDevice(sys::gfx::Backend::Null);
  }
  // The hook is reset so that a failing one does not reach the next test. Fonts are released while
  // GDI+ and the device still exist, and only then are those shut down.
  void TearDown() override {
    menu2::SetGetFontForTest(nullptr);
    ReleaseAllFonts();
    GdiplusTerm();
    DeviceTest::TearDown();
  }
  // lfHeight may be negative, which in GDI means character height instead of cell height, so the
  // size is compared without its sign. A label without a font gives 0.
  static int Height(const font_text_t& t) {
    return t.font() && t.font()->shared ? std::abs(t.font()->shared->desc.logfont.lfHeight) : 0;
  }
};

// content_rev moves only when the text really differs: setting "abc" again by either setter leaves
// it alone, and formatting "x" over it adds one.
TEST_F(FontText, SameTextKeepsTheCounterAndFormatCutsOnCharacters) {
  font_text_t t(20, {0, 0}, 0xFFFFFFFFu, 1.0);
  t.set_text("abc");
  const int rev = t.content_rev;
  t.set_text("abc");
  t.take_text(std::string("abc"));
  EXPECT_EQ(t.content_rev, rev);
  t.format_text("%s", "x");
  EXPECT_EQ(t.content_rev, rev + 1);
  // 4095 bytes fit: a double-byte character starting at byte 4094 is dropped whole.
  const std::string filler(4094, 'a');
  // The result would be 4094 + 2 = 4096 bytes. Cutting at 4095 would keep the lead byte 0x82
  // without its second byte, so the cut moves back to 4094.
  t.format_text("%s\x82\xa0", filler.c_str());
  EXPECT_EQ(t.text.size(), 4094u);
}

TEST_F(FontText, PixelSizeFollowsTheVerticalScaleAndFontsAreShared) {
  auto c = Context();
  font_text_t a(20, {0, 0}, 0xFFFFFFFFu, 1.0);
  a.prepare(*c);
  ASSERT_TRUE(a.font());
  EXPECT_EQ(Height(a), 20);
  font_text_t b(20, {50, 50}, 0xFFFFFFFFu, 1.0);
  b.prepare(*c);
  // The same pointer, not just an equal size: the label's position plays no part in choosing the
  // font.
  EXPECT_EQ(b.font().get(), a.font().get());

  D3DXMATRIX scale;
  D3DXMatrixScaling(&scale, 1.0f, 1.5f, 1.0f);
  auto scaled = Context();
  scaled->transform = std::make_shared<varune::graphic::matrix_t>(scale);
  font_text_t s(20, {0, 0}, 0xFFFFFFFFu, 1.0);
  s.prepare(*scaled);
  // Only the vertical scale counts: 20 x 1.5 = 30, although the horizontal scale is 1.
  EXPECT_EQ(Height(s), 30);

  D3DXMATRIX move;
  D3DXMatrixTranslation(&move, 30, 40, 0);
  auto moved = Context();
  moved->transform = std::make_shared<varune::graphic::matrix_t>(move);
  font_text_t m(20, {0, 0}, 0xFFFFFFFFu, 1.0);
  m.prepare(*moved);
  // A translation leaves the scale at 1, so the moved label finds the same font of size 20.
  EXPECT_EQ(m.font().get(), a.font().get());
}

// The list does not keep a font alive. Two labels of one size add a single entry, which goes when
// both are destroyed, and a later label of that size has to get a new one.
TEST_F(FontText, FontsDieWithTheirLastLabel) {
  auto c = Context();
  const std::size_t before = FontCount();
  {
    font_text_t a(23, {0, 0}, 0xFFFFFFFFu, 1.0);
    font_text_t b(23, {0, 0}, 0xFFFFFFFFu, 1.0);
    a.prepare(*c);
    b.prepare(*c);
    EXPECT_EQ(FontCount(), before + 1);
  }
  EXPECT_EQ(FontCount(), before);
  font_text_t later(23, {0, 0}, 0xFFFFFFFFu, 1.0);
  later.prepare(*c);
  EXPECT_TRUE(later.font());
  EXPECT_EQ(FontCount(), before + 1);
}

TEST_F(FontText, AlignmentOffsetsRoundTiesToEven) {
  auto c = Context();
  font_text_t t(20, {0, 0}, 0xFFFFFFFFu, 1.0);
  t.set_text("abc");
  t.prepare(*c);
  ASSERT_TRUE(t.font());
  // Measured and not written as a number, because the width depends on the font in use.
  const SIZE sz = t.font()->MeasureText("abc");
  t.set_align(1, -1);
  // The offsets are worked out in prepare, so it has to run again after each change of alignment.
  t.prepare(*c);
  EXPECT_EQ(t.offset_x(), -static_cast<float>(sz.cx));
  EXPECT_EQ(t.offset_y(), -5.0f);  // -0.25 x 20
  t.set_align(-1, 1);
  t.prepare(*c);
  EXPECT_EQ(t.offset_x(), 0.0f);
  // -50.5 lies midway between -51 and -50 and goes to the even -50; rounding half away from zero
  // would give -51.
  EXPECT_EQ(varune::round_half_even(-50.5f), -50.0f);
}

TEST_F(FontText, EffectScalingAndAlpha) {
  // The offsets are a flat list of x, y pairs, so 16 floats are 8 points and index 1 is the y of
  // the first point.
  const auto& o20 = varune::widget::effect_offsets(2, 20);
  ASSERT_EQ(o20.size(), 16u);
  EXPECT_EQ(o20[1], -2.0f);  // (0, -1) doubled
  const auto& o24 = varune::widget::effect_offsets(2, 24);
  EXPECT_EQ(o24[1], -1.0f);
  const auto& o48 = varune::widget::effect_offsets(2, 48);
  EXPECT_FLOAT_EQ(o48[0], -0.92f * 2.0f);  // key 40: factor 2
  EXPECT_EQ(varune::widget::effect_offsets(3, 40).size(), 86u);  // 43 ring points
  // The effect is weaker than the text it belongs to: full text alpha 255 gives 114 at size 20,
  // and effect 0 has no alpha at all.
  EXPECT_EQ(varune::widget::effect_alpha(1, 20, 255), 114u);
  EXPECT_EQ(varune::widget::effect_alpha(0, 20, 255), 0u);
}

TEST_F(FontText, EffectPassesOnlyWithAVisibleEffectColour) {
  auto c = Context();
  font_text_t t(20, {100, 100}, 0xFFFFFFFFu, 1.0);
  t.set_text("A");
  t.effect = 1;
  Observe();
  t.draw(*c);
  std::vector<std::uint32_t> alphas;
  for (const Observed& d : draws) {
    // Draws without vertices are skipped because colour(0) needs one. The alpha is the top byte of
    // the colour.
    if (d.count()) alphas.push_back(d.colour(0) >> 24);
  }
  ASSERT_FALSE(alphas.empty());
  // The effect passes come first, so the text itself, at full alpha, lands on top of them.
  EXPECT_EQ(alphas.front(), 114u);
  EXPECT_EQ(alphas.back(), 255u);
  // The observer keeps adding to this list, so the first draw's entries must go before the second
  // is checked.
  draws.clear();
  t.effect_color = 0x00000000u;
  t.draw(*c);
  for (const Observed& d : draws) EXPECT_EQ(d.colour(0) >> 24, 255u);
}

TEST_F(FontText, AFontWhoseCreationFailedIsNotLeftListed) {
  // This hook lists a real font before it reports failure, so the count returns to its old value
  // only if MakeSharedFont drops that font.
  menu2::SetGetFontForTest(ListedButFailingGetFont);
  const std::size_t before = FontCount();
  EXPECT_FALSE(menu2::MakeSharedFont(20, 2, false, 0, kNaN));
  EXPECT_EQ(FontCount(), before);
}

TEST_F(FontText, AFailedFontDrawsNothing) {
  menu2::SetGetFontForTest(FailingGetFont);
  EXPECT_FALSE(menu2::MakeSharedFont(20, 2, false, 0, kNaN));
  auto c = Context();
  font_text_t t(31, {0, 0}, 0xFFFFFFFFu, 1.0);
  t.set_text("abc");
  Observe();
  // prepare gets no font here, and draw has to cope with that by issuing no draw at all.
  t.prepare(*c);
  t.draw(*c);
  EXPECT_FALSE(t.font());
  EXPECT_TRUE(draws.empty());
}

class FontTextGolden : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    GdiplusInit();
  }
  void TearDown() override {
    ReleaseAllFonts();
    GdiplusTerm();
    DeviceTest::TearDown();
  }
};

TEST_F(FontTextGolden, PanelOfLabels) {
  MakeDevice(sys::gfx::Backend::OpenGL, 320, 180);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF406080u, 1.0f, 0), D3D_OK);
  ASSERT_EQ(device->BeginScene(), D3D_OK);
  {
    // Ends at the closing brace, before EndScene, so that the state it set is put back within the
    // scene.
    menu2::CWidgetDrawState state(false);
    auto c = Context(true);
    const char* labels[] = {"Plain", "Shadow", "Outline", "Thick"};
    // The index picks the label, the effect and the row. Rows are 38 apart, at y = 30, 68, 106 and
    // 144, so all four fit in the height of 180.
    for (int i = 0; i < 4; ++i) {
      font_text_t t(24, {20.0f, 30.0f + i * 38.0f}, 0xFFFFFFFFu, 1.0);
      t.set_align(-1, 0);
      t.effect = i;
      t.set_text(labels[i]);
      t.prepare(*c);
      t.draw(*c);
    }
  }
  ASSERT_EQ(device->EndScene(), D3D_OK);
  UINT w = 0, h = 0;
  const auto px = BackBuffer(&w, &h);
  testsupport::GoldenOptions options;
  options.tolerance = 8;
  EXPECT_TRUE(testsupport::MatchesGolden("data/widget/golden/labels", px, w, h, options));
}

}  // namespace VARUNE_TEST_NS
