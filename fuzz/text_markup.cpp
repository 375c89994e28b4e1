// Fuzz target of the text markup readers: D3DFont::Draw, MeasureText and
// CopyTextNewlines over hostile bytes (colour, icon and rotation markup,
// escapes, line breaks, lead bytes at the end) on the recording null
// device. The input is an exact-size buffer without a terminator, so any
// read past the end pointer is seen by the sanitizer. The first byte picks
// the drawing flags.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "render/font_tables.h"
#include "render/glyph_raster.h"
#include "render/texture.h"
#include "render/user_icon.h"
#include "sys/codepage.h"
#include "sys/gfx/direct3d.h"

namespace {

struct Fonts {
  D3DFont* gothic = nullptr;        // atlas and glyph cache
  D3DFont* proportional = nullptr;  // glyph cache only, measured advances
  D3DFont* small_cache = nullptr;   // four cells: constant replacement
  D3DFont* no_cells = nullptr;      // cells larger than the texture
  std::shared_ptr<D3DFont_UserIcon> icon;
};

D3DFont* Make(int set, int height, UINT size) {
  D3DFontDesc d = GetFontSet(set).entries[0];
  d.logfont.lfHeight = height;
  D3DFont* f = nullptr;
  if (FAILED(GetFont(&f, d, size))) std::abort();
  return f;
}

const Fonts& Setup() {
  static const Fonts fonts = [] {
    LogEnabled = 0;
    sys::gfx::SelectBackend(sys::gfx::Backend::Null);
    sys::gfx::SetCallRecording(false);
    if (!D3DApplication::Create(false)) std::abort();
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 640;
    p.BackBufferHeight = 360;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    if (FAILED(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL))) std::abort();
    if (!GdiplusInit()) std::abort();
    Fonts f;
    f.gothic = Make(1, 16, 512);
    f.proportional = Make(3, 16, 512);
    f.small_cache = Make(1, 12, 24);
    f.no_cells = Make(1, 40, 32);
    f.icon = std::make_shared<D3DFont_UserIcon>();
    D3DTexture* strip = nullptr;
    if (FAILED(CreateBlankTexture(&strip, 64, 32, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT))) std::abort();
    f.icon->Reset(strip, 4, 2, 16);
    f.gothic->user_icon = f.icon;
    f.small_cache->user_icon = f.icon;
    return f;
  }();
  return fonts;
}

void Exercise(D3DFont* font, const char* begin, const char* end, std::uint32_t flags) {
  font->draw_flags = flags;
  static const float offsets[] = {0.0f, 0.0f, 1.0f, 1.0f, -1.0f, 2.0f};
  if (FAILED(font->Draw(-8, 10, offsets, 3, begin, end))) std::abort();
  if (FAILED(font->Draw(600, 300, begin, end))) std::abort();
  const SIZE s = font->MeasureText(begin, end);
  if (s.cx < 0 || s.cy < 0) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const Fonts& fonts = Setup();
  if (size == 0) return 0;
  static const std::uint32_t kFlagSets[] = {
      0,
      D3DFont::RotationMarkup | D3DFont::OverlapVoicedMarks,
      D3DFont::IgnoreColorMarkup | D3DFont::GreyIcons | D3DFont::IconsAtOffsets | D3DFont::MeasureIcons,
      D3DFont::NoMarkup,
      D3DFont::HideIcons | D3DFont::RotationMarkup | D3DFont::MeasureIcons,
  };
  const std::uint32_t flags = kFlagSets[data[0] % (sizeof kFlagSets / sizeof kFlagSets[0])];
  const char* begin = reinterpret_cast<const char*>(data + 1);
  const char* end = begin + (size - 1);
  Exercise(fonts.gothic, begin, end, flags);
  Exercise(fonts.proportional, begin, end, flags);
  Exercise(fonts.no_cells, begin, end, flags);
  // Every glyph of the small cache is a replacement: keep its share short.
  Exercise(fonts.small_cache, begin, begin + std::min<std::size_t>(size - 1, 24), flags);
  std::vector<char> copy(size);  // (size - 1) + 1
  CopyTextNewlines(copy.data(), begin, end, flags);
  if (std::strlen(copy.data()) > size - 1) std::abort();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  const std::string texts[] = {
      std::string(1, '\x01') + "a<90:10,20>b<>c" + sys::Utf8ToCp932("か゛き"),
      std::string(1, '\x00') + "[ff0000]red[]white[80ffffff]half[0]{3}{1f}\\[x\\\\",
      std::string(1, '\x02') + "{2}a[gz]b\r\n\n\r" + sys::Utf8ToCp932("日本語テキスト"),
      std::string(1, '\x03') + "[ff0000]" + sys::Utf8ToCp932("全角　空白"),
      std::string(1, '\x04') + "<-45:+5>x<12" + std::string(1, '\x93'),
  };
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const std::string& t : texts) seeds.emplace_back(t.begin(), t.end());
  return seeds;
}
