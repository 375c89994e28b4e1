#include "sys/display.h"

#include <SDL.h>

#include <atomic>
#include <cmath>

namespace sys {

namespace {

std::atomic<float> g_test_dpi{0.0f};

bool video_ready() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

bool display_dpi(int index, float* x, float* y) {
  float t = g_test_dpi.load();
  if (t > 0.0f) {
    *x = *y = t;
    return true;
  }
  if (!video_ready() || index < 0 || index >= SDL_GetNumVideoDisplays()) return false;
  float d = 0, h = 0, v = 0;
  if (SDL_GetDisplayDPI(index, &d, &h, &v) != 0 || !(h > 0.0f) || !(v > 0.0f)) return false;
  *x = h;
  *y = v;
  return true;
}

int window_display(void* window) {
  if (g_test_dpi.load() > 0.0f) return 0;
  if (!window || !video_ready()) return -1;
  return SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(window));
}

}  // namespace

void SetDisplayDpiForTest(float dpi) { g_test_dpi.store(dpi); }

HMONITOR MonitorFromWindow(void* window, DWORD flags) {
  int index = window_display(window);
  if (index >= 0) return index + 1;
  if (flags == MONITOR_DEFAULTTONULL) return 0;
  if (g_test_dpi.load() > 0.0f || (video_ready() && SDL_GetNumVideoDisplays() > 0)) return 1;
  return 0;
}

HRESULT GetDpiForMonitor(HMONITOR monitor, int dpi_type, unsigned* dpi_x, unsigned* dpi_y) {
  if (monitor <= 0 || dpi_type != MDT_EFFECTIVE_DPI || !dpi_x || !dpi_y) return E_INVALIDARG;
  float x, y;
  if (!display_dpi(static_cast<int>(monitor - 1), &x, &y)) return E_FAIL;
  *dpi_x = static_cast<unsigned>(std::lround(x));
  *dpi_y = static_cast<unsigned>(std::lround(y));
  return S_OK;
}

bool GetWindowDcDpi(void* window, int* dpi_x, int* dpi_y) {
  int index = window ? window_display(window) : 0;
  float x, y;
  if (index < 0 || !display_dpi(index, &x, &y)) return false;
  *dpi_x = static_cast<int>(std::lround(x));
  *dpi_y = static_cast<int>(std::lround(y));
  return true;
}

bool GetMonitorDcDpi(HMONITOR monitor, int* dpi_x, int* dpi_y) {
  float x, y;
  if (monitor <= 0 || !display_dpi(static_cast<int>(monitor - 1), &x, &y)) return false;
  *dpi_x = static_cast<int>(std::lround(x));
  *dpi_y = static_cast<int>(std::lround(y));
  return true;
}

}  // namespace sys
