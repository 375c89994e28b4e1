// Fonts drawn for real on the OpenGL back end into an offscreen target:
// Japanese and ASCII glyphs land where the pen puts them, several offsets
// draw in one call, and the glyphs survive a device reset.
#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "render/d3d_transform.h"
#include "render/texture.h"
#include "tests/render/font_fixture.h"
#include "tests/render/render_files.h"
#include "tests/support/temp_dir.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

class FontDrawTest : public FontTest {
 protected:
  void SetUp() override {
    FontTest::SetUp();
    ASSERT_EQ(CreateBlankTexture(&target, 512, 128, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT),
              D3D_OK);
  }
  void TearDown() override {
    D3D_SetRenderTarget(nullptr);
    if (target) target->Release();
    FontTest::TearDown();
  }
  // Transparent black, then the text.
  void DrawText(D3DFont* font, const std::string& text, const float* offsets = nullptr, int count = 0) {
    ASSERT_EQ(D3D_SetRenderTarget(target), D3D_OK);
    PrepareTextDrawing();
    device->Clear(0, nullptr, D3DCLEAR_TARGET, 0x00000000u, 1.0f, 0);
    ASSERT_EQ(font->Draw(8, 16, offsets, count, text.c_str()), D3D_OK);
    D3D_SetRenderTarget(nullptr);
  }
  Pixels Target() { return ReadLevel(device, target->Texture2D()); }
  static unsigned MaxAlpha(const Pixels& p, UINT x0, UINT y0, UINT x1, UINT y1) {
    unsigned best = 0;
    for (UINT y = y0; y < std::min(y1, p.height); ++y) {
      for (UINT x = x0; x < std::min(x1, p.width); ++x) best = std::max(best, p.at(x, y) >> 24);
    }
    return best;
  }
  D3DTexture* target = nullptr;
};

TEST_P(FontDrawTest, JapaneseAndAsciiGlyphsHaveAlphaWhereTheyAreAndSurviveAReset) {
  D3DFont* font = Make(Desc(1, 0, 24));
  ASSERT_TRUE(font && font->shared);
  // 日 本 語 (three cells of 24), a blank and "Text" (half cells of 12).
  const std::string text = Sjis("日本語 Text");
  DrawText(font, text);
  testsupport::TempDir dir;
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(target->Texture2D()->GetSurfaceLevel(0, &level), D3D_OK);
  const std::string png = (dir.path() / "text.png").string();
  EXPECT_TRUE(sys::gfx::SaveSurfacePng(device, level, png));
  level->Release();
  EXPECT_TRUE(std::filesystem::file_size(png) > 100);
  const Pixels before = Target();
  for (int cell = 0; cell < 3; ++cell) {
    SCOPED_TRACE(cell);
    EXPECT_GT(MaxAlpha(before, 8 + 24 * cell, 16, 32 + 24 * cell, 42), 200u);
  }
  EXPECT_EQ(MaxAlpha(before, 80, 16, 92, 42), 0u);            // the blank
  for (int c = 0; c < 4; ++c) EXPECT_GT(MaxAlpha(before, 92 + 12 * c, 16, 104 + 12 * c, 42), 100u) << c;
  EXPECT_EQ(MaxAlpha(before, 0, 0, 512, 16), 0u);             // above the line
  EXPECT_EQ(MaxAlpha(before, 0, 44, 512, 128), 0u);           // below it
  EXPECT_EQ(MaxAlpha(before, 142, 0, 512, 128), 0u);          // after it
  // The glyphs are white.
  for (UINT y = 16; y < 42; ++y) {
    for (UINT x = 8; x < 140; ++x) {
      const std::uint32_t px = before.at(x, y);
      if ((px >> 24) == 0xFF) {
        EXPECT_EQ(px & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
      }
    }
  }

  // A reset: textures are copied aside and rebuilt, the staging copies go
  // up again; nothing is rasterised again.
  const std::vector<D3DFont::GlyphCell> cells = font->shared->cells;
  sys::gfx::SimulateDeviceState(D3DERR_DEVICENOTRESET);
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK) << LinesText();
  DrawText(font, text);
  const Pixels after = Target();
  EXPECT_EQ(after.px, before.px);
  for (std::size_t i = 0; i < cells.size(); ++i) EXPECT_EQ(font->shared->cells[i].age, cells[i].age);

  // The reset callback alone brings wiped glyph textures back from the
  // system-memory copies.
  ASSERT_EQ(font->shared->ansi_texture->ColorFill(nullptr, 0), D3D_OK);
  ASSERT_EQ(font->shared->cache_texture->ColorFill(nullptr, 0), D3D_OK);
  DrawText(font, text);
  EXPECT_EQ(MaxAlpha(Target(), 0, 0, 512, 128), 0u);
  RestoreFontTextures(1, 1, nullptr);
  DrawText(font, text);
  EXPECT_EQ(Target().px, before.px);
  font->Release();
}

TEST_P(FontDrawTest, SeveralOffsetsDrawInOneCallAndScaledGlyphsGrow) {
  D3DFont* font = Make(Desc(1, 0, 24));
  const std::string text = Sjis("日");
  const float offsets[] = {0.0f, 0.0f, 100.0f, 0.0f, 200.0f, 40.0f};
  sys::gfx::SetCallRecording(true);
  sys::gfx::TakeCallLog();
  DrawText(font, text, offsets, 3);
  int indexed = 0;
  for (const std::string& call : sys::gfx::TakeCallLog()) indexed += call.rfind("DrawIndexedPrimitiveUP", 0) == 0;
  sys::gfx::SetCallRecording(false);
  EXPECT_EQ(indexed, 1);
  const Pixels p = Target();
  EXPECT_GT(MaxAlpha(p, 8, 16, 32, 42), 200u);
  EXPECT_GT(MaxAlpha(p, 108, 16, 132, 42), 200u);
  EXPECT_GT(MaxAlpha(p, 208, 56, 232, 82), 200u);
  EXPECT_EQ(MaxAlpha(p, 40, 0, 100, 128), 0u);
  // Twice the size: the glyph reaches past one cell.
  font->scale_x = font->scale_y = 2.0f;
  DrawText(font, text);
  const Pixels big = Target();
  EXPECT_GT(MaxAlpha(big, 36, 16, 56, 64), 200u);
  EXPECT_EQ(MaxAlpha(big, 60, 0, 512, 128), 0u);
  font->Release();
}

INSTANTIATE_TEST_SUITE_P(Backends, FontDrawTest, ::testing::Values(sys::gfx::Backend::OpenGL), BackendName);

}  // namespace
}  // namespace rendertest
