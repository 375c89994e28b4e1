#pragma once
// The device of the widget benches: the chosen back end at 1280 × 720 with
// call recording off, GDI+ started, the scene core's input read from
// `input` and the pointer resting at (5, 5).
#include "platform/input.h"
#include "render/d3d_app.h"
#include "render/font.h"
#include "render/glyph_raster.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"
#include "vlib/input_info.h"
#include "vlib/scene_core.h"
#include "widget/menu2/widgets.h"

inline bool MakeWidgetBenchDevice(sys::gfx::Backend backend, DIApplication* input) {
  sys::gfx::SelectBackend(backend);
  sys::gfx::SetCallRecording(false);
  if (!D3DApplication::Create(false)) return false;
  D3DPRESENT_PARAMETERS p = testsupport::WindowedPresent(D3DFMT_D24S8);
  p.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (FAILED(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL))) return false;
  GdiplusInit();
  varune::core::environment().input = [input] { return input; };
  varune::input_info::environment().pointer = [](int* x, int* y) {
    *x = 5;
    *y = 5;
    return true;
  };
  varune::input_info::environment().set_cursor_type = [](int) {};
  return true;
}

// Undoes MakeWidgetBenchDevice once the bench's widgets are gone.
inline void ReleaseWidgetBenchDevice() {
  menu2::CWidgets::Instance()->ResetForTest();
  varune::core::environment() = varune::core::default_environment();
  varune::input_info::environment() = varune::input_info::default_environment();
  ReleaseAllFonts();
  GdiplusTerm();
  if (g_d3dApp) g_d3dApp->Destroy();
  g_d3dApp = nullptr;
}
