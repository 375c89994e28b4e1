#pragma once
// Fonts of the menus and font texts: one maker that starts from one of four
// program-wide font settings and sets the height and a few details.
#include <cstdint>
#include <limits>
#include <memory>

#include "render/font.h"
#include "render/font_tables.h"

namespace menu2 {

struct SFontRequest {
  std::int32_t height = 20;
  std::int32_t kind = 1;  // 0..3
  bool bold = false;
  bool smooth = true;   // false: the non-antialiased variant
  std::int32_t extra = 0;  // glyph texture size for GetFont
  float tail = std::numeric_limits<float>::quiet_NaN();  // NaN keeps the setting's
  std::uint32_t flags = 0;
};

// The four variants of font setting `kind` (0 "Arial", 1 the Japanese
// screen face, 2 "メイリオ", 3 the second face; others count as 1).
const FontSet& FontSetting(int kind);
// The description MakeSharedFont would ask GetFont for, and its flags.
D3DFontDesc FontRequestDesc(const SFontRequest& request, std::uint32_t* font_flags);

// Finds or makes the font; empty when GetFont fails. The pointer gives the
// font back when the last holder drops it.
std::shared_ptr<D3DFont> MakeSharedFont(const SFontRequest& request);
std::shared_ptr<D3DFont> MakeSharedFont(std::int32_t height, std::int32_t kind, bool bold, std::int32_t extra,
                                        float tail);

// The tail of every font the widgets draw with: grid and list menus and
// font texts. Rows centre their texts by the measured line and font texts
// put their baseline on their anchor (vertical align 1), so the glyphs take
// no extra drop: the kind-2 default (0.35 of the height) would put them a
// third of a line low, under their rows, across underlines drawn below the
// anchor and out of the boxes they are laid out in.
inline constexpr float kWidgetFontTail = 0.0f;

// Test seam: while set, GetFont is replaced (null: the real one).
using GetFontFunction = HRESULT (*)(D3DFont** out, const D3DFontDesc& desc, std::uint32_t font_flags,
                                    UINT texture_size);
void SetGetFontForTest(GetFontFunction function);

}  // namespace menu2
