// The skill hits: the burst along an axis (the dispatcher's in-place class
// and its composites), its spark, and the one-shot skill hit.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

// ---- the skill hit along an axis ----

void SetUpSkillHit10(CSkillHit10& hit, const float position[3], const float axis[3], bool sounds, float q) {
  // Both vectors are copied element by element, so the caller's arrays may go out of scope while
  // the hit is still running.
  std::copy(position, position + 3, hit.position);
  std::copy(axis, axis + 3, hit.axis);
  hit.sounds = sounds ? 1 : 0;
  hit.strength = q;
  // The reach is twelve strengths, and UpdateSkillHit10 sizes its parts from one or the other, so
  // the two must stay in step: a strength of 0.1 gives a reach of 1.2.
  hit.reach = 12.0f * q;
  hit.placed = true;
}

// The pointer is returned so that a caller can still adjust the hit before its first update;
// SpawnSkillHit10 and SpawnSkillHit10Line use this to set a negative clock as a start delay.
CSkillHit10* NewSkillHit10(const float position[3], const float axis[3], bool sounds, float q) {
  auto* hit = new CSkillHit10(1);
  SetUpSkillHit10(*hit, position, axis, sounds, q);
  return hit;
}

namespace {

// Gradient ends are red, green and blue on a 0 to 255 scale, kept as floats, unlike the packed
// ARGB words passed as colours.
const float kHit10Red[3] = {200.0f, 50.0f, 50.0f};
const float kHit10White[3] = {255.0f, 255.0f, 255.0f};
const float kHit10Sky[3] = {30.0f, 145.0f, 255.0f};
const float kHit10Pale[3] = {135.0f, 205.0f, 235.0f};
const float kHit10Rust[3] = {200.0f, 80.0f, 50.0f};

// Maps a fraction of the travel to a point on the axis. It holds a reference to the hit, so it
// must not outlive the update that creates it.
struct Hit10 {
  CSkillHit10& h;
  // position + axis × 0.9 S f
  void Q(double f, float out[3]) const { BlowAdd3(out, h.position, h.axis, 0.9f * h.reach * static_cast<float>(f)); }
};

}  // namespace

