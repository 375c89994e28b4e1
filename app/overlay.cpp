/*
 * Composes a four-line status text and draws it over the picture, and separately saves the
 * rendered view as an image file. The text is drawn twice with a font that is made on first use
 * and kept in a file-wide pointer until ReleaseFpsOverlayFont drops it. A capture reads render
 * target 0 back into memory, cuts out DrawingRectangle, encodes the cut by CaptureFormat and
 * writes it under a name built from the time. Both tools do nothing while there is no device.
 */
#include "app/overlay.h"

#include <cmath>
#include <cstdio>
#include <cwchar>

#include "app/frame.h"
#include "app/main_window.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "render/font_tables.h"
#include "sys/file.h"
#include "sys/gfx/direct3d.h"
#include "sys/image.h"
#include "sys/input.h"
#include "sys/main_window.h"

namespace varune::app {

namespace detail_overlay {

D3DFont* g_fps_font = nullptr;
constexpr int kVkScroll = 0x91;
constexpr int kJpegQuality = 90;

}  // namespace detail_overlay

// The height grows with the square root of the width and never falls below 13: widths up to 1280
// give 13, 2560 gives 1.414 × 13 = 18 after truncation, and 5120 gives 26.
int FpsFontHeight(unsigned width) {
  const float scale = std::fmax(std::sqrt(static_cast<float>(width) / 1280.0f), 1.0f);
  return static_cast<int>(scale * 13.0f);
}

// g_d3dApp must be set before the call, which DrawFpsOverlay checks. The result is that of
// snprintf: negative on an error, and the full length wanted, not the length stored, when the text
// is cut to size.
int FormatFpsText(char* out, std::size_t size) {
  const FrameState& f = GetFrameState();
  // The floor of 0.01 keeps an interval of zero from dividing by zero; 30 frames in 0.5 seconds
  // give 60.00.
  const double fps = static_cast<unsigned>(f.fps_last_frames) / std::fmax(0.01, f.fps_last_length);
  // The low bit of GetKeyState is the toggle state, so " REC" shows while Scroll Lock is on, not
  // while the key is held.
  const bool rec = (sys::GetKeyState(detail_overlay::kVkScroll) & 1) != 0;
  const D3DPRESENT_PARAMETERS& p = g_d3dApp->present;
  D3DDISPLAYMODE mode{};
  if (g_d3dApp->d3d) g_d3dApp->d3d->GetAdapterDisplayMode(g_d3dApp->adapter, &mode);
  const char* format = D3DFormatName(mode.Format, nullptr);
  const char* depth = D3DFormatName(p.AutoDepthStencilFormat, nullptr);
  int x = 0, y = 0;
  if (const auto& pointer = GetFrameEnvironment().get_cursor) pointer(&x, &y);
  const int n = std::snprintf(out, size, "FPS=%.02f%s\r\n%dx%d(%s:%dHz)\r\n%s(%s)\r\n(%ld,%ld)", fps, rec ? " REC" : "",
                              p.BackBufferWidth, p.BackBufferHeight, p.Windowed ? "Win" : "Full",
                              mode.RefreshRate, format ? format : "", depth ? depth : "", static_cast<long>(x),
                              static_cast<long>(y));
  return n;
}

D3DFont* FpsOverlayFont() { return detail_overlay::g_fps_font; }

// Clearing the pointer lets the next DrawFpsOverlay make a fresh font, and makes a second release
// harmless.
void ReleaseFpsOverlayFont() {
  if (detail_overlay::g_fps_font) detail_overlay::g_fps_font->Release();
  detail_overlay::g_fps_font = nullptr;
}

void DrawFpsOverlay() {
  if (!Shell().fps_overlay || !g_d3dApp || !g_d3dApp->device) return;
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  // The height is fixed when the font is made. A later change of the back-buffer width shows only
  // after ReleaseFpsOverlayFont.
  if (!detail_overlay::g_fps_font) {
    D3DFontDesc desc = DefaultMessageFontDesc();
    desc.logfont.lfHeight = FpsFontHeight(g_d3dApp->present.BackBufferWidth);
    D3DFont* font = nullptr;
    // The shared pointer stays null on failure, so the next frame tries again.
    if (FAILED(GetFont(&font, desc, 0)) || !font) return;
    detail_overlay::g_fps_font = font;
  }
  D3DFont* font = detail_overlay::g_fps_font;
  char text[512];
  if (FormatFpsText(text, sizeof(text)) < 0) return;
  // At the view's left edge, below the battle HUD's gauges down that side
  // (the player's, the DP and the valets', 176 of the 720 layout rows), so
  // that it covers none of them.
  const int left = DrawingRectangle.left;
  // Multiplying before dividing keeps the fraction from becoming zero in integers: a view 1080
  // rows high gives 1080 × 176 / 720 = 264.
  const int top = DrawingRectangle.top + (DrawingRectangle.bottom - DrawingRectangle.top) * 176 / 720;
  // The black copy goes first, two pixels right and down, so that the green text lies over it and
  // stays readable on bright pictures.
  font->default_color = font->current_color = 0xFF000000u;
  font->Draw(left + 2, top + 2, text);
  font->default_color = font->current_color = 0xFF00FF00u;
  font->Draw(left, top, text);
}

ScreenshotEnvironment& GetScreenshotEnvironment() {
  static ScreenshotEnvironment env{[] {
    sys::CalendarTime t;
    int offset = 0;
    // When the local time cannot be had, UTC stands in, so a capture still gets a dated name.
    if (!sys::LocalTime(&t, &offset)) t = sys::UtcTime();
    return t;
  }};
  return env;
}

const wchar_t* CaptureExtension(int format) {
  switch (format) {
    case 0: return L".bmp";
    case 1: return L".jpg";
    case 3: return L".png";
    case 4: return L".dds";
    case 6: return L".dib";
    default: return L".";
  }
}

// Formats 0 and 6 produce the same bytes and differ only in the extension. Format 4 has an
// extension in CaptureExtension but no encoder, so a capture in it ends here with false.
bool EncodeCapture(int format, const std::uint32_t* pixels, unsigned width, unsigned height,
                   std::vector<std::uint8_t>* file) {
  switch (format) {
    case 0:
    case 6: return sys::EncodeBmp(pixels, width, height, false, file);
    case 1: return sys::EncodeJpeg(pixels, width, height, detail_overlay::kJpegQuality, file);
    case 3: return sys::EncodePng(pixels, width, height, false, file);
    default: return false;  // DDS and numbers the saver does not know
  }
}

// *path is written only after the file has been saved; on every false return it keeps its old
// value.
bool SaveScreenshot(std::wstring* path) {
  if (!g_d3dApp || !g_d3dApp->device) return false;
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  IDirect3DSurface9* target = nullptr;
  if (FAILED(device->GetRenderTarget(0, &target)) || !target) return false;
  std::vector<std::uint32_t> pixels;
  UINT width = 0, height = 0;
  const bool read = sys::gfx::ReadSurfacePixels(device, target, &pixels, &width, &height);
  // GetRenderTarget added a reference. It is given back before the result is looked at, so the
  // failure path releases it too.
  target->Release();
  if (!read) return false;

  static wchar_t folder[kFilePathChars];
  if (!FormatFilePathW(folder, CurrentUserPathTable, 0, L"ss")) return false;
  const sys::CalendarTime t = GetScreenshotEnvironment().local_time();
  const int format = CaptureFormat;
  const wchar_t* extension = CaptureExtension(format);
  std::wstring base(folder);
  wchar_t name[96];
  std::swprintf(name, 96, L"/%02d%02d%02d_%02d%02d%02d%ls", t.year % 100, t.month, t.day, t.hour, t.minute,
                t.second, extension);
  std::wstring file = base + name;
  // A second capture within the same second must not replace the first: after 240131_120000.png
  // come 240131_120000(1).png, then (2), until a name is free.
  for (int n = 1; sys::FileExists(file); ++n) {
    std::swprintf(name, 96, L"/%02d%02d%02d_%02d%02d%02d(%d)%ls", t.year % 100, t.month, t.day, t.hour, t.minute,
                  t.second, n, extension);
    file = base + name;
  }
  sys::CreateDirectories(base);

  // The view rectangle only: the letterbox bars are not saved.
  DrawingRect view = DrawingRectangle;
  // An empty view rectangle means the whole surface is taken.
  if (view.right <= view.left || view.bottom <= view.top) view = {0, 0, static_cast<int>(width), static_cast<int>(height)};
  // Clamping to the surface keeps every index of the copy below inside pixels. A view wholly
  // outside it becomes empty here and ends the capture.
  view.left = std::max(view.left, 0);
  view.top = std::max(view.top, 0);
  view.right = std::min(view.right, static_cast<int>(width));
  view.bottom = std::min(view.bottom, static_cast<int>(height));
  if (view.right <= view.left || view.bottom <= view.top) return false;
  const unsigned w = static_cast<unsigned>(view.right - view.left), h = static_cast<unsigned>(view.bottom - view.top);
  std::vector<std::uint32_t> cut(static_cast<std::size_t>(w) * h);
  for (unsigned y = 0; y < h; ++y) {
    for (unsigned x = 0; x < w; ++x) {
      // Source rows are width pixels apart, cut rows only w. With a surface 1920 wide and a view
      // from 240 to 1680, w is 1440, and the first pixel of row 1 goes from index 2160 to 1440.
      cut[static_cast<std::size_t>(y) * w + x] =
          pixels[static_cast<std::size_t>(y + static_cast<unsigned>(view.top)) * width + x + static_cast<unsigned>(view.left)];
    }
  }
  std::vector<std::uint8_t> bytes;
  if (!EncodeCapture(format, cut.data(), w, h, &bytes)) return false;
  if (SaveBufferFile(file.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size())) != 1) return false;
  *path = file;
  return true;
}

}  // namespace varune::app
