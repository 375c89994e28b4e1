// What the bitmap font takes from the glyph engine: the start-up and its
// failure line, the font cache and its eviction, the scratch bitmap sizes,
// coverage conversion for every texel format, metrics, the baseline offset,
// the glyph textures' formats and the ASCII atlas layout.
#include "render/glyph_raster.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/font_tables.h"
#include "render/texture.h"
#include "sys/codepage.h"
#include "tests/render/font_fixture.h"
#include "tests/support/log_capture.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

D3DFontDesc Message(int height) {
  D3DFontDesc d = DefaultMessageFontDesc();
  d.logfont.lfHeight = height;
  return d;
}

TEST(GlyphRaster, TheEngineStartsOnceAndAFailedStartIsLogged) {
  GdiplusTerm();
  sys::font::FailGdiplusStartupForTest(sys::font::GenericError);
  {
    testsupport::LogCapture log;
    EXPECT_FALSE(GdiplusInit());
    EXPECT_TRUE(log.contains("GDIPLUS::Initialize: Generic Error"));
  }
  EXPECT_EQ(GetGdipFont(Message(20)), nullptr);  // no engine: no font, nothing drawn
  sys::font::FailGdiplusStartupForTest(sys::font::Ok);
  EXPECT_TRUE(GdiplusInit());
  EXPECT_FALSE(GdiplusInit());  // already started
  EXPECT_NE(GetGdipFont(Message(20)), nullptr);
  GdiplusTerm();
  EXPECT_EQ(GdipFontCacheSize(), 0u);
  ResetGlyphCachesForTest();
}

TEST(GlyphRaster, WindowsFacesAreDrawnWithAnInstalledCjkFamilyAndSaySoOnce) {
  ResetGlyphCachesForTest();
  ASSERT_TRUE(GdiplusInit());
  testsupport::LogCapture log;
  for (const char* face : {"ＭＳ ゴシック", "メイリオ", "BIZ UDゴシック"}) {
    SCOPED_TRACE(face);
    if (sys::font::FamilyInstalled(sys::Utf8ToCp932(face))) continue;  // the real face is used
    for (int height : {16, 24, 24, 32}) {
      D3DFontDesc d = InitFontDesc(400, 128, 4, 0, sys::Utf8ToCp932(face).c_str(), 0.0f, 0);
      d.logfont.lfHeight = height;
      const auto font = GetGdipFont(d);
      ASSERT_NE(font, nullptr);
      EXPECT_EQ(font->Match().family, "IPAGothic");
    }
    const std::string line = std::string("Font \"") + face + "\" is drawn with \"IPAGothic\"";
    const std::string text = log.utf8();
    const std::size_t first = text.find(line);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos);
  }
  GdiplusTerm();
  ResetGlyphCachesForTest();
}

TEST(GlyphRaster, StatusTexts) {
  const std::pair<int, const char*> cases[] = {{1, "Generic Error"},
                                               {2, "Invalid Parameter"},
                                               {7, "Win32 Error"},
                                               {14, "Font Family Not Found"},
                                               {18, "Gdiplus Not Initialized"},
                                               {21, "Profile Not Found"},
                                               {0, "Unknown Status"},
                                               {22, "Unknown Status"},
                                               {-1, "Unknown Status"}};
  for (const auto& [status, text] : cases) EXPECT_STREQ(GdiplusStatusText(status), text) << status;
}

TEST(GlyphRaster, TheFontCacheDropsTheLeastRecentlyUsedBeforeTheLookupAfterA33rdFont) {
  ASSERT_TRUE(GdiplusInit());
  std::vector<std::shared_ptr<sys::font::Font>> fonts;
  for (int h = 10; h < 43; ++h) fonts.push_back(GetGdipFont(Message(h)));
  EXPECT_EQ(GdipFontCacheSize(), 33u);  // the 33rd is added
  // The next lookup first drops the entry used longest ago (10).
  EXPECT_EQ(GetGdipFont(Message(42)), fonts[32]);
  EXPECT_EQ(GdipFontCacheSize(), 32u);
  EXPECT_NE(GetGdipFont(Message(10)), fonts[0]);  // made again: 33 entries
  EXPECT_EQ(GetGdipFont(Message(12)), fonts[2]);  // after 11 went
  EXPECT_EQ(GdipFontCacheSize(), 32u);
  EXPECT_NE(GetGdipFont(Message(11)), fonts[1]);
  // The height is made negative: equal LOGFONTs of either sign are one font's em.
  D3DFontDesc negative = Message(-30);
  EXPECT_FLOAT_EQ(GetGdipFont(negative)->Size(), 30.0f);
  GdiplusTerm();
  ResetGlyphCachesForTest();
}

