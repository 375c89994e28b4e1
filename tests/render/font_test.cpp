// The bitmap font: description normalisation, shared textures, the glyph
// cache's replacement order, the markup as Draw reads it, MeasureText,
// copies without markup, reading never past the end pointer, and fonts
// whose cells do not fit their texture.
#include "render/font.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "render/texture.h"
#include "tests/support/allocation_count.h"
#include "tests/render/font_fixture.h"
#include "tests/render/render_files.h"
#include "tests/support/temp_dir.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

std::uint32_t Code(const std::string& sjis) {
  return sjis.size() == 1 ? static_cast<unsigned char>(sjis[0])
                          : static_cast<unsigned char>(sjis[0]) | static_cast<unsigned char>(sjis[1]) << 8;
}

class BitmapFontTest : public FontTest {
 protected:
  // Set 1 at height 24 (IPAGothic): cells of 24 x 26, half-width ASCII.
  D3DFont* Gothic(std::uint32_t flags = 0, UINT texture_size = 0) { return Make(Desc(1, 0, 24, flags), texture_size); }
  std::vector<GlyphDrawTrace> Draw(D3DFont* f, const std::string& text, int x = 100, int y = 200) {
    DrawTraces traces;
    EXPECT_EQ(f->Draw(x, y, text.c_str(), text.c_str() + text.size()), D3D_OK);
    return traces.list;
  }
};

TEST_P(BitmapFontTest, GetFontNormalisesTheDescription) {
  struct Case {
    int height;
    std::uint32_t flags;
    std::uint8_t quality;
    int weight;
    UINT size_in;
    UINT texture_size;
    int gamma;
    int hint;
  };
  const Case cases[] = {
      {24, D3DFont::NoAtlas, 4, 400, 0, 512, 60, 4},         // 512 x 512 cache
      {-24, 0, 0, 400, 0, 256, 60, 4},                       // |h|; quality 0 becomes 4
      {24, 0, 3, 400, 0, 256, 0, 1},                         // not antialiased: hint 1, no gamma
      {24, 0, 4, 700, 0, 256, 0, 4},                         // bold: no gamma
      {30, 0, 4, 400, 0, 512, 80, 4},                        // trunc(30 / 20 + 0.6) x 256
      {40, D3DFont::NoAtlas, 4, 400, 0, 1024, 0, 4},         // trunc(40 / 25 + 0.5) x 512
      {100, D3DFont::Proportional, 4, 400, 0, 2048, 0, 4},   // at most 4 x 512
      {200, 0, 4, 400, 0, 2048, 0, 4},                       // at most 8 x 256
      {24, 0, 4, 400, 300, 300, 60, 4},                      // a size given stays
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "height " << c.height << " flags " << c.flags);
    D3DFontDesc d = Desc(1, 0, c.height, c.flags);
    d.logfont.lfQuality = c.quality;
    d.logfont.lfWeight = c.weight;
    D3DFont* f = Make(d, c.size_in);
    ASSERT_TRUE(f && f->shared);
    const D3DFont::SSharedObject& s = *f->shared;
    EXPECT_EQ(s.texture_size, c.texture_size);
    EXPECT_EQ(s.gamma, c.gamma);
    EXPECT_EQ(s.rendering_hint, c.hint);
    EXPECT_EQ(s.desc.logfont.lfHeight, std::abs(c.height));
    EXPECT_EQ(s.desc.logfont.lfWidth, std::abs(c.height) / 2);
    EXPECT_EQ(s.desc.logfont.lfQuality, c.quality == 3 ? 3 : 4);
    EXPECT_EQ(s.cache_texture->width, c.texture_size);
    EXPECT_EQ(s.cell_width, std::abs(c.height) + (c.weight >= 600 ? 1 : 0));
    f->Release();
  }
  // Gamma by height: 60 up to 25, then 64, 68, ... 96 at 34, 0 from 35.
  for (int h = 20; h <= 36; ++h) {
    D3DFont* f = Make(Desc(1, 0, h, D3DFont::NoAtlas), 64);
    const int want = h <= 25 ? 60 : h <= 34 ? 60 + 4 * (h - 25) : 0;
    EXPECT_EQ(f->shared->gamma, want) << h;
    f->Release();
  }
  // Bits 0 to 2 stay in the description, the rest are drawing flags.
  D3DFont* f = Gothic(0x2000403);
  EXPECT_EQ(f->shared->desc.font_flags, 3u);
  EXPECT_EQ(f->draw_flags, 0x2000400u);
  f->Release();
  // The form with the flags in place of the description's.
  D3DFont* g = nullptr;
  ASSERT_EQ(GetFont(&g, Desc(1, 0, 24, D3DFont::Proportional), D3DFont::NoAtlas | D3DFont::GreyIcons, 64), D3D_OK);
  EXPECT_EQ(g->shared->desc.font_flags, static_cast<std::uint32_t>(D3DFont::NoAtlas));
  EXPECT_EQ(g->draw_flags, static_cast<std::uint32_t>(D3DFont::GreyIcons));
  g->Release();
}

