// The grid menu on a device: the item text layout read through the glyph
// draw observer, the draw order and cell parameters on the recording device,
// the clip scope's call log, and golden images on OpenGL.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "render/font.h"
#include "render/glyph_raster.h"
#include "tests/render/render_files.h"
#include "tests/support/device_snapshot.h"
#include "tests/widget/device_fixture.h"
#include "widget/font_maker.h"
#include "widget/menu2/menu2.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;
using menu2::Cell;
using menu2::CMenu2;
using menu2::CMenu2Item;


// Exercises how the grid menu draws itself, with the null backend as the device. The fixture
// builds menus, sends single items or whole menus through the draw code, and the tests read the
// outcome back from glyph traces, recorded draws or the graphics call log. The recordings collect
// in members of the fixture, so a test starts its observer just before the draw it wants to see.
// Setup and teardown reset the process-wide widget registry, fonts and scissor setting that the
// tests share. MetricsFile packs up to sixteen 32-bit values into a 64-byte block for the skin,
// leaving zeros where no value is given.
std::string MetricsFile(const std::vector<std::int32_t>& values) {
  std::string bytes(64, '\0');
  for (std::size_t i = 0; i < values.size() && i < 16; ++i) {
    // Byte k goes to offset k whatever the host's byte order, so 10 is stored as 0A 00 00 00 and
    // -6 as FA FF FF FF. The mask drops the sign bits that shifting a negative value brings in.
    for (int k = 0; k < 4; ++k) bytes[i * 4 + k] = static_cast<char>((values[i] >> (8 * k)) & 0xFF);
  }
  return bytes;
}

// One traced glyph draw. The colour is what lets Main tell the text pass from the shadow pass.
struct Glyph {
  std::uint32_t code;
  float x, y;
  D3DCOLOR colour;
};


