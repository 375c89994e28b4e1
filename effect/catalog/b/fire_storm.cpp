// The fire storm with its rising smoke and fire bursts.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/elements.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "vlib/convert.h"

namespace efEffect {

using namespace detail_blows;

// Builds a fire storm from short-lived billboards and models that run on their own tracks once
// spawned. CFireStorm keeps the position, the sizes and the counters; its Update turns elapsed
// time into tick counts and spawns a climbing spiral of wind, smoke near the foot and up to six
// fire bursts around it, until a limit derived from the number of spirals. The functions at the
// end combine a storm with a CMolotov, and the fire vortex gives both a negative elapsed so that
// they wait while its own models and smoke play first.
CBillboard* SpawnSmokeRise(const float position[3], std::uint32_t colour, double life, float size, float rise,
                           float aspect) {
  const float w = (Unit() * 0.20000002f + 0.4f) * size;
  CBillboard* b = NewBillboard("smoke_00", Template(position, w, w, colour), 5, life);
  if (!b) return nullptr;
  const float to[3] = {position[0], position[1] + rise, position[2]};
  MoveTo(b, to, EaseLinear);
  // The puff starts square and the aspect applies to its final height alone: with w = 1 and the
  // storm's aspect of 4 it ends 2.4 wide and 9.6 high.
  SizeTo(b, 2.4f * w, 2.4f * w * aspect, EaseLinear);
  Envelope(b, 0.2f, 0.6f);
  return b;
}

void SpawnFireBurst(const float position[3], bool cold, float width, float height, double life) {
  if (CBillboard* f = NewBillboard("ball_05", Template(position, 2.0f * width, 0.0f, cold ? 0x646464C8u : 0x64C86432u,
                                                       0.0f, 0.0f, 1.0f),
                                   5, life)) {
    // The sheet starts 2 * width wide with no height and ends with no width at full height, so it
    // narrows away as it shoots up.
    SizeTo(f, 0.0f, height, EaseRoot4);
    Envelope(f, 0.0f, 0.7f);
  }
  const float u = height / 18.0f;
  for (int i = 0; i < 8; ++i) {
    const float s = (Unit() * 0.4f + 0.1f) * width;
    // (x mod 115) − 116 as a byte: 140 to 254.
    const std::uint32_t alpha = static_cast<std::uint8_t>(BlowX() % 115u - 116u);
    const double sparkLife = EffectRandom() * 0.4 + 0.8;
    CBillboard* b = NewBillboard("ball_02", Template(position, s, s, WithAlpha(cold ? 0x6464C8u : 0xC86432u, alpha)),
                                 5, sparkLife);
    const float a = UnitBelowOne() * kTwoPi, e = UnitBelowOne() * kTwoPi;
    float d[3];
    BlowDirection(a, e, d);
    const float k = 5.0f - Unit() * 4.0f;
    const float m = (Unit() + 1.0f) * u;
    const float up = (Unit() * 20.0f + 20.0f) * u;
    // The test comes after the draws, so a spark that could not be made still uses up its random
    // numbers and the later sparks keep theirs.
    if (!b) continue;
    // The sideways parts are scaled by m, which follows the burst's height, while the random
    // vertical part is a plain offset on up. A height of 9 gives u = 0.5 and so an up of 10 to 20.
    const float v[3] = {d[0] * k * m, up + d[1] * k, d[2] * k * m}, g[3] = {0.0f, -30.0f, 0.0f};
    Ballistic(b, v, g, EaseLinear);
    Envelope(b, 0.0f, 0.7f);
  }
}

// Three spiral steps go to each unit of height: a scale of 1 gives radius 6, height 12 and 36
// spirals, and a negative scale is clamped to none.
CFireStorm::CFireStorm(const float position_[3], bool cold_, float scale_)
    : scale(scale_), radius(6.0f * scale_), height(12.0f * scale_), cold(cold_ ? 1 : 0) {
  std::copy(position_, position_ + 3, position);
  // A scale that is not a number makes no spiral.
  spiralTotal = std::max(0, varune::to_i32(height * 3.0f));
  Preload({"wind_00", "smoke_00", "ball_05", "ball_02"});
}

bool CFireStorm::Update(double) {
  // The opening models and sounds sit here and not in the constructor, because a caller may set a
  // negative elapsed after construction and they have to wait along with the storm.
  if (!started) {
    started = 1;
    for (int i = 0; i < 3; ++i)
      DelayModel(SpawnTexturedModel2(position, cold ? 0xC86464C8u : 0xC8C86432u, 15.0f * scale,
                                     cold ? 0xC83232C8u : 0xC8C83232u, 1.0f, 0.4),
                 0.1 * i);
    for (const char* cue : {"ef077", "ef933", "ef803", "ef063", "ef064", "ef072"}) PlayEffectSound(cue, 100, 0.0);
  }
  if (spirals < spiralTotal) {
    static const std::uint32_t kWarm[3] = {0x46C86432u, 0x55C85032u, 0x64C83232u};
    static const std::uint32_t kCold[3] = {0x466464C8u, 0x555FBEFFu, 0x643232C8u};
    static const double kLife[3] = {0.33, 0.66, 1.0};
    // Five spirals go to each 0.02 s tick. The second condition cuts off a long frame's surplus,
    // so the count stops exactly at spiralTotal.
    for (int n = ticks(Span(*this), 0.02) * 5; n > 0 && spirals < spiralTotal; --n) {
      // The enclosing test guarantees a spiralTotal of at least 1, so the division is sound. The
      // angle makes two full turns over the height: spiral 18 of 36 has f = 0.5, one turn done and
      // half the height climbed.
      const float f = static_cast<float>(spirals) / static_cast<float>(spiralTotal);
      const float angle = f * 12.566371f, lift = f * height;
      const float w = (Unit() * 0.20000005f + 0.9f) * radius * 0.5f;
      const float orbit = radius / 20.0f;
      const double L = Unit() * 0.19999999 + 0.7;
      const float at[3] = {position[0], position[1] + lift, position[2]};
      // Three layers share one place and angle and differ in colour and life; with L = 0.9 they
      // last about 0.3, 0.59 and 0.9 s.
      for (int k = 0; k < 3; ++k)
        SpawnTornadoWind(at, (cold ? kCold : kWarm)[k], w, 2.0f * w, orbit, angle, 5, kLife[k] * L);
      ++spirals;
    }
  }
  for (int n = ticks(Span(*this), 0.02) * 3; n > 0; --n) {
    const float s = (Unit() * 0.099999994f + 0.4f) * radius;
    const float a = UnitBelowOne() * kTwoPi;
    // Places the smoke between s / 2 and s from the centre, which keeps it within half the storm's
    // radius.
    const float q = s / 2.0f + Unit() * (s - s / 2.0f);
    const float at[3] = {std::cos(a) * q + position[0], position[1], std::sin(a) * q + position[2]};
    SpawnSmokeRise(at, cold ? 0x645FBEFFu : 0x64C85032u, 0.4, s / 3.0f, height, 4.0f);
  }
  for (int n = ticks(Span(*this), 0.1); n > 0 && bursts < 6u; --n) {
    const float w = (Unit() * 0.2f + 0.2f) * 2.0f * radius;
    const float h = (Unit() * 0.4f + 0.4f) * 2.0f * radius;
    const float a = UnitBelowOne() * kTwoPi;
    // Bursts stand outside the body, between 1 and 1.4 radii from the centre.
    const float q = radius + Unit() * (1.4f * radius - radius);
    const float at[3] = {std::cos(a) * q + position[0], position[1], std::sin(a) * q + position[2]};
    SpawnFireBurst(at, cold != 0, w, h, 1.0);
    ++bursts;
  }
  // The time needed to lay the spirals at five per 0.02 s, plus 0.4 s: 36 spirals give 0.144 + 0.4
  // = 0.544 s. Change the rate here and in the spiral loop together.
  return elapsed < static_cast<double>(spiralTotal) * 0.02 / 5.0 + 0.4;
}

CFireStorm* SpawnFireStormScaled(const EffectRequest& request) {
  return new CFireStorm(request.position, false, request.scale[0] / 7.0f);
}

// ---- the storm's composites ----

bool RisingSpiralMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                        const float*) {
  const double t = life > 0.0 ? elapsed / life : 1.0;
  const double e = ease ? ease(t) : t;
  // Squaring the eased time makes turn and climb start slowly together. a holds start angle,
  // radius and rise; at e = 0.5, c is 0.25, so a quarter of the rise and of the one and a half
  // turns is done. The radius stays constant, so the path begins on the circle and not at start.
  const float c = static_cast<float>(e * e);
  const float angle = a[0] + c * 9.424778f;
  out[0] = start[0] + a[1] * std::sin(angle);
  out[1] = start[1] + a[2] * c;
  out[2] = start[2] + a[1] * std::cos(angle);
  return true;
}

