/*
 * Turns characters drawn by the font engine into texels that Direct3D can show. A D3DFontDesc is
 * resolved to a cached engine font, glyphs are drawn as grey levels into an RGB565 bitmap, and
 * ConvertCoverage packs the green channel into the format that CreateGlyphTextures found to work.
 * Metrics for lining up faces and for fixed-width advances are looked up and kept. The caches live
 * together in one process-wide GlyphState. Start-up, shutdown, the font cache and the reset take
 * GdiplusLock; the metric, advance and scratch lookups take no lock and need to stay on one
 * thread.
 */
#include "render/glyph_raster.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "platform/clock.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/font_tables.h"
#include "render/texture.h"
#include "sys/codepage.h"

using sys::font::Bitmap565;
using sys::font::Font;

namespace {

// The length is bounded by the field, because a name that fills it completely has no terminator.
std::size_t FaceLength(const LOGFONTA& f) { return strnlen(f.lfFaceName, sizeof f.lfFaceName); }

// FNV-1a, 32 bits.
std::uint32_t Fnv1a(const void* data, std::size_t size) {
  std::uint32_t h = 0x811c9dc5u;
  const auto* p = static_cast<const unsigned char*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 16777619u;
  }
  return h;
}

// Mixes only the name, quality, weight and height. Fonts that differ elsewhere, say in italic,
// share a hash and are told apart by LogFontEqual. A field added here must also be compared there,
// or equal keys could hash differently.
struct LogFontHash {
  std::size_t operator()(const LOGFONTA& f) const {
    return Fnv1a(f.lfFaceName, FaceLength(f)) ^ f.lfQuality ^ static_cast<std::uint32_t>(f.lfWeight) ^
           static_cast<std::uint32_t>(f.lfHeight);
  }
};
struct LogFontEqual {
  bool operator()(const LOGFONTA& a, const LOGFONTA& b) const { return SameLogFont(a, b); }
};

// A font the engine refused stays as an entry with a null pointer; it counts towards the cache
// size and is tried again at the next request.
struct GdipFontEntry {
  std::shared_ptr<Font> font;
  double last_use = 0.0;
  std::uint64_t stamp = 0;  // orders uses of equal times
};

// A used slot with null metrics records that none were found, so the engine is not asked again
// while the slot lasts.
struct OutlineSlot {
  bool used = false;
  LOGFONTA key{};
  std::shared_ptr<const OUTLINETEXTMETRICA> metrics;
};

struct GlyphState {
  // 0 while the engine is stopped; GdiplusInit does not start it again while this is anything
  // else.
  std::uintptr_t token = 0;
  std::unordered_map<LOGFONTA, GdipFontEntry, LogFontHash, LogFontEqual> fonts;
  std::uint64_t stamp = 0;
  std::set<std::string> aliases_logged;
  OutlineSlot outline[2];
  // Index of the slot used last; the other one is the next to be replaced.
  int outline_last = 0;
  std::unordered_map<std::string, int> fixed_advance;
  std::map<int, int> reference_ascent;
  std::shared_ptr<Bitmap565> scratch;
};

GlyphState& State() {
  static GlyphState state;
  return state;
}

// The bytes of a LOGFONTA up to the end of its face name.
std::string FixedAdvanceKey(const LOGFONTA& f) {
  // Bytes after the terminator are left out, so leftovers there do not split one font into two
  // keys. The name starts at byte 28, so a five-letter name gives 28 + 5 + 1 = 34 bytes; the
  // minimum stops a name without terminator at the end of the structure.
  const std::size_t n = std::min(offsetof(LOGFONTA, lfFaceName) + FaceLength(f) + 1, sizeof(LOGFONTA));
  return std::string(reinterpret_cast<const char*>(&f), n);
}

void LogAliasOnce(GlyphState& s, const Font& font) {
  const sys::font::FaceMatch& m = font.Match();
  // The insertion fails for a name already in the set, which limits the log to one line per
  // requested name.
  if (!m.aliased || !s.aliases_logged.insert(m.requested).second) return;
  LogPrintf("Font \"%s\" is drawn with \"%s\"", sys::Utf8ToCp932(m.requested).c_str(),
            sys::Utf8ToCp932(m.family).c_str());
}

}  // namespace

