// The parts the blows share: model helpers, flat primitives, ground rings,
// spark streaks and flights, and the wind streak.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"
#include "render/d3d_app.h"
#include "render/geometry.h"
#include "render/texture.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

namespace detail_blows {

// Turns specifications into live models and primitives and sets up their motion. BlowModel creates
// a model from a spec, and the Model functions then write its tween slots or fields, so they need
// a non-null model. The primitive builders go through NewPrimitive, pass on its null when no
// primitive is made, and otherwise add size, fade, depth or orientation settings before handing
// the pointer back. No state is kept here between calls.
double BlowE(double a, double b) { return a + (b - a) * EffectRandom(); }

std::uint32_t BlowX() { return varune::global_xorshift_next(); }

// A texture that fails to load still yields a model, just an untextured one; null comes back
// solely for a failed mesh with keep false.
CEffectModel* BlowModel(const BlowModelSpec& spec, bool keep, bool* built) {
  EffectModelParams params;
  std::copy(spec.at, spec.at + 3, params.position);
  std::copy(spec.scale, spec.scale + 3, params.scale);
  params.angle = spec.rotation;
  params.colour0 = spec.colour0;
  params.colour1 = spec.colour1;
  std::copy(spec.uv, spec.uv + 4, params.textureWindow);
  auto* m = new CEffectModel(params, spec.layer, spec.life);
  const bool ok = m->model.BuildShape(spec.segments, spec.top, spec.bottom);
  // Written before the failure branch, so the caller learns the outcome even when the model is
  // deleted.
  if (built) *built = ok;
  if (!ok) {
    if (keep) return m;
    delete m;
    return nullptr;
  }
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, spec.texture)) {
    // The reference obtained from LoadEffectTexture is given back once the model has the texture;
    // without the Release each call would leak one.
    m->SetTexture(t);
    t->Release();
  }
  return m;
}

D3DXMATRIX BlowScreenFrame() {
  D3DXMATRIX F;
  D3DXMatrixIdentity(&F);
  if (!g_d3dApp) return F;
  D3DXVECTOR3 view(g_d3dApp->viewDir[0], g_d3dApp->viewDir[1], g_d3dApp->viewDir[2]);
  const float n = std::sqrt(view.x * view.x + view.y * view.y + view.z * view.z);
  // The negated test also catches a NaN length, which like a zero one must not reach the
  // divisions.
  if (!(n > 0.0f)) return F;
  view.x /= n;
  view.y /= n;
  view.z /= n;
  const D3DXVECTOR3 z(0.0f, 0.0f, 1.0f), up(0.0f, 1.0f, 0.0f);
  AlignToDirection(&F, &z, &up, &view, &up);
  return F;
}

void ModelScaleTo(CEffectModel* m, const float to[3], EaseFunction ease) {
  m->scaleTween.Set(LerpValue3, ease, to, nullptr, 3);
}

void ModelSpin(CEffectModel* m, float to, EaseFunction ease) { m->angleTween.Set(LerpValue1, ease, &to, nullptr, 1); }

// The value is a rate and not a target, hence DriftValue1. It fills the same angleTween slot as
// ModelSpin, so a model takes one or the other.
void ModelSpinRate(CEffectModel* m, float rate) { m->angleTween.Set(DriftValue1, EaseLinear, &rate, nullptr, 1); }

void MoveModel(CEffectModel* m, const float to[3], EaseFunction ease) {
  m->positionTween.Set(LerpValue3, ease, to, nullptr, 3);
}

// Both bounds are fractions of the life: 0.2 and 0.8 fade in over the first fifth and out over the
// last.
void ModelWindow(CEffectModel* m, float in, float out, EaseFunction ease) {
  m->alphaTween.Set(FadeAlpha, ease ? ease : EaseLinear, &in, &out, 1);
}