TEST_P(BitmapFontTest, AutoPitchMakesVariablePitchFacesProportional) {
  const auto flags_of = [&](const char* face, std::uint32_t flags) {
    D3DFontDesc d = InitFontDesc(400, 0, 4, 0, face, 0.0f, flags);
    d.logfont.lfHeight = 20;
    D3DFont* f = Make(d, 256);
    const std::uint32_t out = f->shared->desc.font_flags;
    f->Release();
    return out;
  };
  EXPECT_EQ(flags_of("Arial", D3DFont::AutoPitch), static_cast<std::uint32_t>(D3DFont::NoAtlas | D3DFont::Proportional));
  EXPECT_EQ(flags_of("Courier New", D3DFont::AutoPitch), 0u);
  EXPECT_EQ(flags_of("Arial", D3DFont::AutoPitch | D3DFont::Proportional),
            static_cast<std::uint32_t>(D3DFont::Proportional));
}

TEST_P(BitmapFontTest, EqualDescriptionsShareTexturesOfAtLeastTheSizeAskedFor) {
  const std::size_t textures = TextureCount();
  D3DFont* a = Gothic(0, 512);
  D3DFont* b = Gothic(0, 256);
  D3DFont* c = Gothic(0, 1024);
  D3DFont* d = Gothic(D3DFont::NoAtlas, 512);
  EXPECT_EQ(a->shared, b->shared);
  EXPECT_NE(a->shared, c->shared);
  EXPECT_NE(a->shared, d->shared);
  EXPECT_EQ(FontCount(), 4u);
  EXPECT_EQ(SharedFontObjectCount(), 3u);
  EXPECT_EQ(a->AddRef(), 2);
  EXPECT_EQ(a->Release(), 1);
  for (D3DFont* f : {a, b, c, d}) EXPECT_EQ(f->Release(), 0);
  EXPECT_EQ(FontCount(), 0u);
  EXPECT_EQ(SharedFontObjectCount(), 0u);
  EXPECT_EQ(TextureCount(), textures);
  // ReleaseAllFonts takes every reference.
  D3DFont* e = Gothic();
  e->AddRef();
  e->AddRef();
  ReleaseAllFonts();
  EXPECT_EQ(FontCount(), 0u);
  EXPECT_EQ(TextureCount(), textures);
}