// Owns the menus and recordings of one test. DrawItem draws on the first menu in the list, so a
// test has to call Make before it.
class GridDraw : public DeviceTest {
 protected:
  void SetUp() override {
    DeviceTest::SetUp();
    // The emptiness check comes before the reset, so a widget left over from an earlier test fails
    // here instead of being wiped unnoticed.
    ASSERT_TRUE(menu2::CWidgets::Instance()->Empty());
    menu2::CWidgets::Instance()->ResetForTest();
    GdiplusInit();
  }
  // The order matters: the observer goes first because it holds a pointer to this fixture, the
  // menus are released before their registry is reset, and the fonts go before GDI+ is shut down.
  void TearDown() override {
    SetGlyphDrawObserverForTest(nullptr, nullptr);
    menus.clear();
    menu2::CWidgets::Instance()->ResetForTest();
    // A test may have switched the scissor off for the whole process; this turns it back on for
    // the next one.
    sys::gfx::SetScissorCapsForTest(true);
    ReleaseAllFonts();
    GdiplusTerm();
    DeviceTest::TearDown();
  }
  void WriteSkin() {
    rendertest::WritePng(root, "program/bmp/frame0.png", 16, 16, [](std::uint32_t x, std::uint32_t y) {
      // The sum of the two quotients alternates in squares of 4 pixels: (0, 0) gives 0 and the
      // second colour, (4, 0) gives 1 and the first.
      return ((x / 4 + y / 4) % 2) ? 0xE0304060u : 0xE0203050u;
    });
    rendertest::WritePng(root, "program/bmp/frame1.png", 16, 16, [](std::uint32_t x, std::uint32_t) {
      return x < 8 ? 0xFFC08040u : 0xFF4080C0u;
    });
    rendertest::WritePng(root, "program/bmp/frame2.png", 16, 16, [](std::uint32_t, std::uint32_t y) {
      return y < 8 ? 0xFF80C040u : 0xFFC04080u;
    });
    rendertest::WritePng(root, "program/bmp/frame3.png", 16, 16, rendertest::Quadrants(16, 16));
    rendertest::WritePng(root, "program/bmp/frame4.png", 32, 32, rendertest::Quadrants(32, 32));
    rendertest::WritePng(root, "program/bmp/frame5.png", 16, 16, rendertest::Quadrants(16, 16));
    WriteProgramFile("data/mainFrame.dat", MetricsFile({8, 8, 0, 0, 0, 0, 10, 0, 0, -6, 0, 6, -6, 0, 6, 0}));
  }
  // Starts a fresh recording. Clearing first keeps the glyphs of an earlier draw out of the next
  // check. The callback captures nothing, so the fixture reaches it through the user pointer.
  void ObserveGlyphs() {
    glyphs.clear();
    SetGlyphDrawObserverForTest(
        [](const GlyphDrawTrace& t, void* self) {
          static_cast<GridDraw*>(self)->glyphs.push_back({t.code, t.x, t.y, t.colour});
        },
        this);
  }
  std::shared_ptr<D3DFont> Font(int height) { return menu2::MakeSharedFont(height, 1, false, 0, NAN); }
  // A menu of `columns` columns of `rows` cells at (100, 80), 4 visible rows of 24.
  CMenu2& Make(std::vector<int> counts, float w = 400, float h = 96) {
    auto m = CMenu2::Create(100, 80, w, h);
    m->ResizeColumns(static_cast<int>(counts.size()));
    for (int c = 0; c < static_cast<int>(counts.size()); ++c) {
      // AppendItem takes no column; the scope chooses the one it fills and ends with each pass of
      // the loop.
      CMenu2::InsertScope scope(*m, c);
      for (int r = 0; r < counts[static_cast<std::size_t>(c)]; ++r) {
        m->AppendItem("c" + std::to_string(c) + "r" + std::to_string(r));
      }
    }
    // The list holds a share of the menu, which keeps the returned reference valid until TearDown
    // clears it.
    menus.push_back(m);
    return *m;
  }
  // Draws one text through the default item draw into a cell.
  void DrawItem(const CMenu2Item& item, D3DFont* font, float w = 200, float h = 24) {
    CMenu2Item::SDrawParam p;
    p.font = font;
    p.item = &item;
    // The fixed origin of 10 is the 10 that the expected positions in the tests start from.
    p.x = 10;
    p.y = 10;
    p.w = w;
    p.h = h;
    CMenu2Item::CDefaultDraw{}(*menus.front(), p);
  }
  // Measures with the font's three lowest flag bits cleared and icon measuring on, then puts the
  // saved flags back, because the same font object goes on to draw.
  float Width(D3DFont* font, const std::string& text) {
    const std::uint32_t saved = font->draw_flags;
    font->draw_flags = (saved & ~7u) | D3DFont::MeasureIcons;
    const SIZE s = font->MeasureText(text.data(), text.data() + text.size());
    font->draw_flags = saved;
    return static_cast<float>(s.cx);
  }
  // Filters the recording by exact colour. The default white picks the text pass of an item with
  // the default colour; a shadow has to be asked for by its blended alpha.
  std::vector<Glyph> Main(D3DCOLOR colour = 0xFFFFFFFFu) const {
    std::vector<Glyph> out;
    for (const Glyph& g : glyphs) {
      if (g.colour == colour) out.push_back(g);
    }
    return out;
  }

  std::vector<std::shared_ptr<CMenu2>> menus;
  std::vector<Glyph> glyphs;
};

// --- Item text ---

TEST_F(GridDraw, AFullWidthStopAtTheEndIsPlacedAsItsHalfWidthForm) {
  MakeDevice(sys::gfx::Backend::Null);
  Make({1});
  auto font = Font(20);
  ASSERT_TRUE(font);
  const std::string stop = "\x81\x42", half = "\xa1";
  // The item holds the text, while the measured string is the one whose width decides where the
  // text starts.
  struct Case {
    std::string text;
    std::string measured;
  };
  const Case cases[] = {
      {"AB" + stop, "AB" + half},
      {"AB" + stop + "  ", "AB" + half + "  "},       // trailing spaces still match
      {"AB" + stop + "C", "AB" + stop + "C"},         // a character after the mark does not
      {"AB\x81\x41", "AB\xa4"},                        // the comma too
  };
  for (const Case& c : cases) {
    CMenu2Item item(c.text, CMenu2Item::AlignRight | CMenu2Item::EndPunctuation);
    ObserveGlyphs();
    DrawItem(item, font.get());
    const std::vector<Glyph> drawn = Main();
    ASSERT_FALSE(drawn.empty()) << c.text;
    // Right alignment starts the text at the cell's left edge plus the free width, rounded by
    // adding a half and truncating. A measured width of 30 would give 10 + 170 + 0.5, cut to 180.
    const float expected = std::trunc(10 + (200 - Width(font.get(), c.measured)) + 0.5f);
    EXPECT_EQ(drawn.front().x, expected) << c.text;
  }
  // The stop reaches past the cell's right edge, and is drawn as it is.
  CMenu2Item item("AB" + stop, CMenu2Item::AlignRight | CMenu2Item::EndPunctuation);
  ObserveGlyphs();
  DrawItem(item, font.get());
  const std::vector<Glyph> drawn = Main();
  // Four bytes make three glyphs: the mark's bytes 81 42 arrive as one code with the first byte in
  // the low half, 0x4281.
  ASSERT_EQ(drawn.size(), 3u);
  EXPECT_EQ(drawn.back().code, 0x4281u);
  EXPECT_GT(drawn.front().x + Width(font.get(), "AB" + stop), 10 + 200);
  // Without the rule the full text fits the cell.
  CMenu2Item plain("AB" + stop, CMenu2Item::AlignRight);
  ObserveGlyphs();
  DrawItem(plain, font.get());
  EXPECT_EQ(Main().front().x, std::trunc(10 + 200 - Width(font.get(), "AB" + stop) + 0.5f));
}

