// The thrust hit: cones, bands and ring pulses along the thrust; the spark
// rays, the ice thrust and the flare burst's hit box.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/hits.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"
#include "effect/shared/ticks.h"
#include "render/texture.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_thrust {

constexpr float kThrustPi = 3.14159265f;

// Mixes two notations: packed colours in integers, and RGB triples as floats from 0 to 255 that
// are divided by 255 where a profile is built. bandRgb carries no alpha; Band adds it through
// AlphaBytes.
struct Colours {
  std::uint32_t model;          // cones and ring models
  float coneEnd[3];             // cone profile end (bytes)
  std::uint32_t bandRgb;
  float ringProfile[3];         // ring-model profile (bytes)
  std::uint32_t flatRing;
};

// Returns a reference to a static table, so callers may keep it and must not free it.
const Colours& ColoursOf(bool blue) {
  static const Colours kWarm = {0xFFFF6446u, {200, 50, 50}, 0xC86432u, {200, 80, 50}, 0x64C89664u};
  static const Colours kBlue = {0xFF87CDEBu, {50, 50, 200}, 0x6464C8u, {135, 205, 235}, 0x646464C8u};
  return blue ? kBlue : kWarm;
}

// Replaces the top byte and keeps the RGB: 0xC86432 with alpha 150 gives 0x96C86432. Alpha has to
// stay within 0 to 255, as higher bits are shifted out.
std::uint32_t SetAlphaByte(std::uint32_t argb, std::uint32_t alpha) { return (alpha << 24) | (argb & 0x00FFFFFFu); }

// A ring model of the thrust on layer 5, its height along `axis`; null
// (deleted) when its shape cannot be built.
CEffectModel* ThrustModel(const float at[3], const float scale[3], float spin, std::uint32_t colour,
                          const float uv[4], double life, std::uint32_t segments, float bottom, float top,
                          const char* texture, const float axis[3]) {
  EffectModelParams params;
  std::copy(at, at + 3, params.position);
  std::copy(scale, scale + 3, params.scale);
  params.angle = spin;
  params.colour0 = params.colour1 = colour;
  std::copy(uv, uv + 4, params.textureWindow);
  auto* m = new CEffectModel(params, 5, life);
  // Only a shape that cannot be built counts as failure, and Update then ends the whole thrust. A
  // missing texture is passed over and the model is still returned.
  if (!m->model.BuildShape(segments, bottom, top)) {
    delete m;
    return nullptr;
  }
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, texture)) {
    m->SetTexture(t);
    t->Release();
  }
  std::copy(axis, axis + 3, m->axis);
  // Needed together with the axis copied above, so that the model's height follows the thrust
  // instead of standing upright.
  m->alignToAxis = 1;
  return m;
}

// Writes the start colours and the current colours together so that they agree. Both are derived
// from the start values, so any different current RGB is replaced as well.
void AlphaBytes(CEffectModel* m, std::uint32_t a0, std::uint32_t a1) {
  m->start.colour0 = m->colour0 = SetAlphaByte(m->start.colour0, a0);
  m->start.colour1 = m->colour1 = SetAlphaByte(m->start.colour1, a1);
}

// Takes two RGBA sets as fractions of 1 and spreads them into the eight arguments of SetRingColor,
// with a linear blend between them.
void Profile(CEffectModel* m, const float from[4], const float to[4]) {
  m->model.SetRingColor(from[0], from[1], from[2], from[3], to[0], to[1], to[2], to[3], EaseLinear);
}

void AlphaWindow(CEffectModel* m, float in, float out) { m->alphaTween.Set(FadeWindow, EaseLinear, &in, &out, 1); }

}  // namespace detail_thrust

using namespace detail_thrust;

// ---- CHitThrust2 ----

CHitThrust2::CHitThrust2(const float pos_[3], const float direction_[3], bool blue_, float scale_)
    : CCatalogEffect(16), scale(scale_), blue(blue_ ? 1 : 0) {
  std::copy(pos_, pos_ + 3, pos);
  // The direction is used as given, without normalising. Its length therefore stretches the
  // offsets of the cones and bands, and its sign decides which way they go.
  std::copy(direction_, direction_ + 3, direction);
  Preload({"ball_02", "explo_00", "circle_11", "effect06", "effect09"});
  PlayEffectSound("ef704", 100, 0.0);
  PlayEffectSound("ef933", 100, 0.0);
}

