#pragma once
// Fonts over FreeType and fontconfig, shaped like the parts of GDI and GDI+
// that the bitmap font uses:
// - LOGFONTA, the text metrics of a LOGFONTA and whether a family is
//   installed (GDI: CreateFontIndirectA, GetTextMetricsA,
//   GetOutlineTextMetricsA, EnumFontFamiliesA);
// - the GDI+ start-up, fonts made from a LOGFONTA, string measuring and
//   drawing into a 16-bit RGB565 bitmap (GdiplusStartup,
//   GdipCreateFontFromLogfontA, GdipMeasureString,
//   GdipMeasureCharacterRanges, GdipDrawString).
//
// Layout follows GDI+'s model: a font made from a LOGFONTA of negative
// height h has an em of h pixels in world units; a measured or drawn string
// has 1/6 em of padding at its left and right end (trailing blanks take no
// room, a string of blanks measures as the padding alone); a line is the
// face's line spacing high and the baseline lies one ascent below its top.
// Antialiased text uses unhinted outlines at fractional positions; the
// single-bit hint uses hinted outlines and advances on the pixel grid.
//
// Windows face names map to installed families through an alias table
// (Japanese gothic faces such as "ＭＳ ゴシック", "BIZ UDゴシック" and "メイリオ"
// to IPAGothic and other gothic CJK families, mincho faces to a serif CJK
// family when one is installed, else a gothic one, "Arial" to Liberation
// Sans or DejaVu Sans, ...); a face that is installed under its own name is
// used as it is. Bold and italic are simulated when the family lacks them.
//
// Face names in LOGFONTA are CP932. Everything here may be called from any
// thread; one lock serialises the FreeType and fontconfig calls.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace sys::font {

using BYTE = std::uint8_t;
using LONG = std::int32_t;
using UINT = std::uint32_t;

constexpr int LF_FACESIZE = 32;
constexpr BYTE ANSI_CHARSET = 0;
constexpr BYTE SHIFTJIS_CHARSET = 128;
constexpr BYTE NONANTIALIASED_QUALITY = 3;
constexpr BYTE ANTIALIASED_QUALITY = 4;
constexpr BYTE DEFAULT_PITCH = 0;
constexpr BYTE FIXED_PITCH = 1;
constexpr BYTE VARIABLE_PITCH = 2;
// tmPitchAndFamily bits: bit 0 set means a variable pitch (the Windows name
// says the opposite), then vector, TrueType; the family in the high nibble.
constexpr BYTE TMPF_FIXED_PITCH = 0x01;
constexpr BYTE TMPF_VECTOR = 0x02;
constexpr BYTE TMPF_TRUETYPE = 0x04;
constexpr BYTE FF_ROMAN = 0x10;
constexpr BYTE FF_SWISS = 0x20;
constexpr BYTE FF_MODERN = 0x30;

struct LOGFONTA {
  LONG lfHeight;
  LONG lfWidth;
  LONG lfEscapement;
  LONG lfOrientation;
  LONG lfWeight;
  BYTE lfItalic;
  BYTE lfUnderline;
  BYTE lfStrikeOut;
  BYTE lfCharSet;
  BYTE lfOutPrecision;
  BYTE lfClipPrecision;
  BYTE lfQuality;
  BYTE lfPitchAndFamily;
  char lfFaceName[LF_FACESIZE];
};
static_assert(sizeof(LOGFONTA) == 60, "LOGFONTA is stored as a 60-byte registry value");

struct SIZE {
  LONG cx;
  LONG cy;
};

struct TEXTMETRICA {
  LONG tmHeight;
  LONG tmAscent;
  LONG tmDescent;
  LONG tmInternalLeading;
  LONG tmExternalLeading;
  LONG tmAveCharWidth;
  LONG tmMaxCharWidth;
  LONG tmWeight;
  LONG tmOverhang;
  LONG tmDigitizedAspectX;
  LONG tmDigitizedAspectY;
  BYTE tmFirstChar;
  BYTE tmLastChar;
  BYTE tmDefaultChar;
  BYTE tmBreakChar;
  BYTE tmItalic;
  BYTE tmUnderlined;
  BYTE tmStruckOut;
  BYTE tmPitchAndFamily;
  BYTE tmCharSet;
};

// The members of OUTLINETEXTMETRICA that a TrueType face answers here.
struct OUTLINETEXTMETRICA {
  UINT otmSize;
  TEXTMETRICA otmTextMetrics;
  UINT otmEMSquare;
  int otmAscent;   // typographic ascent, pixels
  int otmDescent;  // typographic descent, pixels (negative below the baseline)
  UINT otmLineGap;
  UINT otmsCapEmHeight;
  UINT otmsXHeight;
  int otmMacAscent;
  int otmMacDescent;
  UINT otmMacLineGap;
};

// --- GDI ---

// EnumFontFamiliesA: whether a family of this name (CP932) is installed,
// compared without regard to case; every family name of a font counts
// (IPAGothic is also "IPAゴシック"). Aliases do not count.
bool FamilyInstalled(std::string_view cp932_name);
// Test seam: answers FamilyInstalled with the query (given the UTF-8 name)
// instead of fontconfig; an empty function puts fontconfig back.
using FamilyQuery = std::function<bool(const std::string& utf8_name)>;
void SetFamilyQueryForTest(FamilyQuery query);

