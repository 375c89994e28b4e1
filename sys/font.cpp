/*
 * Stands in for the GDI and GDI+ text calls on top of FreeType and fontconfig. A LOGFONTA goes
 * through Engine::Match, which picks a font file, and Engine::Open, which yields a face; Units and
 * EmPixels then turn the face's design units and the requested height into pixels. The GDI-style
 * queries stop at metrics, while Font::FromLogfont needs a successful GdiplusStartup first and
 * builds a Font that measures text and blends white glyphs into a 565 bitmap. One process-wide
 * Engine holds the caches and the mutex that guards them. Fonts share its opened faces, so each
 * keeps its own FT_Size and activates it before loading a glyph.
 */
#include "sys/font.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_SIZES_H
#include FT_SYNTHESIS_H
#include FT_TRUETYPE_TABLES_H

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>

#include "sys/codepage.h"
#include "sys/fontconfig_load.h"

#if defined(__SANITIZE_ADDRESS__)
// GCC announces AddressSanitizer with a macro, Clang through __has_feature. That test is nested
// below because a preprocessor without __has_feature could not parse the call on the same line as
// the defined() check.
#define VARUNE_LEAK_CHECKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(leak_sanitizer)
#define VARUNE_LEAK_CHECKS 1
#endif
#endif
#ifdef VARUNE_LEAK_CHECKS
#include <sanitizer/lsan_interface.h>
#endif

namespace sys::font {

// Returns a configuration separate from fontconfig's current one; the caller owns it, and ~Engine
// destroys it.
FcConfig* LoadConfiguration() {
#ifdef VARUNE_LEAK_CHECKS
  // LeakSanitizer ignores what is allocated while this object lives, so it has to stay in scope
  // across the load below.
  __lsan::ScopedDisabler hidden;
#endif
  return FcInitLoadConfigAndFonts();
}

// Named, not anonymous: the font's implementation record holds these types.
namespace detail_font {

// --- The alias table ---

constexpr const char* kGothic[] = {"IPAGothic",    "IPAPGothic",  "IPAexGothic", "Noto Sans CJK JP",
                                   "Noto Sans JP", "Source Han Sans JP", "VL Gothic", "TakaoGothic", nullptr};
// Candidate lists are in order of preference and must end in nullptr, since Resolve walks them
// without a length.
constexpr const char* kMincho[] = {"IPAMincho",    "IPAPMincho", "IPAexMincho", "Noto Serif CJK JP",
                                   "Noto Serif JP", "Source Han Serif JP", "TakaoMincho", nullptr};
constexpr const char* kSans[] = {"Liberation Sans", "DejaVu Sans", "Arimo", "FreeSans", nullptr};
constexpr const char* kSerif[] = {"Liberation Serif", "DejaVu Serif", "Tinos", "FreeSerif", nullptr};
constexpr const char* kMono[] = {"Liberation Mono", "DejaVu Sans Mono", "Cousine", "FreeMono", nullptr};

struct Alias {
  const char* name;  // UTF-8
  const char* const* candidates;
  const char* const* fallback;  // when no candidate is installed
};

// Japanese faces appear under their native and their English names where both are in use, because
// FindAlias compares whole names and folds only ASCII case. Mincho names fall back to Gothic, so
// Japanese text still gets a Japanese font when no serif one is installed.
constexpr Alias kAliases[] = {
    {"ＭＳ ゴシック", kGothic, nullptr},
    {"MS Gothic", kGothic, nullptr},
    {"ＭＳ Ｐゴシック", kGothic, nullptr},
    {"MS PGothic", kGothic, nullptr},
    {"MS UI Gothic", kGothic, nullptr},
    {"BIZ UDゴシック", kGothic, nullptr},
    {"BIZ UDGothic", kGothic, nullptr},
    {"BIZ UDPゴシック", kGothic, nullptr},
    {"BIZ UDPGothic", kGothic, nullptr},
    {"メイリオ", kGothic, nullptr},
    {"Meiryo", kGothic, nullptr},
    {"Meiryo UI", kGothic, nullptr},
    {"游ゴシック", kGothic, nullptr},
    {"Yu Gothic", kGothic, nullptr},
    {"ＭＳ 明朝", kMincho, kGothic},
    {"MS Mincho", kMincho, kGothic},
    {"ＭＳ Ｐ明朝", kMincho, kGothic},
    {"MS PMincho", kMincho, kGothic},
    {"游明朝", kMincho, kGothic},
    {"Yu Mincho", kMincho, kGothic},
    {"BIZ UD明朝", kMincho, kGothic},
    {"UD デジタル 教科書体 NK-R", kMincho, kGothic},
    {"HGP行書体", kMincho, kGothic},
    {"HG行書体", kMincho, kGothic},
    {"Arial", kSans, nullptr},
    {"Tahoma", kSans, nullptr},
    {"Verdana", kSans, nullptr},
    {"Segoe UI", kSans, nullptr},
    {"Times New Roman", kSerif, nullptr},
    {"Courier New", kMono, nullptr},
};

// Works on bytes. This is sound for UTF-8, as the bytes of multi-byte characters lie outside 'A'
// to 'Z' and are compared unchanged; full-width letters therefore stay case-sensitive.
bool EqualsNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x + 32);
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y + 32);
    if (x != y) return false;
  }
  return true;
}