void SpawnColdFireStorm(const float P[3]) {
  for (const char* cue : {"ef063", "ef064", "ef704"}) PlayEffectSound(cue, 100, 0.0);
  new CMolotov(P, 0.5f, 10.0f, 15, 0x786464C8u, 0xF03232C8u, 0.03, 1.5, 3.5f, 3.5f);
  new CFireStorm(P, true, 1.6f);
}

void SpawnFireVortex(const float P[3], float s) {
  for (int i = 0; i < 5; ++i) {
    bool built = false;
    CEffectModel* m = BlowModel({P, {3.0f * s, 0.0f, 3.0f * s}, 0.0f, 0x50C85032u, 0x78C83232u,
                                 {0.0f, 0.0f, 8.0f, 1.0f}, 0.7, 32, 0.5f, 1.0f, "effect06"},
                                true, &built);
    if (!built) continue;
    const float none[3] = {0.0f, 0.0f, 0.0f};
    ModelScaleTo(m, none, EaseLinear);
    ModelWindow(m, 0.4f, 0.9f);
    m->model.SetRingColor(200.0f / 255.0f, 80.0f / 255.0f, 50.0f / 255.0f, 80.0f / 255.0f, 200.0f / 255.0f,
                          50.0f / 255.0f, 50.0f / 255.0f, 120.0f / 255.0f, EaseLinear);
    DelayModel(m, 0.1 * i);
  }
  for (int a = 0; a < 3; ++a) {
    // These are the parameters of RisingSpiralMotion and not a point: three arms 120 degrees
    // apart, on a circle of 0.9 * s, rising 5 * s.
    const float target[3] = {static_cast<float>(a) * 2.0943952f, 0.9f * s, 5.0f * s};
    for (int j = 0; j < 20; ++j) {
      const float z = BlowU(0.3f, 0.45f) * s;
      const float rotation = Unit() * kTwoPi;
      CBillboard* b = NewBillboard("smoke_00", Template(P, z, z, 0x64C85032u, rotation), 5, 0.8);
      if (!b) continue;
      b->channels[CHANNEL_POSITION].Set(RisingSpiralMotion, EaseLinear, target, nullptr, 3);
      SizeTo(b, 1.5f * z, 1.5f * z, EaseRoot2);
      Envelope(b, 0.15f, 0.7f);
      // Staggering the 20 puffs from 0.3 to 0.68 s strings them out along their arm.
      Delay(b, 0.3 + 0.02 * j);
    }
  }
  PlayEffectSound("ef048", 100, 0.0);
  PlayEffectSound("ef075", 100, 0.0);
  for (const char* cue : {"ef063", "ef064", "ef704"}) PlayEffectSound(cue, 100, 0.6);
  auto* bomb = new CMolotov(P, 0.5f, 10.0f, 15, 0xA0C85032u, 0xC8F0321Fu, 0.03, 1.5, 0.4375f * s, 0.4375f * s);
  // Holds the fire back 0.6 s, in step with the three cues delayed by the same amount; the storm
  // below gets the same offset.
  bomb->elapsed = -0.6;
  auto* storm = new CFireStorm(P, false, s / 5.0f);
  storm->elapsed = -0.6;
}

}  // namespace efEffect
