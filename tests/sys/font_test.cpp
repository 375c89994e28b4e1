// The glyph engine over FreeType and fontconfig: installed families, the
// alias table, text metrics, the start-up, GDI+'s layout model and strings
// drawn into RGB565 bitmaps. Needs the IPAGothic and DejaVu Sans families
// (fonts-ipafont-gothic, fonts-dejavu-core).
#include "sys/font.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "sys/codepage.h"

#if defined(__SANITIZE_ADDRESS__)
#define VARUNE_TEST_LEAK_CHECKS 1
#include <sanitizer/lsan_interface.h>
#endif

namespace VARUNE_TEST_NS {

using namespace sys::font;

LOGFONTA Font(const char* utf8_face, LONG height, LONG weight = 400, BYTE charset = SHIFTJIS_CHARSET) {
  LOGFONTA lf{};
  lf.lfHeight = height;
  lf.lfWeight = weight;
  lf.lfCharSet = charset;
  lf.lfQuality = ANTIALIASED_QUALITY;
  const std::string face = sys::Utf8ToCp932(utf8_face);
  std::memcpy(lf.lfFaceName, face.data(), std::min(face.size(), sizeof lf.lfFaceName));
  return lf;
}

// The engine started for the life of the object.
class Started {
 public:
  Started() { EXPECT_EQ(GdiplusStartup(&token_), Ok); }
  ~Started() { GdiplusShutdown(token_); }
  Started(const Started&) = delete;
  Started& operator=(const Started&) = delete;

