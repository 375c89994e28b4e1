/*
 * Turns the stored display settings into presentation parameters and a list of screen modes, and
 * fills the settings page from them when there is one. InitDisplayPage drives the work: it sets
 * window or full screen, has ComputePresentParams choose the formats, lists the modes that fit the
 * chosen back buffer format, and settles size, refresh rate and adapter. ApplyDisplaySettings then
 * copies the outcome to the program's settings, once per fill. The small query functions answer
 * from Direct3D, or from the test seam while one is set.
 */
#include "app/display_settings.h"

#include <cmath>
#include <cstdio>

#include "app/capabilities.h"
#include "app/cursor.h"
#include "app/main_window.h"
#include "app/placement.h"
#include "app/settings.h"
#include "platform/log.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "sys/display.h"

namespace varune::app {

namespace detail_display_settings {

// Not owned: the object given to SetDisplaySeamForTest must outlive its use here. Null means the
// real Direct3D is asked.
const DisplaySeamForTest* g_seam = nullptr;

// The program's one set of presentation parameters.
D3DPRESENT_PARAMETERS& Present() { return Shell().present; }

constexpr const char* kDisplaySection = "main";
// A name's position in these three lists is the stored setting value, so DrawMode 1 selects the
// second name. Changing the order would change the meaning of stored settings.
constexpr const char* kQualityNames[] = {"高品質", "中品質", "低品質"};
constexpr const char* kFieldReduceNames[] = {"通常サイズ", "1/2に縮小", "1/4に縮小"};
constexpr const char* kCharReduceNames[] = {"通常サイズ", "1/2に縮小"};

int DisplaySetting(const char* name, int fallback) {
  int value = fallback;
  ReadSettingInt(kDisplaySection, name, &value);
  return value;
}

// Without Direct3D the count is 0: no modes are listed, and InitDisplayPage replaces any stored
// adapter with 0.
std::uint32_t AdapterCount() {
  if (g_seam) return static_cast<std::uint32_t>(g_seam->adapters.size());
  return g_d3dApp && g_d3dApp->d3d ? g_d3dApp->d3d->GetAdapterCount() : 0;
}

// EnumAdapterModes: D3DERR_INVALIDCALL past the last mode of the format.
HRESULT EnumModes(std::uint32_t adapter, D3DFORMAT format, std::uint32_t index, D3DDISPLAYMODE* out) {
  if (g_seam) {
    if (adapter >= g_seam->adapters.size()) return D3DERR_INVALIDCALL;
    std::uint32_t n = 0;
    for (const D3DDISPLAYMODE& m : g_seam->adapters[adapter].modes) {
      if (m.Format != format) continue;
      // The index counts only modes of the asked format, as EnumAdapterModes does. For the formats
      // A, B, A, index 1 of format A is the third entry.
      if (n++ == index) {
        *out = m;
        return D3D_OK;
      }
    }
    return D3DERR_INVALIDCALL;
  }
  if (!g_d3dApp || !g_d3dApp->d3d) return D3DERR_INVALIDCALL;
  // EnumerateDisplayModes stops only at D3DERR_INVALIDCALL, so D3DERR_NOTAVAILABLE has to become
  // that code or its loop would go on.
  const HRESULT hr = g_d3dApp->d3d->EnumAdapterModes(adapter, format, index, out);
  // A format the adapter lacks lists nothing.
  return hr == D3DERR_NOTAVAILABLE ? D3DERR_INVALIDCALL : hr;
}

bool DepthMatches(D3DFORMAT back, D3DFORMAT depth) {
  if (g_seam) {
    for (D3DFORMAT f : g_seam->depth_formats) {
      if (f == depth) return true;
    }
    return false;
  }
  if (!g_d3dApp || !g_d3dApp->d3d) return false;
  return SUCCEEDED(g_d3dApp->d3d->CheckDepthStencilMatch(0, Display().device_type, back, back, depth));
}

bool Supports32Bit() {
  if (g_seam) return g_seam->supports_32bit;
  return g_d3dApp && (g_d3dApp->modeFlags & 1u) != 0;
}

bool WindowedOk() {
  if (g_seam) return g_seam->windowed_ok;
  return g_d3dApp && (g_d3dApp->modeFlags & 2u) != 0;
}

bool Hardware() {
  if (g_seam) return g_seam->hardware;
  return DevType == D3DDEVTYPE_HAL;
}

bool MultisampleOk(D3DFORMAT format, bool windowed, D3DMULTISAMPLE_TYPE type) {
  if (g_seam) return g_seam->multisample_ok;
  if (!g_d3dApp || !g_d3dApp->d3d) return false;
  return SUCCEEDED(
      g_d3dApp->d3d->CheckDeviceMultiSampleType(0, Display().device_type, format, windowed ? TRUE : FALSE, type, nullptr));
}

// Only asks whether adapter 0 reports capabilities for the device type; the capabilities
// themselves are dropped.
bool DeviceUsable(int device_type) {
  if (g_seam) return g_seam->device_usable;
  if (!g_d3dApp || !g_d3dApp->d3d) return false;
  D3DCAPS9 caps{};
  return SUCCEEDED(g_d3dApp->d3d->GetDeviceCaps(0, static_cast<D3DDEVTYPE>(device_type), &caps));
}

unsigned FormatBits(std::uint32_t format) {
  UINT bits = 0;
  D3DFormatName(static_cast<D3DFORMAT>(format), &bits);
  return bits;
}

// a lies before b in the list's storage.
bool ModeBefore(const display_mode_t& a, const display_mode_t& b) {
  const unsigned abits = FormatBits(a.format), bbits = FormatBits(b.format);
  if (abits != bbits) return abits < bbits;
  const int ac = DisplayScaleClass(a.width, a.height), bc = DisplayScaleClass(b.width, b.height);
  if (ac != bc) return ac < bc;
  // One smaller dimension is enough, so two modes can each lie before the other. 1280 x 1024 and
  // 1600 x 720 share scale class 10000; the first is narrower, the second lower, and both
  // directions give true.
  if (a.width < b.width || a.height < b.height) return true;
  if (a.width == b.width && a.height == b.height) {
    if (a.refresh_rate != b.refresh_rate) return a.refresh_rate < b.refresh_rate;
    return a.adapter < b.adapter;
  }
  // Here a is at least as large as b in both dimensions and larger in one, so only a lower adapter
  // number puts it first.
  return a.adapter < b.adapter;
}

// True when next should replace best: larger scale class, then height, then width, then the lower
// adapter, then the higher refresh rate. A full tie keeps best.
bool BetterMode(const display_mode_t& best, const display_mode_t& next) {
  const int bc = DisplayScaleClass(best.width, best.height), nc = DisplayScaleClass(next.width, next.height);
  if (nc != bc) return nc > bc;
  if (next.height != best.height) return next.height > best.height;
  if (next.width != best.width) return next.width > best.width;
  if (next.adapter != best.adapter) return next.adapter < best.adapter;
  return next.refresh_rate > best.refresh_rate;
}

// An empty list gives false without touching front(), as the loop body is never entered.
bool SpansAdapters(const std::vector<display_mode_t>& list) {
  for (const display_mode_t& m : list) {
    if (m.adapter != list.front().adapter) return true;
  }
  return false;
}

void FillQualityCombos(sys::Dialog& page) {
  page.ClearItems(kDrawModeCombo);
  for (const char* name : kQualityNames) page.AddItem(kDrawModeCombo, name);
  page.SetSelection(kDrawModeCombo, DisplaySetting("DrawMode", 0));
}

void FillReduceAndDepth(sys::Dialog& page) {
  page.ClearItems(kFieldReduceCombo);
  for (const char* name : kFieldReduceNames) page.AddItem(kFieldReduceCombo, name);
  page.ClearItems(kCharReduceCombo);
  for (const char* name : kCharReduceNames) page.AddItem(kCharReduceCombo, name);
  page.SetSelection(kFieldReduceCombo, DisplaySetting("FieldReduce", 0));
  page.SetSelection(kCharReduceCombo, DisplaySetting("CharReduce", 0));
  // Without an automatic depth buffer there is no format to choose, so the box is disabled and its
  // list is left alone.
  if (!Present().EnableAutoDepthStencil) {
    page.EnableItem(kDepthFormatLabel, false);
    page.EnableItem(kDepthFormatCombo, false);
    return;
  }
  const int stored = DisplaySetting("DepthFormat", 0);
  page.ClearItems(kDepthFormatCombo);
  // Runs parallel to the rows of the box: data[i] is the setting value of row i, with 0 for AUTO.
  // Every added row needs its entry here in the same order.
  std::vector<int> data{0};
  page.AddItem(kDepthFormatCombo, "AUTO");
  const struct {
    D3DFORMAT format;
    const char* name;
  } depths[] = {{D3DFMT_D24X4S4, "24bit, stencil 4bit"}, {D3DFMT_D24S8, "24bit, stencil 8bit"}};
  for (const auto& d : depths) {
    if (DepthMatches(Present().BackBufferFormat, d.format)) {
      page.AddItem(kDepthFormatCombo, d.name);
      data.push_back(static_cast<int>(d.format));
    }
  }
  // A stored format that does not go with the back buffer has no row, so this loop selects nothing
  // for it.
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] == stored) page.SetSelection(kDepthFormatCombo, static_cast<int>(i));
  }
}

}  // namespace detail_display_settings