TEST_F(GridDraw, ShadowAlphaFollowsTheTextAlphaAndATransparentTextDrawsNothing) {
  EXPECT_EQ(menu2::ShadowAlpha(255), 90);
  // The shadow fades faster than the text: about half the text alpha leaves 14, where a linear
  // rule would leave 45.
  EXPECT_EQ(menu2::ShadowAlpha(128), 14);
  EXPECT_EQ(menu2::ShadowAlpha(0), 0);
  MakeDevice(sys::gfx::Backend::Null);
  Make({1});
  auto font = Font(20);
  CMenu2Item item("Hi", CMenu2Item::AlignCentre);
  // With opaque text this black is drawn as 0x5A000000. The alpha becomes 0x5A, which is the 90
  // checked above, and the colour part stays.
  item.shadowColour = 0xFF000000u;
  ObserveGlyphs();
  DrawItem(item, font.get());
  EXPECT_EQ(Main(0x5A000000u).size(), 2u);  // the shadow pass, alpha 90
  EXPECT_EQ(Main(0xFFFFFFFFu).size(), 2u);
  // The shadow colour itself stays opaque, so an empty recording shows that the shadow depends on
  // the text's alpha and not just on its own.
  item.colour[0] = 0x00FFFFFFu;
  ObserveGlyphs();
  DrawItem(item, font.get());
  EXPECT_TRUE(glyphs.empty());
}

TEST_F(GridDraw, ShadowOffsetsScaleWithTheFontSize) {
  MakeDevice(sys::gfx::Backend::Null);
  Make({1});
  for (int size : {48, 12}) {
    auto font = Font(size);
    CMenu2Item item("I");
    item.shadowColour = 0xFF000000u;
    Observe();
    DrawItem(item, font.get(), 200, 60);
    // The shadow draw comes first; its leftmost vertex lies 0.92 x the
    // scale left of the text's.
    ASSERT_GE(draws.size(), 2u) << size;
    // Finds the leftmost x of a draw. The start value lies far right of the screen, so the first
    // vertex replaces it.
    auto minX = [](const Observed& d) {
      float m = 1e9f;
      for (std::size_t i = 0; i < d.count(); ++i) m = std::min(m, d.f(i, 0));
      return m;
    };
    // Size 48 gives a scale of 2 and an expected offset of 1.84 pixels; size 12 gives 0.5 and
    // 0.46.
    const float scale = size / 24.0f;
    EXPECT_NEAR(minX(draws.back()) - minX(draws.front()), 0.92f * scale, 0.01f) << size;
  }
}

TEST_F(GridDraw, TheLayoutCacheMeasuresOnceUntilTheItemOrTheCellChanges) {
  MakeDevice(sys::gfx::Backend::Null);
  Make({1});
  auto font = Font(20);
  CMenu2Item item("Cached", CMenu2Item::AlignCentre);
  // This refers to a running total that earlier draws may have raised, so just the difference from
  // the start value is compared.
  std::uint64_t& count = menu2::MeasureStringCount();
  const std::uint64_t start = count;
  DrawItem(item, font.get());
  DrawItem(item, font.get());
  EXPECT_EQ(count - start, 1u);
  // Assigning drops the item's cache and moves its revision on, so the next draw has to measure
  // again.
  item = CMenu2Item("Other", CMenu2Item::AlignCentre);
  DrawItem(item, font.get());
  EXPECT_EQ(count - start, 2u);
  // The item is unchanged here; the narrower cell, 150 instead of 200, is enough to make the
  // cached layout stale.
  DrawItem(item, font.get(), 150);
  EXPECT_EQ(count - start, 3u);
  // Top-left texts are never measured.
  CMenu2Item topLeft("Top", CMenu2Item::AlignTop);
  DrawItem(topLeft, font.get());
  DrawItem(topLeft, font.get());
  EXPECT_EQ(count - start, 3u);
  EXPECT_EQ(topLeft.Cache(), nullptr);
}