bool SameLogFont(const LOGFONTA& a, const LOGFONTA& b) {
  // The name is compared only up to its terminator; a memcmp of whole structures would also see
  // the unused bytes behind it.
  const std::size_t na = FaceLength(a), nb = FaceLength(b);
  return na == nb && std::memcmp(a.lfFaceName, b.lfFaceName, na) == 0 && a.lfHeight == b.lfHeight &&
         a.lfWidth == b.lfWidth && a.lfEscapement == b.lfEscapement && a.lfOrientation == b.lfOrientation &&
         a.lfWeight == b.lfWeight && a.lfItalic == b.lfItalic && a.lfUnderline == b.lfUnderline &&
         a.lfStrikeOut == b.lfStrikeOut && a.lfCharSet == b.lfCharSet && a.lfOutPrecision == b.lfOutPrecision &&
         a.lfClipPrecision == b.lfClipPrecision && a.lfQuality == b.lfQuality &&
         a.lfPitchAndFamily == b.lfPitchAndFamily;
}

varune::critical_section_t& GdiplusLock() {
  static varune::critical_section_t lock;
  return lock;
}

const char* GdiplusStatusText(int status) {
  // The status is the index, so the order matters. Entry 0 only holds its place: the range test
  // below sends 0, negative values and anything above 21 to "Unknown Status".
  static const char* const kTexts[] = {"Ok",
                                       "Generic Error",
                                       "Invalid Parameter",
                                       "Out Of Memory",
                                       "Object Busy",
                                       "Insufficient Buffer",
                                       "Not Implemented",
                                       "Win32 Error",
                                       "Wrong State",
                                       "Aborted",
                                       "File Not Found",
                                       "Value Overflow",
                                       "Access Denied",
                                       "Unknown Image Format",
                                       "Font Family Not Found",
                                       "Font Style Not Found",
                                       "Not True Type Font",
                                       "Unsupported Gdiplus Version",
                                       "Gdiplus Not Initialized",
                                       "Property Not Found",
                                       "Property Not Supported",
                                       "Profile Not Found"};
  if (status >= 1 && status <= 21) return kTexts[status];
  return "Unknown Status";
}

bool GdiplusInit() {
  varune::critical_section_lock_t lock(GdiplusLock());
  GlyphState& s = State();
  // False here means already running, while false below means a failed start. A failure leaves the
  // token at 0, so a later call tries again.
  if (s.token != 0) return false;
  std::uintptr_t token = 0;
  const sys::font::Status status = sys::font::GdiplusStartup(&token);
  if (status != sys::font::Ok) {
    LogPrintf("%s: %s", "GDIPLUS::Initialize", GdiplusStatusText(status));
    return false;
  }
  s.token = token;
  return true;
}

void GdiplusTerm() {
  varune::critical_section_lock_t lock(GdiplusLock());
  GlyphState& s = State();
  // The fonts and the bitmap are engine objects and are let go before the engine stops. Only the
  // references held here are dropped; a pointer kept elsewhere keeps its object alive past the
  // shutdown.
  s.fonts.clear();
  s.scratch.reset();
  sys::font::GdiplusShutdown(s.token);
  s.token = 0;
}

std::shared_ptr<Font> GetGdipFont(const D3DFontDesc& desc) {
  varune::critical_section_lock_t lock(GdiplusLock());
  GlyphState& s = State();
  // Room is made before the lookup, so the map never holds more than 33 entries. The scan finds
  // the smallest last_use, with the stamp deciding between equal clock readings. A font handed out
  // earlier survives eviction through the caller's shared_ptr.
  if (s.fonts.size() > 32) {
    auto oldest = s.fonts.begin();
    for (auto it = s.fonts.begin(); it != s.fonts.end(); ++it) {
      if (it->second.last_use < oldest->second.last_use ||
          (it->second.last_use == oldest->second.last_use && it->second.stamp < oldest->second.stamp)) {
        oldest = it;
      }
    }
    s.fonts.erase(oldest);
  }
  GdipFontEntry& e = s.fonts[desc.logfont];
  if (!e.font) {
    LOGFONTA lf = desc.logfont;
    // A positive height would mean the cell height, a negative one means the em. The map key keeps
    // the caller's sign, so 20 and -20 take two entries although both fonts are built at -20.
    if (lf.lfHeight > 0) lf.lfHeight = -lf.lfHeight;
    std::shared_ptr<Font> font;
    if (Font::FromLogfont(lf, &font) == sys::font::Ok && font) {
      LogAliasOnce(s, *font);
      e.font = std::move(font);
    }
  }
  e.last_use = GetSeconds();
  e.stamp = ++s.stamp;
  return e.font;
}