using namespace detail_display_settings;

void SetDisplaySeamForTest(const DisplaySeamForTest* seam) { g_seam = seam; }

DisplayState& Display() {
  static DisplayState state;
  return state;
}

bool D3D9On12LayerExists() { return false; }

// The tighter of the two ratios to 1280 x 720, in ten-thousandths, cut to an integer. 1920 x 1080
// and 1920 x 1200 both give 15000, since the extra height does not allow a larger 16:9 picture.
int DisplayScaleClass(std::uint32_t width, std::uint32_t height) {
  return static_cast<int>(std::min(width / 1280.0, height / 720.0) * 10000.0);
}

bool display_mode_less(const display_mode_t& a, const display_mode_t& b) { return ModeBefore(a, b); }

void SortDisplayModes(std::vector<display_mode_t>* list) {
  // Each pair is judged in one direction, the earlier element first, as the
  // order is no strict weak ordering; an insertion sort keeps that.
  std::vector<display_mode_t>& v = *list;
  for (std::size_t i = 1; i < v.size(); ++i) {
    // A swap needs a clear verdict: the later element lies before the earlier one and not the
    // reverse. Pairs for which both directions hold, or neither, stay as they are.
    for (std::size_t j = i; j > 0 && !ModeBefore(v[j - 1], v[j]) && ModeBefore(v[j], v[j - 1]); --j) {
      std::swap(v[j - 1], v[j]);
    }
  }
}