bool CHitThrust2::Cones() {
  const Colours& c = ColoursOf(blue);
  const float* D = direction;
  // The cones start 2.25 behind the hit point. This distance does not grow with scale, while their
  // final width of 2 * scale does.
  const float at[3] = {pos[0] - 2.25f * D[0], pos[1] - 2.25f * D[1], pos[2] - 2.25f * D[2]};
  const float scale0[3] = {0.0f, 3.0f, 0.0f};
  const float uv[4] = {0.0f, 0.01f, 2.0f, 1.0f};
  for (int i = 0; i < 2; ++i) {
    CEffectModel* m = ThrustModel(at, scale0, 0.0f, c.model, uv, 0.3, 16, 1.4f, 0.1f, "effect06", D);
    if (!m) return false;
    const float grown[3] = {2.0f * scale, 3.0f, 2.0f * scale};
    m->scaleTween.Set(MoveToTarget, EaseRoot2, grown, nullptr, 3);
    // The two cones differ only in their turn: one goes up to 45 degrees forwards, the other up to
    // 45 degrees backwards.
    const float spin = (i == 0 ? 1.0f : -1.0f) * (kThrustPi / 4.0f) * Unit();
    m->angleTween.Set(LerpValue1, EaseLinear, &spin, nullptr, 1);
    AlphaWindow(m, 0.3f, 0.4f);
    const float from[4] = {1.0f, 1.0f, 1.0f, 0.0f};
    const float to[4] = {c.coneEnd[0] / 255.0f, c.coneEnd[1] / 255.0f, c.coneEnd[2] / 255.0f, 0.0f};
    Profile(m, from, to);
    AlphaBytes(m, 100, 100);
  }
  return true;
}

// Adds one band at k, the fraction of the effect's 0.35 duration that has passed. With scale 1, k
// = 0.5 puts it 1.5 ahead and lets it open to about 1.41; at k = 1 it does not open at all.
bool CHitThrust2::Band(double k) {
  const Colours& c = ColoursOf(blue);
  const float* D = direction;
  const float ahead = 3.0f * scale * static_cast<float>(k);
  const float at[3] = {pos[0] + ahead * D[0], pos[1] + ahead * D[1], pos[2] + ahead * D[2]};
  const float scale0[3] = {0.0f, 2.0f, 0.0f};
  const float uv[4] = {0.0f, 0.01f, 6.0f, 1.0f};
  CEffectModel* m = ThrustModel(at, scale0, kTwoPi * Unit(), c.bandRgb, uv, 0.225, 20, 1.0f, 0.4f, "effect06", D);
  if (!m) return false;
  // Later bands open less.
  const float open = 2.0f * scale * static_cast<float>(std::sqrt(1.0 - k));
  const float grown[3] = {open, 2.0f, open};
  m->scaleTween.Set(MoveToTarget, EaseRoot2, grown, nullptr, 3);
  AlphaWindow(m, 0.35f, 0.4f);
  const float from[4] = {1.0f, 1.0f, 1.0f, 0.0f};
  const float to[4] = {30.0f / 255.0f, 145.0f / 255.0f, 1.0f, 0.0f};
  Profile(m, from, to);
  // Has to follow ThrustModel, because bandRgb arrives with a zero alpha byte; this gives the two
  // ends alphas of 150 and 100.
  AlphaBytes(m, 150, 100);
  return true;
}

// Makes a pair: a collapsing ring model and a flat ring across the thrust. False is returned only
// when the model fails; a flat ring without its texture is simply left out.
bool CHitThrust2::RingPulse() {
  const Colours& c = ColoursOf(blue);
  const float* D = direction;
  const float scale0[3] = {scale, 0.0f, scale};
  const float uv[4] = {0.0f, 0.01f, 3.0f, 0.8f};
  CEffectModel* m = ThrustModel(pos, scale0, kTwoPi * Unit(), c.model, uv, 0.2, 16, 1.0f, 1.0f, "effect01", D);
  if (!m) return false;
  // The ring collapses onto the axis while it stretches along it.
  const float grown[3] = {0.0f, 6.0f * scale, 0.0f};
  m->scaleTween.Set(MoveToTarget, EaseRoot2, grown, nullptr, 3);
  const float window[4] = {0.0f, 0.0f, 1.0f, 1.0f};
  m->textureWindowTween.Set(LerpValue4, EaseRoot2, window, nullptr, 4);
  AlphaWindow(m, 0.3f, 0.6f);
  const float profile[4] = {c.ringProfile[0] / 255.0f, c.ringProfile[1] / 255.0f, c.ringProfile[2] / 255.0f, 0.0f};
  // The same colour is given for both ends, so the gradient along this ring comes from the alphas
  // of 50 and 100 alone.
  Profile(m, profile, profile);
  AlphaBytes(m, 50, 100);
  const float up[3] = {0.0f, 1.0f, 0.0f};
  // The life is 0.4f widened to double, which is slightly more than 0.4; writing 0.4 would change
  // the value.
  auto* flat = new CPrimitive(Template(pos, 0.0f, 0.0f, c.flatRing), 5, 0, up, 0, static_cast<double>(0.4f));
  if (Attach(flat, "circle_11")) {
    flat->orient = 1;
    std::copy(D, D + 3, flat->axis);
    SizeTo(flat, 1.3f * scale, 1.3f * scale, EaseRoot2);
    Envelope(flat, 0.2f, 0.3f);
  }
  return true;
}