TEST_P(BitmapFontTest, CellsAreReusedInTheOrderTheyWereFilled) {
  // A cache of exactly 2 x 2 cells.
  D3DFont* probe = Gothic(D3DFont::NoAtlas, 512);
  const int cw = probe->shared->cell_width, ch = probe->shared->cell_height;
  EXPECT_EQ(cw, 24);
  EXPECT_EQ(ch, 26);
  probe->Release();
  D3DFont* f = Gothic(D3DFont::NoAtlas, static_cast<UINT>(2 * std::max(cw, ch)));
  ASSERT_EQ(f->shared->cell_count, 4u);
  const std::string kanji[] = {Sjis("一"), Sjis("二"), Sjis("三"), Sjis("四"), Sjis("五")};
  std::string text;
  for (const std::string& k : kanji) text += k;
  Draw(f, text);
  const auto& cells = f->shared->cells;
  EXPECT_EQ(cells[0].code, Code(kanji[4]));  // the fifth reuses the first cell
  EXPECT_EQ(cells[1].code, Code(kanji[1]));
  EXPECT_EQ(cells[2].code, Code(kanji[2]));
  EXPECT_EQ(cells[3].code, Code(kanji[3]));
  EXPECT_EQ(cells[0].rect.left, 0);
  EXPECT_EQ(cells[3].rect.left, cw);
  EXPECT_EQ(cells[3].rect.top, ch);
  // A hit changes no age; the first kanji again takes the second cell.
  const std::vector<D3DFont::GlyphCell> before = cells;
  Draw(f, kanji[2] + kanji[3]);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(cells[static_cast<std::size_t>(i)].age, before[static_cast<std::size_t>(i)].age);
  Draw(f, kanji[0]);
  EXPECT_EQ(cells[1].code, Code(kanji[0]));
  EXPECT_EQ(cells[0].code, Code(kanji[4]));
  // The index follows: the pushed-out kanji has no cell any more.
  EXPECT_EQ(f->shared->cell_index.find(Code(kanji[0])), 1);
  EXPECT_EQ(f->shared->cell_index.find(Code(kanji[1])), -1);
  EXPECT_EQ(f->shared->cell_index.find(Code(kanji[4])), 0);
  f->Release();
}

TEST_P(BitmapFontTest, ColourMarkup) {
  struct Case {
    const char* text;
    std::uint32_t flags;
    D3DCOLOR colour;  // of the glyph "x"
  };
  // The default colour has alpha 0x80.
  const Case cases[] = {
      {"[ff0000]x", 0, 0x80FF0000},
      {"[80ff0000]x", 0, 0x40FF0000},  // 0x80 x 0x80 / 255
      {"[FF00ff]x", 0, 0x80FF00FF},
      {"[ff0000][]x", 0, 0x8011FF33},  // back to the default
      {"[ff0000][0]x", 0, 0x8011FF33},
      {"[g]x", 0, 0x80000010},  // a letter after f counts 16
      {"[ff0000]x", D3DFont::IgnoreColorMarkup, 0x8011FF33},
      {"[12 x", 0, 0x80000012},  // the first other character ends the digits and is eaten
  };
  D3DFont* f = Gothic();
  f->default_color = 0x8011FF33;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    f->draw_flags = c.flags;
    const auto traces = Draw(f, c.text);
    ASSERT_EQ(traces.size(), 1u);
    EXPECT_EQ(traces[0].code, static_cast<std::uint32_t>('x'));
    EXPECT_EQ(traces[0].colour, c.colour);
    EXPECT_EQ(f->current_color, c.colour);
  }
  // A pending colour starts the next draw once.
  f->draw_flags = 0;
  f->pending_color = 0xFF0000FF;
  EXPECT_EQ(Draw(f, "x")[0].colour, 0xFF0000FFu);
  EXPECT_EQ(f->pending_color, 0u);
  EXPECT_EQ(Draw(f, "x")[0].colour, 0x8011FF33u);
  // Without markup the brackets are drawn.
  f->draw_flags = D3DFont::NoMarkup;
  EXPECT_EQ(Draw(f, "[f]x").size(), 4u);
  f->Release();
}

