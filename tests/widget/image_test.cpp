// Image boxes, image gauges and image-font numbers over "btImage" and
// "btChCode" fixtures packed by fldpack, on the recording device.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/render/render_files.h"
#include "tests/widget/device_fixture.h"
#include "tools/common/fldpack.h"
#include "widget/image.h"
#include "widget/image_text.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;
using varune::widget::image_box_t;
using varune::widget::image_gauge_t;
using varune::widget::image_text_t;

// Rows: id, icon, pivot x, pivot y, source l, t, r, b, file name.
constexpr const char* kImages = R"(
format FLD1
row_size 64
row i32:1 i32:0 f32:nan f32:nan f32:0 f32:0 f32:nan f32:nan str:32:"pic64x32"
row i32:2 i32:0 f32:0 f32:0 f32:0 f32:0 f32:100 f32:50 str:32:"pic100x50"
row i32:3 i32:0 f32:0 f32:0 f32:0 f32:0 f32:nan f32:nan str:32:"..\SPRITE\missing"
row i32:4 i32:0 f32:0 f32:0 f32:0 f32:0 f32:64 f32:32 str:32:"..\sprite\spr.png"
row i32:10 i32:0 f32:0 f32:0 f32:0 f32:0 f32:16 f32:24 str:32:"glyph"
row i32:11 i32:0 f32:0 f32:-4 f32:0 f32:0 f32:16 f32:24 str:32:"glyph"
row i32:12 i32:0 f32:0 f32:0 f32:0 f32:0 f32:64 f32:32 hex:6161616161616161616161616161616161616161616161616161616161616161
)";

// Font 1: digits 0..9 (advance 20, width 16, image 10), glyph 10 (image 11),
// no glyph 3; pairs (1, 2) -4 and (3, 4) -6. Font 2: a huge glyph number.
constexpr const char* kFonts = R"(
format FLD1
row_size 124
row i32:1 i32:0 i32:10 f32:0 f32:20 f32:16  i32:1 i32:10 f32:0 f32:20 f32:16  i32:2 i32:10 f32:0 f32:20 f32:16  i32:4 i32:10 f32:0 f32:20 f32:16  i32:5 i32:10 f32:0 f32:20 f32:16  i32:-1 u16:1 u16:2 f32:-4 pad:8
row i32:1 i32:6 i32:10 f32:0 f32:20 f32:16  i32:7 i32:10 f32:0 f32:20 f32:16  i32:8 i32:10 f32:0 f32:20 f32:16  i32:9 i32:10 f32:0 f32:20 f32:16  i32:10 i32:11 f32:2 f32:24 f32:18  i32:-1 u16:3 u16:4 f32:-6 pad:8
row i32:2 i32:2000000 i32:10 f32:0 f32:20 f32:16  i32:-7 i32:10 f32:0 f32:20 f32:16
)";

// Fixture for the picture tests: it packs the two text tables into data files, writes four PNGs
// under the test root and records draws on the Null device. Image rows 1, 2, 4, 10 and 11 find
// their picture there; row 3 names a file that is not written, for the failure case.
class Images : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    Pack("data/btImage.dat", kImages);
    Pack("data/btChCode.dat", kFonts);
    // Tables loaded by an earlier test would otherwise answer lookups with old rows. The font
    // tables are reset as well, so that glyph lookups are rebuilt from the rows just packed.
    varune::info::image_table().unload();
    varune::info::chcode_table().unload();
    varune::widget::reset_font_tables_for_test();
    rendertest::WritePng(root, "program/bmp/pic64x32.png", 64, 32, rendertest::Quadrants(64, 32));
    rendertest::WritePng(root, "program/bmp/pic100x50.png", 100, 50, rendertest::Solid(0xFF808080u));
    rendertest::WritePng(root, "program/bmp/glyph.png", 16, 24, rendertest::Solid(0xFFFFFFFFu));
    rendertest::WritePng(root, "program/sprite/spr.png", 64, 32, rendertest::Solid(0xFF00FF00u));
    MakeDevice(sys::gfx::Backend::Null);
    Observe();
  }
  void TearDown() override {
    varune::info::image_table().unload();
    varune::info::chcode_table().unload();
    varune::widget::reset_font_tables_for_test();
    DeviceTest::TearDown();
  }
  // Returns void because ASSERT_TRUE can only be used in a void function. The bytes are copied by
  // range, not as a C string, since packed rows contain zero bytes.
  void Pack(const std::string& relative, const char* text) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(text, &bytes, &message)) << message;
    WriteProgramFile(relative, std::string(bytes.begin(), bytes.end()));
  }
};

