/*
 * Saves the back buffer as PNG files in two ways that share one capture_t. StartFrameCapture takes
 * a plan from the environment and registers a draw hook, which counts its calls and saves the
 * planned ones. CaptureNextFrame only stores a path, which SaveRequestedCapture uses up once a
 * frame is drawn. StopFrameCapture drops both the plan and a waiting path.
 */
#include "app/frame_capture.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

#include "platform/log.h"
#include "platform/process.h"
#include "render/d3d_app.h"
#include "sys/gfx/direct3d.h"

namespace varune::app {

namespace detail_frame_capture {

struct capture_t {
  capture_plan_t plan;
  // Index of the first planned frame not yet reached.
  std::size_t next = 0;
  int frame = 0;
  bool hooked = false;
  std::string next_path;  // CaptureNextFrame's
};

capture_t& capture() {
  static capture_t c;
  return c;
}

bool parse_int(const std::string& text, int* out) {
  // Digits only, so signs and spaces fail; at most nine of them, so the largest value, 999999999,
  // still fits an int.
  if (text.empty() || text.size() > 9 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  *out = std::atoi(text.c_str());
  return true;
}

void save(const std::string& path);

void hook(void*) {
  capture_t& c = capture();
  ++c.frame;
  // Looking at one entry is enough, because the plan is ascending without repeats and the counter
  // grows by one. A frame that does not run the draw hooks is not counted.
  if (c.next >= c.plan.frames.size() || c.plan.frames[c.next] != c.frame) return;
  ++c.next;
  save((std::filesystem::path(c.plan.folder) / ("frame-" + std::to_string(c.frame) + ".png")).string());
}

void save(const std::string& path) {
  if (!g_d3dApp || !g_d3dApp->device) return;
  IDirect3DSurface9* back = nullptr;
  if (FAILED(g_d3dApp->device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &back))) return;
  if (sys::gfx::SaveSurfacePng(g_d3dApp->device, back, path)) {
    LogPrintf("capture: %s", path.c_str());
  } else {
    LogPrintf("capture: cannot save %s", path.c_str());
  }
  // GetBackBuffer added a reference; keeping it would make a later device reset fail.
  back->Release();
}

}  // namespace detail_frame_capture
namespace dfc = detail_frame_capture;

std::optional<capture_plan_t> parse_capture_switch(const std::string& value) {
  // The last colon separates the parts, so a drive letter survives: "C:\shots:30,45" gives the
  // folder "C:\shots".
  const std::size_t colon = value.rfind(':');
  if (colon == std::string::npos || colon == 0) return std::nullopt;
  capture_plan_t plan;
  plan.folder = value.substr(0, colon);
  std::istringstream list(value.substr(colon + 1));
  std::string item;
  while (std::getline(list, item, ',')) {
    const std::size_t dash = item.find('-');
    int first = 0, last = 0;
    if (dash == std::string::npos) {
      if (!dfc::parse_int(item, &first)) return std::nullopt;
      last = first;
    } else if (!dfc::parse_int(item.substr(0, dash), &first) || !dfc::parse_int(item.substr(dash + 1), &last) ||
               last < first || last - first > 10000) {
      return std::nullopt;
    }
    // Frames count from 1, so "0-2" gives 1 and 2, and a lone "0" adds nothing.
    for (int f = std::max(first, 1); f <= last; ++f) plan.frames.push_back(f);
  }
  std::sort(plan.frames.begin(), plan.frames.end());
  plan.frames.erase(std::unique(plan.frames.begin(), plan.frames.end()), plan.frames.end());
  if (plan.frames.empty()) return std::nullopt;
  return plan;
}

void StartFrameCapture() {
  const char* value = std::getenv("VARUNE_CAPTURE");
  if (!value || !*value) return;
  const std::optional<capture_plan_t> plan = parse_capture_switch(value);
  if (!plan) {
    LogPrintf("capture: ignored VARUNE_CAPTURE=\"%s\" (expected <folder>:<frames>)", value);
    return;
  }
  dfc::capture_t& c = dfc::capture();
  c = {};
  c.plan = *plan;
  std::error_code ignored;
  std::filesystem::create_directories(c.plan.folder, ignored);
  AddToplevelDrawHook(&dfc::hook, nullptr);
  c.hooked = true;
}

void CaptureNextFrame(const std::string& path) { dfc::capture().next_path = path; }

void SaveRequestedCapture() {
  dfc::capture_t& c = dfc::capture();
  if (c.next_path.empty()) return;
  dfc::save(c.next_path);
  // Cleared after a failed save too, so each request is tried once.
  c.next_path.clear();
}

void StopFrameCapture() {
  dfc::capture_t& c = dfc::capture();
  if (c.hooked) RemoveToplevelDrawHook(&dfc::hook, nullptr);
  c = {};
}

}  // namespace varune::app