// The mode is zeroed first, so a caller that ignores the result reads zeros after a failure.
bool AdapterDesktopMode(std::uint32_t adapter, D3DDISPLAYMODE* mode) {
  *mode = {};
  if (g_seam) {
    if (adapter >= g_seam->adapters.size()) return false;
    *mode = g_seam->adapters[adapter].desktop;
    return true;
  }
  return g_d3dApp && g_d3dApp->d3d && SUCCEEDED(g_d3dApp->d3d->GetAdapterDisplayMode(adapter, mode));
}

void EnumerateDisplayModes(std::uint32_t limit_width, std::uint32_t limit_height, std::vector<display_mode_t>* list,
                           bool windowed) {
  list->clear();
  // The caller's window flag is put back at the end, since InitDisplayPage lists full-screen modes
  // in window mode too.
  const BOOL kept = Present().Windowed;
  Present().Windowed = windowed ? TRUE : FALSE;
  // Window modes are listed for the first adapter only.
  const std::uint32_t adapters = windowed ? std::min<std::uint32_t>(1, AdapterCount()) : AdapterCount();
  for (std::uint32_t adapter = 0; adapter < adapters; ++adapter) {
    std::uint32_t lw = limit_width, lh = limit_height;
    // In full screen the first adapter has no upper limit, so limit_width and limit_height matter
    // only for window modes.
    bool limited = windowed;
    if (!windowed && adapter != 0) {
      // An adapter without its monitor is held to the primary screen.
      const sys::RECT r = GetMonitorRect(static_cast<sys::HMONITOR>(adapter + 1));
      lw = static_cast<std::uint32_t>(r.right - r.left);
      lh = static_cast<std::uint32_t>(r.bottom - r.top);
      limited = true;
    }
    for (D3DFORMAT format : {D3DFMT_X8R8G8B8, D3DFMT_R5G6B5}) {
      D3DDISPLAYMODE m{};
      for (std::uint32_t i = 0; EnumModes(adapter, format, i, &m) != D3DERR_INVALIDCALL; ++i) {
        // Of the two formats tried, only the one equal to the back buffer format gets through, so
        // ComputePresentParams must have set that format before.
        if (m.Width < 800 || m.Height < 600 || m.Format != Present().BackBufferFormat) continue;
        if (windowed) {
          // Sizes equal to the limit are left out as well: on a 1920 x 1080 desktop 1600 x 900 is
          // kept, while 1920 x 800 is dropped for its width.
          if (m.Width >= lw || m.Height >= lh) continue;
          bool seen = false;
          // A window has no refresh rate of its own, so a size that comes with several rates is
          // listed once, from its first occurrence.
          for (const display_mode_t& e : *list) seen |= e.width == m.Width && e.height == m.Height;
          if (seen) continue;
        } else if (limited && (m.Width > lw || m.Height > lh)) {
          continue;
        }
        list->push_back({m.Width, m.Height, m.RefreshRate, static_cast<std::uint32_t>(m.Format), adapter});
      }
    }
  }
  Present().Windowed = kept;
}