const Alias* FindAlias(const std::string& name) {
  for (const Alias& a : kAliases) {
    if (EqualsNoCase(a.name, name)) return &a;
  }
  return nullptr;
}

// strnlen bounds the scan because a name may fill the whole array without a terminator.
std::string FaceNameUtf8(const LOGFONTA& lf) {
  const std::size_t n = strnlen(lf.lfFaceName, LF_FACESIZE);
  return Cp932ToUtf8(std::string_view(lf.lfFaceName, n));
}

// Covers the no-break and ideographic spaces as well as the ASCII ones. Such characters are
// trimmed or skipped as ink, but still move the pen.
bool IsBlank(wchar_t c) {
  return c == L' ' || c == L'\t' || c == 0xA0 || c == 0x3000 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F ||
         c == 0x205F || c == 0x1680;
}

// --- The engine: FreeType, fontconfig and the opened faces ---

struct FaceKey {
  std::string file;
  int index;
  // One file can hold several faces, so the index is part of the identity.
  bool operator<(const FaceKey& o) const { return file != o.file ? file < o.file : index < o.index; }
};

// Holds just what influences the choice of a file. Height is absent, so all sizes of a face share
// one cache entry; a new input to Match must be added here and to the ordering, or stale results
// will be returned.
struct MatchKey {
  std::string face;
  int charset;
  bool bold;
  bool italic;
  bool operator<(const MatchKey& o) const {
    if (face != o.face) return face < o.face;
    if (charset != o.charset) return charset < o.charset;
    if (bold != o.bold) return bold < o.bold;
    return italic < o.italic;
  }
};

// Owns the FreeType library, the fontconfig configuration and both caches. Its methods take no
// lock: callers hold `lock` for as long as they use the engine or a face from it.
class Engine {
 public:
  Engine() {
    // A null library is the mark of failure: Open then yields no face and GdiplusStartup reports
    // GenericError.
    if (FT_Init_FreeType(&library_) != 0) library_ = nullptr;
  }
  ~Engine() {
    // Faces belong to the library, so they go first. Null entries record files that could not be
    // opened.
    for (auto& [key, face] : faces_) {
      if (face) FT_Done_Face(face);
    }
    if (library_) FT_Done_FreeType(library_);
    if (config_) FcConfigDestroy(config_);
  }
  Engine(const Engine&) = delete;
  Engine& operator=(const Engine&) = delete;

  // Recursive because ~Impl locks it too, and can run inside FromLogfont when that returns early
  // with the lock held.
  std::recursive_mutex lock;
  bool started = false;
  Status fail_startup = Ok;
  // Starts at 1, as a token of 0 means that startup failed.
  std::uintptr_t next_token = 1;
  // When set, answers Installed in place of fontconfig.
  FamilyQuery query;

  FT_Library library() const { return library_; }
  // Matches depend on what is installed.
  void ForgetMatches() { matches_.clear(); }

  // The private fontconfig configuration, loaded on first use.
  FcConfig* config() {
    // The flag makes a failed load final, so that it is not repeated on each lookup.
    if (!config_ && !config_tried_) {
      config_tried_ = true;
      config_ = LoadConfiguration();
    }
    return config_;
  }