// The alpha goes onto the starting colour, which is then copied to the live one, so the two agree
// afterwards and any change already made to the live rgb is lost.
void ModelAlphaBytes(CEffectModel* m, std::uint32_t a0, std::uint32_t a1) {
  m->start.colour0 = m->colour0 = WithAlpha(m->start.colour0, a0);
  m->start.colour1 = m->colour1 = WithAlpha(m->start.colour1, a1);
}

void ModelGradient(CEffectModel* m, const float a[3], const float b[3]) {
  m->model.SetRingColor(a[0] / 255.0f, a[1] / 255.0f, a[2] / 255.0f, 0.0f, b[0] / 255.0f, b[1] / 255.0f,
                        b[2] / 255.0f, 0.0f, EaseLinear);
}

// The axis is stored as given, without normalising.
void ModelAlign(CEffectModel* m, const float axis[3]) {
  std::copy(axis, axis + 3, m->axis);
  m->alignToAxis = 1;
}

CPrimitive* OrientedPrimitive(const char* texture, const float at[3], float w, float h, std::uint32_t colour, double life,
                     const float axis[3], float rotation) {
  CPrimitive* p = NewPrimitive(texture, Template(at, w, h, colour, rotation), 5, life);
  if (!p) return nullptr;
  std::copy(axis, axis + 3, p->axis);
  p->orient = 1;
  return p;
}

}  // namespace detail_blows

using namespace detail_blows;

void BlowDirection(float a, float b, float out[3]) {
  // DirectionFromAngles takes the elevation first, so the two angles swap places here.
  const D3DXVECTOR3 d = DirectionFromAngles(b, a);
  out[0] = d.x;
  out[1] = d.y;
  out[2] = d.z;
}

CPrimitive* SpawnFlatPrimitive(const char* texture, const float pos[3], double life, float size, std::uint32_t colour,
                               int kind) {
  CPrimitive* p = NewPrimitive(texture, Template(pos, 0.0f, 0.0f, colour), kind, life);
  if (!p) return nullptr;
  // The fourth root grows fast at first: after 1/16 of the life the primitive already has half its
  // size.
  SizeTo(p, size, size, EaseRoot4);
  Envelope(p, 0.0f, 0.7f);
  p->depthTest = 1;
  return p;
}

CPrimitive* SpawnGroundRing(const float pos[3], float from, float to, std::uint32_t colour, int kind, double life,
                            std::uint8_t visible) {
  CPrimitive* p = NewPrimitive("circle_18", Template(pos, from, from, colour), kind, life);
  if (!p) return nullptr;
  SizeTo(p, to, to, EaseLinear);
  Envelope(p, 0.0f, 0.7f);
  // Despite its name, the byte ends up as the depth test flag.
  p->depthTest = visible;
  return p;
}

CBillboard* SpawnSparkStreak(const float pos[3], std::uint32_t colour, double life, float length, float width,
                             float rotation, float stretch) {
  // Catalogue A's spark: its (height, width) is our (width, length).
  return SpawnSparkBallOut(pos, colour, life, width, length, rotation, stretch);
}

CPrimitive* SpawnSparkFlight(const float start[3], std::uint32_t colour, float length, float width,
                             const float direction[3], float distance, double life) {
  return SpawnStreakPrimitive(start, colour, length, width, direction, distance, life);
}

CPrimitive* SpawnWindStreak(const float pos[3], float from, float to, float angle, std::uint32_t colour,
                            const float* axis, double life) {
  CPrimitive* p = NewPrimitive("wind_00", Template(pos, from, from, colour, angle), 5, life);
  if (!p) return nullptr;
  // Without an axis the orientation flag keeps the value NewPrimitive left in it.
  if (axis) {
    std::copy(axis, axis + 3, p->axis);
    p->orient = 1;
  }
  // Growth starts slowly: from 1 to 5, the size at half the life is 1 + 4 × 0.25 = 2.
  SizeTo(p, to, to, EaseSquare);
  Envelope(p, 0.3f, 0.7f);
  p->depthTest = 1;
  return p;
}

}  // namespace efEffect