// The caller must have set Windowed and EnableAutoDepthStencil. The order inside matters too: the
// depth format depends on the back buffer format, and the multisample test on both.
void ComputePresentParams() {
  DisplayState& s = Display();
  D3DPRESENT_PARAMETERS& p = Present();
  const bool windowed = p.Windowed != FALSE;
  s.adapter = windowed ? 0u : static_cast<std::uint32_t>(DisplaySetting("DisplayAdapter", 0));
  s.device_type = Hardware() ? D3DDEVTYPE_HAL : D3DDEVTYPE_SW;
  // Full colour is always on from Windows Vista on; without the 32-bit
  // format it cannot be.
  const bool full_colour = Supports32Bit();
  p.BackBufferFormat = full_colour ? D3DFMT_X8R8G8B8 : D3DFMT_R5G6B5;
  if (windowed) {
    D3DDISPLAYMODE desktop{};
    // A window takes the format of the desktop it lies on; if the query fails, the choice made
    // above stands.
    if (AdapterDesktopMode(0, &desktop)) p.BackBufferFormat = desktop.Format;
  }
  if (p.EnableAutoDepthStencil) {
    const auto stored = static_cast<D3DFORMAT>(DisplaySetting("DepthFormat", 0));
    // The stored format wins if it goes with the back buffer, and 0 stands for automatic choice.
    // Then D24S8 and D24X4S4 are tried in turn, and D15S1 is taken without a test.
    if (stored != 0 && DepthMatches(p.BackBufferFormat, stored)) {
      p.AutoDepthStencilFormat = stored;
    } else if (DepthMatches(p.BackBufferFormat, D3DFMT_D24S8)) {
      p.AutoDepthStencilFormat = D3DFMT_D24S8;
    } else if (DepthMatches(p.BackBufferFormat, D3DFMT_D24X4S4)) {
      p.AutoDepthStencilFormat = D3DFMT_D24X4S4;
    } else {
      p.AutoDepthStencilFormat = D3DFMT_D15S1;
    }
  }
  // Direct3D 9 requires a refresh rate of 0 in window mode.
  p.FullScreen_RefreshRateInHz = windowed ? 0u : static_cast<UINT>(DisplaySetting("RefreshRate", 0));
  p.PresentationInterval = DisplaySetting("Vsync", 1) ? D3DPRESENT_INTERVAL_DEFAULT : D3DPRESENT_INTERVAL_IMMEDIATE;
  // Multisampling survives only if the back buffer and the depth format both support it on a
  // hardware device. The type is never raised here, only kept or set to none.
  const bool keep_multisample = s.device_type == D3DDEVTYPE_HAL &&
                                MultisampleOk(p.BackBufferFormat, windowed, p.MultiSampleType) &&
                                MultisampleOk(p.AutoDepthStencilFormat, windowed, p.MultiSampleType);
  if (!keep_multisample) p.MultiSampleType = D3DMULTISAMPLE_NONE;
}