// Everything is derived from the elapsed time and the step dt, with no progress stored in the hit.
// Three of the layers follow a front that runs from the position to 0.9 of the reach in 0.35 s;
// the opening models and the cone layer stay at the base. The result is true while the hit should
// go on.
bool UpdateSkillHit10(CSkillHit10& h, double dt) {
  const double T = h.elapsed;
  const float S = h.reach;
  const float q = h.strength;
  const Hit10 hit{h};
  if (crossed(Span(h), 0.01)) {
    float at[3];
    BlowAdd3(at, h.position, h.axis, 0.8f);
    for (int i = 0; i < 2; ++i) {
      bool built = false;
      CEffectModel* m = BlowModel({at, {0.0f, -2.0f, 0.0f}, 0.0f, 0x64C83232u, 0x64C83232u, {0.0f, 0.0f, 4.0f, 1.0f},
                                   0.42, 16, 1.4f, 0.1f, "effect06"},
                                  true, &built);
      // A model that was not built is skipped without ending the hit. The skip comes before the
      // random draw below, so a failed model uses up no number for its spin.
      if (!built) continue;
      const float grown[3] = {S, -2.0f, S};
      ModelScaleTo(m, grown, EaseRoot2);
      // Each model draws its own angle of up to an eighth of a turn, and the sign depends on the
      // index, so the pair twists in opposite directions.
      const float r = BlowU(0.0f, kBlowPi / 4.0f);
      ModelSpin(m, i == 0 ? r : -r, EaseLinear);
      ModelWindow(m, 0.3f, 0.4f);
      ModelAlphaBytes(m, 100, 50);
      ModelGradient(m, kHit10Red, kHit10White);
      ModelAlign(m, h.axis);
    }
    if (h.sounds)
      for (const char* cue : {"se910", "se911", "ef060", "ef073", "ef704"}) PlayEffectSound(cue, 100, 0.0);
  }
  const int nB = ticks(Span(h), 0.08);
  for (int k = 0; k < nB; ++k) {
    // T - dt is the clock at the start of the step, so several marks in one long frame land at
    // different points instead of piling up. With T - dt = 0.1 and k = 1, t is 0.18 and f is about
    // 0.51, which puts the front near 0.46 of the reach.
    const double t = (T - dt) + 0.08 * k;
    const double f = std::min(0.35, t) / 0.35;
    // The front shrinks as it travels: g is 1 at the start, 0.5 at f = 0.75 and 0 at the end, and
    // it scales both the model and its ring.
    const float g = static_cast<float>(std::sqrt(std::max(0.0, 1.0 - f)));
    float at[3];
    hit.Q(f, at);
    CEffectModel* m = BlowModel({at, {0.0f, -1.0f, 0.0f}, 0.0f, 0x641E91FFu, 0x641E91FFu, {0.0f, 0.0f, 6.0f, 1.0f},
                                 0.37, 16, 1.0f, 0.4f, "effect06"},
                                false);
    // A missing model here ends the whole update with false, the same answer as when the time is
    // up, and the layers below are not drawn in that step.
    if (!m) return false;
    const float grown[3] = {g * S, -1.0f, g * S};
    ModelScaleTo(m, grown, EaseRoot2);
    ModelWindow(m, 0.35f, 0.4f);
    ModelAlphaBytes(m, 100, 150);
    ModelGradient(m, kHit10Sky, kHit10White);
    ModelAlign(m, h.axis);
    float ring[3];
    // The ring sits slightly behind the model, set back against the axis by a fifth of the
    // strength.
    BlowAdd3(ring, at, h.axis, -0.2f * q);
    if (CPrimitive* p = OrientedPrimitive("circle_11", ring, 0.0f, 0.0f, 0xC83232C8u, static_cast<double>(0.37f), h.axis)) {
      // Since the reach is 12 q, 7.2 g q equals 0.6 g S; the ring therefore keeps a fixed
      // proportion to the model, which grows to g S.
      SizeTo(p, 7.2f * g * q, 7.2f * g * q, EaseRoot2);
      Envelope(p, 0.35f, 0.4f);
    }
  }
  const int nC = ticks(Span(h), 0.015);
  for (int k = 0; k < nC; ++k) {
    const float a = BlowU(0.0f, kTwoPi);
    const double t = (T - dt) + 0.01 * k;
    const double f = std::min(0.35, t) / 0.35;
    // Later wind rings live shorter: the random life is multiplied by the same root falloff as g,
    // so at f = 0.75 it is halved.
    const double life = BlowE(0.3, 1.0) * std::sqrt(std::max(0.0, 1.0 - f));
    float at[3];
    hit.Q(f, at);
    // The remainder is 0 to 49, so the alpha lies between 100 and 149.
    const std::uint32_t alpha = 100u + BlowX() % 50u;
    if (CPrimitive* p = OrientedPrimitive("wind_00", at, 0.0f, 0.0f, WithAlpha(0xC83232u, alpha), life, h.axis, a)) {
      SizeTo(p, 0.75f * S, 0.75f * S, EaseRoot2);
      Envelope(p, 0.2f, 0.45f);
    }
  }
  // The test uses the start of the step, so a step that begins before 0.3 and ends after it still
  // emits the marks it covers.
  if (T - dt < 0.3) {
    for (int n = ticks(Span(h), 0.08); n > 0; --n) {
      const float rotation = BlowU(0.0f, kTwoPi);
      CEffectModel* m = BlowModel({h.position, {0.35f * S, 0.0f, 0.35f * S}, rotation, 0x3287CDEBu, 0x3287CDEBu,
                                   {0.0f, 0.0f, 3.0f, 0.8f}, 0.29, 16, 1.0f, 1.0f, "effect01"},
                                  false);
      if (!m) return false;
      // The cone starts 0.35 S wide with no height and ends with no width at 2 S high, so it is
      // drawn out into a spike along the axis while it turns no further.
      const float grown[3] = {0.0f, 2.0f * S, 0.0f};
      ModelScaleTo(m, grown, EaseRoot2);
      const float whole[4] = {0.0f, 0.0f, 1.0f, 1.0f};
      m->textureWindowTween.Set(LerpValue4, EaseRoot2, whole, nullptr, 4);
      ModelWindow(m, 0.3f, 0.6f);
      ModelAlphaBytes(m, 50, 100);
      ModelGradient(m, kHit10Pale, kHit10Rust);
      ModelAlign(m, h.axis);
      if (CPrimitive* p = OrientedPrimitive("circle_11", h.position, 0.0f, 0.0f, 0x64C89664u, 0.29, h.axis)) {
        SizeTo(p, 0.4f * S, 0.4f * S, EaseRoot2);
        Envelope(p, 0.2f, 0.3f);
      }
    }
  }
  const int nE = ticks(Span(h), 0.045);
  for (int k = 0; k < nE; ++k) {
    for (int j = 0; j < 8; ++j) {
      const double life = BlowE(0.2, 0.35);
      const float size = BlowU(0.25f, 0.35f);
      const double f = std::min(0.35, (T - dt) + 0.08 * k) / 0.35;
      float at[3];
      hit.Q(f, at);
      SpawnSkillSpark(at, 0xC86432u, life, 0.5f * S, size, 1);
    }
  }
  // The limit matches the 0.35 s of travel above. The step that passes it still spawns its marks,
  // with f held at 1 by the min.
  return T < 0.35;
}