 private:
  std::uintptr_t token_ = 0;
};

std::shared_ptr<sys::font::Font> Make(const LOGFONTA& lf) {
  std::shared_ptr<sys::font::Font> f;
  EXPECT_EQ(sys::font::Font::FromLogfont(lf, &f), Ok);
  return f;
}

TEST(GlyphEngine, FamiliesAreInstalledUnderEachOfTheirNamesButNotUnderAliases) {
  EXPECT_TRUE(FamilyInstalled("IPAGothic"));
  EXPECT_TRUE(FamilyInstalled("ipagothic"));
  EXPECT_TRUE(FamilyInstalled(sys::Utf8ToCp932("IPAゴシック")));
  EXPECT_TRUE(FamilyInstalled("DejaVu Sans"));
  EXPECT_FALSE(FamilyInstalled("No Such Family 9z"));
  EXPECT_FALSE(FamilyInstalled(""));
  // The alias table only decides what draws a face; it installs nothing.
  if (!FamilyInstalled("Arial")) {
    LOGFONTA lf = Font("Arial", -20, 400, ANSI_CHARSET);
    FaceMatch m;
    ASSERT_TRUE(MatchFace(lf, &m));
    EXPECT_TRUE(m.aliased);
  }
}

// fontconfig keeps one block of a live configuration where a leak check
// cannot see it; a check made while the engine's configuration lives (the
// fuzzer makes one after an input) finds nothing.
TEST(GlyphEngine, ALeakCheckWhileTheConfigurationLivesFindsNothing) {
  ASSERT_TRUE(FamilyInstalled("IPAGothic"));
#ifdef VARUNE_TEST_LEAK_CHECKS
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#endif
}

TEST(GlyphEngine, TheFamilyQuerySeamAnswersInsteadOfFontconfig) {
  std::vector<std::string> asked;
  SetFamilyQueryForTest([&](const std::string& name) {
    asked.push_back(name);
    return name == "ＭＳ ゴシック";
  });
  EXPECT_TRUE(FamilyInstalled(sys::Utf8ToCp932("ＭＳ ゴシック")));
  EXPECT_FALSE(FamilyInstalled("IPAGothic"));
  SetFamilyQueryForTest(nullptr);
  EXPECT_TRUE(FamilyInstalled("IPAGothic"));
  EXPECT_EQ(asked, (std::vector<std::string>{"ＭＳ ゴシック", "IPAGothic"}));
}

TEST(GlyphEngine, WindowsFacesAreDrawnWithInstalledFamilies) {
  struct Case {
    const char* face;
    BYTE charset;
    std::set<std::string> families;  // acceptable results, best first not implied
  };
  const std::set<std::string> gothic{"IPAGothic"};
  const std::set<std::string> mincho{"IPAMincho", "IPAPMincho", "IPAexMincho", "Noto Serif CJK JP", "Noto Serif JP",
                                     "Source Han Serif JP", "TakaoMincho", "IPAGothic"};
  const Case cases[] = {
      {"ＭＳ ゴシック", SHIFTJIS_CHARSET, gothic},
      {"BIZ UDゴシック", SHIFTJIS_CHARSET, gothic},
      {"メイリオ", SHIFTJIS_CHARSET, gothic},
      {"ＭＳ Ｐ明朝", SHIFTJIS_CHARSET, mincho},
      {"游明朝", SHIFTJIS_CHARSET, mincho},
      {"HGP行書体", SHIFTJIS_CHARSET, mincho},
      {"Arial", ANSI_CHARSET, {"Liberation Sans", "DejaVu Sans"}},
      {"Unknown Face", SHIFTJIS_CHARSET, gothic},
      {"", SHIFTJIS_CHARSET, gothic},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.face);
    if (*c.face && FamilyInstalled(sys::Utf8ToCp932(c.face))) continue;  // a real one is used as it is
    FaceMatch m;
    ASSERT_TRUE(MatchFace(Font(c.face, -24, 400, c.charset), &m));
    EXPECT_EQ(m.requested, c.face);
    EXPECT_TRUE(c.families.count(m.family)) << m.family;
    EXPECT_TRUE(m.aliased);
    EXPECT_FALSE(m.file.empty());
  }
  // A mincho face takes a serif CJK family whenever one is installed.
  FaceMatch m;
  ASSERT_TRUE(MatchFace(Font("ＭＳ Ｐ明朝", -24), &m));
  if (FamilyInstalled("IPAMincho")) {
    EXPECT_EQ(m.family, "IPAMincho");
  }
  // An installed family is itself; bold is simulated only where the
  // family has no bold face.
  ASSERT_TRUE(MatchFace(Font("DejaVu Sans", -24, 700, ANSI_CHARSET), &m));
  EXPECT_EQ(m.family, "DejaVu Sans");
  EXPECT_FALSE(m.aliased);
  EXPECT_FALSE(m.synthetic_bold);
  ASSERT_TRUE(MatchFace(Font("IPAGothic", -24, 700), &m));
  EXPECT_TRUE(m.synthetic_bold);
  EXPECT_FALSE(m.synthetic_italic);
}

TEST(GlyphEngine, TextMetricsFollowTheWindowsAscentAndThePitch) {
  // IPAGothic: 2048 units, Windows ascent 1802, descent 401, average width
  // 1024, PANOSE monospaced.
  TEXTMETRICA tm{};
  ASSERT_TRUE(GetTextMetrics(Font("IPAGothic", -24), &tm));
  EXPECT_EQ(tm.tmAscent, 21);
  EXPECT_EQ(tm.tmDescent, 5);
  EXPECT_EQ(tm.tmHeight, 26);
  EXPECT_EQ(tm.tmInternalLeading, 2);
  EXPECT_EQ(tm.tmAveCharWidth, 12);
  EXPECT_EQ(tm.tmMaxCharWidth, 24);
  EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);  // clear: fixed pitch
  EXPECT_NE(tm.tmPitchAndFamily & TMPF_TRUETYPE, 0);
  // A positive height is the cell: ascent + descent.
  ASSERT_TRUE(GetTextMetrics(Font("IPAGothic", 26), &tm));
  EXPECT_EQ(tm.tmAscent + tm.tmDescent, 26);
  ASSERT_TRUE(GetTextMetrics(Font("DejaVu Sans", -24, 400, ANSI_CHARSET), &tm));
  EXPECT_NE(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);  // set: variable pitch

  OUTLINETEXTMETRICA otm{};
  const UINT size = GetOutlineTextMetrics(Font("IPAGothic", -24), 0, nullptr);
  EXPECT_EQ(size, sizeof(OUTLINETEXTMETRICA));
  EXPECT_EQ(GetOutlineTextMetrics(Font("IPAGothic", -24), size, &otm), size);
  EXPECT_EQ(otm.otmTextMetrics.tmAscent, 21);
  EXPECT_EQ(otm.otmEMSquare, 2048u);
}

