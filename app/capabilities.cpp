/*
 * Tells whether desktop composition can be switched and turns filter settings into Direct3D
 * sampler states, mapping both settings through FilterOf before writing them to each stage.
 */
#include "app/capabilities.h"

#include <algorithm>
#include <cmath>

#include "platform/environment.h"
#include "platform/shell_settings.h"
#include "render/d3d_app.h"

namespace varune::app {

namespace {

struct Filter {
  DWORD type;
  DWORD anisotropy;
};

Filter FilterOf(int setting) {
  if (setting <= 0) return {D3DTEXF_POINT, 1};
  if (setting == 1) return {D3DTEXF_LINEAR, 1};
  // Setting 2 gives 2, 3 gives 4, 5 gives 16. The cap at 32 stops at 2^31, which still fits a
  // DWORD.
  return {D3DTEXF_ANISOTROPIC, static_cast<DWORD>(std::pow(2.0, std::min(setting, 32) - 1))};
}

}  // namespace

bool IsDwmCompositionSwitchable() {
  const std::uint32_t flags = GetEnvironmentInfo().os_flags;
  return (flags & kOsVistaOrLater) != 0 && (flags & kOs8OrLater) == 0;
}

void SetTextureFilters(int minification, int magnification, int last_stage) {
  // Nothing is remembered here, so a call without a device has no effect later.
  if (!g_d3dApp || !g_d3dApp->device) return;
  const Filter min = FilterOf(minification);
  const Filter mag = FilterOf(magnification);
  const DWORD anisotropy = std::max(min.anisotropy, mag.anisotropy);
  for (int stage = 0; stage <= last_stage; ++stage) {
    g_d3dApp->device->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MINFILTER, min.type);
    g_d3dApp->device->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MAGFILTER, mag.type);
    g_d3dApp->device->SetSamplerState(static_cast<DWORD>(stage), D3DSAMP_MAXANISOTROPY, anisotropy);
  }
}

}  // namespace varune::app
