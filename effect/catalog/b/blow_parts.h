#pragma once
// What the blows' sources share: model and part helpers and the draws.
// Included by the second catalogue's blow sources only.
#include <cstdint>

#include "effect/catalog/a/parts_common.h"
#include "effect/catalog/b/blows.h"
#include "effect/engine/effect_model.h"

namespace efEffect::detail_blows {

using namespace detail_catalog_a;

constexpr float kBlowPi = 3.1415927f;

// U[a, b) and V[a, b) (the draw below one); E[a, b) from EffectRandom.
inline float BlowU(float a, float b) { return a + (b - a) * Unit(); }
inline float BlowV(float a, float b) { return a + (b - a) * UnitBelowOne(); }
double BlowE(double a, double b);
// One raw step of the program-wide generator.
std::uint32_t BlowX();

struct BlowModelSpec {
  const float* at;
  float scale[3];
  float rotation;
  std::uint32_t colour0, colour1;
  float uv[4];
  double life;
  std::uint32_t segments;
  float top, bottom;
  const char* texture;
  int layer = 5;  // fixed at construction: the registry counts effects by layer
};
// A layer-5 model with its tube; null (deleted) when the mesh cannot be
// built and `keep` is false, else kept untextured without tracks
// (`*built` tells which).
CEffectModel* BlowModel(const BlowModelSpec& spec, bool keep, bool* built = nullptr);
void ModelScaleTo(CEffectModel* m, const float to[3], EaseFunction ease);
void ModelSpin(CEffectModel* m, float to, EaseFunction ease);
void ModelSpinRate(CEffectModel* m, float rate);
void MoveModel(CEffectModel* m, const float to[3], EaseFunction ease);
void ModelWindow(CEffectModel* m, float in, float out, EaseFunction ease = nullptr);
void ModelAlphaBytes(CEffectModel* m, std::uint32_t a0, std::uint32_t a1);
// Ring colours from rgb bytes A (top) to B (bottom).
void ModelGradient(CEffectModel* m, const float a[3], const float b[3]);
void ModelAlign(CEffectModel* m, const float axis[3]);
// A primitive across `axis` (orientation flag set).
CPrimitive* OrientedPrimitive(const char* texture, const float at[3], float w, float h, std::uint32_t colour, double life,
                     const float axis[3], float rotation = 0.0f);
inline void DelayModel(CEffectModel* m, double d) {
  if (m) m->elapsed = -d;
}
// The rotation turning +z onto the camera's viewing direction, up kept
// (identity without a device or a view direction).
D3DXMATRIX BlowScreenFrame();
// Four arms of 40 rising smokes turning half a turn (by `sign`) out to
// `radius` in the screen frame, 0.5 s apart from centre to rim after `delay`.
void BlowSmokeSpiral(const float centre[3], std::uint32_t colour, float s, float sign, float radius, double delay);
inline void BlowAdd3(float out[3], const float a[3], const float b[3], float k) {
  for (int i = 0; i < 3; ++i) out[i] = a[i] + k * b[i];
}

}  // namespace efEffect::detail_blows
