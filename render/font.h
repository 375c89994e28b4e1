#pragma once
// D3DFont: draws CP932 text onto the render target from glyph textures.
// The printable ASCII characters of most fonts are laid out once in an
// atlas texture; every other character (for some fonts every character) is
// rasterised on first use into a cell of a fixed grid in a second texture,
// the glyph cache, where it stays until the cell is reused (cells are
// reused in the order they were filled). Fonts with equal descriptions
// share one set of textures (D3DFont::SSharedObject). System-memory copies
// of both textures let the glyphs survive a device reset.
//
// Markup inside the text (unless NoMarkup):
//   [rrggbb] [aarrggbb]  colour (hex; the alpha scales the default's); []
//                        and a value of 0 return to the default colour
//   {n}                  icon n of the icon strip (render/user_icon.h)
//   <deg> <deg:dy> <deg:dx,dy> <>   rotation about each glyph's centre and
//                        an offset in percent of the height (RotationMarkup)
//   \c                   the character c itself
// "\n", "\r" and "\r\n" break the line. One call can draw the text at
// several offsets at once (outlines, shadows) in one draw per glyph.
//
// Main thread only; the font lock serialises the font list, the shared
// objects, releases, the reset callback and the user icons.
#include <cstdint>
#include <memory>
#include <vector>

#include "render/d3d.h"
#include "render/glyph_raster.h"
#include "vlib/critical_section.h"

class D3DTexture;
class D3DFont_UserIcon;
struct GlyphRotation;

// The font lock.
varune::critical_section_t& FontLock();

class D3DFont {
 public:
  // Flags of D3DFontDesc::font_flags: bits 0 to 2 select the glyph path and
  // stay in the description, the others are drawing flags.
  enum : std::uint32_t {
    NoAtlas = 0x1,             // every character from the glyph cache
    Proportional = 0x2,        // each glyph advances by its measured width
    AutoPitch = 0x4,           // GetFont: NoAtlas | Proportional for variable-pitch faces
    IgnoreColorMarkup = 0x100, // colour markup keeps the default colour
    HideIcons = 0x200,         // icon markup draws nothing (the pen still moves a cell)
    IconsAtOffsets = 0x400,    // icons at every offset, lowered by 0.85 x baseline offset
    GreyIcons = 0x800,         // icons grey by the lightness of the current colour
    MeasureIcons = 0x10000,    // MeasureText counts an icon as one cell
    OverlapVoicedMarks = 0x1000000,  // "゛" and "゜" over the preceding character
    RotationMarkup = 0x2000000,
    NoMarkup = 0x4000000,
    GreyText = 0x8000000,      // glyphs grey: alpha kept, R = G = B = (max + min) / 2
  };
  static constexpr std::uint32_t kPathFlags = 0x7;

  struct GlyphCell {
    std::int32_t age = 0;    // 0: free or oldest
    std::uint32_t code = 0;  // one or two CP932 bytes, first byte low
    RECT rect{};
    float advance = 0.0f;
  };

  // The glyph textures and metrics that equal descriptions share.
  struct SSharedObject {
    SSharedObject();
    ~SSharedObject();  // releases the four textures under the font lock
    SSharedObject(const SSharedObject&) = delete;
    SSharedObject& operator=(const SSharedObject&) = delete;

    // offsets: count pairs of floats; pending and current colours in/out.
    HRESULT Draw(int x, int y, const float* offsets, int count, const char* begin, const char* end, float scale_x,
                 float scale_y, std::uint32_t flags, D3DCOLOR default_color, D3DCOLOR* pending_color,
                 D3DCOLOR* current_color, const std::shared_ptr<D3DFont_UserIcon>& icon);
    // The unscaled size that Draw would cover.
    SIZE MeasureText(SIZE* out, const char* begin, const char* end, std::uint32_t flags,
                     const std::shared_ptr<D3DFont_UserIcon>& icon);
    // The replacement rule: rasterises the character into the oldest cell
    // and returns its index; -1 when it cannot (no cells, no engine font,
    // a failed write).
    int RenderGlyph(std::uint32_t code);
    // The cell of a character, rasterised when it has none; -1 as above.
    int CellOf(std::uint32_t code);
    // Uploads the dirty part of a staging copy into its texture.
    HRESULT UploadCache();