  // Uses FcFontList, which returns nothing for an absent family. FcFontMatch would offer its
  // nearest substitute and so could not answer the question.
  bool Installed(const std::string& utf8) {
    if (utf8.empty()) return false;
    if (query) return query(utf8);
    FcConfig* c = config();
    if (!c) return false;
    FcPattern* pattern = FcPatternCreate();
    if (!pattern) return false;
    FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(utf8.c_str()));
    // The variadic list needs a null of pointer type as its end mark.
    FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, static_cast<char*>(nullptr));
    FcFontSet* set = objects ? FcFontList(c, pattern, objects) : nullptr;
    const bool found = set && set->nfont > 0;
    if (set) FcFontSetDestroy(set);
    if (objects) FcObjectSetDestroy(objects);
    FcPatternDestroy(pattern);
    return found;
  }

  // The installed family that draws the face, or "" to let fontconfig pick.
  std::string Resolve(const std::string& face, int charset) {
    // An installed font wins over the alias table: with a real Arial present, "Arial" is not
    // replaced by Liberation Sans.
    if (Installed(face)) return face;
    // Yields the first installed name, or "" for a null or exhausted list.
    auto first = [this](const char* const* list) -> std::string {
      for (; list && *list; ++list) {
        if (Installed(*list)) return *list;
      }
      return {};
    };
    if (const Alias* a = FindAlias(face)) {
      std::string f = first(a->candidates);
      if (f.empty()) f = first(a->fallback);
      if (!f.empty()) return f;
    }
    return first(charset == SHIFTJIS_CHARSET ? kGothic : kSans);
  }

  // Fills *out even when it returns false; an empty file name is what marks the failure, in the
  // cache too.
  bool Match(const LOGFONTA& lf, FaceMatch* out) {
    // Weights collapse to two classes, split at 600: 500 asks for a regular face, 700 for a bold
    // one.
    const bool bold = lf.lfWeight >= 600;
    const bool italic = lf.lfItalic != 0;
    MatchKey key{FaceNameUtf8(lf), lf.lfCharSet, bold, italic};
    if (auto it = matches_.find(key); it != matches_.end()) {
      *out = it->second;
      return !out->file.empty();
    }
    FaceMatch m;
    m.requested = key.face;
    const std::string family = Resolve(key.face, key.charset);
    FcConfig* c = config();
    FcPattern* pattern = c ? FcPatternCreate() : nullptr;
    if (pattern) {
      // Without a resolved family the requested name is passed on as a hint. If that is empty too,
      // the pattern carries no family and fontconfig chooses by the other properties.
      const std::string& name = family.empty() ? key.face : family;
      if (!name.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(name.c_str()));
      if (key.charset == SHIFTJIS_CHARSET) FcPatternAddString(pattern, FC_LANG, reinterpret_cast<const FcChar8*>("ja"));
      FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
      FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
      FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
      // Both substitutions must come before FcFontMatch: the first applies the configuration's
      // rules, the second fills in properties still unset.
      FcConfigSubstitute(c, pattern, FcMatchPattern);
      FcDefaultSubstitute(pattern);
      FcResult result = FcResultNoMatch;
      if (FcPattern* found = FcFontMatch(c, pattern, &result)) {
        FcChar8* file = nullptr;
        FcChar8* fam = nullptr;
        int index = 0;
        // The strings belong to `found`, so they are copied into m before the pattern is
        // destroyed.
        if (FcPatternGetString(found, FC_FILE, 0, &file) == FcResultMatch && file) {
          m.file = reinterpret_cast<const char*>(file);
          FcPatternGetInteger(found, FC_INDEX, 0, &index);
          if (FcPatternGetString(found, FC_FAMILY, 0, &fam) == FcResultMatch && fam) {
            // Keeps the name that Resolve settled on, since the pattern may list another of the
            // family's names first.
            m.family = family.empty() ? reinterpret_cast<const char*>(fam) : family;
          }
          m.index = index;
        }
        FcPatternDestroy(found);
      }
      FcPatternDestroy(pattern);
    }
    // "MS Gothic" drawn by IPAGothic counts as aliased; "arial" with Arial installed does not,
    // because Resolve returns the name as requested.
    m.aliased = !EqualsNoCase(m.family, m.requested);
    // Bold and italic are simulated where the face itself is neither.
    if (FT_Face face = Open(m)) {
      auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
      // The style flag alone can miss a heavy face, so the OS/2 weight is checked as well;
      // otherwise a semi-bold face would be thickened a second time.
      const bool heavy = (face->style_flags & FT_STYLE_FLAG_BOLD) || (os2 && os2->usWeightClass >= 600);
      m.synthetic_bold = bold && !heavy;
      m.synthetic_italic = italic && !(face->style_flags & FT_STYLE_FLAG_ITALIC);
    }
    // Failures are stored too, so an unmatched face is not searched for again until ForgetMatches.
    matches_[key] = m;
    *out = m;
    return !m.file.empty();
  }

  // The opened face of a match (cached for the life of the engine).
  FT_Face Open(const FaceMatch& m) {
    // The face returned is borrowed: callers must not free it, and it is valid only while the
    // engine lives.
    if (!library_ || m.file.empty()) return nullptr;
    FaceKey key{m.file, m.index};
    if (auto it = faces_.find(key); it != faces_.end()) return it->second;
    FT_Face face = nullptr;
    if (FT_New_Face(library_, m.file.c_str(), m.index, &face) != 0) face = nullptr;
    // Bitmap-only fonts are refused, as the metrics and drawing code depends on outlines at
    // arbitrary sizes.
    if (face && !FT_IS_SCALABLE(face)) {
      FT_Done_Face(face);
      face = nullptr;
    }
    // A null result is cached as well, so a bad file is opened once.
    faces_[key] = face;
    return face;
  }

 private:
  FT_Library library_ = nullptr;
  FcConfig* config_ = nullptr;
  bool config_tried_ = false;
  std::map<FaceKey, FT_Face> faces_;
  std::map<MatchKey, FaceMatch> matches_;
};

