// The dark magic that gathers motes and collapses into black holes on a
// disc facing the camera, and the frying pan that falls onto its target.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/a/elements.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/bombs.h"
#include "effect/engine/effect_scene.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

namespace {

// A dark part: "ball_03" kind 6 for odd i, "ball_05" kind 5 for even i.
CBillboard* DarkMagicPart(int i, const float at[3], float size, std::uint32_t evenColour, double life) {
  // Odd parts ignore evenColour and use a fixed light grey, so the caller's colour reaches only
  // the even ones.
  const bool odd = (i & 1) != 0;
  CBillboard* b = NewBillboard(odd ? "ball_03" : "ball_05", Template(at, size, size, odd ? 0xF0F0F0F0u : evenColour),
                               odd ? 6 : 5, life);
  if (b) b->depthTest = 0;
  return b;
}

}  // namespace

// Turns v in place by the rotation that carries the vertical onto the view direction. A vector
// lying flat on the floor thereby ends up in the plane facing the camera, with its length
// unchanged.
void DarkMagicDisc(const float view[3], float v[3]) {
  const float n = std::sqrt(view[0] * view[0] + view[1] * view[1] + view[2] * view[2]);
  // A zero, infinite or NaN view has no usable direction, so v is left as it is.
  if (!(n > 0.0f) || !std::isfinite(n)) return;
  const float c[3] = {view[0] / n, view[1] / n, view[2] / n};
  // (0, 1, 0) × c, and the angle between the two.
  float k[3] = {c[2], 0.0f, -c[0]};
  const float len = std::sqrt(k[0] * k[0] + k[2] * k[2]);
  // Looking straight up or down, a flat v already faces the camera, and there is no axis to divide
  // by.
  if (len < 0.000001f) return;
  // The cross product's length is the sine of the angle; the minimum keeps rounding from pushing
  // it past 1, where asin fails.
  float angle = std::asin(std::min(len, 1.0f));
  // asin only reaches 90 degrees, so a downward view needs the supplement. For c = (0.6, -0.8, 0)
  // the sine is 0.6 and the angle becomes 2.498, whose cosine is the expected -0.8.
  if (c[1] < 0.0f) angle = 3.1415927f - angle;
  k[0] /= len;
  k[2] /= len;
  const float cs = std::cos(angle), sn = std::sin(angle);
  const float kv = k[0] * v[0] + k[1] * v[1] + k[2] * v[2];
  const float cross[3] = {k[1] * v[2] - k[2] * v[1], k[2] * v[0] - k[0] * v[2], k[0] * v[1] - k[1] * v[0]};
  // Rodrigues' rotation formula. The dot and cross products are taken beforehand because this loop
  // overwrites v.
  for (int i = 0; i < 3; ++i) v[i] = v[i] * cs + cross[i] * sn + k[i] * kv * (1.0f - cs);
}

// ---- the dark magic ----

CDarkMagic::CDarkMagic(const float position_[3], bool extraSound_, int holes_, bool flash_, double charge_, float size_)
    : charge(std::isfinite(charge_) && charge_ > 0.0 ? charge_ : 0.0),
      size(size_),
      extraSound(extraSound_ ? 1 : 0),
      holes(std::max(holes_, 0)),
      flash(flash_ ? 1 : 0) {
  std::copy(position_, position_ + 3, position);
  Preload({"ball_03", "ball_05", "circle_11", "circle_04", "circle_19", "circle_02"});
  const float s = size;
  const double T0 = charge;
  for (int i = 0; i < 4; ++i) {
    const float h = (i & 1) ? 0.5f * s : 0.4f * s;
    CBillboard* b = DarkMagicPart(i, position, 0.0f, 0xB4643296u, T0);
    if (!b) continue;
    SizeTo(b, h, h, EaseRoot2);
    Envelope(b, 0.1f, 0.9f);
    // The core appears after 0.3 of the charge and lives for one full charge, so it outlasts the
    // collapse by 0.3 of it.
    b->elapsed = -0.3 * T0;
  }
  for (int i = 0; i < 60; ++i) {
    // The starts fill the first 0.7 of the charge and each flight takes 0.3, so the motes arrive
    // before the collapse. With a charge of 2 the last one leaves at 1.377 and arrives at 1.977.
    const double delay = 0.7 * T0 / 60.0 * i;
    const float r = (0.1f - 0.05f * Unit()) * s;
    const float a1 = Unit() * kTwoPi;
    const float a2 = Unit() * kTwoPi;
    float d[3];
    BlowDirection(a2, a1, d);
    const float k = 0.5f + 0.5f * Unit();
    const float at[3] = {position[0] + k * s * d[0], position[1] + k * s * d[1], position[2] + k * s * d[2]};
    CBillboard* b = DarkMagicPart(i, at, r, 0xC8643296u, 0.3 * T0);
    if (!b) continue;
    MoveTo(b, position, EaseLinear);
    Envelope(b, 0.2f, 0.9f);
    b->elapsed = -delay;
  }
  PlayEffectSound("ef075", 90, 0.0);
  PlayEffectSound("ef109", 100, 0.0);
  if (flash) PlayEffectSound("ef104", 100, 0.0);
}