// Throws one billboard from the position in a random direction. The visible argument goes straight
// into the depth test: the travelling burst passes 1 and the one-shot hit passes 0.
void SpawnSkillSpark(const float position[3], std::uint32_t rgb, double life, float spread, float size,
                     std::uint8_t visible) {
  const std::uint32_t alpha = 128u + BlowX() % 127u;
  const char* texture = BlowX() % 2u == 0u ? "ball_03" : "ball_05";
  CBillboard* b = NewBillboard(texture, Template(position, size, size, WithAlpha(rgb, alpha)), 5, life);
  // These three draws come before the null check, so a spark that could not be made uses up as
  // many random numbers as one that could. Separate statements also fix their order, which C++
  // would not do for function arguments.
  const float r = spread * BlowU(0.8f, 1.2f);
  const float second = BlowV(0.0f, kTwoPi);
  const float first = BlowV(0.0f, kTwoPi);
  if (!b) return;
  float d[3], to[3];
  BlowDirection(first, second, d);
  BlowAdd3(to, position, d, r);
  MoveTo(b, to, EaseRoot2);
  b->depthTest = visible;
  Envelope(b, 0.4f, 0.65f);
}

void SpawnSkillHit10(const float position[3], float s, double delay) {
  for (int i = 0; i < 2; ++i)
    if (CPrimitive* p = SpawnPrimitive("circle_04", position, 0.4, 2.0f * s, 0x64FFFFFFu)) Delay(p, delay + 0.08 * i);
  const float up[3] = {0.0f, 1.0f, 0.0f};
  // A negative clock postpones the hit: with a delay of 0.3 it starts at -0.3 and reaches the 0.01
  // mark 0.31 s later. The strength of 0.1 s makes the reach 1.2 s.
  NewSkillHit10(position, up, true, 0.1f * s)->elapsed = -delay;
}

void SpawnSkillHit10Ring(const float position[3], float s) {
  for (int i = 0; i < 6; ++i) {
    // Six hits stand 60 degrees apart on a level circle of radius s; i = 1 lands at about (0.5 s,
    // 0, 0.87 s) from the centre.
    const float a = static_cast<float>(i) * kBlowPi / 3.0f;
    const float at[3] = {position[0] + std::cos(a) * s, position[1], position[2] + std::sin(a) * s};
    SpawnSkillHit10(at, 0.7f * s, 0.3);
  }
  SpawnSkillHit10(position, s, 0.0);
  PlayEffectSound("ef933", 100, 0.0);
  // The 0.3 delay matches the start of the six outer hits, while the cue above goes with the
  // centre hit.
  for (const char* cue : {"ef933", "ef073", "ef704"}) PlayEffectSound(cue, 100, 0.3);
  for (int i = 0; i < 2; ++i)
    if (CPrimitive* p = SpawnPrimitive("circle_11", position, 0.4, 2.0f * s, 0x64C86432u)) Delay(p, 0.08 * i);
  SpawnPrimitive("circle_04", position, 0.4, 4.0f * s, 0x64FFFFFFu);
}