TEST_P(BitmapFontTest, EscapesAndLineBreaks) {
  D3DFont* f = Gothic();
  auto traces = Draw(f, "a\\[b");
  ASSERT_EQ(traces.size(), 3u);
  EXPECT_EQ(traces[0].code, static_cast<std::uint32_t>('a'));
  EXPECT_EQ(traces[1].code, static_cast<std::uint32_t>('['));
  EXPECT_EQ(traces[2].code, static_cast<std::uint32_t>('b'));
  EXPECT_EQ(traces[1].x, 112.0f);  // half a cell each
  EXPECT_EQ(traces[2].x, 124.0f);
  const float line = static_cast<float>(f->shared->ascii_rects[0].bottom - f->shared->ascii_rects[0].top);
  struct Case {
    const char* text;
    int lines;
  };
  for (const Case& c : {Case{"a\r\nb", 1}, Case{"a\n\rb", 2}, Case{"a\rb", 1}, Case{"a\nb", 1}, Case{"a\n\nb", 2},
                        Case{"a\r\r\nb", 2}}) {
    SCOPED_TRACE(c.text);
    traces = Draw(f, c.text);
    ASSERT_EQ(traces.size(), 2u);
    EXPECT_EQ(traces[1].x, 100.0f);  // back to x
    EXPECT_EQ(traces[1].y, traces[0].y + line * static_cast<float>(c.lines));
  }
  // The baseline offset moves the pen: 0 for the message face itself.
  EXPECT_EQ(Draw(f, "a")[0].y, 200.0f);
  f->Release();
}

TEST_P(BitmapFontTest, RotationMarkupTurnsAndMovesLaterGlyphs) {
  D3DFont* f = Gothic(D3DFont::RotationMarkup);
  auto traces = Draw(f, "a<90>b<-45:50>c<0:-25,100>d<>e");
  ASSERT_EQ(traces.size(), 5u);
  EXPECT_EQ(traces[0].angle, 0.0f);
  EXPECT_NEAR(traces[1].angle, 3.14159265f / 2, 1e-6);
  EXPECT_NEAR(traces[2].angle, -3.14159265f / 4, 1e-6);
  EXPECT_EQ(traces[2].y, 200.0f + 12.0f);  // 50 % of 24 down
  EXPECT_EQ(traces[2].x, 124.0f);
  EXPECT_EQ(traces[3].angle, 0.0f);
  EXPECT_EQ(traces[3].x, 136.0f - 6.0f);  // -25 % across, 100 % down
  EXPECT_EQ(traces[3].y, 224.0f);
  EXPECT_EQ(traces[4].angle, 0.0f);
  EXPECT_EQ(traces[4].y, 200.0f);
  // Without the flag the markup is text.
  f->draw_flags = 0;
  EXPECT_EQ(Draw(f, "<90>b").size(), 5u);
  f->Release();
}

TEST_P(BitmapFontTest, VoicedMarksOverlapThePrecedingCharacter) {
  D3DFont* f = Gothic(D3DFont::OverlapVoicedMarks);
  const auto traces = Draw(f, Sjis("か゛き"));
  ASSERT_EQ(traces.size(), 3u);
  EXPECT_EQ(traces[1].x, 100.0f + 24.0f - 6.0f);  // a quarter of its advance left of the pen
  EXPECT_EQ(traces[2].x, 124.0f);                 // and the pen has not moved
  f->draw_flags = 0;
  EXPECT_EQ(Draw(f, Sjis("か゛き"))[2].x, 148.0f);
  f->Release();
}

TEST_P(BitmapFontTest, TextOnlyWhereTheTargetIs) {
  D3DFont* f = Gothic();
  EXPECT_TRUE(Draw(f, "a", 1280, 0).empty());
  EXPECT_TRUE(Draw(f, "a", 0, 720).empty());
  EXPECT_EQ(Draw(f, "ab", -12, 0).size(), 2u);  // partly visible
  f->Release();
}

TEST_P(BitmapFontTest, AnsiFontsDrawAsciiFromTheAtlasAndSkipDoubleByteCharacters) {
  D3DFont* f = Make(Desc(0, 0, 24));
  ASSERT_NE(f->shared->ansi_texture, nullptr);
  EXPECT_EQ(f->shared->cache_texture, nullptr);  // no glyph cache
  EXPECT_EQ(f->shared->cell_count, 0u);
  const auto traces = Draw(f, "A" + Sjis("日") + "B");
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[0].kind, GlyphDrawTrace::Atlas);
  const RECT& a = f->shared->ascii_rects['A' - 0x20];
  EXPECT_EQ(traces[0].source.left, a.left);
  EXPECT_EQ(traces[1].x, 100.0f + static_cast<float>(a.right - a.left - 2));  // 日 advances a cell of 0
  f->Release();
}