// Waits until the frame that crosses the end of the charge, spawns the whole collapse in that one
// update and returns false.
bool CDarkMagic::Update(double) {
  // A charge of 0 collapses in the first update (run with a frame time of
  // 0, which could never cross it).
  const double T0 = charge;
  if (T0 > 0.0 && !crossed(Span(*this), T0)) return true;
  const float s = size;
  if (CBillboard* b = NewBillboard("circle_11", Template(position, 0.0f, 0.0f, 0xA0643296u), 5,
                                   static_cast<double>(0.7f))) {
    SizeTo(b, 1.5f * s, 1.5f * s, EaseRoot4);
    Envelope(b, 0.0f, 0.7f);
    b->depthTest = 0;
  }
  // Read at the moment of collapse, so the holes are placed for the camera as it stands then.
  const float* view = CEffectScene::Get().viewDir;
  for (int i = 0; i < holes; ++i) {
    const float r = (0.3f + 0.099999994f * Unit()) * s;
    const float t = Unit() * kTwoPi;
    // A random direction on the floor, which DarkMagicDisc then tips to face the camera.
    float v[3] = {std::cos(t), 0.0f, std::sin(t)};
    DarkMagicDisc(view, v);
    // The square root keeps the holes from crowding around the centre of the disc.
    const float k = std::sqrt(Unit()) * s;
    const float at[3] = {position[0] + k * v[0], position[1] + k * v[1], position[2] + k * v[2]};
    new CBlackHole(at, -0.05 * i, r, 1.0);
  }
  if (flash) SpawnBillboard("circle_04", position, 0.4, 3.0f * s, 0xA0F0F0F0u, 6);
  new CBlackHole(position, 0.0, s, 2.0);
  for (const char* cue : {"ef098", "ef153", "ef073"}) PlayEffectSound(cue, 100, 0.0);
  if (extraSound) {
    PlayEffectSound("ef931", 100, 0.0);
    PlayEffectSound("ef077b", 100, 0.0);
  }
  if (flash) {
    for (const char* cue : {"ef044", "ef082", "ef147"}) PlayEffectSound(cue, 100, 0.0);
  }
  return false;
}

// ---- the frying pan ----

CMorningShot::CMorningShot(const float position_[3], float size_) : size(size_) {
  std::copy(position_, position_ + 3, position);
  Preload({"frypan", "circle_11", "circle_04"});
  const float high[3] = {position[0], position[1] + 40.0f, position[2]};
  if (CBillboard* pan = NewBillboard("frypan", Template(high, size, size, 0xFFFFFFFFu), 0, strike))
    MoveTo(pan, position, EaseLinear);
}

namespace {

// The part of the impact that Update plays twice, once at the strike and again 0.12 s later.
void FryingPanWave(const float at[3], float S) {
  SpawnBallBurst(at, 0xC8C86432u, S);
  SpawnMagicRings(at, 0xF0C83232u, S, 2, 1.4f, 0.0);
  SpawnHitSparks2(at, 0xF0C83232u, 1.2f * S, 12, 1.0f, 0.8, 0.0);
}

}  // namespace

// Handles two marks, kept apart in `passed` by the values 1 and 2. They are tested one after the
// other, not as alternatives, so a long frame over both plays both; the second one ends the
// effect.
bool CMorningShot::Update(double) {
  const float S = 5.0f * size;
  if (detail_bombs::PassedOnce(Span(*this), strike, passed, 1)) {
    for (int i = 0; i < 3; ++i) {
      // Each ring starts 0.05 s after the one before, so the three spread as a ripple.
      if (CBillboard* b = SpawnBillboard("circle_11", position, 0.4, 2.2f * S, 0x50644BC8u, 5)) b->elapsed = -0.05 * i;
    }
    for (const double delay : {0.0, 0.08}) {
      if (CBillboard* b = SpawnBillboard("circle_04", position, 0.4, 2.6f * S, 0x50FFFFFFu, 5)) b->elapsed = -delay;
    }
    FryingPanWave(position, S);
    for (const char* cue : {"sb005", "sb001", "sb000", "sb006", "ef909", "ef044", "ef703"})
      PlayEffectSound(cue, 100, 0.0);
  }
  if (detail_bombs::PassedOnce(Span(*this), strike + 0.12, passed, 2)) {
    FryingPanWave(position, S);
    return false;
  }
  return true;
}

}  // namespace efEffect