// Callers copy the pointer. A Font that outlives this static still holds a reference, so its face
// and mutex stay valid until it is destroyed.
std::shared_ptr<Engine>& TheEngine() {
  static std::shared_ptr<Engine> engine = std::make_shared<Engine>();
  return engine;
}

// Unscaled vertical and width metrics of a face, in font units.
struct FaceUnits {
  int em = 2048;
  int ascent = 0, descent = 0, line_gap = 0;  // Windows ascent and descent, positive
  // typo_descent and mac_descent keep the font's sign, negative below the baseline, unlike
  // `descent` above.
  int typo_ascent = 0, typo_descent = 0, typo_gap = 0;
  int mac_ascent = 0, mac_descent = 0, mac_gap = 0;
  int average = 0, max_advance = 0;
  int cap_height = 0, x_height = 0;
  bool fixed = false;
  bool sfnt = false;
};

// Starts from FreeType's general values, which exist for any scalable face, and overrides them
// with the hhea and OS/2 tables where present.
FaceUnits Units(FT_Face face) {
  FaceUnits u;
  u.em = face->units_per_EM ? face->units_per_EM : 2048;
  u.sfnt = FT_IS_SFNT(face);
  u.max_advance = face->max_advance_width;
  u.fixed = FT_IS_FIXED_WIDTH(face);
  u.mac_ascent = face->ascender;
  u.mac_descent = face->descender;
  // Derives the gap from the line height: height 1200, ascender 900 and descender -200 give 1200 -
  // 1100 = 100. A tighter line height gives 0.
  u.mac_gap = std::max(0, face->height - (face->ascender - face->descender));
  u.ascent = face->ascender;
  u.descent = -face->descender;
  u.typo_ascent = face->ascender;
  u.typo_descent = face->descender;
  if (auto* hhea = static_cast<TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA))) {
    u.line_gap = std::max<int>(0, hhea->Line_Gap);
    u.mac_gap = u.line_gap;
  }
  // FreeType sets the version to 0xFFFF when the font has no usable OS/2 table.
  if (auto* os2 = static_cast<TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2)); os2 && os2->version != 0xFFFF) {
    // With both values zero the ascender and descender stay in force, so the cell height does not
    // collapse.
    if (os2->usWinAscent + os2->usWinDescent > 0) {
      u.ascent = os2->usWinAscent;
      u.descent = os2->usWinDescent;
    }
    u.typo_ascent = os2->sTypoAscender;
    u.typo_descent = os2->sTypoDescender;
    u.typo_gap = os2->sTypoLineGap;
    u.average = os2->xAvgCharWidth;
    // These two fields exist only from table version 2 on.
    u.cap_height = os2->version >= 2 ? os2->sCapHeight : 0;
    u.x_height = os2->version >= 2 ? os2->sxHeight : 0;
    if (os2->panose[3] == 9) u.fixed = true;  // PANOSE proportion: monospaced
  }
  if (u.average <= 0) u.average = u.max_advance / 2;
  return u;
}

// The em in pixels that a LOGFONTA height asks for.
float EmPixels(const LOGFONTA& lf, const FaceUnits& u) {
  // A positive height covers ascent plus descent and a negative one the em itself. With em 1000,
  // ascent 900 and descent 350, height 25 gives 25 * 1000 / 1250 = 20 pixels, and -20 gives the
  // same 20.
  const int cell = u.ascent + u.descent > 0 ? u.ascent + u.descent : u.em;
  // Negated as a double, because the lowest LONG has no positive counterpart.
  if (lf.lfHeight < 0) return static_cast<float>(-static_cast<double>(lf.lfHeight));
  const double h = lf.lfHeight == 0 ? 16.0 : lf.lfHeight;
  return static_cast<float>(h * u.em / cell);
}

LONG Scaled(int units, double scale) { return static_cast<LONG>(std::lround(units * scale)); }