// Row 1 leaves pivot, right and bottom as NaN, so the size comes from the 64x32 picture and the
// pivot falls on its centre: -32..32 by -16..16.
TEST_F(Images, CentredPictureAndItsTextureCoordinates) {
  image_box_t box(1, {100, 50}, 1.0, {1, 1});
  const auto& r = box.local_rect();
  EXPECT_EQ(r.left, -32);
  EXPECT_EQ(r.top, -16);
  EXPECT_EQ(r.right, 32);
  EXPECT_EQ(r.bottom, 16);
  auto c = Context();
  box.prepare(*c);
  // The local rectangle is moved by the position: 100 - 32 = 68 on the left, 50 + 16 = 66 at the
  // bottom.
  EXPECT_EQ(box.rect().left, 68);
  EXPECT_EQ(box.rect().bottom, 66);
  box.draw(*c);
  ASSERT_EQ(draws.size(), 1u);
  EXPECT_EQ(draws[0].fvf, varune::widget::kTexturedFvf);
  EXPECT_NE(draws[0].texture, nullptr);
  EXPECT_EQ(draws[0].f(0, 5), 0.0f);
  EXPECT_EQ(draws[0].f(2, 5), 1.0f);
  EXPECT_EQ(draws[0].f(2, 6), 1.0f);
  // The vertex sits half a pixel before the rectangle's left edge of 68, the Direct3D 9 offset
  // that lines texels up with pixels.
  EXPECT_EQ(draws[0].f(0, 0), 67.5f);
}

TEST_F(Images, TextureCoordinatesAreOverTheSurface) {
  auto texture = std::make_shared<varune::graphic::file_texture_t>(Program("bmp/pic100x50.png"));
  const varune::imageinf_t* row = varune::info::image_table().find(2);
  ASSERT_NE(row, nullptr);
  const auto q = varune::widget::make_image_quad(row, texture.get());
  ASSERT_TRUE(q.loaded);
  const D3DTexture* t = texture->texture;
  // The divisor is the texture's own size, not the row's. Were the surface rounded up to 128x64, u
  // would be 100 / 128 = 0.78125; at exactly 100 wide it would be 1.
  EXPECT_EQ(q.uv[2][0], 100.0f / t->width);
  EXPECT_EQ(q.uv[2][1], 50.0f / t->height);
}

// Row 3 spells the prefix in capitals and row 4 in small letters; both must lead to the lower-case
// folder, while row 2, without a prefix, stays under bmp.
TEST_F(Images, SpritePrefixInAnyCaseNamesTheSpriteFolder) {
  const std::string sprite = varune::widget::image_path(*varune::info::image_table().find(3));
  EXPECT_NE(sprite.find("sprite/missing"), std::string::npos) << sprite;
  EXPECT_EQ(sprite.find("SPRITE"), std::string::npos) << sprite;
  const std::string picture = varune::widget::image_path(*varune::info::image_table().find(2));
  EXPECT_NE(picture.find("bmp/pic100x50"), std::string::npos) << picture;
  image_box_t spr(4, {0, 0}, 1.0, {1, 1});
  ASSERT_TRUE(spr.texture());
  EXPECT_NE(spr.texture()->d3d_texture(), nullptr);
}

// The name fills the last 32 bytes of the 64-byte row with no zero among them, so a read that
// looked for a terminator would run past the row.
TEST_F(Images, NameFieldWithoutTerminatorIsReadToThirtyTwoBytes) {
  const varune::imageinf_view_t v{varune::info::image_table().find(12)};
  EXPECT_EQ(v.file_name(), std::string(32, 'a'));
}

// Row 3 has NaN for right and bottom and no picture to take them from, which leaves a zero
// rectangle; id 999 has no row at all. Both must still go through prepare and draw.
TEST_F(Images, FailedPictureWithOpenSizeIsEmptyAndUnknownIdDrawsNothing) {
  image_box_t missing(3, {10, 10}, 1.0, {1, 1});
  EXPECT_EQ(missing.local_rect(), (varune::widget::rect_t{}));
  image_box_t unknown(999, {10, 10}, 1.0, {1, 1});
  auto c = Context();
  sys::gfx::TakeCallLog();
  for (image_box_t* b : {&missing, &unknown}) {
    b->prepare(*c);
    b->draw(*c);
  }
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(missing.rect().left, 10);  // the position
}

TEST_F(Images, GaugeCropsAndScaledBoxFiltersLinearly) {
  image_gauge_t gauge(1, 1, {0, 0}, {1, 1}, 1.0);
  gauge.set_value(0.25);
  auto c = Context();
  gauge.prepare(*c);
  EXPECT_EQ(gauge.corners()[1].x - gauge.corners()[0].x, 16.0f);  // a quarter of 64 px
  EXPECT_EQ(gauge.uvs()[1][0], 0.25f);                             // a quarter of the texels
  EXPECT_EQ(gauge.uvs()[0][0], 0.0f);

  image_box_t box(1, {0, 0}, 1.0, {2, 2});
  // Point filtering is set first so that both the switch to linear and the return to the old value
  // can be seen.
  device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  sys::gfx::TakeCallLog();
  box.prepare(*c);
  box.draw(*c);
  const auto log = sys::gfx::TakeCallLog();
  // Sampler state 5 is D3DSAMP_MAGFILTER and value 2 is D3DTEXF_LINEAR.
  EXPECT_NE(std::find(log.begin(), log.end(), "SetSamplerState(0, 5, 0x2)"), log.end());
  DWORD mag = 0;
  device->GetSamplerState(0, D3DSAMP_MAGFILTER, &mag);
  EXPECT_EQ(mag, static_cast<DWORD>(D3DTEXF_POINT));
  image_box_t plain(1, {0, 0}, 1.0, {1, 1});
  plain.prepare(*c);
  plain.draw(*c);
  // The log was emptied before this box was drawn, so a match could only come from it. At scale 1
  // the magnification filter must not be set to any value.
  for (const auto& line : sys::gfx::TakeCallLog()) EXPECT_EQ(line.find("SetSamplerState(0, 5"), std::string::npos);
}

