#pragma once
// What the bitmap font takes from the glyph engine (sys/font.h, the GDI and
// GDI+ stand-in): its start-up, a cache of engine fonts by LOGFONTA, the
// outline metrics and fixed advances of faces, the baseline offset that
// lines different faces up on one baseline, the one scratch bitmap that
// glyphs are drawn into, the conversion of the bitmap's grey levels into
// alpha texels of whatever format the device takes, the glyph textures with
// their system-memory copies, and the layout of the printable ASCII
// characters in one texture (the ASCII atlas).
//
// The caches and the scratch bitmap belong to the thread that draws text
// (the main thread); the engine's start-up state is under the GDI+ lock.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "render/d3d.h"
#include "sys/font.h"
#include "vlib/critical_section.h"

using sys::font::LOGFONTA;
using sys::font::OUTLINETEXTMETRICA;
using sys::font::SIZE;
using sys::font::TEXTMETRICA;

class D3DTexture;

// A font description: a LOGFONTA, a vertical text offset in units of the
// font height, and the font flags (bits 0 to 2 select the glyph path, the
// others are drawing flags; see render/font.h).
struct D3DFontDesc {
  LOGFONTA logfont;
  float baseline_factor;
  std::uint32_t font_flags;
};
static_assert(sizeof(D3DFontDesc) == 68, "the description is copied as a 68-byte record");

// Equal face names (strcmp) and equal other LOGFONTA members.
bool SameLogFont(const LOGFONTA& a, const LOGFONTA& b);

// The GDI+ lock.
varune::critical_section_t& GdiplusLock();
// Starts the engine once: true when it started now. A failure logs
// "GDIPLUS::Initialize: <status text>"; a second call does nothing and
// returns false.
bool GdiplusInit();
// Empties the font cache, drops the scratch bitmap and stops the engine.
void GdiplusTerm();
// The text of an engine status ("Generic Error", ...; "Unknown Status").
const char* GdiplusStatusText(int status);

// The engine font of a description (its height made negative: the em),
// from the cache; null when the engine refuses it. A cache of more than 32
// entries first loses the entry used longest ago. The first time a face is
// drawn with another family than its own name, one log line says so.
std::shared_ptr<sys::font::Font> GetGdipFont(const D3DFontDesc& desc);
std::size_t GdipFontCacheSize();

// The shared scratch bitmap, at least width x height: a new one of
// max(width rounded up to 4 + 32, 256) x max(height + 32, 256) when the
// current one is too narrow or too low.
std::shared_ptr<sys::font::Bitmap565> GetScratchBitmap(int width, int height);

// The outline metrics of a LOGFONTA (its height negated), from a two-slot
// cache; null when the face has none.
std::shared_ptr<const OUTLINETEXTMETRICA> GetOutlineMetrics(const LOGFONTA& font);
// Reference ascent of the default message font at the height minus the
// ascent of the description's face; 0 for height 0, for the message
// font's own face and when metrics are missing.
int GetBaselineOffset(const D3DFontDesc& desc);
// tmAveCharWidth when tmMaxCharWidth - tmAveCharWidth < 2, else 0 (cached).
int GetFixedAdvance(const LOGFONTA& font);

// Converts the coverage of width x height scratch pixels (the 6-bit green
// of RGB565) into texels of the format: 0 for no coverage, else white with
// the coverage in alpha (with a gamma in percent other than 0:
// min(2^n - 1, trunc((c / 2^n)^(gamma / 100) * 2^n))). False for a format
// it does not write.
bool ConvertCoverage(void* texels, int texel_pitch, D3DFORMAT format, const std::uint16_t* scratch,
                     int scratch_pitch, int width, int height, int gamma);

// Makes a system-memory staging texture and a dynamic default-pool texture
// of one format: A8 (only with per-stage constants), then A8L8 and A4L4
// (A4L4 first when not antialiased), A4R4G4B4, A8R8G8B8, A2B10G10R10,
// A1R5G5B5. The last format's error when none works.
HRESULT CreateGlyphTextures(D3DTexture** staging, D3DTexture** texture, UINT width, UINT height, bool antialiased);

// Lays the characters 0x20 to 0x7e out in rows of a width x height
// texture. With a target the characters are drawn into it and rects (95
// entries) receive their rectangles. line_height keeps the largest glyph
// height. D3DERR_MOREDATA when they do not fit.
HRESULT LayoutAsciiAtlas(UINT width, UINT height, sys::font::Bitmap565* target, const sys::font::Font& font,
                         sys::font::TextRenderingHint hint, RECT* rects, UINT* line_height);

// Test seam: forgets every cache (fonts, metrics, advances, reference
// ascents, scratch bitmap).
void ResetGlyphCachesForTest();