// For em 20 with 1000 units per em, ascent 900 and descent 350 become 18 and 7, height 25 and
// internal leading 25 - 20 = 5.
TEXTMETRICA TextMetrics(const LOGFONTA& lf, const FaceMatch& m, const FaceUnits& u, float em) {
  const double scale = em / u.em;
  TEXTMETRICA tm{};
  tm.tmAscent = Scaled(u.ascent, scale);
  tm.tmDescent = Scaled(u.descent, scale);
  // Summed from the rounded parts, so that height equals ascent plus descent exactly; scaling the
  // sum could differ by a pixel.
  tm.tmHeight = tm.tmAscent + tm.tmDescent;
  tm.tmInternalLeading = std::max<LONG>(0, tm.tmHeight - static_cast<LONG>(std::lround(em)));
  tm.tmExternalLeading = Scaled(u.line_gap, scale);
  tm.tmAveCharWidth = Scaled(u.average, scale);
  tm.tmMaxCharWidth = Scaled(u.max_advance, scale);
  tm.tmWeight = lf.lfWeight ? lf.lfWeight : 400;
  tm.tmOverhang = 0;
  tm.tmDigitizedAspectX = tm.tmDigitizedAspectY = 96;
  tm.tmFirstChar = 0x1E;
  tm.tmLastChar = 0xFF;
  tm.tmDefaultChar = 0x1F;
  tm.tmBreakChar = 0x20;
  tm.tmItalic = lf.lfItalic ? 0xFF : 0;
  tm.tmUnderlined = lf.lfUnderline;
  tm.tmStruckOut = lf.lfStrikeOut;
  // Despite its name, TMPF_FIXED_PITCH is set for variable-pitch fonts in GDI, hence its place in
  // the branch for faces that are not fixed.
  tm.tmPitchAndFamily = static_cast<BYTE>((u.fixed ? FF_MODERN : (TMPF_FIXED_PITCH | FF_SWISS)) |
                                          (u.sfnt ? (TMPF_VECTOR | TMPF_TRUETYPE) : 0));
  tm.tmCharSet = lf.lfCharSet;
  (void)m;
  return tm;
}

// Moves each 5-6-5 channel towards white by a/255, with 127 added for rounding. Black at a = 128
// becomes 16, 32, 16, which is 0x8410; a = 255 gives pure white.
void Blend(std::uint16_t* p, unsigned a) {
  if (a == 0) return;
  const unsigned v = *p;
  unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
  r += ((31 - r) * a + 127) / 255;
  g += ((63 - g) * a + 127) / 255;
  b += ((31 - b) * a + 127) / 255;
  *p = static_cast<std::uint16_t>((r << 11) | (g << 5) | b);
}

}  // namespace detail_font

using namespace detail_font;

// --- GDI ---

bool FamilyInstalled(std::string_view cp932_name) {
  // find returns npos without a terminator, and min then keeps the whole view.
  const std::size_t n = std::min(cp932_name.find('\0'), cp932_name.size());
  const std::string utf8 = Cp932ToUtf8(cp932_name.substr(0, n));
  std::shared_ptr<Engine> e = TheEngine();
  std::lock_guard<std::recursive_mutex> guard(e->lock);
  // Asks for the family itself; aliases are not considered.
  return e->Installed(utf8);
}

void SetFamilyQueryForTest(FamilyQuery query) {
  std::shared_ptr<Engine> e = TheEngine();
  std::lock_guard<std::recursive_mutex> guard(e->lock);
  e->query = std::move(query);
  // Cached matches were resolved with the previous query and would hide the new one. Opened faces
  // can stay, being keyed by file.
  e->ForgetMatches();
}

bool MatchFace(const LOGFONTA& font, FaceMatch* out) {
  if (!out) return false;
  std::shared_ptr<Engine> e = TheEngine();
  std::lock_guard<std::recursive_mutex> guard(e->lock);
  return e->Match(font, out);
}

bool GetTextMetrics(const LOGFONTA& font, TEXTMETRICA* out) {
  if (!out) return false;
  std::shared_ptr<Engine> e = TheEngine();
  std::lock_guard<std::recursive_mutex> guard(e->lock);
  FaceMatch m;
  if (!e->Match(font, &m)) return false;
  FT_Face face = e->Open(m);
  if (!face) return false;
  const FaceUnits u = Units(face);
  *out = TextMetrics(font, m, u, EmPixels(font, u));
  return true;
}

