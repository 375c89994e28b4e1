#pragma once
// A device of a chosen back end with the glyph engine started, the font
// lists emptied afterwards, and helpers for CP932 text and drawing.
#include <string>
#include <vector>

#include "render/font.h"
#include "render/font_tables.h"
#include "render/glyph_raster.h"
#include "render/render_state.h"
#include "render/user_icon.h"
#include "sys/codepage.h"
#include "tests/render/render_test_app.h"

namespace rendertest {

class FontTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    GdiplusInit();
  }
  void TearDown() override {
    SetGlyphDrawObserverForTest(nullptr, nullptr);
    ReleaseAllFonts();
    GdiplusTerm();
    ResetGlyphCachesForTest();
    AppTest::TearDown();
  }

  // A description of a built-in set with a height.
  static D3DFontDesc Desc(int set, int entry, int height, std::uint32_t flags = 0) {
    D3DFontDesc d = GetFontSet(set).entries[entry];
    d.logfont.lfHeight = height;
    d.font_flags |= flags;
    return d;
  }
  D3DFont* Make(const D3DFontDesc& d, UINT texture_size = 0) {
    D3DFont* f = nullptr;
    EXPECT_EQ(GetFont(&f, d, texture_size), D3D_OK);
    return f;
  }
  static std::string Sjis(const char* utf8) { return sys::Utf8ToCp932(utf8); }

  // Clears the target to opaque black and sets the states text is drawn with.
  void PrepareTextDrawing() {
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    device->SetTextureStageState(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
    device->SetTextureStageState(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
    device->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_POINT);
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  }
};

// Every trace that Draw reports while it lives.
class DrawTraces {
 public:
  DrawTraces() { SetGlyphDrawObserverForTest(&DrawTraces::Add, this); }
  ~DrawTraces() { SetGlyphDrawObserverForTest(nullptr, nullptr); }
  DrawTraces(const DrawTraces&) = delete;
  DrawTraces& operator=(const DrawTraces&) = delete;
  std::vector<GlyphDrawTrace> list;

 private:
  static void Add(const GlyphDrawTrace& t, void* self) { static_cast<DrawTraces*>(self)->list.push_back(t); }
};

}  // namespace rendertest
