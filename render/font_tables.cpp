/*
 * Fills the table of font descriptions from which text code makes its fonts. The face names are
 * converted to CP932 once, an installed face is picked for two of the sets, and each description
 * receives its own copy of the name. The table is built on the first lookup and kept as a function
 * static, so later lookups hand out references into the same storage.
 */
#include "render/font_tables.h"

#include <cstring>

#include "sys/codepage.h"

namespace {

// The faces, converted once from the UTF-8 of the source to CP932.
struct Faces {
  std::string arial = "Arial";
  std::string ms_gothic = sys::Utf8ToCp932("ＭＳ ゴシック");
  std::string biz_ud_gothic = sys::Utf8ToCp932("BIZ UDゴシック");
  std::string meiryo = sys::Utf8ToCp932("メイリオ");
  std::string ud_kyokasho = sys::Utf8ToCp932("UD デジタル 教科書体 NK-R");
  std::string hgp_gyosho = sys::Utf8ToCp932("HGP行書体");
  std::string yu_mincho = sys::Utf8ToCp932("游明朝");
  std::string ms_p_mincho = sys::Utf8ToCp932("ＭＳ Ｐ明朝");
};

// Converted on the first call, not at program start. The c_str() pointers that BuildFontSets takes
// from it stay valid because the strings are const.
const Faces& TheFaces() {
  static const Faces faces;
  return faces;
}

}  // namespace

D3DFontDesc InitFontDesc(std::int32_t weight, std::uint8_t charset, std::uint8_t quality,
                         std::uint8_t pitch_and_family, const char* face, float baseline_factor,
                         std::uint32_t font_flags) {
  D3DFontDesc d;
  // Zeroes the size fields and whatever is not set below. It also clears the face name, so a name
  // shorter than 32 bytes ends in a NUL and a null face leaves it empty.
  std::memset(&d, 0, sizeof d);
  d.logfont.lfWeight = weight;
  d.logfont.lfCharSet = charset;
  d.logfont.lfQuality = quality;
  d.logfont.lfPitchAndFamily = pitch_and_family;
  if (face) {
    // Copied with a limit of 32 bytes; a name that fills them has no NUL.
    std::memcpy(d.logfont.lfFaceName, face, strnlen(face, sizeof d.logfont.lfFaceName));
  }
  d.baseline_factor = baseline_factor;
  d.font_flags = font_flags;
  return d;
}

FontSet MakeFontSet(std::uint8_t charset, std::uint8_t pitch_and_family, float baseline_factor,
                    std::uint32_t font_flags, const char* face, const char* non_antialiased_face) {
  const char* plain = non_antialiased_face ? non_antialiased_face : face;
  FontSet s;
  // Weight 400 is regular and 700 bold; quality 4 marks the antialiased pair, and 3 the pair that
  // takes the plain face.
  s.entries[0] = InitFontDesc(400, charset, 4, pitch_and_family, face, baseline_factor, font_flags);
  s.entries[1] = InitFontDesc(700, charset, 4, pitch_and_family, face, baseline_factor, font_flags);
  s.entries[2] = InitFontDesc(400, charset, 3, pitch_and_family, plain, baseline_factor, font_flags);
  s.entries[3] = InitFontDesc(700, charset, 3, pitch_and_family, plain, baseline_factor, font_flags);
  return s;
}

std::string FirstInstalledFace(std::initializer_list<const char*> names) {
  if (names.size() == 0) return {};
  const char* const* last = names.end() - 1;
  if (names.size() >= 2) {
    // The last name stays out of the loop because it is the fallback: with {A, B, C}, C is
    // returned when neither A nor B is installed. Null names are passed over.
    for (const char* const* n = names.begin(); n != last; ++n) {
      if (*n && sys::font::FamilyInstalled(*n)) return *n;
    }
  }
  return *last ? *last : "";
}

FontSets BuildFontSets() {
  const Faces& f = TheFaces();
  // Local strings are enough here, since InitFontDesc copies the bytes of the name.
  const std::string message = FirstInstalledFace({f.biz_ud_gothic.c_str(), f.ms_gothic.c_str()});
  const std::string fourth =
      FirstInstalledFace({f.ud_kyokasho.c_str(), f.hgp_gyosho.c_str(), f.yu_mincho.c_str(), f.ms_p_mincho.c_str()});
  constexpr std::uint8_t kAnsi = sys::font::ANSI_CHARSET, kShiftJis = sys::font::SHIFTJIS_CHARSET;
  return FontSets{
      MakeFontSet(kAnsi, 0, 0.0f, 0, f.arial.c_str(), nullptr),
      MakeFontSet(kShiftJis, 0, 0.0f, 0, message.c_str(), f.ms_gothic.c_str()),
      MakeFontSet(kShiftJis, sys::font::FIXED_PITCH, 0.0f, 0, f.ms_gothic.c_str(), nullptr),
      MakeFontSet(kShiftJis, sys::font::VARIABLE_PITCH, 0.0f, 3, f.meiryo.c_str(), nullptr),
      MakeFontSet(kShiftJis, sys::font::VARIABLE_PITCH, 0.0f, 3, fourth.c_str(), nullptr),
  };
}

const FontSets& BuiltinFontSets() {
  static const FontSets sets = BuildFontSets();
  return sets;
}

const FontSet& GetFontSet(int index) {
  const FontSets& sets = BuiltinFontSets();
  if (index < 0 || index >= kFontSetCount) return sets[1];
  return sets[static_cast<std::size_t>(index)];
}

const D3DFontDesc& DefaultMessageFontDesc() { return BuiltinFontSets()[1].entries[0]; }