// Returns 0 on failure. With a null or too small buffer it writes nothing and returns the size
// needed, so callers can ask first and allocate.
UINT GetOutlineTextMetrics(const LOGFONTA& font, UINT size, OUTLINETEXTMETRICA* out) {
  std::shared_ptr<Engine> e = TheEngine();
  std::lock_guard<std::recursive_mutex> guard(e->lock);
  FaceMatch m;
  if (!e->Match(font, &m)) return 0;
  FT_Face face = e->Open(m);
  if (!face) return 0;
  const FaceUnits u = Units(face);
  // Fonts outside the sfnt family have no outline metrics to report, which gives 0 even for a size
  // query.
  if (!u.sfnt) return 0;
  constexpr UINT kSize = sizeof(OUTLINETEXTMETRICA);
  if (!out || size < kSize) return kSize;
  const float em = EmPixels(font, u);
  const double scale = em / u.em;
  OUTLINETEXTMETRICA o{};
  o.otmSize = kSize;
  o.otmTextMetrics = TextMetrics(font, m, u, em);
  o.otmEMSquare = static_cast<UINT>(u.em);
  o.otmAscent = Scaled(u.typo_ascent, scale);
  o.otmDescent = Scaled(u.typo_descent, scale);
  // Clamped before the cast, as a negative gap would wrap to a huge unsigned value.
  o.otmLineGap = static_cast<UINT>(std::max<LONG>(0, Scaled(u.typo_gap, scale)));
  o.otmsCapEmHeight = static_cast<UINT>(std::max<LONG>(0, Scaled(u.cap_height, scale)));
  o.otmsXHeight = static_cast<UINT>(std::max<LONG>(0, Scaled(u.x_height, scale)));
  o.otmMacAscent = Scaled(u.mac_ascent, scale);
  o.otmMacDescent = Scaled(u.mac_descent, scale);
  o.otmMacLineGap = static_cast<UINT>(std::max<LONG>(0, Scaled(u.mac_gap, scale)));
  *out = o;
  return kSize;
}

// --- GDI+ ---

Status GdiplusStartup(std::uintptr_t* token) {
  if (!token) return InvalidParameter;
  std::shared_ptr<Engine> e = TheEngine();
  std::lock_guard<std::recursive_mutex> guard(e->lock);
  *token = 0;
  // The forced status comes before any state changes, leaving `started` as it was and the token at
  // 0.
  if (e->fail_startup != Ok) return e->fail_startup;
  if (!e->library()) return GenericError;
  e->started = true;
  *token = e->next_token++;
  return Ok;
}

void GdiplusShutdown(std::uintptr_t token) {
  // A token of 0 comes from a failed startup and has nothing to end.
  if (token == 0) return;
  std::shared_ptr<Engine> e = TheEngine();
  std::lock_guard<std::recursive_mutex> guard(e->lock);
  // Only FromLogfont reads this flag; existing fonts keep their resources and still draw.
  e->started = false;
}

void FailGdiplusStartupForTest(Status status) {
  std::shared_ptr<Engine> e = TheEngine();
  std::lock_guard<std::recursive_mutex> guard(e->lock);
  // Stays in effect for later startups until Ok is set again.
  e->fail_startup = status;
}

// Negative sizes become 0. The pixel count is computed from the members, so width_ and height_
// must be declared before pixels_. The bitmap starts out black.
Bitmap565::Bitmap565(int width, int height)
    : width_(std::max(0, width)),
      height_(std::max(0, height)),
      pixels_(static_cast<std::size_t>(width_) * static_cast<std::size_t>(height_), 0) {}

// Clips to the bitmap: x = -3 with width 5 fills columns 0 and 1.
void Bitmap565::Fill(int x, int y, int width, int height, std::uint16_t colour) {
  const int x0 = std::max(0, x), y0 = std::max(0, y);
  // Added as long long, since x + width can exceed an int.
  const int x1 = static_cast<int>(std::min<long long>(width_, static_cast<long long>(x) + std::max(0, width)));
  const int y1 = static_cast<int>(std::min<long long>(height_, static_cast<long long>(y) + std::max(0, height)));
  // For a rectangle wholly to the left, such as x = -10 with width 4, x1 is -6 while x0 is 0; max
  // turns that into an empty range.
  for (int row = y0; row < y1; ++row) std::fill(Row(row) + x0, Row(row) + std::max(x0, x1), colour);
}

struct Font::Impl {
  // Keeps the borrowed face and the library alive; only `size` is owned here.
  std::shared_ptr<Engine> engine;
  FT_Face face = nullptr;
  FT_Size size = nullptr;
  bool bold = false;
  bool italic = false;

  ~Impl() {
    if (size) {
      // FT_Done_Size changes the shared face's list of sizes. The guard ends with this block,
      // before the engine reference is dropped, so the mutex outlives it.
      std::lock_guard<std::recursive_mutex> guard(engine->lock);
      FT_Done_Size(size);
    }
  }

