/*
 * Answers monitor and DPI queries from SDL, after looking at two independent test overrides: an
 * atomic DPI and a mutex-guarded list of rectangles. The DPI queries turn a window or handle into
 * a zero-based display index and end in display_dpi. The rectangle queries start from a
 * DisplayList snapshot, where position plus one is the handle. Nothing here starts SDL's video
 * subsystem, so without an override the queries fail or report zero until it is running.
 */
#include "sys/display.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cmath>
#include <mutex>

namespace sys {

namespace {

std::atomic<float> g_test_dpi{0.0f};

struct TestDisplays {
  std::mutex lock;
  std::vector<RECT> monitors;
};

// A function-local static is built on first use, so a call made during static initialisation still
// finds a constructed mutex.
TestDisplays& TheTestDisplays() {
  static TestDisplays d;
  return d;
}

// The edges are widened before subtracting, which keeps extreme coordinates out of int arithmetic.
// Rectangles that only share an edge give w or h of 0 and count as no overlap. Example:
// (0,0,100,100) with (50,50,200,200) gives 50 * 50 = 2500.
long long Overlap(const RECT& a, const RECT& b) {
  const long long w = std::min<long long>(a.right, b.right) - std::max<long long>(a.left, b.left);
  const long long h = std::min<long long>(a.bottom, b.bottom) - std::max<long long>(a.top, b.top);
  return (w > 0 && h > 0) ? w * h : 0;
}

// Squared distance between two rectangles (0 when they touch or overlap).
long long Distance(const RECT& a, const RECT& b) {
  // For well-ordered rectangles at most one of the two gaps is positive: a.right = 100 and b.left
  // = 130 give dx = 30. Squares sort like the true distances, so no root is needed.
  const long long dx = std::max<long long>({0, static_cast<long long>(b.left) - a.right,
                                            static_cast<long long>(a.left) - b.right});
  const long long dy = std::max<long long>({0, static_cast<long long>(b.top) - a.bottom,
                                            static_cast<long long>(a.top) - b.bottom});
  return dx * dx + dy * dy;
}

bool video_ready() { return SDL_WasInit(SDL_INIT_VIDEO) != 0; }

// Writes *x and *y only when it returns true; callers pass uninitialised floats and must not read
// them after a failure.
bool display_dpi(int index, float* x, float* y) {
  float t = g_test_dpi.load();
  if (t > 0.0f) {
    *x = *y = t;
    return true;
  }
  if (!video_ready() || index < 0 || index >= SDL_GetNumVideoDisplays()) return false;
  float d = 0, h = 0, v = 0;
  // Written as !(h > 0) so that NaN is rejected along with zero and negative values.
  if (SDL_GetDisplayDPI(index, &d, &h, &v) != 0 || !(h > 0.0f) || !(v > 0.0f)) return false;
  *x = h;
  *y = v;
  return true;
}

// Under a test DPI even a null window sits on display 0 and SDL is not asked. Otherwise a negative
// result means no display, including SDL's own failure value.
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
  // The fallback to handle 1 still requires that some display exists, real or simulated.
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
  // A null window means display 0 here, whereas MonitorFromWindow treats it as having no display.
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

namespace sys {

void SetDisplayListForTest(const std::vector<RECT>& monitors) {
  TestDisplays& d = TheTestDisplays();
  std::lock_guard<std::mutex> guard(d.lock);
  d.monitors = monitors;
}

std::vector<RECT> DisplayList() {
  {
    TestDisplays& d = TheTestDisplays();
    std::lock_guard<std::mutex> guard(d.lock);
    // The copy is made while the lock is held, so a later SetDisplayListForTest can't disturb the
    // caller's list.
    if (!d.monitors.empty()) return d.monitors;
  }
  std::vector<RECT> list;
  if (!video_ready()) return list;
  const int count = SDL_GetNumVideoDisplays();
  for (int i = 0; i < count; ++i) {
    SDL_Rect r{};
    if (SDL_GetDisplayBounds(i, &r) != 0) continue;
    // Origin and size become edges, with right and bottom exclusive: x = 1920 and w = 1920 give
    // left 1920, right 3840.
    list.push_back(RECT{r.x, r.y, r.x + r.w, r.y + r.h});
  }
  return list;
}

HMONITOR MonitorFromRect(const RECT& rect, DWORD flags) {
  const std::vector<RECT> list = DisplayList();
  if (list.empty()) return 0;
  long long best_area = 0;
  HMONITOR best = 0;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const long long area = Overlap(rect, list[i]);
    // The strict comparison gives ties to the lower handle and leaves best at 0 when nothing
    // overlaps, which hands the choice to flags.
    if (area > best_area) {
      best_area = area;
      best = static_cast<HMONITOR>(i + 1);
    }
  }
  if (best) return best;
  if (flags == MONITOR_DEFAULTTONULL) return 0;
  if (flags == MONITOR_DEFAULTTOPRIMARY) return 1;
  // Reached for every flag value other than the two tested above, not just
  // MONITOR_DEFAULTTONEAREST.
  long long best_distance = LLONG_MAX;
  for (std::size_t i = 0; i < list.size(); ++i) {
    const long long d = Distance(rect, list[i]);
    if (d < best_distance) {
      best_distance = d;
      best = static_cast<HMONITOR>(i + 1);
    }
  }
  return best;
}

bool GetMonitorRect(HMONITOR monitor, RECT* rect) {
  const std::vector<RECT> list = DisplayList();
  // Non-positive handles are ruled out before the cast, where a negative one would turn into a
  // huge index.
  if (!rect || monitor <= 0 || static_cast<std::size_t>(monitor) > list.size()) return false;
  *rect = list[static_cast<std::size_t>(monitor - 1)];
  return true;
}

int PrimaryScreenWidth() {
  const std::vector<RECT> list = DisplayList();
  return list.empty() ? 0 : list[0].right - list[0].left;
}

int PrimaryScreenHeight() {
  const std::vector<RECT> list = DisplayList();
  return list.empty() ? 0 : list[0].bottom - list[0].top;
}

}  // namespace sys
