#pragma once
// Two tools of the shell that work on the rendered picture: the FPS overlay
// (Shift+I) and screenshots into the "ss" folder (PrintScreen).
#include <cstddef>
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "sys/local_time.h"

class D3DFont;

namespace varune::app {

// The overlay's text of this frame into out (size bytes); its length.
int FormatFpsText(char* out, std::size_t size);
// The overlay font's height for a back-buffer width.
int FpsFontHeight(unsigned width);
// Draws the overlay while the flag is on (the frame step).
void DrawFpsOverlay();
// The overlay's font once made (null before).
D3DFont* FpsOverlayFont();
void ReleaseFpsOverlayFont();

// What screenshots take from outside; tests replace it.
struct ScreenshotEnvironment {
  std::function<sys::CalendarTime()> local_time;
};
ScreenshotEnvironment& GetScreenshotEnvironment();

// The extension of a CaptureFormat value (".png"; "." for unknown ones).
const wchar_t* CaptureExtension(int format);
// Encodes pixels in the format; false for formats the saver does not write.
bool EncodeCapture(int format, const std::uint32_t* pixels, unsigned width, unsigned height,
                   std::vector<std::uint8_t>* file);
// Saves the back buffer's view rectangle in the CaptureFormat; true with
// the file's path.
bool SaveScreenshot(std::wstring* path);

}  // namespace varune::app
