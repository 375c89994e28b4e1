/*
 * Draws and measures Shift-JIS text, with inline markup for colour, icons and rotation, from
 * glyphs rasterised into textures. GetFont makes a counted D3DFont, which holds the colours, scale
 * and flags of one user; Create gives it an SSharedObject with the textures, shared between fonts
 * of matching description. Draw and MeasureText walk the text by the same rules, taking printable
 * ASCII from an atlas where there is one and other characters from a cache of cells that
 * RenderGlyph fills on a miss. New cells may land in a staging texture first, and UploadCache must
 * copy them over before they are drawn. FontLock guards the registry of fonts and shared objects.
 */
#include "render/font.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <optional>

#include "platform/error_text.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "render/user_icon.h"
#include "sys/chartype.h"
#include "sys/codepage.h"
#include "vlib/sjis.h"

namespace {

using SharedObject = D3DFont::SSharedObject;

// The list of fonts holds plain pointers, entered by GetFont and removed at the last release.
// Shared objects are held weakly, so being listed does not keep their textures alive; Create
// sweeps out the expired entries.
struct FontRegistry {
  std::list<D3DFont*> fonts;
  std::vector<std::weak_ptr<SharedObject>> shared;
};

FontRegistry& Registry() {
  // Built on first use, so it does not depend on the order in which static objects are
  // initialised.
  static FontRegistry registry;
  return registry;
}

struct TLVertex {
  float x, y, z, rhw;
  D3DCOLOR colour;
  float u, v;
};
// The size must match the vertex format set in DrawGlyphQuads: 16 bytes of position, 4 of colour
// and 8 of texture coordinates.
static_assert(sizeof(TLVertex) == 28);

// The process-wide vertex and index lists of batched draws.
std::vector<TLVertex>& Vertices() {
  // Kept between calls to save allocations. Nothing here locks, so two batched draws must not run
  // at the same time.
  static std::vector<TLVertex> v;
  return v;
}
std::vector<std::uint16_t>& Indices() {
  static std::vector<std::uint16_t> i;
  return i;
}

GlyphDrawObserver g_observer = nullptr;
void* g_observer_context = nullptr;

void Trace(GlyphDrawTrace::Kind kind, std::uint32_t code, float x, float y, D3DCOLOR colour, const RECT& source,
           float angle) {
  if (g_observer) g_observer(GlyphDrawTrace{kind, code, x, y, colour, source, angle}, g_observer_context);
}

IDirect3DDevice9Ex* Device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

// Bytes of the character at p: 2 for a lead byte with a trail byte before
// end, else 1.
int CharBytes(const char* p, const char* end) {
  // A lead byte that is last in the range or followed by a zero counts as a single byte, so
  // stepping by the result cannot pass end. Needs p < end.
  return varune::sjis::is_lead_byte(static_cast<unsigned char>(*p)) && p + 1 < end && p[1] != 0 ? 2 : 1;
}

std::uint32_t CodeOf(const char* p, int n) {
  // The first byte goes in the low half: the bytes 82 A0 give 0xA082. RenderGlyph takes the code
  // apart in the same order.
  const auto b0 = static_cast<unsigned char>(p[0]);
  return n == 1 ? b0 : b0 | (static_cast<std::uint32_t>(static_cast<unsigned char>(p[1])) << 8);
}

bool IsAsciiLetter(unsigned char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// The digits and letters of colour and icon markup read as base-16 digits
// (a letter counts tolower(letter) - 'a' + 10); the character that ends
// them is consumed. *p points after the opening bracket.
std::uint32_t ReadMarkupNumber(const char** p, const char* end) {
  std::uint32_t v = 0;
  const char* q = *p;
  while (q < end) {
    const auto c = static_cast<unsigned char>(*q);
    if (c >= '0' && c <= '9') {
      // Unsigned arithmetic drops high bits, so of more than eight digits the last eight decide
      // the value.
      v = v * 16u + (c - '0');
    } else if (IsAsciiLetter(c)) {
      // Letters beyond f are taken too and carry into the next digit: "1g" gives 1 * 16 + 16 = 32.
      v = v * 16u + (static_cast<unsigned>(c | 0x20) - 'a' + 10u);
    } else {
      break;
    }
    ++q;
  }
  // Whatever ended the number is swallowed, not just a closing bracket, and a two-byte character
  // goes as a whole. In "[12,34]" the comma ends the markup and "34]" is left as text.
  if (q < end) q += CharBytes(q, end);
  *p = q;
  return v;
}

// An optional sign and decimal digits.
std::int32_t ReadSigned(const char** p, const char* end) {
  const char* q = *p;
  bool negative = false;
  // Either sign is stepped over. With no digits after it the result is 0 and the cursor rests on
  // the character that stopped the reading.
  if (q < end && (*q == '+' || *q == '-')) negative = *q++ == '-';
  std::uint32_t v = 0;
  while (q < end && *q >= '0' && *q <= '9') v = v * 10u + static_cast<std::uint32_t>(*q++ - '0');
  *p = q;
  // Negating in unsigned arithmetic keeps the largest negative value free of signed overflow.
  return static_cast<std::int32_t>(negative ? 0u - v : v);
}

bool IsBlank(wchar_t c) {
  std::uint16_t type = 0;
  // If the classification call fails, the character counts as not blank and is measured like a
  // visible one.
  return sys::GetStringTypeExW(0, sys::CT_CTYPE1, &c, 1, &type) && (type & sys::C1_SPACE) != 0;
}

// Alpha kept, R = G = B = (max + min) / 2.
D3DCOLOR GreyColour(D3DCOLOR current) {
  const D3DCOLOR alpha = current & 0xFF000000u;
  const unsigned r = (current >> 16) & 0xFF, g = (current >> 8) & 0xFF, b = current & 0xFF;
  // For 0x80FF4000 the largest channel is 255 and the smallest 0, so the grey is 127 and the
  // result 0x807F7F7F.
  const unsigned grey = (std::max({r, g, b}) + std::min({r, g, b})) / 2;
  return alpha | (grey << 16) | (grey << 8) | grey;
}

D3DCOLOR IconColour(D3DCOLOR current, std::uint32_t flags) {
  // Icons normally keep their own colours: they are drawn with white, and just the alpha follows
  // the text.
  if (!(flags & D3DFont::GreyIcons)) return (current & 0xFF000000u) | 0x00FFFFFFu;
  return GreyColour(current);
}

RECT Union(const RECT& a, const RECT& b) {
  // An empty a is ignored, so a cleared dirty rectangle does not stretch the union to the origin.
  // b is not tested and must hold an area.
  if (a.right <= a.left || a.bottom <= a.top) return b;
  return RECT{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
              std::max(a.bottom, b.bottom)};
}

bool IsEmpty(const RECT& r) { return r.right <= r.left || r.bottom <= r.top; }

RECT FullRect(const D3DTexture* t) {
  return RECT{0, 0, static_cast<LONG>(t->width), static_cast<LONG>(t->height)};
}

// Copies a rectangle of a staging texture into its device texture.
HRESULT UploadRect(D3DTexture* staging, D3DTexture* texture, const RECT& rect) {
  IDirect3DDevice9Ex* device = Device();
  if (!device || !staging || !texture || !staging->Texture2D() || !texture->Texture2D()) return E_FAIL;
  // Nothing to copy is a success, which lets callers pass a cleared dirty rectangle.
  if (IsEmpty(rect)) return D3D_OK;
  IDirect3DSurface9 *from = nullptr, *to = nullptr;
  HRESULT hr = staging->Texture2D()->GetSurfaceLevel(0, &from);
  if (SUCCEEDED(hr)) hr = texture->Texture2D()->GetSurfaceLevel(0, &to);
  if (SUCCEEDED(hr)) {
    // The copy lands at the same position in the device texture, so both textures must have the
    // same layout.
    const POINT at{rect.left, rect.top};
    hr = device->UpdateSurface(from, &rect, to, &at);
  }
  // GetSurfaceLevel adds a reference to each surface, so both are released on the failure path as
  // well.
  if (from) from->Release();
  if (to) to->Release();
  return hr;
}

// Writes scratch coverage into a rectangle of a texture.
HRESULT WriteCoverage(D3DTexture* t, const RECT& rect, const sys::font::Bitmap565& scratch, int gamma) {
  if (!t || !t->Texture2D()) return E_FAIL;
  D3DLOCKED_RECT lr{};
  // Just the rectangle is locked, so pBits points at its top left corner. The scratch bitmap is
  // read from its own origin, where the glyph must have been drawn.
  HRESULT hr = t->Texture2D()->LockRect(0, &lr, &rect, 0);
  if (FAILED(hr)) return hr;
  const bool ok = ConvertCoverage(lr.pBits, lr.Pitch, t->format, scratch.Row(0), scratch.Stride(),
                                  rect.right - rect.left, rect.bottom - rect.top, gamma);
  // Unlocks before the conversion's result is looked at, so a format that cannot be written does
  // not leave the texture locked.
  t->Texture2D()->UnlockRect(0);
  return ok ? D3D_OK : sys::D3DERR_WRONGTEXTUREFORMAT;
}

void ReleaseTexture(D3DTexture*& t) {
  // Takes the pointer by reference and clears it, so a second call on it does nothing.
  if (t) t->Release();
  t = nullptr;
}

}  // namespace

// Rotation markup in effect: an angle in radians and an offset in pixels.
struct GlyphRotation {
  float angle = 0.0f;
  float dx = 0.0f;
  float dy = 0.0f;
};

namespace {

// Reads rotation markup after '<' (p points at '<').
const char* ReadRotation(const char* p, const char* end, std::int32_t height, GlyphRotation* r) {
  // After the angle one number is a vertical offset, while two are horizontal then vertical. Both
  // are percentages of the font height: at height 24, "90:50" turns by 90 degrees and moves down
  // 12 pixels. An empty pair of brackets puts back no rotation.
  ++p;
  if (p < end && *p == '>') {
    *r = GlyphRotation{};
    return p + 1;
  }
  const std::int32_t degrees = ReadSigned(&p, end);
  std::int32_t first = 0, second = 0;
  int numbers = 0;
  if (p < end && *p == ':') {
    ++p;
    first = ReadSigned(&p, end);
    numbers = 1;
    if (p < end && *p == ',') {
      ++p;
      second = ReadSigned(&p, end);
      numbers = 2;
    }
  }
  // As in ReadMarkupNumber, the closing character is taken whatever it is.
  if (p < end) p += CharBytes(p, end);
  const auto pixels = [height](std::int32_t v) {
    // The product is formed in 64 bits to avoid overflow, and the division truncates: 30 percent
    // of 25 is 7.
    return static_cast<float>(static_cast<long long>(v) * height / 100);
  };
  r->angle = static_cast<float>(degrees * 3.14159265358979323846 / 180.0);
  // Offsets are set anew by each markup and not added to earlier ones, so leaving them out puts
  // them back to zero.
  r->dx = numbers == 2 ? pixels(first) : 0.0f;
  r->dy = numbers == 2 ? pixels(second) : numbers == 1 ? pixels(first) : 0.0f;
  return p;
}

void ApplyColourMarkup(std::uint32_t v, std::uint32_t flags, D3DCOLOR default_color, D3DCOLOR* current) {
  // Zero, or a font that ignores colour markup, goes back to the default colour.
  if (v != 0 && !(flags & D3DFont::IgnoreColorMarkup)) {
    // A value of up to six digits has no alpha part and is taken as opaque.
    if (v < 0x1000000u) v |= 0xFF000000u;
    // The markup's alpha is scaled by the default colour's, so text being faded stays faded: with
    // a default alpha of 128, "[ff0000]" gives 255 * 128 / 255 = 128.
    const std::uint32_t alpha = (v >> 24) * (default_color >> 24) / 255u;
    *current = (alpha << 24) | (v & 0x00FFFFFFu);
  } else {
    *current = default_color;
  }
}

// Both constants are in CodeOf's byte order, trail byte high: the bytes 81 4A give 0x4A81.
constexpr std::uint32_t kVoicedMark = 0x4A81;      // "゛"
constexpr std::uint32_t kSemiVoicedMark = 0x4B81;  // "゜"

}  // namespace

// The lock has to be recursive. ReleaseListedFont holds it while calling FontListed and Release,
// which take it again, and ReleaseAllFonts holds it while shared objects are destroyed.
varune::critical_section_t& FontLock() {
  static varune::critical_section_t lock;
  return lock;
}

void RegisterFontHooks() {
  // The hook is set again each time (it is one assignment); the callback
  // goes on the reset list once.
  DeviceResourceHooks hooks;
  hooks.releaseAll = ReleaseAllFonts;
  SetDeviceResourceHooks(DeviceResourceKind::Fonts, hooks);
  static std::once_flag once;
  std::call_once(once, [] { AddDeviceResetCallback(RestoreFontTextures, nullptr); });
}

void SetGlyphDrawObserverForTest(GlyphDrawObserver observer, void* context) {
  g_observer = observer;
  g_observer_context = context;
}

// --- The shared object ---

SharedObject::SSharedObject() = default;

// Runs when the last font using the object lets go, which can be inside ReleaseAllFonts with the
// lock already held by this thread.
SharedObject::~SSharedObject() {
  varune::critical_section_lock_t lock(FontLock());
  ReleaseTexture(ansi_staging);
  ReleaseTexture(ansi_texture);
  ReleaseTexture(cache_staging);
  ReleaseTexture(cache_texture);
  cells.clear();
  cell_index.clear();
}

// Rasterises a character into a cell of the cache and returns the cell's index, or -1 on failure.
// Up to the texture write a failure costs the cells nothing but a step in their ages.
int SharedObject::RenderGlyph(std::uint32_t code) {
  if (cell_count == 0 || cells.empty() || cell_width <= 0 || cell_height <= 0) return -1;
  D3DTexture* target = cache_staging ? cache_staging : cache_texture;
  if (!target) return -1;
  for (GlyphCell& c : cells) {
    // Ages fall by one at each render and stop at zero, and drawing a cached glyph does not raise
    // them. With three cells filled by A, B and C, the next character replaces A, the one rendered
    // longest ago, however often it was drawn since.
    if (c.age != 0) --c.age;
  }
  int victim = -1;
  // The first cell at age zero is taken, and failing that the one with the lowest age.
  for (std::size_t i = 0; i < cells.size() && victim < 0; ++i) {
    if (cells[i].age == 0) victim = static_cast<int>(i);
  }
  if (victim < 0) {
    victim = 0;
    for (std::size_t i = 1; i < cells.size(); ++i) {
      if (cells[i].age < cells[static_cast<std::size_t>(victim)].age) victim = static_cast<int>(i);
    }
  }
  const int columns = static_cast<int>(target->width) / cell_width;
  if (columns <= 0) return -1;
  // Cells run left to right, then down. With a texture 512 wide and cells 25 wide there are 20
  // columns, so cell 43 is at column 3 of row 2, with x = 75.
  const int x = cell_width * (victim % columns), y = cell_height * (victim / columns);

  // Puts the bytes back in text order, the low half first. A two-byte character has a trail byte
  // other than zero, so its code is above 0xFF.
  char bytes[2] = {static_cast<char>(code & 0xFF), static_cast<char>((code >> 8) & 0xFF)};
  const int n = code > 0xFF ? 2 : 1;
  wchar_t wide[2] = {0, 0};
  if (sys::MultiByteToWideChar(sys::CP_THREAD_ACP, 1, bytes, n, wide, 2) < 1) return -1;
  const std::shared_ptr<sys::font::Font> font = GetGdipFont(desc);
  if (!font) return -1;
  const std::shared_ptr<sys::font::Bitmap565> scratch = GetScratchBitmap(cell_width, cell_height);
  const auto hint = static_cast<sys::font::TextRenderingHint>(rendering_hint);
  // The measured box carries padding on both sides, taken as a sixth of the font height. The
  // advance loses it twice and the glyph is drawn that far to the left: at height 24 the padding
  // is 4, so a box 32 wide advances 24.
  const int pad = desc.logfont.lfHeight / 6;

  float advance = static_cast<float>(cell_width);
  const float cell = static_cast<float>(cell_width);
  if (!IsBlank(wide[0])) {
    const sys::font::RectF box = font->MeasureString(wide, 1, 0.0f, 0.0f, hint);
    advance = std::min(std::floor(box.Width - 2.0f * static_cast<float>(pad)), cell);
  } else if (desc.font_flags & D3DFont::Proportional) {
    // A blank has no visible edge to trim to, so its padding stays in the advance.
    advance = std::min(std::floor(font->MeasureString(wide, 1, 0.0f, 0.0f, hint).Width), cell);
  } else {
    advance = n == 1 ? static_cast<float>(cell_width / 2) : cell;
  }
  // The whole cell is written out below, so the bitmap is cleared first to keep other pixels out
  // of it.
  scratch->Fill(0, 0, cell_width, cell_height, 0);
  font->DrawString(scratch.get(), wide, 1, -static_cast<float>(pad), 0.0f, hint);
  const RECT rect{x, y, x + cell_width, y + cell_height};

  GlyphCell& victim_cell = cells[static_cast<std::size_t>(victim)];
  // The old code leaves the index before the cell is overwritten, or a lookup for it would find
  // the wrong glyph.
  if (victim_cell.code != 0) cell_index.erase(victim_cell.code);
  if (FAILED(WriteCoverage(target, rect, *scratch, gamma))) {
    // The cell no longer holds what it held.
    victim_cell = GlyphCell{};
    return -1;
  }
  if (cache_staging) {
    // The system-memory copy is ahead of the device texture until UploadCache runs. The dirty
    // rectangle starts as the whole texture, so the first upload carries all of it.
    cache_dirty = Union(cache_dirty, rect);
    staging_dirty = 1;
  }
  // The highest age in use, so a fresh glyph is the last to be replaced.
  victim_cell.age = 0x7ffe;
  victim_cell.code = code;
  victim_cell.rect = rect;
  victim_cell.advance = advance;
  cell_index.set(code, victim);
  return victim;
}

// A two-level table: the high byte of the code picks a page of 256 entries, made when first
// needed, and the low byte the entry. Code 0xA082 is entry 0x82 of page 0xA0.
void SharedObject::CellIndex::set(std::uint32_t code, int cell) {
  if (code > 0xFFFF) return;
  std::unique_ptr<int[]>& page = pages_[code >> 8];
  if (!page) {
    page = std::make_unique<int[]>(256);
    // make_unique fills the page with zeros, but 0 is a valid cell, so entries are set to -1 for
    // none.
    std::fill(page.get(), page.get() + 256, -1);
  }
  page[code & 0xFF] = cell;
}

void SharedObject::CellIndex::erase(std::uint32_t code) {
  if (code > 0xFFFF || !pages_[code >> 8]) return;
  pages_[code >> 8][code & 0xFF] = -1;
}

void SharedObject::CellIndex::clear() {
  for (std::unique_ptr<int[]>& page : pages_) page.reset();
}

// The result can be -1 and has to be checked. A miss may replace another glyph, so a cell index
// should be used before the next call and not kept.
int SharedObject::CellOf(std::uint32_t code) {
  const int cell = cell_index.find(code);
  return cell >= 0 ? cell : RenderGlyph(code);
}

HRESULT SharedObject::UploadCache() {
  if (!staging_dirty) return D3D_OK;
  const HRESULT hr = UploadRect(cache_staging, cache_texture, cache_dirty);
  // After a failure the dirty state stays as it is, so the next call tries the same upload again.
  if (SUCCEEDED(hr)) {
    staging_dirty = 0;
    cache_dirty = RECT{};
  }
  return hr;
}

// Draws one source rectangle at the pen, once for each offset pair in offsets. Clipping is worked
// out for the unrotated quad at the pen and then shared by all offsets.
HRESULT SharedObject::DrawGlyphQuads(const float* offsets, int count, D3DCOLOR colour, float scale_x, float scale_y,
                                     const RECT& clip, D3DTexture* texture, const GlyphRotation& rotation,
                                     const RECT& source, float pen_x, float pen_y) {
  if (!texture || !texture->texture) return D3D_OK;
  float l = pen_x + rotation.dx, t = pen_y + rotation.dy;
  float r = l + static_cast<float>(source.right - source.left) * scale_x;
  float b = t + static_cast<float>(source.bottom - source.top) * scale_y;
  // Unscaled glyphs are put on whole pixels so that texels match pixels. A pen at 10.7 with a
  // source 12 wide gives 10 to 22.
  if (scale_x == 1.0f && scale_y == 1.0f) {
    l = std::trunc(l);
    t = std::trunc(t);
    r = std::trunc(r);
    b = std::trunc(b);
  }
  float sl = static_cast<float>(source.left), st = static_cast<float>(source.top);
  float sr = static_cast<float>(source.right), sb = static_cast<float>(source.bottom);
  const float cl = static_cast<float>(clip.left), ct = static_cast<float>(clip.top);
  const float cr = static_cast<float>(clip.right), cb = static_cast<float>(clip.bottom);
  // Besides skipping what cannot be seen, this rules out empty quads, so the divisions below have
  // a divisor above zero.
  if (r <= cl || l >= cr || b <= ct || t >= cb || r <= l || b <= t) return D3D_OK;
  if (l < cl) {
    // The source is trimmed in proportion to the destination. With l = -8, r = 24 and a source 16
    // wide, 8 pixels are cut from the left and the source starts 8 * 16 / 32 = 4 texels later.
    sl += (cl - l) * (sr - sl) / (r - l);
    l = cl;
  }
  if (r > cr) {
    sr -= (r - cr) * (sr - sl) / (r - l);
    r = cr;
  }
  if (t < ct) {
    st += (ct - t) * (sb - st) / (b - t);
    t = ct;
  }
  if (b > cb) {
    sb -= (b - cb) * (sb - st) / (b - t);
    b = cb;
  }
  IDirect3DDevice9Ex* device = Device();
  if (!device) return E_FAIL;

  // Guards for the length of the draw.
  std::optional<varune::graphic::texture_stage_guard_t> constant, arg;
  // An alpha-only texture samples as black, so the first colour argument becomes a white constant.
  // The texture still supplies the alpha.
  if (texture->format == D3DFMT_A8) {
    constant.emplace(0, D3DTSS_CONSTANT, 0xFFFFFFFFu);
    arg.emplace(0, D3DTSS_COLORARG1, D3DTA_CONSTANT);
  }
  std::optional<varune::graphic::filter_guard_t> filter;
  // Linear filtering is set just where texels no longer match pixels; otherwise the filter state
  // is left alone.
  if (rotation.angle != 0.0f || scale_x != 1.0f || scale_y != 1.0f) filter.emplace(D3DTEXF_LINEAR);

  const bool plain = count == 1 && offsets[0] == 0.0f && offsets[1] == 0.0f;
  // A single quad at the pen goes through the texture's own DrawQuad; offsets need the batch built
  // below.
  if (plain) {
    const float dest[4] = {l, t, r, b};
    const float src[4] = {sl, st, sr, sb};
    return texture->DrawQuad(dest, src, colour, rotation.angle);
  }

  // Converts source coordinates to the texture's texels where the two sizes differ: with a
  // sourceWidth of 200 and an imageWidth of 100, source x 40 becomes 20.
  float ku = 1.0f, kv = 1.0f;
  if (texture->imageWidth != texture->sourceWidth && texture->sourceWidth != 0) {
    ku = static_cast<float>(texture->imageWidth) / static_cast<float>(texture->sourceWidth);
  }
  if (texture->imageHeight != texture->sourceHeight && texture->sourceHeight != 0) {
    kv = static_cast<float>(texture->imageHeight) / static_cast<float>(texture->sourceHeight);
  }
  const float tw = texture->width ? static_cast<float>(texture->width) : 1.0f;
  const float th = texture->height ? static_cast<float>(texture->height) : 1.0f;
  const float u0 = sl * ku / tw, u1 = sr * ku / tw, v0 = st * kv / th, v1 = sb * kv / th;
  const float c = std::cos(rotation.angle), s = std::sin(rotation.angle);

  HRESULT hr = device->SetTexture(0, texture->texture);
  if (FAILED(hr)) {
    LogFailure("D3D_SetTexture", hr);
    return hr;
  }
  hr = device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  if (FAILED(hr)) return hr;
  std::vector<TLVertex>& vertices = Vertices();
  std::vector<std::uint16_t>& indices = Indices();
  // Gives 16384 quads in a call, whose last vertex index, 65535, still fits in 16 bits. Longer
  // runs are split.
  constexpr int kMaxQuads = 0x10000 / 4;  // 16-bit indices
  for (int first = 0; first < count && SUCCEEDED(hr); first += kMaxQuads) {
    const int quads = std::min(kMaxQuads, count - first);
    vertices.resize(static_cast<std::size_t>(quads) * 4);
    // The index pattern is the same for every batch, so the list just grows and finished entries
    // are reused. Quad 2 has base 8 and gets 8, 9, 11, 11, 10, 8.
    if (indices.size() < static_cast<std::size_t>(quads) * 6) {
      const std::size_t have = indices.size() / 6;
      indices.resize(static_cast<std::size_t>(quads) * 6);
      for (std::size_t q = have; q < static_cast<std::size_t>(quads); ++q) {
        const auto base = static_cast<std::uint16_t>(q * 4);
        const std::uint16_t pattern[6] = {0, 1, 3, 3, 2, 0};
        for (int k = 0; k < 6; ++k) indices[q * 6 + static_cast<std::size_t>(k)] = static_cast<std::uint16_t>(base + pattern[k]);
      }
    }
    for (int q = 0; q < quads; ++q) {
      const float dx = offsets[(first + q) * 2], dy = offsets[(first + q) * 2 + 1];
      // Direct3D 9 puts pixel centres at whole coordinates, so the half-pixel shift is needed to
      // line texels up with pixels.
      const float x0 = l + dx - 0.5f, y0 = t + dy - 0.5f, x1 = r + dx - 0.5f, y1 = b + dy - 0.5f;
      TLVertex* v = &vertices[static_cast<std::size_t>(q) * 4];
      v[0] = {x0, y0, QuadDepth, 1.0f, colour, u0, v0};
      v[1] = {x1, y0, QuadDepth, 1.0f, colour, u1, v0};
      v[2] = {x0, y1, QuadDepth, 1.0f, colour, u0, v1};
      v[3] = {x1, y1, QuadDepth, 1.0f, colour, u1, v1};
      if (rotation.angle != 0.0f) {
        // The half added back makes this the centre of the quad as it was before the shift. Each
        // quad turns about its own centre, not about the pen.
        const float cx = (x0 + x1) * 0.5f + 0.5f, cy = (y0 + y1) * 0.5f + 0.5f;
        for (int k = 0; k < 4; ++k) {
          const float px = v[k].x - cx, py = v[k].y - cy;
          // With y pointing down a positive angle turns clockwise: at 90 degrees a point to the
          // right of the centre ends up below it.
          v[k].x = px * c - py * s + cx;
          v[k].y = px * s + py * c + cy;
        }
      }
    }
    hr = device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(quads * 4),
                                        static_cast<UINT>(quads * 2), indices.data(), D3DFMT_INDEX16,
                                        vertices.data(), sizeof(TLVertex));
  }
  return hr;
}