TEST_P(BitmapFontTest, MeasureTextCountsWhatDrawCovers) {
  D3DFont* gothic = Gothic();
  D3DFont* arial = Make(Desc(0, 0, 24));
  D3DFontDesc pd = InitFontDesc(400, 0, 4, 0, "Arial", 0.0f, D3DFont::NoAtlas | D3DFont::Proportional);
  pd.logfont.lfHeight = 24;
  D3DFont* prop = Make(pd);
  const LONG line = gothic->shared->ascii_rects[0].bottom - gothic->shared->ascii_rects[0].top;
  struct Case {
    D3DFont* font;
    std::string text;
    std::uint32_t flags;
    LONG cx, lines;
  };
  const RECT* ar = arial->shared->ascii_rects;
  const LONG a_w = ar['a' - 0x20].right - ar['a' - 0x20].left - 2, b_w = ar['b' - 0x20].right - ar['b' - 0x20].left - 2;
  const Case cases[] = {
      {gothic, "ab", 0, 24, 1},
      {gothic, Sjis("日本"), 0, 48, 1},
      {gothic, "a\nbc", 0, 24, 2},
      {gothic, "a\n\nb", 0, 12, 2},  // an empty line adds nothing
      {gothic, "", 0, 0, 0},
      {gothic, "[ff0000]ab[]", 0, 24, 1},
      {gothic, "[ff0000]ab[]", D3DFont::NoMarkup, 12 * 12, 1},
      {gothic, "a{1}b", 0, 24, 1},                    // no icon strip: no room
      {gothic, "<45:10>ab", D3DFont::RotationMarkup, 24, 1},
      {gothic, "<45:10>ab", 0, 9 * 12, 1},
      {gothic, Sjis("か゛"), D3DFont::OverlapVoicedMarks, 24, 1},
      {gothic, "\\\\x", 0, 24, 1},
      {arial, "ab", 0, a_w + b_w + 2, 1},            // ASCII of an ANSI font reaches 2 further
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    c.font->draw_flags = c.flags;
    const SIZE s = c.font->MeasureText(c.text.c_str(), c.text.c_str() + c.text.size());
    EXPECT_EQ(s.cx, c.cx);
    const LONG h = c.font->shared->ascii_rects[0].bottom - c.font->shared->ascii_rects[0].top;
    EXPECT_EQ(s.cy, h * c.lines);
  }
  EXPECT_EQ(line, 26);
  // Proportional: each glyph's measured advance; the width ends where the
  // last glyph ends when drawn.
  const std::string text = "iWi";
  const SIZE s = prop->MeasureText(text.c_str());
  const auto traces = Draw(prop, text, 0, 0);
  ASSERT_EQ(traces.size(), 3u);
  const auto& cells = prop->shared->cells;
  const int i_cell = prop->shared->cell_index.find('i'), w_cell = prop->shared->cell_index.find('W');
  ASSERT_GE(i_cell, 0);
  ASSERT_GE(w_cell, 0);
  EXPECT_LT(cells[static_cast<std::size_t>(i_cell)].advance, cells[static_cast<std::size_t>(w_cell)].advance);
  EXPECT_EQ(traces[1].x, cells[static_cast<std::size_t>(i_cell)].advance);
  EXPECT_EQ(traces[2].x + cells[static_cast<std::size_t>(i_cell)].advance, static_cast<float>(s.cx));
  gothic->Release();
  arial->Release();
  prop->Release();
}

