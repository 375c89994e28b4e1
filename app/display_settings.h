#pragma once
// The display settings under the launcher's settings page: reading them,
// the presentation parameters they give, the display modes offered for
// each adapter and how the page's display controls are filled.
#include <cstdint>
#include <string>
#include <vector>

#include "render/d3d.h"
#include "sys/dialog.h"

namespace varune::app {

// One display mode of an adapter (the four fields of a D3DDISPLAYMODE and
// the adapter index).
struct display_mode_t {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::uint32_t refresh_rate = 0;
  std::uint32_t format = 0;
  std::uint32_t adapter = 0;
};
static_assert(sizeof(display_mode_t) == 20);

// Controls of the settings page that the display settings fill.
constexpr int kFullColorBox = 1273;
constexpr int kFullscreenBox = 1272;
constexpr int kModeList = 1274;
constexpr int kModeResetButton = 1275;
constexpr int kBestModeButton = 1276;
constexpr int kStandardButton = 1277;
constexpr int kVsyncBox = 1278;
constexpr int kShaderBox = 1279;
constexpr int kHwCursorBox = 1280;
constexpr int kMipMapBox = 1281;
constexpr int kDwmBox = 1282;
constexpr int kWheelBox = 1284;
constexpr int kMovieSkipBox = 1285;
constexpr int kEvrBox = 1286;
constexpr int kD3D9On12Box = 1296;
constexpr int kDrawModeCombo = 1316;
constexpr int kDepthFormatCombo = 1317;
constexpr int kFieldReduceCombo = 1319;
constexpr int kCharReduceCombo = 1320;
constexpr int kDepthFormatLabel = 1322;

constexpr const char* kNoModeText = "対応している解像度がありません。";

// What the display-mode code reads of the adapters. The program reads the
// Direct3D object (one adapter here); tests install adapters of their own
// (with the monitors of sys::SetDisplayListForTest).
struct DisplayAdapterForTest {
  D3DDISPLAYMODE desktop{};
  std::vector<D3DDISPLAYMODE> modes;  // every format; enumerated per format
};
struct DisplaySeamForTest {
  std::vector<DisplayAdapterForTest> adapters;
  // Depth formats that match the back buffer (CheckDepthStencilMatch).
  std::vector<D3DFORMAT> depth_formats{D3DFMT_D24S8, D3DFMT_D24X4S4, D3DFMT_D15S1};
  bool device_usable = true;
  bool windowed_ok = true;
  bool supports_32bit = true;
  bool hardware = true;
  bool multisample_ok = true;
};
// Null: the Direct3D object again.
void SetDisplaySeamForTest(const DisplaySeamForTest* seam);

// The state the settings page and the launcher share. The presentation
// parameters they fill are the shell's own (Shell().present).
struct DisplayState {
  std::vector<display_mode_t> fullscreen_modes;  // every adapter, ordered
  std::vector<display_mode_t> shown_modes;       // the modes offered, ordered
  std::uint32_t best_adapter = 0;
  std::uint32_t adapter = 0;
  D3DDEVTYPE device_type = D3DDEVTYPE_HAL;
  double view_aspect = 16.0 / 9.0;
  bool device_usable = false;
  bool multi_adapter = false;  // the full-screen list spans several adapters
  bool filled = false;         // InitDisplayPage ran since the last ApplyDisplaySettings
};
DisplayState& Display();

// "D3D9On12": the layer never exists here, so the value counts as 0.
bool D3D9On12LayerExists();

// Fills the shell's presentation parameters from the settings (all but the
// back-buffer size and the windowed flag).
void ComputePresentParams();
// Fills the list from the adapters (the list is emptied first).
void EnumerateDisplayModes(std::uint32_t limit_width, std::uint32_t limit_height,
                           std::vector<display_mode_t>* list, bool windowed);
// The order of the mode lists.
bool display_mode_less(const display_mode_t& a, const display_mode_t& b);
// Orders a list with display_mode_less (stable).
void SortDisplayModes(std::vector<display_mode_t>* list);
// The scale class of a mode: how large the 1280 x 720 picture can be shown.
int DisplayScaleClass(std::uint32_t width, std::uint32_t height);
// The text of a mode in the list.
std::string DisplayModeLabel(const display_mode_t& mode, bool windowed, bool multi_adapter,
                             const std::vector<display_mode_t>& fullscreen_modes);
// The desktop mode of an adapter (false when it has none).
bool AdapterDesktopMode(std::uint32_t adapter, D3DDISPLAYMODE* mode);

// Reads the settings, recomputes the presentation parameters and the mode
// lists and fills the page's controls (page may be null: the lists only).
void InitDisplayPage(sys::Dialog* page);

// After the launcher: the chosen mode, already in the presentation
// parameters, becomes the configured screen size, the adapter and the
// interval. Nothing when no launcher filled the state.
void ApplyDisplaySettings();

}  // namespace varune::app