void SpawnSkillHit10Line(const float position[3], float s) {
  SpawnSkillHit10(position, s, 0.0);
  const float up[3] = {0.0f, 1.0f, 0.0f};
  const float kM[3] = {0.8f, 0.7f, 0.6f};
  for (int i = 1; i <= 3; ++i) {
    for (float side : {1.0f, -1.0f}) {
      // The pairs stand 5, 10 and 15 units out along x whatever s is; s changes their strength but
      // not the spacing. For i = 2 that means 10 units, a factor of 0.7 and a start 0.3 s late.
      const float at[3] = {position[0] + side * 5.0f * i, position[1], position[2]};
      // The nearest pair gets the sound flag and the outer two stay silent, which keeps the cues
      // from stacking. Calling NewSkillHit10 directly also leaves out the circles that
      // SpawnSkillHit10 adds.
      NewSkillHit10(at, up, i == 1, 0.1f * s * kM[i - 1])->elapsed = -0.15 * i;
    }
  }
  PlayEffectSound("ef933", 100, 0.0);
}

// ---- the one-shot skill hit ----

CSkillHit1::CSkillHit1(const float position_[3], float s) : reach(7.0f * s) {
  std::copy(position_, position_ + 3, position);
  Preload({"effect06", "circle_18", "ball_03", "ball_05"});
  // This reads the member position, so it has to follow the copy above. Hits smaller than 2.5 go
  // without the extra model.
  if (s >= 2.5f) SpawnTexturedModel(position, 0xA06464C8u, 30.0f * s, 0xC8C86432u, 1.0f, 0.7);
}

// Spawns everything in a single call and returns false on each path, so the hit has no second
// step; the spawned parts play out on their own lifetimes.
bool CSkillHit1::Update(double) {
  const float S = reach;
  for (int i = 0; i < 2; ++i) {
    const float start = BlowU(0.0f, kTwoPi);
    CEffectModel* m = BlowModel({position, {0.3f * S, 0.0f, 0.3f * S}, start, colour, WithAlpha(colour, 0),
                                 {0.0f, 0.0f, 5.0f, 0.75f}, 0.25, 16, 1.0f, 0.3f, "effect06"},
                                false);
    if (!m) return false;
    const float grown[3] = {S, 0.0f, S};
    ModelScaleTo(m, grown, EaseRoot2);
    // The two models spin at the same rate of a tenth of π, in opposite directions.
    ModelSpinRate(m, i == 0 ? -0.31415927f : 0.31415927f);
    ModelWindow(m, 0.2f, 0.6f);
    m->faceCamera = 1;
    m->depthTest = 0;
  }
  if (CBillboard* ring = NewBillboard("circle_18", Template(position, 0.0f, 0.0f, colour), 5, 0.25)) {
    SizeTo(ring, 0.6f * S, 0.6f * S, EaseRoot4);
    Envelope(ring, 0.2f, 0.65f);
    ring->depthTest = 0;
  }
  for (int i = 0; i < 10; ++i) {
    const double life = BlowE(0.4, 0.5);
    SpawnSkillSpark(position, sparkRgb, life, S, BlowU(0.3f, 0.5f), 0);
  }
  // One random start angle is shared by the five rays, and 1.2566371 is a fifth of a full turn, so
  // the star is evenly spaced but turned differently each time.
  const float a0 = BlowU(0.0f, kTwoPi);
  for (int j = 0; j < 5; ++j) {
    CBillboard* ray =
        NewBillboard("ball_05", Template(position, 0.3f, 0.0f, 0xFFC83232u, a0 + j * 1.2566371f, 0.0f, 0.8f), 5, 0.3);
    if (!ray) continue;
    // The ray keeps its width of 0.3 and grows in length alone, while the pivot shift uses the
    // same easing so that both move together.
    SizeTo(ray, 0.3f, 1.1f * S, EaseSquare);
    PivotTo(ray, 0.0f, 1.2f, EaseSquare);
    Envelope(ray, 0.0f, 0.7f);
    ray->depthTest = 0;
  }
  return false;
}

}  // namespace efEffect
