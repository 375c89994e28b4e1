#pragma once
// The device of the effect benches: the chosen back end at 1280 × 720 with
// call recording off, and a 60° camera looking at the origin from `eye`.
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/shell_values.h"
#include "sys/gfx/direct3d.h"
#include "tests/support/present_params.h"

inline bool MakeEffectBenchDevice(sys::gfx::Backend backend, const float eye[3]) {
  sys::gfx::SelectBackend(backend);
  sys::gfx::SetCallRecording(false);
  MainWindowHandle = nullptr;
  if (!D3DApplication::Create(false)) return false;
  D3DPRESENT_PARAMETERS present = testsupport::WindowedPresent(D3DFMT_D24S8);
  present.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  if (FAILED(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL)) ||
      FAILED(g_d3dApp->SetDevice(&present, g_d3dApp->deviceType))) {
    g_d3dApp->Destroy();
    g_d3dApp = nullptr;
    return false;
  }
  const float at[3] = {0.0f, 0.0f, 0.0f}, up[3] = {0.0f, 1.0f, 0.0f};
  SetLookAt(eye, at, up);
  SetPerspectiveFov(1.0471976f, 1280.0f / 720.0f, 1.0f, 2000.0f);
  return true;
}
