#pragma once
// What the machine and the settings allow, asked by the rendering and the
// settings dialogs.
#include "render/shader_caps.h"

namespace varune::app {

// The shader checks live with the rendering layer (render/shader_caps.h).
using ::HasPixelShader2;
using ::HasVertexShader2;
// Desktop composition can be switched off: Windows Vista or 7 (never here).
bool IsDwmCompositionSwitchable();
// Sampler stages 0..last_stage: 0 point, 1 linear, n >= 2 anisotropic with
// 2^(n - 1); the larger of the two anisotropies is the stage's maximum.
void SetTextureFilters(int minification, int magnification, int last_stage);

}  // namespace varune::app