// Walks the text once, handling markup as it comes and drawing each character at a moving pen.
// MeasureText steps through the same markup, so a change to the parsing here has to be made there
// and in CopyTextNewlines too.
HRESULT SharedObject::Draw(int x, int y, const float* offsets, int count, const char* begin, const char* end,
                           float scale_x, float scale_y, std::uint32_t flags, D3DCOLOR default_color,
                           D3DCOLOR* pending_color, D3DCOLOR* current_color,
                           const std::shared_ptr<D3DFont_UserIcon>& icon) {
  static const float kNoOffset[2] = {0.0f, 0.0f};
  flags |= desc.font_flags & D3DFont::kPathFlags;  // Proportional lives in the description
  if (!offsets || count <= 0) {
    offsets = kNoOffset;
    count = 1;
  }
  D3DCOLOR current = default_color;
  // A pending colour starts this draw and is then used up. Markup that restores the default goes
  // back to default_color, not to this one.
  if (pending_color && *pending_color != 0) {
    current = *pending_color;
    *pending_color = 0;
  }
  // Stored before the early returns, so the caller sees the starting colour even when nothing is
  // drawn.
  if (current_color) *current_color = current;
  if (!begin) return D3D_OK;
  if (!end) end = begin + std::strlen(begin);
  const std::int32_t height = desc.logfont.lfHeight;
  y += baseline_offset;
  if (desc.baseline_factor != 0.0f) y += static_cast<int>(static_cast<float>(height) * desc.baseline_factor);

  IDirect3DDevice9Ex* device = Device();
  if (!device) return E_FAIL;
  IDirect3DSurface9* target = nullptr;
  D3DSURFACE_DESC target_desc{};
  HRESULT hr = device->GetRenderTarget(0, &target);
  if (SUCCEEDED(hr)) {
    hr = target->GetDesc(&target_desc);
    // GetRenderTarget added a reference. Just the size is needed, so it is given back at once,
    // also when GetDesc fails.
    target->Release();
  }
  if (FAILED(hr)) {
    LogPrintf("%s: %s", "D3DFont::Draw", GetErrorText(static_cast<std::uint32_t>(hr)));
    return hr;
  }
  // Text starting beyond the right or bottom edge is dropped as a whole, since a new line returns
  // to x and moves further down.
  if (x >= static_cast<long long>(target_desc.Width) || y >= static_cast<long long>(target_desc.Height)) return D3D_OK;
  const RECT clip{0, 0, static_cast<LONG>(target_desc.Width), static_cast<LONG>(target_desc.Height)};

  D3DCOLOR icon_colour = IconColour(current, flags);
  float pen_x = static_cast<float>(x), pen_y = static_cast<float>(y);
  GlyphRotation rotation;
  const bool markup = !(flags & D3DFont::NoMarkup);
  const bool ansi = desc.logfont.lfCharSet == sys::font::ANSI_CHARSET;
  const float line_step = static_cast<float>(ascii_rects[0].bottom - ascii_rects[0].top) * scale_y;
  hr = D3D_OK;

  const char* p = begin;
  while (p < end && SUCCEEDED(hr)) {
    const char c = *p;
    // Zeros inside a range with an explicit end are skipped and do not end the text.
    if (c == '\0') {
      ++p;
      continue;
    }
    if (c == '\r' || c == '\n') {
      // A carriage return with its line feed is one line break, and either alone is one as well.
      p += (c == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
      pen_x = static_cast<float>(x);
      pen_y += line_step;
      continue;
    }
    if (markup && c == '[') {
      if (p + 1 < end && p[1] == ']') {
        current = default_color;
        p += 2;
      } else {
        ++p;
        ApplyColourMarkup(ReadMarkupNumber(&p, end), flags, default_color, &current);
      }
      icon_colour = IconColour(current, flags);
      continue;
    }
    if (markup && c == '{') {
      ++p;
      const std::uint32_t index = ReadMarkupNumber(&p, end);
      // ReleaseAllFonts drops the program's icon strip under this lock, so it is held until the
      // icon has been drawn.
      varune::critical_section_lock_t lock(FontLock());
      const D3DFont_UserIcon& strip = icon ? *icon : ProgramUserIcon();
      // Without a strip the markup takes no room. Hidden icons differ: they are not drawn, but the
      // pen still moves by a cell.
      if (!strip.texture) continue;
      if (!(flags & D3DFont::HideIcons)) {
        // Icons are squares of the cell's smaller side, centred in the cell: a cell 25 by 31 gives
        // a side of 25, placed 3 pixels down.
        const int s = std::min(cell_width, cell_height);
        const bool every = (flags & D3DFont::IconsAtOffsets) != 0;
        const int positions = every ? count : 1;
        for (int i = 0; i < positions && SUCCEEDED(hr); ++i) {
          float px = pen_x, py = pen_y;
          if (every) {
            px += offsets[i * 2];
            py += offsets[i * 2 + 1] + 0.85f * static_cast<float>(baseline_offset);
          }
          const float left = std::floor(static_cast<float>(cell_width - s) * 0.5f + px + 0.5f);
          const float top = std::floor(static_cast<float>(cell_height - s) * 0.5f + py + 0.5f);
          const float dest[4] = {left, top, left + static_cast<float>(s) * scale_x,
                                 top + static_cast<float>(s) * scale_y};
          Trace(GlyphDrawTrace::Icon, index, left, top, icon_colour, RECT{}, 0.0f);
          hr = strip.Draw(dest, index, icon_colour);
        }
      }
      pen_x += static_cast<float>(cell_width) * scale_x;
      continue;
    }
    if (markup && c == '<' && (flags & D3DFont::RotationMarkup)) {
      p = ReadRotation(p, end, height, &rotation);
      continue;
    }
    if (markup && c == '\\') {
      // The character after a backslash skips the markup tests, so a bracket can be shown as text.
      // A backslash at the very end draws nothing.
      ++p;
      if (p >= end) break;
      if (*p == '\0') {
        ++p;
        continue;
      }
    }
    // Two-byte characters must be stepped over whole: a Shift-JIS trail byte can equal '[' or a
    // backslash and would otherwise be read as markup.
    const int n = CharBytes(p, end);
    const std::uint32_t code = CodeOf(p, n);
    p += n;
    const bool ascii = n == 1 && code >= 0x20 && code <= 0x7e;
    const bool voiced = n == 2 && (flags & D3DFont::OverlapVoicedMarks) && (code == kVoicedMark || code == kSemiVoicedMark);

    // What to draw from where, and the advance.
    D3DTexture* texture = nullptr;
    RECT source{};
    bool from_atlas = false;
    int cell = -1;
    float advance = 0.0f;
    bool cached = false;
    if (flags & D3DFont::Proportional) {
      if (ascii && ansi_texture) {
        from_atlas = true;
        source = ascii_rects[code - 0x20];
        // The stored rectangles are two pixels wider than the advance, so the two come off again
        // here and in MeasureText.
        advance = static_cast<float>(source.right - source.left - 2);
      } else {
        cached = true;
        cell = CellOf(code);
        // A glyph that could not be rendered leaves the advance at zero, so proportional text
        // closes up over it.
        if (cell >= 0) advance = cells[static_cast<std::size_t>(cell)].advance;
      }
    } else if (n == 1) {
      if (ascii && ansi_texture) {
        from_atlas = true;
        source = ascii_rects[code - 0x20];
      } else {
        cached = true;
        cell = CellOf(code);
      }
      // In fixed pitch a single byte takes half a cell, except that printable ASCII in an ANSI
      // font uses its own width.
      advance = ascii && ansi ? static_cast<float>(ascii_rects[code - 0x20].right - ascii_rects[code - 0x20].left - 2)
                              : static_cast<float>(cell_width / 2);
    } else {
      // An ANSI font draws no two-byte characters but still moves the pen by the cell width.
      if (!ansi) {
        cached = true;
        cell = CellOf(code);
      }
      advance = static_cast<float>(cell_width);
    }
    if (from_atlas) {
      texture = ansi_texture;
    } else if (cached && cell >= 0) {
      texture = cache_texture;
      source = cells[static_cast<std::size_t>(cell)].rect;
      // Tests the dirty state and not whether this glyph is new, because MeasureText can have
      // rendered cells without uploading them.
      if (staging_dirty) {
        hr = UploadCache();
        if (FAILED(hr)) break;
      }
    }
    // A voiced mark sits over the right quarter of the character before
    // it: drawn a quarter of its advance left of the pen, which is moved
    // back first so that it ends where it began.
    float draw_x = pen_x;
    if (voiced) {
      // With an advance of 24 at scale 1 and the pen at 100, the mark is drawn at 94. The pen goes
      // back to 76 and the step at the end of the loop returns it to 100.
      draw_x = pen_x - advance * scale_x / 4.0f;
      pen_x -= advance * scale_x;
    }
    if (texture) {
      const D3DCOLOR shown = (flags & D3DFont::GreyText) ? GreyColour(current) : current;
      Trace(from_atlas ? GlyphDrawTrace::Atlas : GlyphDrawTrace::Cached, code, draw_x + rotation.dx,
            pen_y + rotation.dy, shown, source, rotation.angle);
      hr = DrawGlyphQuads(offsets, count, shown, scale_x, scale_y, clip, texture, rotation, source, draw_x, pen_y);
    }
    if (advance > 0.0f) pen_x += advance * scale_x;
  }
  if (current_color) *current_color = current;
  if (FAILED(hr)) LogPrintf("%s: %s", "D3DFont::Draw", GetErrorText(static_cast<std::uint32_t>(hr)));
  return hr;
}

// Gives the width of the widest line and the summed line heights in unscaled pixels; the font's
// scale is not applied. It can render glyphs into the cache, so it is not a pure query.
SIZE SharedObject::MeasureText(SIZE* out, const char* begin, const char* end, std::uint32_t flags,
                               const std::shared_ptr<D3DFont_UserIcon>& icon) {
  SIZE size{0, 0};
  flags |= desc.font_flags & D3DFont::kPathFlags;
  if (begin) {
    if (!end) end = begin + std::strlen(begin);
    const LONG h = ascii_rects[0].bottom - ascii_rects[0].top;
    const bool markup = !(flags & D3DFont::NoMarkup);
    const bool ansi = desc.logfont.lfCharSet == sys::font::ANSI_CHARSET;
    long long pen = 0;
    LONG counted = 0;
    // Adds a line's height once, at the first character or icon that counts. Lines without any add
    // nothing: with h = 20, two letters parted by two line breaks measure 40 high.
    const auto count_line = [&] {
      if (h > counted) {
        size.cy += h - counted;
        counted = h;
      }
    };
    const char* p = begin;
    while (p < end) {
      const char c = *p;
      if (c == '\0') {
        ++p;
        continue;
      }
      if (c == '\r' || c == '\n') {
        p += (c == '\r' && p + 1 < end && p[1] == '\n') ? 2 : 1;
        pen = 0;
        counted = 0;
        continue;
      }
      if (markup && c == '<' && (flags & D3DFont::RotationMarkup)) {
        GlyphRotation ignored;
        p = ReadRotation(p, end, desc.logfont.lfHeight, &ignored);
        continue;
      }
      if (markup && c == '[') {
        if (p + 1 < end && p[1] == ']') {
          p += 2;
        } else {
          ++p;
          ReadMarkupNumber(&p, end);
        }
        continue;
      }
      if (markup && c == '{') {
        ++p;
        ReadMarkupNumber(&p, end);
        bool shown = false;
        if (flags & D3DFont::MeasureIcons) {
          varune::critical_section_lock_t lock(FontLock());
          // Icons take room just where MeasureIcons is set and the strip has a texture.
          shown = (icon ? icon->texture : ProgramUserIcon().texture) != nullptr;
        }
        if (shown) {
          pen += cell_width;
          size.cx = static_cast<LONG>(std::max<long long>(size.cx, pen));
          count_line();
        }
        continue;
      }
      if (markup && c == '\\') {
        ++p;
        if (p >= end) break;
        if (*p == '\0') {
          ++p;
          continue;
        }
      }
      const int n = CharBytes(p, end);
      const std::uint32_t code = CodeOf(p, n);
      p += n;
      // Voiced marks sit over the character before them and so add no width.
      if (n == 2 && (flags & D3DFont::OverlapVoicedMarks) && (code == kVoicedMark || code == kSemiVoicedMark)) continue;
      const bool ascii = n == 1 && code >= 0x20 && code <= 0x7e;
      long long advance = 0, reach = 0;
      if (!(flags & D3DFont::Proportional)) {
        if (n == 2) {
          advance = cell_width;
        } else if (ascii && ansi) {
          const RECT& r = ascii_rects[code - 0x20];
          advance = r.right - r.left - 2;
          // The glyph's rectangle reaches two pixels past its advance. This counts towards the
          // width but not the pen: two rectangles 12 wide give pens of 10 and 20 and a width of
          // 22.
          reach = 2;
        } else {
          advance = cell_width / 2;
        }
      } else if (ascii && ansi_texture) {
        const RECT& r = ascii_rects[code - 0x20];
        advance = r.right - r.left - 2;
        reach = 2;
      } else {
        const int cell = CellOf(code);
        if (cell >= 0) advance = static_cast<long long>(cells[static_cast<std::size_t>(cell)].advance);
      }
      pen += advance;
      size.cx = static_cast<LONG>(std::max<long long>(size.cx, pen + reach));
      count_line();
    }
  }
  if (out) *out = size;
  return size;
}

// --- D3DFont ---

D3DFont::D3DFont() = default;
D3DFont::~D3DFont() = default;

int D3DFont::AddRef() {
  varune::critical_section_lock_t lock(FontLock());
  return ++refcount;
}

// The last release takes the font off the list under the lock, so FontListed no longer finds it,
// and frees it after unlocking. The shared object may go with it, when drop ends.
int D3DFont::Release() {
  std::shared_ptr<SSharedObject> drop;
  int left = 0;
  {
    varune::critical_section_lock_t lock(FontLock());
    left = --refcount;
    if (left > 0) return left;
    user_icon.reset();
    Registry().fonts.remove(this);
    drop = std::move(shared);
  }
  // From here on just the locals are used, as the members are gone.
  delete this;
  return left;
}

HRESULT D3DFont::Draw(int x, int y, const char* begin, const char* end) {
  return Draw(x, y, nullptr, 0, begin, end);
}

HRESULT D3DFont::Draw(int x, int y, const float* offsets, int count, const char* begin, const char* end) {
  if (!shared) return E_FAIL;
  // The pending and current colours are passed by address because Draw clears the one and updates
  // the other.
  return shared->Draw(x, y, offsets, count, begin, end, scale_x, scale_y, draw_flags, default_color, &pending_color,
                      &current_color, user_icon);
}

SIZE D3DFont::MeasureText(const char* begin, const char* end) {
  SIZE size{0, 0};
  if (shared) shared->MeasureText(&size, begin, end, draw_flags, user_icon);
  return size;
}

namespace {

bool SameShared(const SharedObject& s, const D3DFontDesc& desc, std::int32_t baseline_offset, std::int32_t hint,
                std::int32_t gamma, UINT texture_size) {
  // The other values must be equal, but a larger cache texture also serves a smaller request.
  return s.desc.font_flags == desc.font_flags && s.desc.baseline_factor == desc.baseline_factor &&
         SameLogFont(s.desc.logfont, desc.logfont) && s.baseline_offset == baseline_offset &&
         s.rendering_hint == hint && s.gamma == gamma && s.texture_size >= texture_size;
}

// The ASCII atlas; false (and no atlas textures) when it cannot be made.
bool MakeAtlas(SharedObject& s, const sys::font::Font& font, sys::font::TextRenderingHint hint, bool antialiased) {
  // Without an app the limit is 0, so the loop gives up at once and the font does without an
  // atlas.
  const UINT max_edge = g_d3dApp ? std::min(g_d3dApp->caps.MaxTextureWidth, g_d3dApp->caps.MaxTextureHeight) : 0;
  UINT edge = 128;
  for (;;) {
    if (edge > max_edge) return false;
    // A trial layout with no bitmap finds the smallest edge that fits. Each D3DERR_MOREDATA
    // doubles it, from 128 to 256, 512 and so on up to the device's limit.
    const HRESULT hr = LayoutAsciiAtlas(edge, edge, nullptr, font, hint, nullptr, &s.line_height);
    if (SUCCEEDED(hr)) break;
    if (hr != sys::D3DERR_MOREDATA) return false;
    edge *= 2;
  }
  if (FAILED(CreateGlyphTextures(&s.ansi_staging, &s.ansi_texture, edge, edge, antialiased))) return false;
  const std::shared_ptr<sys::font::Bitmap565> scratch = GetScratchBitmap(static_cast<int>(edge), static_cast<int>(edge));
  scratch->Fill(0, 0, static_cast<int>(edge), static_cast<int>(edge), 0);
  // The second pass draws into the bitmap and fills in the rectangles that Draw looks up.
  HRESULT hr = LayoutAsciiAtlas(edge, edge, scratch.get(), font, hint, s.ascii_rects, &s.line_height);
  const RECT all{0, 0, static_cast<LONG>(edge), static_cast<LONG>(edge)};
  D3DTexture* target = s.ansi_staging ? s.ansi_staging : s.ansi_texture;
  if (SUCCEEDED(hr)) hr = WriteCoverage(target, all, *scratch, s.gamma);
  if (SUCCEEDED(hr) && s.ansi_staging) hr = UploadRect(s.ansi_staging, s.ansi_texture, all);
  if (FAILED(hr)) {
    // Both textures go together: a null ansi_texture is what sends ASCII to the cache in Draw.
    ReleaseTexture(s.ansi_staging);
    ReleaseTexture(s.ansi_texture);
    return false;
  }
  return true;
}

// The name of a glyph texture: format, face, numbers.
void NameTexture(D3DTexture* t, const char* format, const char* face, int a, int b) {
  if (!t) return;
  char name[128];
  // Long names are cut to fit. Formats with a single number ignore the second one.
  std::snprintf(name, sizeof name, format, face, a, b);
  t->SetName(name);
}

}  // namespace

// Fills in a candidate object as far as needed for comparing, then looks for a live match.
// Textures are made after that search, so a candidate that loses to a match costs little.
HRESULT D3DFont::Create(const D3DFontDesc& description, UINT texture_size, std::uint32_t flags) {
  RegisterFontHooks();
  auto made = std::shared_ptr<SSharedObject>(new (std::nothrow) SSharedObject());
  if (!made) return E_OUTOFMEMORY;
  shared = made;
  SSharedObject& s = *made;
  s.desc = description;
  const LOGFONTA& lf = s.desc.logfont;
  const std::int32_t height = lf.lfHeight;
  if (lf.lfQuality == sys::font::NONANTIALIASED_QUALITY) {
    s.rendering_hint = sys::font::TextRenderingHintSingleBitPerPixelGridFit;
    s.gamma = 0;
  } else {
    s.rendering_hint = sys::font::TextRenderingHintAntiAlias;
    s.gamma = 0;
    if (lf.lfWeight < 600) {
      // Up to height 25 this gives a gamma of 60, which rises with the height. From 35 on v
      // reaches 1 and gamma stays 0, as it does for weights of 600 and up.
      const float v = static_cast<float>(std::max(0, height - 25)) / 10.0f * 0.39999998f + 0.6f;
      if (v < 1.0f) s.gamma = static_cast<std::int32_t>(v * 100.0f);
    }
  }
  s.baseline_offset = GetBaselineOffset(s.desc);
  draw_flags = flags;
  {
    varune::critical_section_lock_t lock(FontLock());
    auto& list = Registry().shared;
    for (auto it = list.begin(); it != list.end();) {
      std::shared_ptr<SSharedObject> live = it->lock();
      if (!live) {
        // Objects whose last font is gone are dropped from the list during the search.
        it = list.erase(it);
        continue;
      }
      if (SameShared(*live, s.desc, s.baseline_offset, s.rendering_hint, s.gamma, texture_size)) {
        shared = std::move(live);
        return D3D_OK;
      }
      ++it;
    }
  }
  s.texture_size = texture_size;
  const std::shared_ptr<sys::font::Font> font = GetGdipFont(s.desc);
  if (!font) return E_FAIL;
  const auto hint = static_cast<sys::font::TextRenderingHint>(s.rendering_hint);
  const bool antialiased = lf.lfQuality != sys::font::NONANTIALIASED_QUALITY;
  // A face name may fill its array without a closing zero, so the length is bounded.
  const std::string face(lf.lfFaceName, strnlen(lf.lfFaceName, sizeof lf.lfFaceName));

  bool atlas = false;
  if (!(s.desc.font_flags & NoAtlas)) {
    atlas = MakeAtlas(s, *font, hint, antialiased);
    if (atlas) {
      NameTexture(s.ansi_staging, "ANSI(Tmp):%s(%d)", face.c_str(), height, 0);
      NameTexture(s.ansi_texture, "ANSI:%s(%d)", face.c_str(), height, 0);
    }
  }
  UINT h_ascii = s.line_height;
  if (!atlas) {
    h_ascii = 0;
    // Without an atlas the ASCII rectangles serve as sizes alone, for line height and fixed
    // widths; no texture lies behind them.
    for (int c = 0x20; c <= 0x7e; ++c) {
      const wchar_t wide = static_cast<wchar_t>(c);
      int w = 0, h = 0;
      const sys::font::RectF range = font->MeasureCharacterRange(&wide, 1, 0, 1, 0.0f, 0.0f, hint);
      if (!range.IsEmpty()) {
        const int left = static_cast<int>(std::floor(range.X)), top = static_cast<int>(std::floor(range.Y));
        // Rounds outwards to whole pixels: a range from 2.3 to 8.7 goes from 2 to 9 and is 7 wide.
        w = static_cast<int>(std::ceil(range.X + range.Width)) - left;
        h = static_cast<int>(std::ceil(range.Y + range.Height)) - top;
      } else {
        const sys::font::RectF box = font->MeasureString(&wide, 1, 0.0f, 0.0f, hint);
        w = static_cast<int>(std::lround(box.Width));
        h = static_cast<int>(std::lround(box.Height));
      }
      s.ascii_rects[c - 0x20] = RECT{0, 0, w + 2, h};
      h_ascii = std::max(h_ascii, static_cast<UINT>(std::max(h, 0)));
    }
    s.line_height = std::max(s.line_height, h_ascii);
  }
  // An ANSI font with an atlas gets no cache. RenderGlyph then finds no cells and returns -1.
  if (!(lf.lfCharSet == sys::font::ANSI_CHARSET && atlas)) {
    HRESULT hr = CreateGlyphTextures(&s.cache_staging, &s.cache_texture, texture_size, texture_size, antialiased);
    if (FAILED(hr)) return hr;
    NameTexture(s.cache_staging, "SJIS(Tmp):%s(%d,%d)", face.c_str(), lf.lfWidth, height);
    NameTexture(s.cache_texture, "SJIS:%s(%d,%d)", face.c_str(), lf.lfWidth, height);
    if (font->Unit() == 0) {
      // Adding 0.99 before truncating rounds up nearly every fraction: 24.3 becomes 25, while 24.0
      // stays 24.
      s.cell_width = static_cast<std::int32_t>(font->Size() + 0.99f);
      s.cell_height = std::max(static_cast<std::int32_t>(h_ascii), static_cast<std::int32_t>(font->Height() + 0.99f));
    } else {
      // The width in the description is that of a half-width character, so a cell is twice as
      // wide.
      s.cell_width = lf.lfWidth ? 2 * lf.lfWidth : height;
      s.cell_height = std::max(static_cast<std::int32_t>(h_ascii), height);
    }
    if (lf.lfWeight > 599) s.cell_width += 1;
    if (lf.lfItalic) {
      const wchar_t blanks[2] = {L' ', L' '};
      // Slanted glyphs lean out of their box, so italic cells get a quarter of the width of two
      // blanks on top.
      s.cell_width += static_cast<std::int32_t>(0.25f * font->MeasureString(blanks, 2, 0.0f, 0.0f, hint).Width);
    }
    if (s.cell_width > 0 && s.cell_height > 0) {
      // Whole cells alone count: a 512 texture with cells of 25 by 31 holds 20 columns and 16
      // rows, 320 cells.
      s.cell_count = (texture_size / static_cast<UINT>(s.cell_width)) * (texture_size / static_cast<UINT>(s.cell_height));
    }
    s.cells.assign(s.cell_count, GlyphCell{});
    s.line_height = std::max(s.line_height, static_cast<UINT>(std::max(s.cell_height, 0)));
    // A new system-memory texture is dirty as a whole.
    s.cache_dirty = RECT{0, 0, static_cast<LONG>(texture_size), static_cast<LONG>(texture_size)};
  }
  {
    // Listed once it is complete, so a failed Create is not offered to other fonts.
    varune::critical_section_lock_t lock(FontLock());
    Registry().shared.push_back(made);
  }
  return D3D_OK;
}

HRESULT GetFont(D3DFont** out, const D3DFontDesc& description, UINT texture_size) {
  if (!out) return E_FAIL;
  *out = nullptr;
  D3DFontDesc d = description;
  LOGFONTA& lf = d.logfont;
  // A negative height is taken by its size. The 64-bit step matters for the most negative value,
  // whose opposite does not fit in a LONG.
  const long long h = lf.lfHeight < 0 ? -static_cast<long long>(lf.lfHeight) : lf.lfHeight;
  lf.lfHeight = static_cast<LONG>(std::min<long long>(h, 0x7FFFFFFF));
  if (lf.lfWidth == 0) lf.lfWidth = std::max(1, lf.lfHeight / 2);
  // Leaves two qualities in play, the two cases that Create tells apart.
  if (lf.lfQuality != sys::font::NONANTIALIASED_QUALITY) lf.lfQuality = sys::font::ANTIALIASED_QUALITY;
  if (d.font_flags & D3DFont::AutoPitch) {
    d.font_flags &= ~static_cast<std::uint32_t>(D3DFont::AutoPitch);
    if (!(d.font_flags & D3DFont::Proportional)) {
      const auto metrics = GetOutlineMetrics(lf);
      // Despite its name, this bit is set for fonts of variable pitch, so it is those that become
      // proportional here.
      if (metrics && (metrics->otmTextMetrics.tmPitchAndFamily & sys::font::TMPF_FIXED_PITCH)) {
        d.font_flags |= D3DFont::NoAtlas | D3DFont::Proportional;
      }
    }
  }
  if (texture_size == 0) {
    const float height = static_cast<float>(lf.lfHeight);
    if (d.font_flags & (D3DFont::NoAtlas | D3DFont::Proportional)) {
      // Height 24 gives 512 and height 40 gives 1024, up to 2048 for large fonts.
      texture_size = static_cast<UINT>(std::clamp(static_cast<int>(height / 25.0f + 0.5f), 1, 4) * 512);
    } else {
      // Smaller steps here: height 24 gives 256 and height 30 gives 512, again up to 2048.
      texture_size = static_cast<UINT>(std::clamp(static_cast<int>(height / 20.0f + 0.6f), 1, 8) * 256);
    }
  }
  // Path flags stay in the description, where they decide which fonts can share an object. The
  // rest belong to this font alone.
  const std::uint32_t draw_flags = d.font_flags & ~D3DFont::kPathFlags;
  d.font_flags &= D3DFont::kPathFlags;
  auto* font = new (std::nothrow) D3DFont();
  if (!font) return E_OUTOFMEMORY;
  {
    varune::critical_section_lock_t lock(FontLock());
    font->refcount = 1;
    Registry().fonts.push_back(font);
  }
  *out = font;
  // The font is already listed and handed out with one reference, so the caller owns it even when
  // this returns a failure.
  return font->Create(d, texture_size, draw_flags);
}

HRESULT GetFont(D3DFont** out, const D3DFontDesc& description, std::uint32_t font_flags, UINT texture_size) {
  D3DFontDesc d = description;
  d.font_flags = font_flags;
  return GetFont(out, d, texture_size);
}

// Frees every listed font whatever its count, so pointers still held elsewhere are dangling
// afterwards. ReleaseListedFont can be called on such a pointer, as it checks the list first.
void ReleaseAllFonts() {
  varune::critical_section_lock_t lock(FontLock());
  auto& list = Registry().fonts;
  while (!list.empty()) {
    D3DFont* f = list.front();
    // The same font stays at the front until its count runs out: a count of 3 takes three passes.
    if (--f->refcount > 0) continue;
    f->user_icon.reset();
    list.pop_front();
    std::shared_ptr<SharedObject> drop = std::move(f->shared);
    delete f;
  }
  ReleaseUserIcon();
  ClearUserIconMap();
}

// Refills the device textures from their system-memory copies after a reset. Objects without
// staging textures have no copy to refill from and are passed over.
void RestoreFontTextures(int, int, void*) {
  varune::critical_section_lock_t lock(FontLock());
  for (const std::weak_ptr<SharedObject>& weak : Registry().shared) {
    std::shared_ptr<SharedObject> s = weak.lock();
    if (!s) continue;
    if (s->ansi_staging && s->ansi_texture) UploadRect(s->ansi_staging, s->ansi_texture, FullRect(s->ansi_staging));
    if (s->cache_staging && s->cache_texture) {
      UploadRect(s->cache_staging, s->cache_texture, FullRect(s->cache_staging));
      s->cache_dirty = RECT{};
    }
    // The full copy included any glyphs still waiting, so no upload is left to do.
    s->staging_dirty = 0;
  }
}

bool FontListed(const D3DFont* font) {
  if (!font) return false;
  varune::critical_section_lock_t lock(FontLock());
  for (const D3DFont* f : Registry().fonts) {
    // Compares addresses and does not look inside font, so a pointer to a freed font may be
    // passed.
    if (f == font) return true;
  }
  return false;
}

int ReleaseListedFont(D3DFont* font) {
  varune::critical_section_lock_t lock(FontLock());
  // The lock covers both the test and the release, so no other thread can free the font in
  // between. An unlisted font gives 0.
  return FontListed(font) ? font->Release() : 0;
}

std::size_t FontCount() {
  varune::critical_section_lock_t lock(FontLock());
  return Registry().fonts.size();
}

std::size_t SharedFontObjectCount() {
  varune::critical_section_lock_t lock(FontLock());
  std::size_t n = 0;
  // Expired entries stay in the list until Create next sweeps it, so they are left out of the
  // count.
  for (const auto& w : Registry().shared) n += w.expired() ? 0 : 1;
  return n;
}

char SkipSignedNumber(const char** cursor, const char* end) {
  const char* p = *cursor;
  // Steps over the character under the cursor first, the opening bracket, ':' or ',', and then
  // over the number. The cursor stays on the character that ended it, which is also the result, or
  // zero at the end.
  if (p < end) ++p;
  if (p < end && (*p == '+' || *p == '-')) ++p;
  while (p < end && *p >= '0' && *p <= '9') ++p;
  *cursor = p;
  return p < end ? *p : '\0';
}

// Copies the text as shown, with line breaks but without markup or escaping backslashes. The
// output is no longer than the input, so dest needs the input's length plus one. A null begin
// gives an empty string.
void CopyTextNewlines(char* dest, const char* begin, const char* end, std::uint32_t flags) {
  if (!dest) return;
  char* out = dest;
  if (begin && !end) end = begin + std::strlen(begin);
  const bool markup = !(flags & D3DFont::NoMarkup);
  const char* p = begin;
  while (p && p < end) {
    const char c = *p;
    if (c == '\0') {
      ++p;
      continue;
    }
    if (markup && (c == '[' || c == '{')) {
      ++p;
      if (c == '[' && p < end && *p == ']') {
        ++p;
        continue;
      }
      ReadMarkupNumber(&p, end);
      continue;
    }
    if (markup && c == '<' && (flags & D3DFont::RotationMarkup)) {
      // As Draw reads it: a number, then ':' and a number, then ',' and a
      // number, then the closing character.
      if (SkipSignedNumber(&p, end) == ':' && SkipSignedNumber(&p, end) == ',') SkipSignedNumber(&p, end);
      if (p < end) p += CharBytes(p, end);
      continue;
    }
    if (markup && c == '\\') {
      ++p;
      if (p >= end) break;
      if (*p == '\0') {
        ++p;
        continue;
      }
    }
    const int n = CharBytes(p, end);
    std::memcpy(out, p, static_cast<std::size_t>(n));
    out += n;
    p += n;
  }
  *out = '\0';
}
