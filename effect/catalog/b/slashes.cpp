// The flame pillar, the slash impacts and the spiral slash.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "effect/engine/effect_scene.h"
#include "render/geometry.h"

namespace efEffect {

using namespace detail_blows;

// ---- the flame pillar ----

CSwordSkill04::CSwordSkill04(const float position_[3], float size_) : size(size_) {
  // The member is filled first because the billboard templates below read position, not the
  // constructor's argument.
  std::copy(position_, position_ + 3, position);
  Preload({"beam_02", "ball_02", "effect09", "smoke_00"});
  const float h = size / 2.0f;
  const float up[3] = {0.0f, 1.0f, 0.0f};
  BillboardParam beam = Template(position, 0.0f, 40.0f, 0xA0FFFFFFu, 0.0f, 0.0f, 1.0f);
  // The last value shrinks as the pillar grows: a size of 4 gives h = 2 and a value of 5, a size
  // of 8 gives 2.5. The size must not be zero, since h is a divisor.
  const float uv[4] = {0.25f, 0.0f, 0.5f, 10.0f / h};
  std::copy(uv, uv + 4, beam.uv);
  if (auto* p = Attach(new CPrimitive(beam, 5, 0, up, 0, pillarLife), "beam_02")) {
    SizeTo(p, h / 2.0f, 40.0f, EaseSlashRiseHoldFall);
    const float drift[4] = {0.0f, -5.0f, 0.0f, -5.0f};
    p->channels[CHANNEL_UV].Set(DriftValue4, EaseLinear, drift, nullptr, 4);
    p->faceCamera = 1;
  }
  float m = size;
  // The three glows reach 1, 1.2 and 1.44 times the size; all use the rise, hold and fall easing
  // of the beam and share its lifetime.
  for (int i = 0; i < 3; ++i, m *= 1.2f)
    if (auto* p = Attach(new CPrimitive(Template(position, 0.0f, 0.0f, 0xA0C85032u), 5, 0, up, 0, pillarLife),
                         "ball_02"))
      SizeTo(p, m, m, EaseSlashRiseHoldFall);
  for (const char* cue : {"ef909", "ef077", "ef933", "ef931", "ef803", "ef063", "ef064", "ef072"})
    PlayEffectSound(cue, 100, 0.0);
}

bool CSwordSkill04::Update(double) {
  // The cones also serve as the pillar's clock: the count is kept between updates, and the sixth
  // returns false before the smoke loop of that step is reached.
  for (int n = ticks(Span(*this), 0.1); n > 0; --n) {
    const float r = Unit() * kTwoPi;
    bool built = false;
    CEffectModel* c = BlowModel({position, {0.3f * size, 1.2f * size, 0.3f * size}, r, 0x78C85032u, 0x78C85032u,
                                 {0.0f, 0.0f, 2.0f, 1.0f}, 0.4, 12, 1.5f, 1.0f, "effect09"},
                                false, &built);
    if (c) {
      const float to[3] = {size, 0.3f * size, size};
      ModelScaleTo(c, to, EaseLinear);
      ModelSpin(c, r + 0.31415927f, EaseLinear);
      ModelWindow(c, 0.2f, 0.8f);
      c->cull = 0;
    }
    // A cone that could not be built still counts.
    if (++cones >= 6) return false;
  }
  for (int n = ticks(Span(*this), 0.01); n > 0; --n) {
    // Works out to between 0.32 and 0.4 of the size. The distance q then lies between half of w
    // and w, so smoke rises from a band around the beam and leaves the middle free; at size 10
    // that is 1.6 to 4 units out.
    const float w = (Unit() * 0.099999994f + 0.4f) * 0.8f * size;
    const float a = Unit() * kTwoPi;
    const float q = w / 2.0f + Unit() * (w - w / 2.0f);
    const float at[3] = {std::cos(a) * q + position[0], position[1], std::sin(a) * q + position[2]};
    SpawnSmokeRise(at, 0x64C83232u, 0.4, w / 3.0f, 4.0f * size, 10.0f);
  }
  return true;
}

// ---- slashes ----

double SpawnSlashImpacts(const float position[3], std::uint32_t inner, float size, float angle, std::uint32_t outer) {
  constexpr double kStep = 0.025;
  D3DXMATRIX R;
  // The identity stays in force when the view direction has no length or is not finite, so the
  // slash then lies in the world's xy plane.
  D3DXMatrixIdentity(&R);
  {
    const CEffectScene& scene = CEffectScene::Get();
    D3DXVECTOR3 v(scene.viewDir[0], scene.viewDir[1], scene.viewDir[2]);
    const float n = D3DXVec3Length(&v);
    if (n > 0.0f && std::isfinite(n)) {
      // Brought to unit length before the rotation that takes the z axis onto the view direction
      // is worked out.
      v = v * (1.0f / n);
      const D3DXVECTOR3 z(0.0f, 0.0f, 1.0f);
      D3DXVECTOR3 axis;
      float turn = 0.0f;
      RotationBetween(&z, &v, &axis, &turn);
      D3DXMatrixRotationAxis(&R, &axis, turn);
    }
  }
  // The slash line is the given angle less 72 degrees, measured from +y towards +x: an angle of
  // 1.2566371 gives (0, 1, 0). The rotation then turns it to face along the view.
  const D3DXVECTOR3 flat(std::sin(angle - 1.2566371f), std::cos(angle - 1.2566371f), 0.0f);
  D3DXVECTOR3 d;
  D3DXVec3TransformNormal(&d, &flat, &R);
  const float k = 0.6f * size;
  const float dk[3] = {d.x * k, d.y * k, d.z * k};
  float at[3];
  // The three impacts run along the line from -0.6 size through the centre to +0.6 size, each
  // smaller and 0.025 s later than the one before.
  BlowAdd3(at, position, dk, -1.0f);
  SpawnImpact(at, inner, 1.1f * size, angle, outer, 1.0f, true, 0.0);
  SpawnImpact(position, inner, 0.8f * size, angle, outer, 1.0f, true, kStep);
  BlowAdd3(at, position, dk, 1.0f);
  SpawnImpact(at, inner, 0.6f * size, angle, outer, 1.0f, true, 2.0 * kStep);
  // This is the moment of the centre impact, which SpawnSpiralSlash uses as the delay for its
  // sparks and streaks.
  return kStep;
}

void SpawnSpiralSlash(const float position[3], float size, float angle) {
  // The angle picks the side the smoke winds to: a slash at 0 has a cosine of 1 and gives -1, one
  // at π gives 1.
  const float sign = std::cos(angle) < 0.0f ? 1.0f : -1.0f;
  BlowSmokeSpiral(position, 0xC8C85032u, size, sign, 2.0f * size, 0.1);
  const double D = SpawnSlashImpacts(position, 0x8CC85032u, size, angle, 0xC8C85032u);
  SpawnBallSparks(position, 0x8CC86432u, 0.15f, 1.1f * size, 8, 0.6, D);
  SpawnHitStreaks(position, 0xF0C83232u, 1.2f * size, 12, 0.5f, 0.8, D);
  for (const char* cue : {"sb020", "sb023", "ef063", "ef064"}) PlayEffectSound(cue, 100, 0.0);
}

}  // namespace efEffect