std::size_t GdipFontCacheSize() {
  varune::critical_section_lock_t lock(GdiplusLock());
  return State().fonts.size();
}

std::shared_ptr<Bitmap565> GetScratchBitmap(int width, int height) {
  GlyphState& s = State();
  width = std::max(width, 0);
  height = std::max(height, 0);
  // One dimension too small replaces the whole bitmap. A reused one is not cleared here and still
  // holds what was drawn before.
  if (!s.scratch || s.scratch->Width() < width || s.scratch->Height() < height) {
    // The spare 32 pixels let slightly larger requests reuse the bitmap. A request of 300 x 20
    // gives a width of (303 & ~3) + 32 = 332 and a height of max(52, 256) = 256.
    const int w = std::max(((width + 3) & ~3) + 32, 256);
    const int h = std::max(height + 32, 256);
    s.scratch = std::make_shared<Bitmap565>(w, h);
  }
  return s.scratch;
}

std::shared_ptr<const OUTLINETEXTMETRICA> GetOutlineMetrics(const LOGFONTA& font) {
  GlyphState& s = State();
  LOGFONTA key = font;
  key.lfHeight = -key.lfHeight;
  OutlineSlot& last = s.outline[s.outline_last];
  if (last.used && SameLogFont(last.key, key)) return last.metrics;
  // The other slot becomes the last one whether it matches or is overwritten. The font used just
  // before stays in place, so two fonts asked for in turn, as GetBaselineOffset does, both remain
  // cached.
  const int other_index = 1 - s.outline_last;
  OutlineSlot& other = s.outline[other_index];
  s.outline_last = other_index;
  if (other.used && SameLogFont(other.key, key)) return other.metrics;
  other.used = true;
  other.key = key;
  other.metrics.reset();
  const sys::font::UINT size = sys::font::GetOutlineTextMetrics(key, 0, nullptr);
  if (size != 0) {
    auto metrics = std::make_shared<OUTLINETEXTMETRICA>();
    // Only the fixed structure is requested here; the size from the first call serves just to tell
    // whether metrics exist.
    if (sys::font::GetOutlineTextMetrics(key, sizeof(OUTLINETEXTMETRICA), metrics.get()) != 0) {
      other.metrics = std::move(metrics);
    }
  }
  return other.metrics;
}

int GetBaselineOffset(const D3DFontDesc& desc) {
  const LOGFONTA& lf = desc.logfont;
  if (lf.lfHeight == 0) return 0;
  const D3DFontDesc& message = DefaultMessageFontDesc();
  if (std::strncmp(lf.lfFaceName, message.logfont.lfFaceName, sizeof lf.lfFaceName) == 0) return 0;
  GlyphState& s = State();
  int reference = 0;
  if (auto it = s.reference_ascent.find(lf.lfHeight); it != s.reference_ascent.end()) {
    reference = it->second;
  } else {
    LOGFONTA ref = message.logfont;
    ref.lfHeight = lf.lfHeight;
    ref.lfWidth = std::max(1, lf.lfHeight / 2);
    const auto metrics = GetOutlineMetrics(ref);
    // Nothing is stored for the height in this case, so the reference is looked up again next
    // time.
    if (!metrics) return 0;
    reference = metrics->otmTextMetrics.tmAscent;
    s.reference_ascent[lf.lfHeight] = reference;
  }
  const auto own = GetOutlineMetrics(lf);
  if (!own) return 0;
  // Positive when this face has the smaller ascent: a reference of 18 against 16 gives 2.
  return reference - own->otmTextMetrics.tmAscent;
}

