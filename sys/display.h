#pragma once
// Monitors and their DPI, as Shcore and GDI report them. A monitor handle
// is the SDL display index + 1 (0: none); a window is the SDL window that
// the device layer created (an SDL_Window*), passed opaquely.
#include <cstdint>

#include "sys/error.h"

namespace sys {

using HMONITOR = std::intptr_t;

constexpr DWORD MONITOR_DEFAULTTONULL = 0;
constexpr DWORD MONITOR_DEFAULTTOPRIMARY = 1;
constexpr DWORD MONITOR_DEFAULTTONEAREST = 2;
constexpr int MDT_EFFECTIVE_DPI = 0;

// The monitor that holds the window; 0 when there is none (no video, no
// window) and flags is MONITOR_DEFAULTTONULL, else the primary monitor.
HMONITOR MonitorFromWindow(void* window, DWORD flags);

// As Shcore's GetDpiForMonitor: the display's DPI from SDL, rounded.
// E_INVALIDARG for no monitor, E_FAIL when the display reports none.
HRESULT GetDpiForMonitor(HMONITOR monitor, int dpi_type, unsigned* dpi_x, unsigned* dpi_y);

// LOGPIXELSX/LOGPIXELSY of a device context: of the window's display (or
// the primary display when window is null). False when there is no video.
bool GetWindowDcDpi(void* window, int* dpi_x, int* dpi_y);
// The same for a device context made for a monitor.
bool GetMonitorDcDpi(HMONITOR monitor, int* dpi_x, int* dpi_y);

// Test seam: every display reports this DPI (0 restores the real displays).
void SetDisplayDpiForTest(float dpi);

}  // namespace sys