// --- Drawing ---

TEST_F(GridDraw, BeforeDrawFalseSuppressesEverythingAndPhaseTrueDrawsNoCells) {
  WriteSkin();
  MakeDevice(sys::gfx::Backend::Null);
  CMenu2& m = Make({10, 10});
  m.onTopLayer = true;
  int cells = 0, after = 0;
  m.ItemDraw = [&cells](const CMenu2&, const CMenu2Item::SDrawParam&) { ++cells; };
  m.AfterDraw = [&after](const CMenu2&, bool) { ++after; };
  // A false return cancels the whole pass, AfterDraw included, so the two hooks cannot be relied
  // on to come in pairs.
  m.BeforeDraw = [](const CMenu2&, bool) { return false; };
  Observe();
  m.Draw(false);
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(cells, 0);
  EXPECT_EQ(after, 0);

  m.BeforeDraw = nullptr;
  // The cursor is drawn without a texture, so it has to go for the texture check on the
  // decorations below to hold.
  m.cursorAppearance.reset();
  m.Draw(true);
  EXPECT_EQ(cells, 0);
  EXPECT_EQ(after, 1);
  const std::size_t decorations = draws.size();
  EXPECT_GE(decorations, 3u);  // frame, bar, arrow
  for (const Observed& d : draws) EXPECT_NE(d.texture, nullptr);
  m.Draw(false);
  EXPECT_EQ(cells, 2 * 4);  // 4 visible rows of 2 columns
}

TEST_F(GridDraw, ScrolledCellsReportTheirRowsAndShortColumnsDrawNothing) {
  MakeDevice(sys::gfx::Backend::Null);
  CMenu2& m = Make({10, 2, 10});
  {
    CMenu2::InsertScope scope(m, -1);
    for (int r = 0; r < 10; ++r) m.AppendItem("h" + std::to_string(r));
  }
  std::vector<std::pair<Cell, std::string>> cells;
  m.ItemDraw = [&cells](const CMenu2&, const CMenu2Item::SDrawParam& p) { cells.push_back({p.cell, p.item->text}); };
  // Three rows of 24 pixels bring rows 3 to 6 into view. The middle column has just rows 0 and 1,
  // so nothing of it is left to draw.
  m.SetScrollOffset(0, 3 * 24);
  m.Draw(false);
  auto find = [&cells](const std::string& text) {
    for (const auto& c : cells) {
      if (c.second == text) return c.first;
    }
    // No cell of the menu has these indices, so the value can stand for a text that was not drawn.
    return Cell{-9, -9};
  };
  // The header cell beside row 3 reports row 0, so its place cannot be read from the cell alone.
  EXPECT_EQ(find("h3"), (Cell{-1, 0}));
  EXPECT_EQ(find("c0r3"), (Cell{0, 3}));
  EXPECT_EQ(find("c2r3"), (Cell{2, 3}));
  EXPECT_EQ(find("c0r2"), (Cell{-9, -9}));  // scrolled away
  for (const auto& c : cells) EXPECT_NE(c.first.column, 1) << c.second;
  EXPECT_EQ(m.cellsVisited, 2u * 4u + 4u);  // 2 columns x 4 rows, 4 header cells
}

TEST_F(GridDraw, AWholeRowCursorSpansTheViewAndTheStateIsLeftAsFound) {
  WriteSkin();
  MakeDevice(sys::gfx::Backend::Null);
  CMenu2& m = Make({10, 10});
  m.onTopLayer = true;
  m.active = true;
  m.cursorAppearance->whole_row = true;
  m.SetCursor({1, 2}, true);
  const testsupport::DeviceSnapshot before = testsupport::DeviceSnapshot::Take(device);
  Observe();
  m.Draw(false);
  const testsupport::DeviceSnapshot after = testsupport::DeviceSnapshot::Take(device);
  // An empty difference means that the draw put back what it changed in the device state the
  // snapshot covers.
  EXPECT_EQ(before.Diff(after), "");
  EXPECT_EQ(m.cursorAppearance->width, m.lastPixel[0] - m.origin[0]);
  // The cursor quad is the only untextured draw: from origin x.
  bool seen = false;
  for (const Observed& d : draws) {
    if (d.texture || d.count() != 4) continue;
    seen = true;
    float minX = 1e9f;
    for (std::size_t i = 0; i < 4; ++i) minX = std::min(minX, d.f(i, 0));
    // The cursor stands in column 1, well right of the origin. A quad that starts within a pixel
    // of the origin therefore covers the row and not just the cursor's cell.
    EXPECT_NEAR(minX, m.origin[0] - 0.5f, 1.0f);
  }
  // Without this the loop above would also pass if no cursor had been drawn.
  EXPECT_TRUE(seen);
}

