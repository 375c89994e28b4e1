#pragma once
// Monitors and their DPI, as Shcore and GDI report them. A monitor handle
// is the SDL display index + 1 (0: none); a window is the SDL window that
// the device layer created (an SDL_Window*), passed opaquely.
#include <cstdint>
#include <vector>

#include "sys/error.h"
#include "sys/gfx/d3d9.h"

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

// ---------------------------------------------------------------------------
// The display list: each monitor's rectangle in desktop coordinates, the
// primary first (SDL's display bounds), or the list a test set.
using RECT = d3d9::RECT;
using POINT = d3d9::POINT;

std::vector<RECT> DisplayList();
// Test seam: the monitors are these rectangles (the first is the primary);
// an empty list restores the real displays.
void SetDisplayListForTest(const std::vector<RECT>& monitors);

// The monitor that holds the largest part of the rectangle; with none
// overlapping, MONITOR_DEFAULTTONEAREST takes the one nearest to it,
// MONITOR_DEFAULTTOPRIMARY the primary and MONITOR_DEFAULTTONULL none (0).
HMONITOR MonitorFromRect(const RECT& rect, DWORD flags);
// The monitor's rectangle; false for an unknown monitor.
bool GetMonitorRect(HMONITOR monitor, RECT* rect);
// The primary monitor's size (SM_CXSCREEN, SM_CYSCREEN); 0 without video.
int PrimaryScreenWidth();
int PrimaryScreenHeight();

}  // namespace sys