int GetFixedAdvance(const LOGFONTA& font) {
  GlyphState& s = State();
  const std::string key = FixedAdvanceKey(font);
  if (auto it = s.fixed_advance.find(key); it != s.fixed_advance.end()) return it->second;
  TEXTMETRICA tm{};
  int advance = 0;
  // A maximum width at most one above the average counts as fixed: 10 and 11 give 10, while 10 and
  // 12 give 0. A failed query also gives 0, and that result is cached like the others.
  if (sys::font::GetTextMetrics(font, &tm) && tm.tmMaxCharWidth - tm.tmAveCharWidth < 2) advance = tm.tmAveCharWidth;
  s.fixed_advance.emplace(key, advance);
  return advance;
}

// --- Coverage to texels ---

namespace {

// Alpha sits in the top bits of a texel, above the colour bits, so alpha_shift + alpha_bits equals
// the texel's width: 12 + 4 = 16 for A4R4G4B4.
struct TexelFormat {
  D3DFORMAT format;
  int alpha_bits;
  int bytes;
  std::uint32_t colour;  // the white colour bits
  int alpha_shift;
};

constexpr TexelFormat kTexelFormats[] = {
    {D3DFMT_A8R8G8B8, 8, 4, 0x00FFFFFFu, 24}, {D3DFMT_A1R5G5B5, 1, 2, 0x7FFFu, 15},
    {D3DFMT_A4R4G4B4, 4, 2, 0x0FFFu, 12},     {D3DFMT_A8, 8, 1, 0u, 0},
    {D3DFMT_A8L8, 8, 2, 0xFFu, 8},            {D3DFMT_A4L4, 4, 1, 0x0Fu, 4},
    {D3DFMT_A2B10G10R10, 2, 4, 0x3FFFFFFFu, 30}, {D3DFMT_A8R3G3B2, 8, 2, 0xFFu, 8},
};

const TexelFormat* FindTexelFormat(D3DFORMAT format) {
  for (const TexelFormat& f : kTexelFormats) {
    if (f.format == format) return &f;
  }
  return nullptr;
}

// Alpha of each 6-bit coverage value.
void AlphaTable(int alpha_bits, int gamma, std::uint32_t table[64]) {
  const int n = alpha_bits == 8 ? 6 : alpha_bits;  // 8-bit alpha works on the 6-bit value
  const double top = static_cast<double>(1 << n);
  for (int c6 = 0; c6 < 64; ++c6) {
    // Keeps the top n bits of the coverage: with 4-bit alpha, 40 becomes 40 >> 2 = 10, and with
    // 1-bit alpha everything from 32 up becomes 1.
    const int c = c6 >> (6 - n);
    int a = c;
    if (gamma != 0) {
      // Gamma percentages between 0 and 100 raise the middle levels: for c = 10, n = 4 and gamma
      // 50, sqrt(10 / 16) * 16 is about 12.6 and truncates to 12.
      a = static_cast<int>(std::pow(c / top, gamma / 100.0) * top);
      a = std::min(a, (1 << n) - 1);
    }
    // Filling the two low bits with ones lets full coverage reach 255, since (63 << 2) | 3 = 255.
    table[c6] = alpha_bits == 8 ? static_cast<std::uint32_t>((a << 2) | 3) : static_cast<std::uint32_t>(a);
  }
}

}  // namespace