  // Loads and shapes one glyph into the face's slot; false when it has no
  // outline. *advance receives the advance in pixels.
  bool Load(wchar_t c, TextRenderingHint hint, float* advance) {
    // Another font may have used this face since, leaving its own size active. The engine's lock
    // must be held from here until the slot has been read.
    FT_Activate_Size(size);
    // An unmapped character gives index 0, so the font's missing-glyph shape is loaded.
    const FT_UInt index = FT_Get_Char_Index(face, static_cast<FT_ULong>(c));
    const bool mono = hint == TextRenderingHintSingleBitPerPixelGridFit || hint == TextRenderingHintSingleBitPerPixel;
    // Embedded bitmaps are refused because emboldening, slanting and sub-pixel shifts need an
    // outline. One-bit text is hinted for mono rendering, smooth text is left unhinted.
    const FT_Int32 flags = FT_LOAD_NO_BITMAP | (mono ? FT_LOAD_TARGET_MONO : FT_LOAD_NO_HINTING);
    if (FT_Load_Glyph(face, index, flags) != 0) {
      *advance = 0.0f;
      return false;
    }
    FT_GlyphSlot slot = face->glyph;
    // Remembered so that the widening caused by emboldening can be told apart below.
    const FT_Pos before = slot->advance.x;
    if (slot->format == FT_GLYPH_FORMAT_OUTLINE) {
      if (bold) FT_GlyphSlot_Embolden(slot);
      if (italic) FT_GlyphSlot_Oblique(slot);
    }
    // Slot advances are in 1/64 pixel and linearHoriAdvance in 1/65536. The latter ignores
    // emboldening, so the growth is added: 655360 is 10 pixels, and a growth of 32 makes it 10.5.
    const float extra = static_cast<float>(slot->advance.x - before) / 64.0f;
    *advance = mono ? static_cast<float>(slot->advance.x) / 64.0f
                    : static_cast<float>(slot->linearHoriAdvance) / 65536.0f + extra;
    return slot->format == FT_GLYPH_FORMAT_OUTLINE;
  }
};

Status Font::FromLogfont(const LOGFONTA& lf, std::shared_ptr<Font>* out) {
  if (!out) return InvalidParameter;
  // Cleared before any check that can fail, so the caller gets no stale font.
  out->reset();
  std::shared_ptr<Engine> e = TheEngine();
  std::lock_guard<std::recursive_mutex> guard(e->lock);
  if (!e->started) return GdiplusNotInitialized;
  // GDI's default height is not offered here, so the zero case in EmPixels is not reached by this
  // path.
  if (lf.lfHeight == 0) return InvalidParameter;
  FaceMatch m;
  if (!e->Match(lf, &m)) return FontFamilyNotFound;
  FT_Face face = e->Open(m);
  if (!face) return FontFamilyNotFound;
  const FaceUnits u = Units(face);
  const float em = EmPixels(lf, u);
  // Written as a negation so that a NaN is rejected too.
  if (!(em > 0.0f) || em > 32767.0f) return InvalidParameter;
  auto impl = std::make_unique<Impl>();
  impl->engine = e;
  impl->face = face;
  impl->bold = m.synthetic_bold;
  impl->italic = m.synthetic_italic;
  if (FT_New_Size(face, &impl->size) != 0) {
    // Null tells ~Impl that there is no size to release.
    impl->size = nullptr;
    return OutOfMemory;
  }
  // FT_Set_Char_Size works on the face's active size; without this it would resize another font's.
  FT_Activate_Size(impl->size);
  // At 72 dpi a point equals a pixel, so the value is the em in 1/64 pixel: 20 pixels are passed
  // as 1280.
  if (FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(std::lround(em * 64.0f)), 72, 72) != 0) return InvalidParameter;
  std::shared_ptr<Font> font(new Font());
  font->impl_ = std::move(impl);
  font->logfont_ = lf;
  // Stored as an em height whatever form was asked for: a cell height of 25 that gives an em of 20
  // is kept as -20.
  font->logfont_.lfHeight = -static_cast<LONG>(std::lround(em));
  font->match_ = m;
  font->size_ = em;
  const double scale = static_cast<double>(em) / u.em;
  font->ascent_ = static_cast<float>(u.ascent * scale);
  // Left unrounded, unlike the GDI metrics, so positions can be fractional.
  font->line_spacing_ = static_cast<float>((u.ascent + u.descent + u.line_gap) * scale);
  *out = std::move(font);
  return Ok;
}

// Defined here, where Impl is a complete type.
Font::~Font() = default;

// Replaces the glyph in the face's slot. The measuring methods below call it with the engine's
// lock held.
float Font::Advance(wchar_t c, TextRenderingHint hint) const {
  float advance = 0.0f;
  impl_->Load(c, hint, &advance);
  return advance;
}

// Trailing blanks do not count towards the width, yet all-blank text still gets the side padding
// and a full line height.
RectF Font::MeasureString(const wchar_t* text, int length, float x, float y, TextRenderingHint hint) const {
  if (!text || length <= 0) return RectF{x, y, 0.0f, 0.0f};
  std::lock_guard<std::recursive_mutex> guard(impl_->engine->lock);
  int last = length;
  while (last > 0 && IsBlank(text[last - 1])) --last;
  float width = 0.0f;
  for (int i = 0; i < last; ++i) width += Advance(text[i], hint);
  // The third of an em is a sixth on each side, matching where DrawString starts its pen. At size
  // 24, two advances of 12 give 24 + 8 = 32.
  return RectF{x, y, width + size_ / 3.0f, line_spacing_};
}