// What a LOGFONTA is drawn with.
struct FaceMatch {
  std::string requested;  // the face name, UTF-8
  std::string family;     // the installed family used, UTF-8
  std::string file;
  int index = 0;          // face index in the file
  bool aliased = false;   // family differs from the requested name
  bool synthetic_bold = false;
  bool synthetic_italic = false;
};
// False when no font at all is installed.
bool MatchFace(const LOGFONTA& font, FaceMatch* out);

// CreateFontIndirectA + GetTextMetricsA. A negative height is the em in
// pixels, a positive one the cell height (ascent + descent), 0 a cell of 16.
// The width is not applied. False when no face can be opened.
bool GetTextMetrics(const LOGFONTA& font, TEXTMETRICA* out);
// CreateFontIndirectA + GetOutlineTextMetricsA: the size of the record, or
// 0 when the face has no outline metrics; fills out when size is at least
// that size.
UINT GetOutlineTextMetrics(const LOGFONTA& font, UINT size, OUTLINETEXTMETRICA* out);

// --- GDI+ ---

enum Status : int {
  Ok = 0,
  GenericError = 1,
  InvalidParameter = 2,
  OutOfMemory = 3,
  ObjectBusy = 4,
  InsufficientBuffer = 5,
  NotImplemented = 6,
  Win32Error = 7,
  WrongState = 8,
  Aborted = 9,
  FileNotFound = 10,
  ValueOverflow = 11,
  AccessDenied = 12,
  UnknownImageFormat = 13,
  FontFamilyNotFound = 14,
  FontStyleNotFound = 15,
  NotTrueTypeFont = 16,
  UnsupportedGdiplusVersion = 17,
  GdiplusNotInitialized = 18,
  PropertyNotFound = 19,
  PropertyNotSupported = 20,
  ProfileNotFound = 21,
};

// Starts the glyph engine; token receives a non-zero value on success.
Status GdiplusStartup(std::uintptr_t* token);
// Fonts made before stay usable; new ones fail until the next start-up.
void GdiplusShutdown(std::uintptr_t token);
// Test seam: the next start-ups fail with status (Ok: they work again).
void FailGdiplusStartupForTest(Status status);

enum TextRenderingHint : int {
  TextRenderingHintSystemDefault = 0,
  TextRenderingHintSingleBitPerPixelGridFit = 1,
  TextRenderingHintSingleBitPerPixel = 2,
  TextRenderingHintAntiAliasGridFit = 3,
  TextRenderingHintAntiAlias = 4,
  TextRenderingHintClearTypeGridFit = 5,
};

struct RectF {
  float X = 0.0f, Y = 0.0f, Width = 0.0f, Height = 0.0f;
  bool IsEmpty() const { return Width <= 0.0f || Height <= 0.0f; }
};

// A 16-bit RGB565 bitmap, rows from the top.
class Bitmap565 {
 public:
  Bitmap565(int width, int height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  int Stride() const { return width_ * 2; }  // bytes per row
  std::uint16_t* Row(int y) { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  const std::uint16_t* Row(int y) const { return pixels_.data() + static_cast<std::size_t>(y) * width_; }
  // Fills the part of the rectangle inside the bitmap.
  void Fill(int x, int y, int width, int height, std::uint16_t colour);

 private:
  int width_, height_;
  std::vector<std::uint16_t> pixels_;
};

class Font {
 public:
  // GdipCreateFontFromLogfontA: GdiplusNotInitialized before the start-up,
  // InvalidParameter for a height of 0, FontFamilyNotFound when no face can
  // be opened.
  static Status FromLogfont(const LOGFONTA& font, std::shared_ptr<Font>* out);
  ~Font();
  Font(const Font&) = delete;
  Font& operator=(const Font&) = delete;

  // The em in pixels, in world units (unit 0).
  float Size() const { return size_; }
  int Unit() const { return 0; }
  // The line spacing in pixels (GdipGetFontHeight on a 96-dpi graphics).
  float Height() const { return line_spacing_; }
  float Ascent() const { return ascent_; }
  // GdipGetLogFontA: the LOGFONTA it was made from, its height the negative em.
  const LOGFONTA& LogFont() const { return logfont_; }
  const FaceMatch& Match() const { return match_; }

  // The bounding box of a string laid out from (x, y).
  RectF MeasureString(const wchar_t* text, int length, float x, float y, TextRenderingHint hint) const;
  // The bounds of characters [first, first + count) of a string laid out
  // from (x, y); empty for blanks.
  RectF MeasureCharacterRange(const wchar_t* text, int length, int first, int count, float x, float y,
                              TextRenderingHint hint) const;
  // Draws the string in white over what the bitmap holds, laid out from
  // (x, y); pixels outside the bitmap are skipped.
  void DrawString(Bitmap565* target, const wchar_t* text, int length, float x, float y,
                  TextRenderingHint hint) const;

 private:
  struct Impl;
  Font() = default;
  // Advance of one character in pixels under the hint.
  float Advance(wchar_t c, TextRenderingHint hint) const;

  std::unique_ptr<Impl> impl_;
  LOGFONTA logfont_{};
  FaceMatch match_;
  float size_ = 0.0f;
  float ascent_ = 0.0f;
  float line_spacing_ = 0.0f;
};

}  // namespace sys::font
