// Thrust hits: the spear cones, running pulses and impact sets of the
// thrust, and its composites.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

namespace {

void ThrustRings(CEffectModel* m, const float top[3], const float bottom[3]) {
  m->model.SetRingColor(top[0], top[1], top[2], 0.0f, bottom[0], bottom[1], bottom[2], 0.0f, EaseLinear);
}

}  // namespace

CHitThrust3::CHitThrust3(const float position_[3], const float direction_[3], bool cold_, float size_)
    : size(size_), cold(cold_ ? 1 : 0) {
  std::copy(position_, position_ + 3, position);
  std::copy(direction_, direction_ + 3, direction);
  Preload({"ball_02", "explo_00", "circle_11", "effect06", "effect09"});
}

bool CHitThrust3::Update(double dt) {
  const float white[3] = {1.0f, 1.0f, 1.0f};
  const std::uint32_t bright = cold ? 0xFF87CDEBu : 0xFFFF6446u;
  if (crossed(elapsed, dt, 0.005)) {
    float at[3];
    BlowAdd3(at, position, direction, -2.25f);
    const float red[3] = {200.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f};
    const float blue[3] = {50.0f / 255.0f, 50.0f / 255.0f, 200.0f / 255.0f};
    for (int i = 0; i < 2; ++i) {
      CEffectModel* m =
          BlowModel({at, {0.0f, 3.0f, 0.0f}, 0.0f, bright, bright, {0.0f, 0.01f, 2.0f, 1.0f}, 0.3, 16, 0.1f, 1.4f,
                     "effect06"},
                    false);
      // A spear cone that cannot be built ends the thrust.
      if (!m) return false;
      ModelAlphaBytes(m, 100, 100);
      ModelAlign(m, direction);
      const float to[3] = {2.0f * size, 3.0f, 2.0f * size};
      ModelScaleTo(m, to, EaseRoot2);
      const float turn = Unit() * 0.7853982f;
      ModelSpin(m, i == 0 ? turn : -turn, EaseLinear);
      ModelWindow(m, 0.3f, 0.4f);
      ThrustRings(m, white, cold ? blue : red);
    }
  }
  for (int n = ticks(elapsed, dt, 0.045); n > 0; --n) {
    const float p = std::min(static_cast<float>(elapsed / 0.35), 1.0f);
    float at[3];
    BlowAdd3(at, position, direction, size * p * 3.0f);
    const std::uint32_t c = cold ? 0x006464C8u : 0x00C86432u;
    const float rotation = Unit() * kTwoPi;
    CEffectModel* m = BlowModel(
        {at, {0.0f, 2.0f, 0.0f}, rotation, c, c, {0.0f, 0.01f, 6.0f, 1.0f}, 0.225, 20, 0.4f, 1.0f, "effect06"}, false);
    if (!m) continue;
    ModelAlphaBytes(m, 150, 100);
    ModelAlign(m, direction);
    const float w = std::sqrt(std::max(0.0f, 1.0f - p)) * 2.0f * size;
    const float to[3] = {w, 2.0f, w};
    ModelScaleTo(m, to, EaseRoot2);
    ModelWindow(m, 0.35f, 0.4f);
    const float warm[3] = {1.0f, 100.0f / 255.0f, 70.0f / 255.0f};
    const float icy[3] = {30.0f / 255.0f, 145.0f / 255.0f, 1.0f};
    ThrustRings(m, white, cold ? icy : warm);
  }
  if (impactSets < 4u) {
    for (int n = ticks(elapsed, dt, 0.035); n > 0; --n) {
      const float rotation = Unit() * kTwoPi;
      if (CEffectModel* m = BlowModel({position, {size, 0.0f, size}, rotation, bright, bright,
                                       {0.0f, 0.01f, 3.0f, 0.8f}, 0.2, 16, 1.0f, 1.0f, "effect01"},
                                      false)) {
        ModelAlphaBytes(m, 50, 100);
        ModelAlign(m, direction);
        const float to[3] = {0.0f, 6.0f * size, 0.0f};
        ModelScaleTo(m, to, EaseRoot2);
        const float window[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        m->textureWindowTween.Set(LerpValue4, EaseRoot2, window, nullptr, 4);
        ModelWindow(m, 0.3f, 0.6f);
        const float ring[3] = {cold ? 135.0f / 255.0f : 200.0f / 255.0f, cold ? 205.0f / 255.0f : 80.0f / 255.0f,
                               cold ? 235.0f / 255.0f : 50.0f / 255.0f};
        ThrustRings(m, ring, ring);
      }
      if (CPrimitive* r = OrientedPrimitive("circle_11", position, 0.0f, 0.0f, cold ? 0x646464C8u : 0x64C89664u,
                                            static_cast<double>(0.4f), direction)) {
        SizeTo(r, 1.3f * size, 1.3f * size, EaseRoot2);
        Envelope(r, 0.2f, 0.3f);
      }
      ++impactSets;
    }
  }
  return elapsed < 0.35;
}

int SpawnSparkShower(const float position[3], std::uint32_t colour, float scale) {
  const std::uint32_t rgb = colour == 0u ? 0xFFFFFFu : colour;
  for (int i = 0; i < 24; ++i) {
    const double life = EffectRandom() * 0.1 + 0.4;
    const float length = scale * 0.35f * (Unit() * 0.99999988f + 1.6f) * 1.5f;
    const float rotation = Unit() * kTwoPi;
    const float width = (Unit() * 0.018f + 0.002f) * length;
    // (x mod 80) − 96 as a byte: 160 to 239.
    const std::uint32_t alpha = static_cast<std::uint8_t>(BlowX() % 80u - 96u);
    const float stretch = Unit() * 0.5f + 2.7f;
    CBillboard* b = SpawnSparkStreak(position, WithAlpha(rgb, alpha), life, length, width, rotation, stretch);
    const double wait = EffectRandom() * 0.2;
    if (b) b->elapsed = -wait;
  }
  return 0;
}

CHitThrust3* SpawnThrustHit(const float position[3], const float direction[3], float scale, double delay) {
  auto* hit = new CHitThrust3(position, direction, false, 0.5f * scale);
  hit->elapsed = -delay;
  PlayEffectSound("ef704", 100, delay);
  PlayEffectSound("ef044", 100, delay);
  return hit;
}

CHitThrust3* SpawnThrustHitAt(const float position[3], float scale, float angle) {
  const float d[3] = {std::sin(angle), 0.0f, std::cos(angle)};
  return SpawnThrustHit(position, d, scale, 0.0);
}

void SpawnThrustHitRings(const float position[3], const float direction[3], float scale) {
  for (int i = 0; i < 2; ++i)
    if (CPrimitive* p = SpawnPrimitive("circle_11", position, 0.4, 2.0f * scale, 0x646464C8u, direction))
      Delay(p, 0.08 * i);
  SpawnPrimitive("circle_04", position, 0.4, 4.0f * scale, 0x64FFFFFFu, direction);
  SpawnSparkShower(position, 0u, scale);
  new CHitThrust3(position, direction, true, 0.5f * scale);
  for (const char* cue : {"ef704", "ef933", "ef061", "ef806"}) PlayEffectSound(cue, 100, 0.0);
}

void SpawnThrustHitRingsAt(const float position[3], float scale, float angle) {
  const float d[3] = {std::sin(angle), 0.0f, std::cos(angle)};
  SpawnThrustHitRings(position, d, scale);
}

void SpawnThunderThrust(const float position[3], float scale, float angle) {
  EffectRequest strike;
  std::copy(position, position + 3, strike.position);
  strike.rotation[0] = angle;
  strike.scale[0] = 0.3f * scale;
  strike.param1 = 2.0f * scale;
  SpawnThunderStrike(strike, 1);
  SpawnThrustHitRingsAt(position, scale, angle);
}

}  // namespace efEffect