std::string DisplayModeLabel(const display_mode_t& mode, bool windowed, bool multi_adapter,
                             const std::vector<display_mode_t>& fullscreen_modes) {
  char text[96];
  std::string label;
  if (windowed) {
    std::snprintf(text, sizeof(text), "%4d x %4d", static_cast<int>(mode.width), static_cast<int>(mode.height));
    label = text;
    // A window size gets the extra note when the first adapter has no full-screen mode of the same
    // size, whatever its refresh rate.
    bool full = false;
    for (const display_mode_t& f : fullscreen_modes) {
      full |= f.adapter == 0 && f.width == mode.width && f.height == mode.height;
    }
    if (!full) label += "（フルスクリーン不可）";
  } else if (multi_adapter) {
    std::snprintf(text, sizeof(text), "#%d  %4d x %4d %dHz", static_cast<int>(mode.adapter + 1),
                  static_cast<int>(mode.width), static_cast<int>(mode.height), static_cast<int>(mode.refresh_rate));
    label = text;
  } else {
    std::snprintf(text, sizeof(text), "%4d x %4d %dHz", static_cast<int>(mode.width), static_cast<int>(mode.height),
                  static_cast<int>(mode.refresh_rate));
    label = text;
  }
  if (mode.height != 0) {
    const float r = static_cast<float>(mode.width) / static_cast<float>(mode.height);
    // The margin of 0.01 lets near 16:9 sizes pass: 1366 x 768 differs by about 0.001 and gets no
    // note. 1920 x 1200 has ratio 1.6, about 0.178 below, and is marked as taller than standard.
    const float d = r - 16.0f / 9.0f;
    if (d > 0.01f) label += "（標準より横に長い）";
    if (d < -0.01f) label += "（標準より縦に長い）";
  }
  return label;
}