TEST(GlyphEngine, FontsNeedTheStartUpAndAStartUpCanBeMadeToFail) {
  std::shared_ptr<sys::font::Font> f;
  EXPECT_EQ(sys::font::Font::FromLogfont(Font("IPAGothic", -24), &f), GdiplusNotInitialized);
  EXPECT_EQ(f, nullptr);
  FailGdiplusStartupForTest(GenericError);
  std::uintptr_t token = 99;
  EXPECT_EQ(GdiplusStartup(&token), GenericError);
  EXPECT_EQ(token, 0u);
  FailGdiplusStartupForTest(Ok);
  {
    Started started;
    EXPECT_EQ(sys::font::Font::FromLogfont(Font("IPAGothic", 0), &f), InvalidParameter);
    ASSERT_EQ(sys::font::Font::FromLogfont(Font("IPAGothic", 24), &f), Ok);
  }
  // A font outlives the engine's stop; new ones wait for the next start.
  ASSERT_NE(f, nullptr);
  EXPECT_GT(f->MeasureString(L"A", 1, 0, 0, TextRenderingHintAntiAlias).Width, 0.0f);
  std::shared_ptr<sys::font::Font> g;
  EXPECT_EQ(sys::font::Font::FromLogfont(Font("IPAGothic", -24), &g), GdiplusNotInitialized);
}

TEST(GlyphEngine, StringsMeasureWithASixthOfAnEmAtEachEnd) {
  Started started;
  const auto f = Make(Font("IPAGothic", -24));
  ASSERT_NE(f, nullptr);
  EXPECT_FLOAT_EQ(f->Size(), 24.0f);
  EXPECT_EQ(f->Unit(), 0);
  EXPECT_NEAR(f->Height(), 2203.0f * 24 / 2048, 1e-3);
  EXPECT_EQ(f->LogFont().lfHeight, -24);
  const auto hint = TextRenderingHintAntiAlias;
  sys::font::RectF r = f->MeasureString(L"A", 1, 3.0f, 5.0f, hint);
  EXPECT_FLOAT_EQ(r.X, 3.0f);
  EXPECT_FLOAT_EQ(r.Y, 5.0f);
  EXPECT_FLOAT_EQ(r.Width, 12.0f + 8.0f);  // half-width glyph plus 2 x em / 6
  EXPECT_FLOAT_EQ(r.Height, f->Height());
  EXPECT_FLOAT_EQ(f->MeasureString(L"A ", 2, 0, 0, hint).Width, 20.0f);  // trailing blanks take no room
  EXPECT_FLOAT_EQ(f->MeasureString(L" ", 1, 0, 0, hint).Width, 8.0f);    // padding alone
  EXPECT_FLOAT_EQ(f->MeasureString(L"日A", 2, 0, 0, hint).Width, 24.0f + 12.0f + 8.0f);
  r = f->MeasureCharacterRange(L"AB", 2, 1, 1, 0, 0, hint);
  EXPECT_FLOAT_EQ(r.X, 4.0f + 12.0f);
  EXPECT_FLOAT_EQ(r.Width, 12.0f);
  EXPECT_TRUE(f->MeasureCharacterRange(L"A ", 2, 1, 1, 0, 0, hint).IsEmpty());
  EXPECT_TRUE(f->MeasureCharacterRange(L"\x3000", 1, 0, 1, 0, 0, hint).IsEmpty());
  EXPECT_TRUE(f->MeasureCharacterRange(L"A", 1, 1, 1, 0, 0, hint).IsEmpty());  // past the end
}