TEST_F(Images, NumbersBecomeGlyphLists) {
  struct Case {
    std::uint32_t value;
    // -1 means here that set_prefix is not called.
    std::int32_t prefix;
    std::vector<std::int32_t> glyphs;
  } cases[] = {{0, -1, {0}}, {1205, -1, {1, 2, 0, 5}}, {7, 10, {10, 7}}, {4294967295u, -1, {4, 2, 9, 4, 9, 6, 7, 2, 9, 5}}};
  auto c = Context();
  for (const Case& k : cases) {
    image_text_t text(1, {0, 0}, 1.0, 1.0f);
    if (k.prefix != -1) text.set_prefix(k.prefix);
    text.set_number(k.value);
    text.prepare(*c);
    EXPECT_EQ(text.glyphs(), k.glyphs) << k.value;
  }
  // A text with no number set differs from one set to 0: it has no glyphs and draws nothing.
  image_text_t unset(1, {0, 0}, 1.0, 1.0f);
  unset.prepare(*c);
  unset.draw(*c);
  EXPECT_TRUE(unset.glyphs().empty());
  EXPECT_TRUE(draws.empty());
}

TEST_F(Images, MissingGlyphLeavesNoGapAndKeepsItsPair) {
  // 1 2 (pair -4), 3 missing (skipped), 4 after 3 (pair -6).
  image_text_t text(1, {100, 0}, 1.0, 1.0f);
  text.set_align(-1, 1).set_number(1234);
  auto c = Context();
  text.prepare(*c);
  const auto& s = text.sprites();
  ASSERT_EQ(s.size(), 4u);  // 3 has an empty entry: no picture, no advance
  EXPECT_EQ(s[1].adjustment, -4.0f);
  EXPECT_EQ(s[2].entry->advance, 0.0f);
  EXPECT_EQ(s[3].adjustment, -6.0f);
  const float x0 = s[0].box->position().x;
  EXPECT_FLOAT_EQ(s[1].box->position().x, x0 + 20 - 4);
  // Digits 1 and 2 advance 20 each, 3 adds nothing, and both pair adjustments add up: 40 - 4 - 6
  // puts the 4 at x0 + 30.
  EXPECT_FLOAT_EQ(s[3].box->position().x, x0 + 40 - 4 - 6);
  // A glyph past the font's table is skipped outright; the pair still counts.
  image_text_t skip(1, {100, 0}, 1.0, 1.0f);
  // Glyph 3 lies below the font's highest glyph, 10, and so has an empty entry; 40 lies beyond it
  // and gets no sprite, though it stays in the glyph list.
  skip.set_align(-1, 1).set_prefix(40).set_number(5);
  skip.prepare(*c);
  ASSERT_EQ(skip.sprites().size(), 1u);
  EXPECT_EQ(skip.glyphs(), (std::vector<std::int32_t>{40, 5}));
  EXPECT_EQ(s[0].box->position().y, 0.0f);  // vertical 1 keeps the anchor y
}

TEST_F(Images, RightAlignmentEndsAtTheInkOfTheLastGlyph) {
  for (float scale : {1.0f, 1.5f}) {
    image_text_t text(1, {200, 50}, 1.0, scale);
    text.set_align(1, 1).set_number(77);
    auto c = Context();
    text.prepare(*c);
    const auto& last = text.sprites().back();
    // The last glyph counts with its width of 16, not its advance of 20. Aligning by the advance
    // would end the ink 4 px short of the anchor at scale 1 and 6 px short at 1.5.
    const float ink_end = last.box->position().x + 16 * scale;
    EXPECT_NEAR(ink_end, 200.15f, 0.2f) << scale;
  }
}

TEST_F(Images, FontTablesRefuseOutOfRangeGlyphs) {
  // The capture must be in place before the first lookup of font 2, because building its table is
  // what logs the refusal.
  testsupport::LogCapture log;
  const auto& glyphs = varune::widget::glyph_table(2);
  EXPECT_LE(glyphs.size(), 1u);  // only the zero-filled entries (glyph 0)
  EXPECT_TRUE(log.contains("image font 2")) << log.utf8();
  image_text_t text(2, {0, 0}, 1.0, 1.0f);
  // The prefix is negative and digit 1 lies past a table of at most one entry, so neither gives a
  // sprite.
  text.set_prefix(-5).set_number(1);
  auto c = Context();
  text.prepare(*c);
  EXPECT_TRUE(text.sprites().empty());
}

}  // namespace VARUNE_TEST_NS