    D3DTexture* ansi_staging = nullptr;
    D3DTexture* cache_staging = nullptr;
    std::uint8_t staging_dirty = 0;
    D3DTexture* ansi_texture = nullptr;
    D3DTexture* cache_texture = nullptr;
    D3DFontDesc desc{};
    UINT line_height = 0;
    UINT texture_size = 0;
    std::int32_t baseline_offset = 0;
    std::int32_t rendering_hint = 0;
    std::int32_t gamma = 0;
    RECT ascii_rects[95] = {};
    std::int32_t cell_width = 0;
    std::int32_t cell_height = 0;
    UINT cell_count = 0;
    std::vector<GlyphCell> cells;
    RECT cache_dirty{};  // part of cache_staging not yet uploaded (empty: none)
    // The cell of each cached character code (one or two bytes): 256 pages
    // of 256 entries, a page made when a code in it first gets a cell.
    class CellIndex {
     public:
      // The code's cell; -1 when it has none.
      int find(std::uint32_t code) const {
        if (code > 0xFFFF) return -1;
        const std::unique_ptr<int[]>& page = pages_[code >> 8];
        return page ? page[code & 0xFF] : -1;
      }
      void set(std::uint32_t code, int cell);
      void erase(std::uint32_t code);
      void clear();

     private:
      std::unique_ptr<int[]> pages_[256];
    };
    CellIndex cell_index;

   private:
    HRESULT DrawGlyphQuads(const float* offsets, int count, D3DCOLOR colour, float scale_x, float scale_y,
                           const RECT& clip, D3DTexture* texture, const GlyphRotation& rotation,
                           const RECT& source, float pen_x, float pen_y);
  };

  D3DFont();
  D3DFont(const D3DFont&) = delete;
  D3DFont& operator=(const D3DFont&) = delete;

  HRESULT Create(const D3DFontDesc& desc, UINT texture_size, std::uint32_t draw_flags);
  // The text from begin to end (end null: to the terminating NUL), with
  // this font's colours, flags, icon strip and scale.
  HRESULT Draw(int x, int y, const char* begin, const char* end = nullptr);
  HRESULT Draw(int x, int y, const float* offsets, int count, const char* begin, const char* end = nullptr);
  SIZE MeasureText(const char* begin, const char* end = nullptr);

  int AddRef();
  // Lowers the count; at 0 the font leaves the font list and is deleted.
  int Release();

  std::int32_t refcount = 0;
  std::shared_ptr<SSharedObject> shared;
  std::uint32_t draw_flags = 0;
  D3DCOLOR default_color = 0xFFFFFFFFu;
  D3DCOLOR pending_color = 0;
  D3DCOLOR current_color = 0xFFFFFFFFu;
  std::shared_ptr<D3DFont_UserIcon> user_icon;
  float scale_x = 1.0f;
  float scale_y = 1.0f;

 private:
  ~D3DFont();
  friend void ReleaseAllFonts();
};

// Normalises a copy of the description (height |h|, width 0 -> max(1,
// h / 2), quality 3 or 4, AutoPitch, texture size 0 -> the size for the
// height) and makes a font: it is in the font list with count 1 and in *out
// before Create runs, so a font whose textures failed stays there and draws
// nothing. E_OUTOFMEMORY leaves *out null.
HRESULT GetFont(D3DFont** out, const D3DFontDesc& desc, UINT texture_size);
// The same with the font flags given in place of the description's.
HRESULT GetFont(D3DFont** out, const D3DFontDesc& desc, std::uint32_t font_flags, UINT texture_size);

// Shutdown: every font, the program-wide user icon and the user-icon map.
void ReleaseAllFonts();
// Device-reset callback: uploads every staging copy into its texture.
void RestoreFontTextures(int phase, int ok, void* context);
// Sets the fonts' device-resource hook and registers the reset callback
// (once). Making a font or loading a strip does it.
void RegisterFontHooks();

// Fonts in the list and live shared objects (tests and reports).
std::size_t FontCount();
// The font is still on the font list (not freed by ReleaseAllFonts).
bool FontListed(const D3DFont* font);
// Releases one reference while the font is on the list; a font that the
// shutdown already freed is left alone (0).
int ReleaseListedFont(D3DFont* font);
std::size_t SharedFontObjectCount();

// Copies begin..end without markup (as Draw reads it, unless NoMarkup),
// then a NUL; "\r\n" and a lone "\r" are copied as they are. dest must hold
// (end - begin) + 1 bytes.
void CopyTextNewlines(char* dest, const char* begin, const char* end, std::uint32_t flags);
// Steps over the character at the cursor, an optional sign and decimal
// digits; returns the character after them (0 at the end).
char SkipSignedNumber(const char** cursor, const char* end);

// Test seam: every glyph, atlas character and icon that Draw puts on the
// target, with its destination, source and colour.
struct GlyphDrawTrace {
  enum Kind : std::uint8_t { Atlas, Cached, Icon } kind;
  std::uint32_t code;  // character code, or the icon index
  float x, y;          // top-left: the pen moved by the rotation offsets (icons: their left, top)
  D3DCOLOR colour;
  RECT source;
  float angle;
};
using GlyphDrawObserver = void (*)(const GlyphDrawTrace& trace, void* context);
void SetGlyphDrawObserverForTest(GlyphDrawObserver observer, void* context);