bool ConvertCoverage(void* texels, int texel_pitch, D3DFORMAT format, const std::uint16_t* scratch,
                     int scratch_pitch, int width, int height, int gamma) {
  const TexelFormat* f = FindTexelFormat(format);
  if (!f || !texels || !scratch) return false;
  std::uint32_t alpha[64];
  AlphaTable(f->alpha_bits, gamma, alpha);
  for (int y = 0; y < height; ++y) {
    // Both pitches count bytes, not pixels, hence the step through a byte pointer. The caller must
    // make sure that width and height fit both buffers.
    const std::uint16_t* src = reinterpret_cast<const std::uint16_t*>(reinterpret_cast<const std::uint8_t*>(scratch) +
                                                                       static_cast<std::ptrdiff_t>(y) * scratch_pitch);
    std::uint8_t* dst = static_cast<std::uint8_t*>(texels) + static_cast<std::ptrdiff_t>(y) * texel_pitch;
    for (int x = 0; x < width; ++x) {
      const unsigned coverage = (src[x] >> 5) & 0x3Fu;
      // Zero coverage clears the colour bits too. With A4R4G4B4 and no gamma, coverage 40 gives
      // alpha 10 and the texel 0x0FFF | 0xA000 = 0xAFFF.
      const std::uint32_t texel = coverage == 0 ? 0u : (f->colour | (alpha[coverage] << f->alpha_shift));
      switch (f->bytes) {
        case 1: dst[x] = static_cast<std::uint8_t>(texel); break;
        case 2: {
          const auto v = static_cast<std::uint16_t>(texel);
          std::memcpy(dst + x * 2, &v, 2);
          break;
        }
        default: std::memcpy(dst + x * 4, &texel, 4); break;
      }
    }
  }
  return true;
}

// --- Glyph textures ---

namespace {

// Creates a texture and reads the format of level 0 back; a texture made in another format is
// released and counts as a failure. On success the caller owns the texture.
HRESULT MakeChecked(D3DTexture** out, UINT width, UINT height, DWORD usage, D3DFORMAT format, D3DPOOL pool) {
  HRESULT hr = CreateBlankTexture(out, width, height, usage, format, pool);
  if (FAILED(hr)) return hr;
  D3DSURFACE_DESC d{};
  IDirect3DTexture9* t = (*out)->Texture2D();
  if (!t || FAILED(t->GetLevelDesc(0, &d)) || d.Format != format) {
    (*out)->Release();
    *out = nullptr;
    return sys::D3DERR_WRONGTEXTUREFORMAT;
  }
  return D3D_OK;
}

}  // namespace

HRESULT CreateGlyphTextures(D3DTexture** staging, D3DTexture** texture, UINT width, UINT height, bool antialiased) {
  if (staging) *staging = nullptr;
  if (texture) *texture = nullptr;
  if (!staging || !texture || !g_d3dApp || !g_d3dApp->device) return E_FAIL;
  D3DFORMAT formats[8];
  int count = 0;
  // A8 has no colour bits of its own, so it is offered only when the stages can supply a constant
  // colour.
  if (g_d3dApp->caps.PrimitiveMiscCaps & 0x8000u) formats[count++] = D3DFMT_A8;  // D3DPMISCCAPS_PERSTAGECONSTANT
  formats[count++] = antialiased ? D3DFMT_A8L8 : D3DFMT_A4L4;
  formats[count++] = antialiased ? D3DFMT_A4L4 : D3DFMT_A8L8;
  for (D3DFORMAT f : {D3DFMT_A4R4G4B4, D3DFMT_A8R8G8B8, D3DFMT_A2B10G10R10, D3DFMT_A1R5G5B5}) formats[count++] = f;
  HRESULT hr = E_FAIL;
  for (int i = 0; i < count; ++i) {
    const D3DFORMAT f = formats[i];
    D3DTexture* test = nullptr;
    // A format is accepted only if a plain default-pool texture, the system-memory copy and the
    // dynamic texture can all be made in it. Whatever was already made is released before the next
    // format is tried, and the outputs are set only at full success.
    hr = MakeChecked(&test, width, height, 0, f, D3DPOOL_DEFAULT);
    if (FAILED(hr)) continue;
    D3DTexture* copy = nullptr;
    hr = MakeChecked(&copy, width, height, 0, f, D3DPOOL_SYSTEMMEM);
    test->Release();
    if (FAILED(hr)) continue;
    D3DTexture* made = nullptr;
    hr = MakeChecked(&made, width, height, D3DUSAGE_DYNAMIC, f, D3DPOOL_DEFAULT);
    if (FAILED(hr)) {
      copy->Release();
      continue;
    }
    *staging = copy;
    *texture = made;
    return D3D_OK;
  }
  return hr;
}