// Three schedules share one clock: the cones once at 0.005, a band every 0.045 and ring pulses
// every 0.035 until four are counted. A model that cannot be built ends the effect early.
bool CHitThrust2::Update(double) {
  if (crossed(Span(*this), 0.005) && !Cones()) return false;
  for (int n = ticks(Span(*this), 0.045); n > 0; --n) {
    // The clamp matters on the last frame, when elapsed may pass 0.35. Without it Band would take
    // the square root of a negative number and scale the model by NaN.
    if (!Band(std::min(1.0, elapsed / 0.35))) return false;
  }
  if (ringCount < 4) {
    for (int n = ticks(Span(*this), 0.035); n > 0; --n) {
      const bool built = RingPulse();
      ++ringCount;  // counted whether or not its parts were made
      if (!built) return false;
    }
  }
  return elapsed < 0.35;
}

// ---- CFlareBurst ----

CFlareBurst::CFlareBurst(const float pos[3], double life, double startTime, float width, float height)
    : CHitBoxEffect(16, startTime, 0) {
  MakeHitBox(Template(pos, 1.4f * height, 1.2f * height, 0xFFFFFFFFu, 0.0f, -0.6f * width, 0.0f), life);
}

// The effect lasts as long as its hit box: when StepHitBox returns false, the burst ends with it.
bool CFlareBurst::Update(double dt) { return StepHitBox(dt); }

void CFlareBurst::Collect(std::vector<Record>& records) {
  if (hitBox) records.push_back(HitRecord(*hitBox));
}

// ---- spawn functions ----

void SpawnSparkRays(const EffectRequest& r) {
  const float s = r.scale[0];
  for (int i = 0; i < 24; ++i) {
    const double life = EffectRandom() * 0.1 + 0.4;
    // Ray length is 0.84 to about 1.37 for scale 1, from (1.6 to 2.6) * 1.5 * 0.35. The width
    // below is 0.2 to 2 percent of that length, so rays stay thin at every scale.
    const float h = (1.6f + 0.99999988f * Unit()) * 1.5f * 0.35f * s;
    const float a = kTwoPi * Unit();
    const float w = (0.002f + 0.018f * Unit()) * h;
    // The remainder lies in 0 to 79, so alpha varies from 160 to 239 on white.
    const std::uint32_t colour = WithAlpha(0xFFFFFFu, 160 + varune::global_xorshift_next() % 80);
    if (CBillboard* b = SpawnSparkBallOut(r.position, colour, life, h, w, a, 2.7f + 0.5f * Unit())) {
      // Spreads the starts over 0.2 so the 24 rays do not appear at once. A ray that could not be
      // made is skipped and the loop goes on.
      Delay(b, EffectRandom() * 0.2);
    }
  }
  PlayEffectSound("ef061", 100, 0.0);
  PlayEffectSound("sb006", 100, 0.0);
}

// Combines chips, spark rays and a blue thrust. Only the thrust is returned; the other parts run
// on their own, and CHitThrust2 adds its two sounds to the four started here.
CHitThrust2* SpawnIceThrust(const EffectRequest& r) {
  const float s = r.scale[0];
  const float* pos = r.position;
  SpawnChipBurst("ice_01", pos, s, 0.0f);
  PlayEffectSound("ef703", 100, 0.0);
  PlayEffectSound("ef095", 100, 0.0);
  SpawnSparkRays(r);
  // Only the first rotation value is used, as a signed x direction. With 1 the cones start at x -
  // 2.25 and the bands advance towards +x; with -1 this is mirrored.
  const float along[3] = {r.rotation[0], 0.0f, 0.0f};
  // The thrust works at half the request's scale, so a request of 2 gives a thrust scale of 1.
  return new CHitThrust2(pos, along, true, s / 2.0f);
}

}  // namespace efEffect