RectF Font::MeasureCharacterRange(const wchar_t* text, int length, int first, int count, float x, float y,
                                  TextRenderingHint hint) const {
  if (!text || first < 0 || count <= 0 || first >= length) return RectF{};
  // Cuts the range at the end of the text; first < length holds here, so at least one character
  // remains.
  count = std::min(count, length - first);
  bool blank = true;
  for (int i = first; i < first + count; ++i) blank = blank && IsBlank(text[i]);
  // A range of blanks alone gives an empty rectangle at the origin. In a mixed range, blanks count
  // towards the width.
  if (blank) return RectF{};
  std::lock_guard<std::recursive_mutex> guard(impl_->engine->lock);
  // Must equal the pen start in DrawString, or measured ranges drift away from the drawn glyphs.
  float left = x + size_ / 6.0f;
  for (int i = 0; i < first; ++i) left += Advance(text[i], hint);
  float width = 0.0f;
  for (int i = first; i < first + count; ++i) width += Advance(text[i], hint);
  return RectF{left, y, width, line_spacing_};
}

// Draws a single line without wrapping, y being its top edge. Pixels outside the target are
// clipped one by one.
void Font::DrawString(Bitmap565* target, const wchar_t* text, int length, float x, float y,
                      TextRenderingHint hint) const {
  if (!target || !text || length <= 0) return;
  std::lock_guard<std::recursive_mutex> guard(impl_->engine->lock);
  const bool mono = hint == TextRenderingHintSingleBitPerPixelGridFit || hint == TextRenderingHintSingleBitPerPixel;
  float pen = x + size_ / 6.0f;
  const float baseline = y + ascent_;
  // A face has one slot, which each Load refills, so the pointer can be taken once; the glyph must
  // be rendered and copied before the next Load.
  FT_GlyphSlot slot = impl_->face->glyph;
  for (int i = 0; i < length; ++i) {
    float advance = 0.0f;
    const bool outline = impl_->Load(text[i], hint, &advance);
    if (outline && !IsBlank(text[i])) {
      float px = pen, py = baseline;
      // One-bit glyphs start on whole pixels. Only the drawing position is rounded, not the pen,
      // so the rounding does not add up along the line.
      if (mono) {
        px = std::round(px);
        py = std::round(py);
      }
      // The whole part places the bitmap and the fraction shifts the outline before rendering: px
      // = 10.25 gives ix = 10 and a shift of 16/64. The y shift is negated because outlines grow
      // upwards and bitmap rows downwards.
      const float ix = std::floor(px), iy = std::floor(py);
      FT_Outline_Translate(&slot->outline, static_cast<FT_Pos>(std::lround((px - ix) * 64.0f)),
                           -static_cast<FT_Pos>(std::lround((py - iy) * 64.0f)));
      if (FT_Render_Glyph(slot, mono ? FT_RENDER_MODE_MONO : FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& bm = slot->bitmap;
        const long left = static_cast<long>(ix) + slot->bitmap_left;
        // bitmap_top counts upwards from the baseline: iy = 20 with a top of 15 puts the first row
        // at 5.
        const long top = static_cast<long>(iy) - slot->bitmap_top;
        for (unsigned row = 0; row < bm.rows; ++row) {
          const long ty = top + static_cast<long>(row);
          if (ty < 0 || ty >= target->Height()) continue;
          // The row is made signed because a pitch can be negative.
          const unsigned char* src = bm.buffer + static_cast<long>(row) * bm.pitch;
          std::uint16_t* dst = target->Row(static_cast<int>(ty));
          for (unsigned col = 0; col < bm.width; ++col) {
            const long tx = left + static_cast<long>(col);
            if (tx < 0 || tx >= target->Width()) continue;
            unsigned a = 0;
            if (bm.pixel_mode == FT_PIXEL_MODE_MONO) {
              // Eight pixels to a byte, highest bit first: column 10 is bit mask 0x20 of byte 1.
              a = (src[col >> 3] & (0x80u >> (col & 7))) ? 255u : 0u;
            } else if (bm.pixel_mode == FT_PIXEL_MODE_GRAY) {
              a = src[col];
            }
            Blend(dst + tx, a);
          }
        }
      }
    }
    // Also runs for blanks and glyphs that failed to load; for the latter Load has set the advance
    // to 0.
    pen += advance;
  }
}

}  // namespace sys::font