HRESULT LayoutAsciiAtlas(UINT width, UINT height, Bitmap565* target, const Font& font,
                         sys::font::TextRenderingHint hint, RECT* rects, UINT* line_height) {
  UINT row_height_store = 0;
  // The height grows from the value the caller passes in, so line_height has to be initialised; it
  // is not reset here.
  UINT& row_height = line_height ? *line_height : row_height_store;
  const int fixed = GetFixedAdvance(font.LogFont());
  const int gap = static_cast<int>(width / 40 + 2);
  long long pen = 0, y = 0;
  for (int c = 0x20; c <= 0x7e; ++c) {
    const char narrow = static_cast<char>(c);
    wchar_t wide = 0;
    // If the conversion fails the code is used directly, as ASCII and Unicode agree in this range.
    if (sys::MultiByteToWideChar(sys::CP_THREAD_ACP, 1, &narrow, 1, &wide, 1) != 1) wide = static_cast<wchar_t>(c);
    int left = 0, top = 0, cw = 0, ch = 0;
    const sys::font::RectF range = font.MeasureCharacterRange(&wide, 1, 0, 1, 0.0f, 0.0f, hint);
    if (!range.IsEmpty()) {
      // Rounding outwards keeps partly covered edge pixels: X = 1.4 and Width = 7.3 give left 1,
      // right edge 9 and cw 8.
      left = static_cast<int>(std::floor(range.X));
      top = static_cast<int>(std::floor(range.Y));
      cw = static_cast<int>(std::ceil(range.X + range.Width)) - left;
      ch = static_cast<int>(std::ceil(range.Y + range.Height)) - top;
    } else {
      // A character with an empty range still gets a cell, taken from its layout box.
      const sys::font::RectF box = font.MeasureString(&wide, 1, 0.0f, 0.0f, hint);
      left = static_cast<int>(std::lround(box.X));
      top = static_cast<int>(std::lround(box.Y));
      cw = static_cast<int>(std::lround(box.Width));
      ch = static_cast<int>(std::lround(box.Height));
    }
    if (fixed != 0) cw = fixed;
    // One extra column on each side of the glyph, so cw 8 becomes 10.
    cw += 2;
    row_height = std::max(row_height, static_cast<UINT>(std::max(ch, 0)));
    // At width 256 the gap is 256 / 40 + 2 = 8, so a cell of 10 moves the pen by 18. The row
    // height used for the step down already includes the current character.
    if (pen + gap + cw > static_cast<long long>(width)) {
      y += row_height;
      pen = 0;
    }
    if (y + row_height > static_cast<long long>(height)) return sys::D3DERR_MOREDATA;
    if (target) {
      // The glyph is shifted to start one pixel right of the pen: pen 18 and left 1 draw at 18,
      // which puts its edge at 19 and the rectangle at 18. Drawing positions never go below 0.
      const float dx = static_cast<float>(std::max<long long>(0, pen - left + 1));
      const float dy = static_cast<float>(std::max<long long>(0, y - top));
      font.DrawString(target, &wide, 1, dx, dy, hint);
      // When top is larger than y, the clamp of dy leaves the glyph this much lower. The rectangle
      // and y move down with it, so later characters of the row count from there.
      const long long down = std::max<long long>(0, top - y);
      if (rects) {
        RECT& r = rects[c - 0x20];
        r.left = static_cast<LONG>(pen + std::max<long long>(0, left - pen - 1));
        r.top = static_cast<LONG>(y + down);
        r.right = r.left + cw;
        r.bottom = r.top + ch;
      }
      y += down;
    }
    pen += gap + cw;
  }
  return D3D_OK;
}

void ResetGlyphCachesForTest() {
  varune::critical_section_lock_t lock(GdiplusLock());
  // The token is left alone, so the engine keeps running and the caches simply fill again.
  GlyphState& s = State();
  s.fonts.clear();
  s.aliases_logged.clear();
  s.outline[0] = OutlineSlot{};
  s.outline[1] = OutlineSlot{};
  s.outline_last = 0;
  s.fixed_advance.clear();
  s.reference_ascent.clear();
  s.scratch.reset();
}
