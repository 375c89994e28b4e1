#pragma once
// The five built-in font sets. Each holds four descriptions of one face:
// regular and bold antialiased, then regular and bold not antialiased (with
// the set's non-antialiased face). Every height is 0: text code copies a
// description, sets the height (and the width when it wants one) and asks
// GetFont for a font. Set 1 is the default message font; its first entry is
// the reference of the baseline offset.
//
//   0  "Arial", ANSI
//   1  "BIZ UDゴシック" when installed, else "ＭＳ ゴシック" (not antialiased:
//      "ＭＳ ゴシック"), Shift-JIS
//   2  "ＭＳ ゴシック", Shift-JIS, fixed pitch
//   3  "メイリオ", Shift-JIS, variable pitch, NoAtlas | Proportional
//   4  the first installed of "UD デジタル 教科書体 NK-R", "HGP行書体", "游明朝",
//      else "ＭＳ Ｐ明朝"; as set 3
// Face names are CP932.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "render/glyph_raster.h"

struct FontSet {
  D3DFontDesc entries[4];
};

D3DFontDesc InitFontDesc(std::int32_t weight, std::uint8_t charset, std::uint8_t quality,
                         std::uint8_t pitch_and_family, const char* face, float baseline_factor,
                         std::uint32_t font_flags);
// non_antialiased_face null: the face.
FontSet MakeFontSet(std::uint8_t charset, std::uint8_t pitch_and_family, float baseline_factor,
                    std::uint32_t font_flags, const char* face, const char* non_antialiased_face);
// Each name but the last is asked for in order (sys::font::FamilyInstalled);
// the first installed is returned, else the last name without asking.
std::string FirstInstalledFace(std::initializer_list<const char*> names);

constexpr int kFontSetCount = 5;
using FontSets = std::array<FontSet, kFontSetCount>;
// Builds the five sets (asking which faces are installed).
FontSets BuildFontSets();
// The program's sets, built on first use and never changed.
const FontSets& BuiltinFontSets();
// An index outside 0 to 4 gives set 1.
const FontSet& GetFontSet(int index);
// Set 1, entry 0.
const D3DFontDesc& DefaultMessageFontDesc();