TEST(GlyphRaster, TheScratchBitmapGrowsByTheRule) {
  ResetGlyphCachesForTest();
  auto a = GetScratchBitmap(10, 12);
  EXPECT_EQ(a->Width(), 256);
  EXPECT_EQ(a->Height(), 256);
  auto b = GetScratchBitmap(300, 40);
  EXPECT_EQ(b->Width(), 332);
  EXPECT_EQ(b->Height(), 256);
  EXPECT_EQ(GetScratchBitmap(10, 12), b);  // big enough: kept
  auto c = GetScratchBitmap(301, 300);
  EXPECT_EQ(c->Width(), 336);  // rounded up to 4, plus 32
  EXPECT_EQ(c->Height(), 332);
  ResetGlyphCachesForTest();
}

TEST(GlyphRaster, CoverageBecomesWhiteTexelsWithTheCoverageInAlpha) {
  // Scratch pixels of 6-bit coverage 0, 1, 16, 31, 32, 63 (in the green field).
  const int coverage[] = {0, 1, 16, 31, 32, 63};
  std::uint16_t scratch[6];
  for (int i = 0; i < 6; ++i) scratch[i] = static_cast<std::uint16_t>((coverage[i] >> 1) << 11 | coverage[i] << 5);
  struct Case {
    D3DFORMAT format;
    int gamma;
    int bytes;
    std::uint32_t texels[6];
  };
  const Case cases[] = {
      {D3DFMT_A8R8G8B8, 0, 4, {0, 0x07FFFFFF, 0x43FFFFFF, 0x7FFFFFFF, 0x83FFFFFF, 0xFFFFFFFF}},
      {D3DFMT_A1R5G5B5, 0, 2, {0, 0x7FFF, 0x7FFF, 0x7FFF, 0xFFFF, 0xFFFF}},
      {D3DFMT_A4R4G4B4, 0, 2, {0, 0x0FFF, 0x4FFF, 0x7FFF, 0x8FFF, 0xFFFF}},
      {D3DFMT_A8, 0, 1, {0, 0x07, 0x43, 0x7F, 0x83, 0xFF}},
      {D3DFMT_A8L8, 0, 2, {0, 0x07FF, 0x43FF, 0x7FFF, 0x83FF, 0xFFFF}},
      {D3DFMT_A4L4, 0, 1, {0, 0x0F, 0x4F, 0x7F, 0x8F, 0xFF}},
      {D3DFMT_A2B10G10R10, 0, 4, {0, 0x3FFFFFFF, 0x7FFFFFFF, 0x7FFFFFFF, 0xBFFFFFFF, 0xFFFFFFFF}},
      {D3DFMT_A8R3G3B2, 0, 2, {0, 0x07FF, 0x43FF, 0x7FFF, 0x83FF, 0xFFFF}},
      // Gamma 60: trunc((c / 64)^0.6 * 64) on the 6-bit value: 1 -> 5, 16 -> 27,
      // 31 -> 41, 32 -> 42, 63 -> 63 (capped).
      {D3DFMT_A8L8, 60, 2, {0, 0x17FF, 0x6FFF, 0xA7FF, 0xABFF, 0xFFFF}},
      // 4 bits: c = 0, 0, 4, 7, 8, 15 -> trunc((c / 16)^0.6 * 16): 0, 0, 6, 9, 10, 15.
      {D3DFMT_A4R4G4B4, 60, 2, {0, 0x0FFF, 0x6FFF, 0x9FFF, 0xAFFF, 0xFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << " gamma " << c.gamma);
    std::uint8_t texels[2 * 24] = {};
    // Two rows: the second row starts one pitch further and is the same.
    std::uint16_t rows[12];
    std::memcpy(rows, scratch, sizeof scratch);
    std::memcpy(rows + 6, scratch, sizeof scratch);
    ASSERT_TRUE(ConvertCoverage(texels, 24, c.format, rows, 12, 6, 2, c.gamma));
    for (int row = 0; row < 2; ++row) {
      for (int i = 0; i < 6; ++i) {
        std::uint32_t v = 0;
        std::memcpy(&v, texels + row * 24 + i * c.bytes, static_cast<std::size_t>(c.bytes));
        EXPECT_EQ(v, c.texels[i]) << "pixel " << i;
      }
    }
  }
  std::uint8_t out[4];
  EXPECT_FALSE(ConvertCoverage(out, 4, D3DFMT_X8R8G8B8, scratch, 12, 1, 1, 0));
}

TEST(GlyphRaster, MetricsAdvancesAndTheBaselineOffset) {
  // The message face itself, and a height of 0, have no offset.
  EXPECT_EQ(GetBaselineOffset(Message(20)), 0);
  D3DFontDesc arial = GetFontSet(0).entries[0];
  EXPECT_EQ(GetBaselineOffset(arial), 0);
  // Another face: the message font's ascent at that height minus its own.
  arial.logfont.lfHeight = 24;
  arial.logfont.lfWidth = 12;
  const auto own = GetOutlineMetrics(arial.logfont);
  D3DFontDesc reference = Message(24);
  reference.logfont.lfWidth = 12;
  const auto ref = GetOutlineMetrics(reference.logfont);
  ASSERT_TRUE(own && ref);
  EXPECT_EQ(GetBaselineOffset(arial), ref->otmTextMetrics.tmAscent - own->otmTextMetrics.tmAscent);
  EXPECT_EQ(ref->otmTextMetrics.tmAscent, 21);  // IPAGothic at 24
  // The two-slot cache hands back the same record.
  EXPECT_EQ(GetOutlineMetrics(arial.logfont), own);
  EXPECT_EQ(GetOutlineMetrics(reference.logfont), ref);

  // A fixed advance only for faces whose widest character is the average.
  LOGFONTA mono = InitFontDesc(400, 0, 4, 0, "Courier New", 0.0f, 0).logfont;
  mono.lfHeight = -20;
  TEXTMETRICA tm{};
  ASSERT_TRUE(sys::font::GetTextMetrics(mono, &tm));
  EXPECT_GT(GetFixedAdvance(mono), 0);
  EXPECT_EQ(GetFixedAdvance(mono), tm.tmAveCharWidth);
  LOGFONTA gothic = Message(-24).logfont;  // half and full widths
  EXPECT_EQ(GetFixedAdvance(gothic), 0);
  ResetGlyphCachesForTest();
}

class GlyphTextureTest : public FontTest {};

TEST_P(GlyphTextureTest, TexturesTakeTheFirstFormatTheDeviceMakes) {
  D3DTexture *staging = nullptr, *texture = nullptr;
  ASSERT_EQ(CreateGlyphTextures(&staging, &texture, 64, 32, true), D3D_OK);
  EXPECT_EQ(staging->format, D3DFMT_A8L8);
  EXPECT_EQ(staging->pool, D3DPOOL_SYSTEMMEM);
  EXPECT_EQ(texture->format, D3DFMT_A8L8);
  EXPECT_EQ(texture->pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(texture->usage, D3DUSAGE_DYNAMIC);
  EXPECT_EQ(texture->width, 64u);
  EXPECT_EQ(texture->height, 32u);
  staging->Release();
  texture->Release();
  ASSERT_EQ(CreateGlyphTextures(&staging, &texture, 64, 64, false), D3D_OK);
  EXPECT_EQ(texture->format, D3DFMT_A4L4);
  staging->Release();
  texture->Release();
  // A8 first where per-stage constants exist.
  const DWORD caps = g_d3dApp->caps.PrimitiveMiscCaps;
  g_d3dApp->caps.PrimitiveMiscCaps |= 0x8000;
  ASSERT_EQ(CreateGlyphTextures(&staging, &texture, 64, 64, true), D3D_OK);
  EXPECT_EQ(texture->format, D3DFMT_A8);
  g_d3dApp->caps.PrimitiveMiscCaps = caps;
  staging->Release();
  texture->Release();
  // A refused test texture moves on to the next format.
  sys::gfx::FailCall("CreateTexture", D3DERR_NOTAVAILABLE, 1);
  ASSERT_EQ(CreateGlyphTextures(&staging, &texture, 64, 64, true), D3D_OK);
  EXPECT_EQ(texture->format, D3DFMT_A4L4);
  staging->Release();
  texture->Release();
  // None works: the last error, nothing made.
  const std::size_t before = TextureCount();
  sys::gfx::FailCall("CreateTexture", D3DERR_NOTAVAILABLE);
  EXPECT_EQ(CreateGlyphTextures(&staging, &texture, 64, 64, true), D3DERR_NOTAVAILABLE);
  EXPECT_EQ(staging, nullptr);
  EXPECT_EQ(texture, nullptr);
  EXPECT_EQ(TextureCount(), before);
  sys::gfx::ClearFailures();
}

TEST_P(GlyphTextureTest, TheAsciiAtlasGrowsUntilEveryCharacterFits) {
  const auto font = GetGdipFont(Message(24));
  ASSERT_NE(font, nullptr);
  const auto hint = sys::font::TextRenderingHintAntiAlias;
  UINT line = 0;
  EXPECT_EQ(LayoutAsciiAtlas(128, 128, nullptr, *font, hint, nullptr, &line), sys::D3DERR_MOREDATA);
  line = 0;
  EXPECT_EQ(LayoutAsciiAtlas(256, 256, nullptr, *font, hint, nullptr, &line), D3D_OK);
  EXPECT_EQ(line, 26u);  // the line spacing of 25.8 pixels, rounded out
  sys::font::Bitmap565 bitmap(256, 256);
  RECT rects[95] = {};
  ASSERT_EQ(LayoutAsciiAtlas(256, 256, &bitmap, *font, hint, rects, &line), D3D_OK);
  for (int i = 0; i < 95; ++i) {
    SCOPED_TRACE(i);
    const RECT& r = rects[i];
    EXPECT_GE(r.left, 0);
    EXPECT_LE(r.right, 256);
    EXPECT_LE(r.bottom, 256);
    EXPECT_EQ(r.right - r.left, i == 0 ? 10 : 14);  // the blank: padding; others 12 + 2
    EXPECT_EQ(r.bottom - r.top, 26);
    for (int j = 0; j < i; ++j) {
      const RECT& o = rects[j];
      EXPECT_FALSE(r.left < o.right && o.left < r.right && r.top < o.bottom && o.top < r.bottom) << j;
    }
  }
  // The font made from it: a 256 x 256 atlas.
  D3DFont* f = Make(Message(24));
  ASSERT_NE(f->shared->ansi_texture, nullptr);
  EXPECT_EQ(f->shared->ansi_texture->width, 256u);
  EXPECT_STREQ(f->shared->ansi_texture->name, (Sjis("ANSI:ＭＳ ゴシック(24)")).c_str());
  EXPECT_STREQ(f->shared->cache_texture->name, (Sjis("SJIS:ＭＳ ゴシック(12,24)")).c_str());
  EXPECT_STREQ(f->shared->cache_staging->name, (Sjis("SJIS(Tmp):ＭＳ ゴシック(12,24)")).c_str());
  EXPECT_EQ(std::memcmp(f->shared->ascii_rects, rects, sizeof rects), 0);
  f->Release();
}

INSTANTIATE_TEST_SUITE_P(Backends, GlyphTextureTest,
                         ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null), BackendName);

}  // namespace
}  // namespace rendertest