TEST_P(BitmapFontTest, MarkupAtTheEndPointerNeverReadsPastIt) {
  D3DFont* f = Gothic(D3DFont::RotationMarkup);
  const std::string full = "a[ff00ff]b{1f}c<-30:5,7>d\\e" + Sjis("日") + "\r";
  for (std::size_t n = 0; n <= full.size(); ++n) {
    SCOPED_TRACE(n);
    // Exactly n bytes on the heap, no terminator: the sanitizer sees any read past them.
    std::vector<char> bytes(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(n));
    bytes.shrink_to_fit();
    const char* b = bytes.empty() ? nullptr : bytes.data();
    if (!b) continue;
    EXPECT_EQ(f->Draw(0, 0, b, b + n), D3D_OK);
    f->MeasureText(b, b + n);
    std::vector<char> copy(n + 1);
    CopyTextNewlines(copy.data(), b, b + n, f->draw_flags);
    EXPECT_LE(std::strlen(copy.data()), n);
  }
  // A lead byte at the end is a character of its own.
  const char lead[] = {'a', static_cast<char>(0x93)};
  EXPECT_EQ(f->Draw(0, 0, lead, lead + 2), D3D_OK);
  f->Release();
}

TEST(BitmapFontText, CopiesLoseTheirMarkup) {
  struct Case {
    std::string text;
    std::uint32_t flags;
    std::string copy;
  };
  const Case cases[] = {
      {"a[ff0000]b[]c", 0, "abc"},
      {"a{12}b", 0, "ab"},
      {"a\\[b\\\\c", 0, "a[b\\c"},
      {"<90:1,2>a<>b<-5>c", D3DFont::RotationMarkup, "abc"},
      {"<90>a", 0, "<90>a"},
      {"a[ff0000]b", D3DFont::NoMarkup, "a[ff0000]b"},
      {"a\r\nb\rc\nd", 0, "a\r\nb\rc\nd"},  // a lone CR is copied once
      {std::string("a\0b", 3), 0, "ab"},
      {sys::Utf8ToCp932("日[0]本"), 0, sys::Utf8ToCp932("日本")},
      {"[12", 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::vector<char> out(c.text.size() + 1, 'z');
    CopyTextNewlines(out.data(), c.text.data(), c.text.data() + c.text.size(), c.flags);
    EXPECT_EQ(std::string(out.data()), c.copy);
  }
  struct Skip {
    const char* text;
    char next;
    std::size_t stop;
  };
  for (const Skip& s : {Skip{"<-12>", '>', 4}, Skip{":+3,4", ',', 3}, Skip{"<>", '>', 1}, Skip{"<12", '\0', 3},
                        Skip{"<", '\0', 1}}) {
    SCOPED_TRACE(s.text);
    const char* p = s.text;
    EXPECT_EQ(SkipSignedNumber(&p, s.text + std::strlen(s.text)), s.next);
    EXPECT_EQ(static_cast<std::size_t>(p - s.text), s.stop);
  }
}

TEST_P(BitmapFontTest, AFontWhoseCellDoesNotFitItsTextureDrawsNothing) {
  // Cells of 300 x 320 in a 256 x 256 cache: no cells at all.
  D3DFont* f = Make(Desc(1, 0, 300, D3DFont::NoAtlas), 256);
  ASSERT_TRUE(f && f->shared);
  EXPECT_EQ(f->shared->cell_count, 0u);
  EXPECT_TRUE(f->shared->cells.empty());
  const std::string text = Sjis("日本") + "ab";
  EXPECT_TRUE(Draw(f, text, 0, 0).empty());
  const SIZE s = f->MeasureText(text.c_str());
  EXPECT_EQ(s.cx, 2 * 300 + 2 * 150);
  f->draw_flags = D3DFont::Proportional;
  EXPECT_EQ(f->MeasureText(text.c_str()).cx, 0);  // nothing measured without cells
  EXPECT_TRUE(Draw(f, text, 0, 0).empty());
  f->Release();
}

TEST_P(BitmapFontTest, IconsInText) {
  testsupport::TempDir dir;
  const std::string strip = WritePng(dir, "icons.png", 256, 128, Solid(0xFFFFFFFF));
  D3DFont* f = Gothic();
  // No strip: the markup takes no room.
  auto traces = Draw(f, "a{9}b");
  ASSERT_EQ(traces.size(), 2u);
  EXPECT_EQ(traces[1].x, 112.0f);
  ASSERT_TRUE(do_LoadUserIcon(strip.c_str(), 8, 4, 32));
  traces = Draw(f, "a[80ff8000]{9}b");
  ASSERT_EQ(traces.size(), 3u);
  EXPECT_EQ(traces[1].kind, GlyphDrawTrace::Icon);
  EXPECT_EQ(traces[1].code, 9u);
  EXPECT_EQ(traces[1].x, 112.0f);        // (24 - 24) / 2 + pen
  EXPECT_EQ(traces[1].y, 201.0f);        // (26 - 24) / 2 + pen
  EXPECT_EQ(traces[1].colour, 0x80FFFFFFu);  // white with the current alpha
  EXPECT_EQ(traces[2].x, 136.0f);        // one cell on
  f->draw_flags = D3DFont::GreyIcons;
  EXPECT_EQ(Draw(f, "[ff8000]{1}")[0].colour, 0xFF7F7F7Fu);  // (255 + 0) / 2
  f->draw_flags = D3DFont::HideIcons;
  traces = Draw(f, "{9}b");
  ASSERT_EQ(traces.size(), 1u);
  EXPECT_EQ(traces[0].x, 124.0f);  // hidden, but the pen moved a cell
  // At every offset, lowered by 0.85 x the baseline offset (0 here).
  f->draw_flags = D3DFont::IconsAtOffsets;
  const float offsets[] = {1.0f, 0.0f, -1.0f, 2.0f};
  {
    DrawTraces t;
    ASSERT_EQ(f->Draw(100, 200, offsets, 2, "{2}"), D3D_OK);
    ASSERT_EQ(t.list.size(), 2u);
    EXPECT_EQ(t.list[0].x, 101.0f);
    EXPECT_EQ(t.list[1].y, 203.0f);
  }
  // MeasureText counts icons only with MeasureIcons and a strip.
  f->draw_flags = D3DFont::MeasureIcons;
  EXPECT_EQ(f->MeasureText("a{9}b").cx, 48);
  f->draw_flags = 0;
  EXPECT_EQ(f->MeasureText("a{9}b").cx, 24);
  // A font's own strip wins over the program's.
  f->user_icon = std::make_shared<D3DFont_UserIcon>();
  f->draw_flags = D3DFont::MeasureIcons;
  EXPECT_EQ(f->MeasureText("a{9}b").cx, 24);  // it has no texture
  EXPECT_EQ(Draw(f, "{9}").size(), 0u);
  f->Release();
  ReleaseUserIcon();
}

TEST_P(BitmapFontTest, ASteadyLineRasterisesNothingAgainAndAllocatesNothing) {
  D3DFont* f = Gothic();
  const std::string line = Sjis("毎フレーム同じ行を描く") + " frame 12 [ff0000]red";
  sys::gfx::SetCallRecording(false);
  ASSERT_EQ(f->Draw(0, 0, line.c_str()), D3D_OK);
  const std::vector<D3DFont::GlyphCell> cells = f->shared->cells;
  const std::uint64_t allocations = testsupport::AllocationCount();
#if defined(VARUNE_SANITIZE)
  EXPECT_NE(allocations, ~0ull);  // counted in sanitizer builds
#endif
  for (int frame = 0; frame < 3; ++frame) ASSERT_EQ(f->Draw(0, 0, line.c_str()), D3D_OK);
  if (GetParam() == sys::gfx::Backend::Null && allocations != ~0ull) {
    EXPECT_EQ(testsupport::AllocationCount(), allocations);
    int* volatile probe = new int(1);  // the counter does count
    delete probe;
    EXPECT_GT(testsupport::AllocationCount(), allocations);
  }
  for (std::size_t i = 0; i < cells.size(); ++i) {
    EXPECT_EQ(f->shared->cells[i].code, cells[i].code);
    EXPECT_EQ(f->shared->cells[i].age, cells[i].age);
  }
  f->Release();
}

INSTANTIATE_TEST_SUITE_P(Backends, BitmapFontTest,
                         ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null), BackendName);

}  // namespace
}  // namespace rendertest