// With a null page the parameters, the mode lists and the state are worked out just the same, and
// only the controls are skipped.
void InitDisplayPage(sys::Dialog* page) {
  DisplayState& s = Display();
  // 1-2: the 9-on-12 layer does not exist here; the device type.
  D3D9On12 = 0;
  const int device_type = DisplaySetting("DevType", 1);
  s.device_usable = DeviceUsable(device_type);
  // 3: window or full screen.
  bool fullscreen = DisplaySetting("Fullscreen", 0) != 0;
  // A usable device that cannot run in a window overrides the stored choice.
  if (s.device_usable && !WindowedOk()) fullscreen = true;
  // Set before ComputePresentParams, which reads both this flag and the depth flag.
  Present().Windowed = fullscreen ? FALSE : TRUE;
  Present().EnableAutoDepthStencil = TRUE;
  // 4: the options, then the parameters.
  const int vsync = DisplaySetting("Vsync", 1);
  ReadSettingInt(kDisplaySection, "HWCursor", &HWCursor);
  ReadSettingInt(kDisplaySection, "ShaderEnable", &ShaderEnable);
  ReadSettingInt(kDisplaySection, "WheelEnable", &WheelEnable);
  ComputePresentParams();
  if (page) {
    // 5-6: the quality box and the check boxes.
    FillQualityCombos(*page);
    const bool switchable = IsDwmCompositionSwitchable();
    page->CheckButton(kFullscreenBox, fullscreen ? 1 : 0);
    page->EnableItem(kFullscreenBox, WindowedOk());
    page->CheckButton(kFullColorBox, 1);
    page->EnableItem(kFullColorBox, fullscreen && Supports32Bit());
    page->CheckButton(kVsyncBox, vsync ? 1 : 0);
    page->CheckButton(kHwCursorBox, HWCursor ? 1 : 0);
    page->CheckButton(kShaderBox, ShaderEnable ? 1 : 0);
    page->CheckButton(kWheelBox, WheelEnable ? 1 : 0);
    page->CheckButton(kMipMapBox, MipMap ? 1 : 0);
    // The box is ticked when composition is set to off, and only where it can be switched at all.
    page->CheckButton(kDwmBox, switchable && DwmComposition == 0 ? 1 : 0);
    page->CheckButton(kD3D9On12Box, D3D9On12LayerExists() && D3D9On12 ? 1 : 0);
    page->CheckButton(kMovieSkipBox, MovieSkip ? 1 : 0);
    page->CheckButton(kEvrBox, EvrMode2 > 0 || EvrMode2 == 0 ? 1 : 0);
    page->ShowItem(kDwmBox, switchable);
    page->ShowItem(kD3D9On12Box, D3D9On12LayerExists());
    page->ShowItem(kMovieSkipBox, false);
    page->ShowItem(kEvrBox, false);
    page->ShowItem(kFullColorBox, false);
  }
  // 7: the stored mode.
  D3DDISPLAYMODE desktop{};
  AdapterDesktopMode(0, &desktop);
  std::uint32_t refresh = static_cast<std::uint32_t>(DisplaySetting("RefreshRate", 0));
  std::uint32_t adapter = static_cast<std::uint32_t>(DisplaySetting("DisplayAdapter", 0));
  std::uint32_t width = static_cast<std::uint32_t>(DisplaySetting("ScreenWidth", 1280));
  std::uint32_t height = static_cast<std::uint32_t>(DisplaySetting("ScreenHeight", 720));
  // The stored adapter may no longer be there. Its refresh rate goes with it, and the 0 is
  // replaced by the desktop's rate just below.
  if (adapter >= AdapterCount()) {
    adapter = 0;
    refresh = 0;
  }
  if (!fullscreen) {
    adapter = 0;
    refresh = desktop.RefreshRate;
  } else if (refresh == 0) {
    refresh = desktop.RefreshRate;
  }
  auto aspect = [](std::uint32_t w, std::uint32_t h) { return h == 0 ? 16.0 / 9.0 : static_cast<double>(w) / h; };
  s.view_aspect = aspect(width, height);
  // 8: the full-screen list and its best mode.
  if (page) page->ClearItems(kModeList);
  // Needed in window mode too: the best adapter, the multi-adapter flag and the full-screen note
  // in the labels come from this list.
  EnumerateDisplayModes(desktop.Width, desktop.Height, &s.fullscreen_modes, false);
  SortDisplayModes(&s.fullscreen_modes);
  s.best_adapter = 0;
  if (!s.fullscreen_modes.empty()) {
    display_mode_t best = s.fullscreen_modes.front();
    for (const display_mode_t& m : s.fullscreen_modes) {
      if (BetterMode(best, m)) best = m;
    }
    s.best_adapter = best.adapter;
  }
  s.multi_adapter = SpansAdapters(s.fullscreen_modes);
  if (!fullscreen) {
    // 9: window mode.
    EnumerateDisplayModes(desktop.Width, desktop.Height, &s.shown_modes, true);
    bool has_standard = false;
    for (const display_mode_t& m : s.shown_modes) has_standard |= m.width == 1280 && m.height == 720;
    // The window list leaves out sizes equal to the desktop, so on a 1280 x 720 desktop the
    // standard size is missing and is put back here. A smaller desktop gets 800 x 600 instead.
    if ((s.device_usable || !s.shown_modes.empty()) && !has_standard) {
      const auto format = static_cast<std::uint32_t>(Present().BackBufferFormat);
      if (desktop.Width >= 1280 && desktop.Height >= 720) {
        s.shown_modes.push_back({1280, 720, refresh, format, 0});
      } else {
        s.shown_modes.push_back({800, 600, refresh, format, 0});
        // A stored size that reaches the standard in either dimension falls to 800 x 600: with a
        // 1024 x 768 desktop, a stored 1280 x 720 ends there.
        if (width >= 1280 || height >= 720) {
          width = 800;
          height = 600;
          s.view_aspect = 4.0 / 3.0;
        }
      }
      SortDisplayModes(&s.shown_modes);
    }
    // A stored window as large as the desktop is not offered and would not
    // fit on it with its frame: the standard size is used.
    if (desktop.Width >= 1280 && desktop.Height >= 720 && (width >= desktop.Width || height >= desktop.Height) &&
        (width != 1280 || height != 720)) {
      LogPrintf("display: the stored window size %u x %u does not fit the desktop of %u x %u; 1280 x 720 is used",
                width, height, desktop.Width, desktop.Height);
      width = 1280;
      height = 720;
      s.view_aspect = 16.0 / 9.0;
    }
  } else {
    // 10: full screen; a stored mode that is gone is replaced.
    s.shown_modes = s.fullscreen_modes;
    bool found = false;
    for (const display_mode_t& m : s.shown_modes) {
      found |= m.width == width && m.height == height && m.refresh_rate == refresh && m.adapter == adapter;
    }
    if (!found) {
      display_mode_t c{};
      // The candidate starts at 0 x 0 and moves on while it is below the stored size in some
      // dimension and the next mode is larger or reaches it. For a stored 1600 x 900 and the modes
      // 1280 x 720, 1920 x 1080 and 2560 x 1440, it stops at 1920 x 1080.
      for (const display_mode_t& m : s.shown_modes) {
        if ((c.width < width && (c.width < m.width || m.width >= width)) ||
            (c.height < height && (c.height < m.height || m.height >= height))) {
          c = m;
        }
      }
      // No candidate was found, as with an empty list: the desktop's own mode is used.
      if (c.width == 0 && c.height == 0) {
        c.width = desktop.Width;
        c.height = desktop.Height;
        c.refresh_rate = desktop.RefreshRate;
        c.adapter = 0;
      }
      width = c.width;
      height = c.height;
      refresh = c.refresh_rate;
      adapter = c.adapter;
      s.view_aspect = aspect(width, height);
    }
  }
  // 11: the list and its selection.
  s.filled = true;
  // Set before the search through the list, so a window size that has no row stays in effect
  // without being selected.
  Present().BackBufferWidth = width;
  Present().BackBufferHeight = height;
  Present().FullScreen_RefreshRateInHz = fullscreen ? refresh : 0;
  // Replaces the adapter ComputePresentParams read from the settings, which had not yet been
  // checked against the adapters present.
  s.adapter = fullscreen ? adapter : 0;
  for (std::size_t i = 0; i < s.shown_modes.size(); ++i) {
    const display_mode_t& m = s.shown_modes[i];
    if (page) page->AddItem(kModeList, DisplayModeLabel(m, !fullscreen, s.multi_adapter, s.fullscreen_modes));
    // Refresh rate and adapter count only in full screen; a window matches by size and format
    // alone.
    const bool same = m.width == width && m.height == height &&
                      m.format == static_cast<std::uint32_t>(Present().BackBufferFormat) &&
                      (!fullscreen || (m.refresh_rate == refresh && m.adapter == adapter));
    if (same) {
      if (page) page->SetSelection(kModeList, static_cast<int>(i));
      Present().BackBufferWidth = m.width;
      Present().BackBufferHeight = m.height;
      Present().FullScreen_RefreshRateInHz = fullscreen ? m.refresh_rate : 0;
      s.adapter = fullscreen ? m.adapter : 0;
    }
  }
  if (page) {
    sys::FitComboDropWidth(*page, kModeList);
    // The row only informs the user; the back buffer size set above stays as it is.
    if (s.shown_modes.empty()) {
      page->AddItem(kModeList, kNoModeText);
      page->SetSelection(kModeList, 0);
    }
    // 12-13: the split button, the reduction and depth boxes.
    if (sys::Control* c = page->Item(kBestModeButton)) {
      // The split part appears only when the modes span several adapters. The bit is cleared
      // otherwise, so filling the page again leaves no old state.
      c->style = s.multi_adapter ? (c->style | sys::CS_SPLIT) : (c->style & ~sys::CS_SPLIT);
    }
    FillReduceAndDepth(*page);
  }
}

void ApplyDisplaySettings() {
  DisplayState& s = Display();
  // Works once per InitDisplayPage: the flag is cleared, so a second call leaves the program's
  // settings untouched.
  if (!s.filled) return;
  s.filled = false;
  const D3DPRESENT_PARAMETERS& p = Present();
  AdapterOrdinal = static_cast<int>(s.adapter);
  PresentationInterval = p.PresentationInterval;
  ConfiguredScreenWidth = static_cast<int>(p.BackBufferWidth);
  ConfiguredScreenHeight = static_cast<int>(p.BackBufferHeight);
}

}  // namespace varune::app