// --- Clip scope ---

TEST_F(GridDraw, ClipScopeUsesTheScissorAndLeavesTheViewportAlone) {
  MakeDevice(sys::gfx::Backend::Null);
  const RECT a{10, 20, 110, 220}, b{5, 5, 50, 50};
  {
    menu2::ClipScope scope(&a, device);
    EXPECT_TRUE(scope.scissorApplied);
    scope.Switch(&b);
    scope.ApplyPending();
  }
  // The log is taken after the scope has closed, so that the restoring call at its end is part of
  // it.
  const std::vector<std::string> log = sys::gfx::TakeCallLog();
  for (const std::string& line : log) EXPECT_EQ(line.find("SetViewport"), std::string::npos) << line;
  // The first rectangle is undone to the full screen before the second is set, and leaving the
  // scope restores the full screen once more.
  const std::vector<std::string> expected = {"SetScissorRect(10, 20, 110, 220)", "SetScissorRect(0, 0, 1280, 720)",
                                             "SetScissorRect(5, 5, 50, 50)", "SetScissorRect(0, 0, 1280, 720)"};
  std::vector<std::string> scissors;
  for (const std::string& line : log) {
    if (line.rfind("SetScissorRect", 0) == 0) scissors.push_back(line);
  }
  EXPECT_EQ(scissors, expected);
}

TEST_F(GridDraw, ClipScopeWithoutScissorNarrowsTheViewportAndRestoresIt) {
  sys::gfx::SetScissorCapsForTest(false);
  MakeDevice(sys::gfx::Backend::Null);
  const RECT a{10, 20, 110, 220};
  {
    menu2::ClipScope scope(&a, device);
    EXPECT_FALSE(scope.scissorApplied);
    EXPECT_TRUE(scope.viewportApplied);
    scope.ApplyPending();  // not pending: nothing
    scope.MarkPending();
    scope.ApplyPending();
  }
  std::vector<std::string> viewports;
  for (const std::string& line : sys::gfx::TakeCallLog()) {
    EXPECT_EQ(line.find("ScissorRect"), std::string::npos) << line;
    if (line.rfind("SetViewport", 0) == 0) viewports.push_back(line);
  }
  // A viewport takes a width and height, so the rectangle becomes 110 - 10 = 100 by 220 - 20 =
  // 200. The entries come from opening the scope, from the marked ApplyPending and from the
  // restore at the end.
  const std::vector<std::string> expected = {"SetViewport(10, 20, 100, 200, 0, 1000)",
                                             "SetViewport(10, 20, 100, 200, 0, 1000)",
                                             "SetViewport(0, 0, 1280, 720, 0, 1)"};
  EXPECT_EQ(viewports, expected);
}

TEST_F(GridDraw, ClipScopeDoesNotRestoreAStateWhoseReadFailed) {
  sys::gfx::SetScissorCapsForTest(false);
  MakeDevice(sys::gfx::Backend::Null);
  // Set after the device is made, so it meets the scope's own read. Without the old viewport
  // nothing could be restored, which is why the scope must not narrow it in the first place.
  sys::gfx::FailCall("GetViewport", E_FAIL);
  const RECT a{10, 20, 110, 220};
  {
    menu2::ClipScope scope(&a, device);
    EXPECT_FALSE(scope.viewportSaved);
    EXPECT_FALSE(scope.viewportApplied);
  }
  for (const std::string& line : sys::gfx::TakeCallLog()) EXPECT_EQ(line.find("SetViewport"), std::string::npos);
}

// The golden images of the 4 x 10 grid (grid-720, grid-1080) are drawn from
// the gallery's scene over the demo's skin (tests/app/showcase_test.cpp).

}  // namespace VARUNE_TEST_NS