// The ink of a bitmap: the bounding box of pixels with coverage.
struct Ink {
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  std::set<unsigned> greens;
  bool grey = true;  // every pixel has equal red, green and blue levels
};

Ink InkOf(const Bitmap565& b) {
  Ink ink;
  for (int y = 0; y < b.Height(); ++y) {
    for (int x = 0; x < b.Width(); ++x) {
      const unsigned v = b.Row(y)[x];
      const unsigned r = v >> 11, g = (v >> 5) & 0x3F, bl = v & 0x1F;
      if (g == 0) continue;
      ink.greens.insert(g);
      ink.grey = ink.grey && r == bl && std::abs(static_cast<int>(r * 2) - static_cast<int>(g)) <= 2;
      ink.left = std::min(ink.left, x);
      ink.top = std::min(ink.top, y);
      ink.right = std::max(ink.right, x + 1);
      ink.bottom = std::max(ink.bottom, y + 1);
    }
  }
  return ink;
}

TEST(GlyphEngine, StringsAreDrawnWhiteBelowTheTopAndAfterThePadding) {
  Started started;
  const auto f = Make(Font("IPAGothic", -24));
  ASSERT_NE(f, nullptr);
  Bitmap565 b(64, 40);
  b.Fill(0, 0, 64, 40, 0);
  // Drawn one padding to the left, the glyph's cell starts at x = 0.
  f->DrawString(&b, L"日", 1, -4.0f, 0.0f, TextRenderingHintAntiAlias);
  Ink ink = InkOf(b);
  ASSERT_LT(ink.left, ink.right);
  EXPECT_GE(ink.left, 0);
  EXPECT_LE(ink.right, 24);
  EXPECT_GE(ink.top, 0);
  EXPECT_LE(ink.bottom, 26);
  EXPECT_TRUE(ink.greens.count(63));
  EXPECT_GT(ink.greens.size(), 2u);  // antialiased edges
  EXPECT_TRUE(ink.grey);

  // The single-bit hint: full coverage or none.
  b.Fill(0, 0, 64, 40, 0);
  f->DrawString(&b, L"日本", 2, -4.0f, 0.0f, TextRenderingHintSingleBitPerPixelGridFit);
  ink = InkOf(b);
  EXPECT_EQ(ink.greens, (std::set<unsigned>{63}));
  EXPECT_GT(ink.right, 24);  // the second character follows at the advance

  // Blanks draw nothing; strings outside the bitmap are cut away.
  b.Fill(0, 0, 64, 40, 0);
  f->DrawString(&b, L" \x3000", 2, 0.0f, 0.0f, TextRenderingHintAntiAlias);
  f->DrawString(&b, L"日", 1, -100.0f, -100.0f, TextRenderingHintAntiAlias);
  f->DrawString(&b, L"日", 1, 1000.0f, 10.0f, TextRenderingHintAntiAlias);
  EXPECT_TRUE(InkOf(b).greens.empty());
}

TEST(GlyphEngine, BitmapFillsStayInside) {
  Bitmap565 b(8, 4);
  b.Fill(-5, -5, 9, 7, 0xFFFF);   // covers x 0..3, y 0..1
  b.Fill(6, 3, 100, 100, 0x1234);  // x 6..7, y 3
  b.Fill(2, 2, -3, 5, 0x5555);     // nothing
  EXPECT_EQ(b.Row(0)[3], 0xFFFF);
  EXPECT_EQ(b.Row(1)[3], 0xFFFF);
  EXPECT_EQ(b.Row(1)[4], 0);
  EXPECT_EQ(b.Row(2)[0], 0);
  EXPECT_EQ(b.Row(3)[6], 0x1234);
  EXPECT_EQ(b.Row(3)[7], 0x1234);
  EXPECT_EQ(b.Row(3)[5], 0);
  EXPECT_EQ(b.Stride(), 16);
}

}  // namespace
