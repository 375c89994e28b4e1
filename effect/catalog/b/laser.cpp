// The laser beam, the shikigami card and the last curse's body.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/a/marks.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/heals.h"
#include "effect/catalog/b/spells.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

namespace {

// Turns a primitive's height onto the axis, its face toward the eye.
void LaserAlongAxis(CPrimitive* p, const float axis[3]) {
  std::copy(axis, axis + 3, p->axis);
  p->orient = 1;
  p->faceCamera = 1;
}

void CurseRotateTo(CBillboard* b, float to, EaseFunction ease) {
  b->channels[CHANNEL_ROTATION].Set(LerpValue1, ease, &to, nullptr, 1);
}

// Marks of `step` passed between two clock readings (0 when the clock did
// not move forward).
int CurseMarks(double before, double now, double step) {
  // Counts the multiples of step in the span after before, up to and including now: at step 0.3,
  // going from 0.85 to 0.95 takes the truncated quotients from 2 to 3 and gives 1. The cap is
  // applied while the count is still a double, so the cast to int stays in range.
  if (!(now > before) || !std::isfinite(now) || !std::isfinite(before)) return 0;
  const double n = std::trunc(now / step) - std::trunc(before / step);
  return n > 0.0 ? static_cast<int>(std::min(n, 10000.0)) : 0;
}

// Open at before and closed at now, so updates whose readings join end to end see a mark once.
bool CurseCrossing(double before, double now, double mark) { return before < mark && mark <= now; }

}  // namespace

// ---- laser ----

float EaseRiseHoldFallLate(double x) {
  // Climbs from 0 to 1 over the first 5 %, holds until 90 %, then falls to 0 at x = 1; x = 0.95
  // gives 0.5.
  if (x < 0.05) return static_cast<float>(x / 0.05);
  if (x <= 0.9) return 1.0f;
  return static_cast<float>((1.0 - x) / 0.1);
}

CLaser::CLaser(const float position_[3], float angle, float length_, float width_, double duration_)
    : duration(duration_), length(length_), width(width_) {
  std::copy(position_, position_ + 3, position);
  direction[0] = std::sin(angle);
  direction[1] = 0.0f;
  direction[2] = std::cos(angle);
  Preload({"beam_02", "circle_02", "effect09"});
  BillboardParam p = Template(position, 0.0f, length, 0xFFFFFFFFu, 0.0f, 0.0f, 1.0f);
  // The window is a quarter of the texture wide and its height follows the beam's proportions:
  // length 40 and width 4 give 2.5, so a longer beam repeats the picture instead of stretching it.
  p.uv[0] = 0.75f;
  p.uv[1] = 0.0f;
  p.uv[2] = 1.0f;
  p.uv[3] = 0.25f * length / width;
  CPrimitive* beam = NewPrimitive("beam_02", p, 5, duration);
  // Only the beam's own set-up is skipped here; Update does not use the beam and still lays rings
  // and cones.
  if (!beam) return;
  // The template already has the full length, so the ease shows in the width alone: a 2 s beam is
  // fully open at 0.1 s and closes from 1.8 s.
  SizeTo(beam, 0.5f * width, length, EaseRiseHoldFallLate);
  // Both v edges get the same drift, so the picture slides along the beam without changing its
  // scale.
  const float scroll[4] = {0.0f, -5.0f, 0.0f, -5.0f};
  beam->channels[CHANNEL_UV].Set(DriftValue4, EaseLinear, scroll, nullptr, 4);
  LaserAlongAxis(beam, direction);
  beam->depthTest = 0;
}

// Each 0.05 s tick lays one ring and one cone until 0.9 of the duration, the point where the beam
// starts to close; the last tenth adds nothing new.
bool CLaser::Update(double) {
  const double before = elapsedBefore, stop = 0.9 * duration;
  if (before < stop) {
    const int n = ticks(Span(*this), 0.05);
    const float k = 0.8f * width;
    for (int i = 0; i < n; ++i) {
      // Cuts a long frame off at the stop: with duration 1.0 and before at 0.82, i = 1 falls at
      // 0.87 and is kept, i = 2 falls at 0.92 and ends the loop.
      if (before + 0.05 * i > stop) break;
      if (CPrimitive* ring = NewPrimitive("circle_02", Template(position, 0.0f, 0.0f, 0x78C86432u), 5, 0.3)) {
        SizeTo(ring, 1.1f * k, 1.1f * k, EaseRoot4);
        Envelope(ring, 0.0f, 0.7f);
        LaserAlongAxis(ring, direction);
        ring->depthTest = 0;
      }
      // Drawn outside the ring's branch, so a ring that could not be made does not change how many
      // random values this loop takes.
      const float theta = Unit() * kTwoPi;
      bool built = false;
      CEffectModel* cone = BlowModel({position, {0.7f * k, 4.0f * k, 0.7f * k}, theta, 0x64C86432u, 0x64C86432u,
                                      {0.0f, 0.0f, 3.0f, 1.0f}, 0.3, 12, 1.5f, 1.0f, "effect09"},
                                     true, &built);
      if (!built) continue;  // kept for its life, bare
      ModelAlphaBytes(cone, 0, 0x64);
      // The cone flattens from 4k high to nothing while its radius opens from 0.7k to k, turning
      // π/20 (9 degrees) on the way.
      const float to[3] = {k, 0.0f, k};
      ModelScaleTo(cone, to, EaseLinear);
      ModelSpin(cone, theta + 0.15707964f, EaseLinear);
      ModelWindow(cone, 0.2f, 0.6f, EaseSquare);
      ModelAlign(cone, direction);
    }
  }
  return elapsed < duration;
}

// ---- shikigami card ----

float EaseOvershoot3(double x) {
  // Works on x / 0.6: the result reaches 3 at x = 0.3, drops to 1 at x = 0.6 and stays there. For
  // x = 0.45, y is 0.75, u is 0.5 and the result 2.5.
  const double y = std::clamp(x * 1.6666666666666667, 0.0, 1.0);
  if (y < 0.5) return static_cast<float>(3.0 * std::sqrt(2.0 * y));
  const double u = 2.0 * (y - 0.5);
  return static_cast<float>(3.0 - 2.0 * u * u);
}

// The card's target is s above P, but its ease peaks at 3, so it shoots up to 3s at 0.3 s and
// rests at s from 0.6 s. Everything after it waits 0.7 s, the combos by a negative elapsed and the
// rest by a delay argument; those values have to change together.
void SpawnShikigami(const float P[3], float s) {
  if (CPrimitive* card = NewPrimitive("shikigami", Template(P, 0.0f, 0.0f, 0xFFFFFFFFu), 2, 1.0)) {
    const float to[3] = {P[0], P[1] + s, P[2]};
    MoveTo(card, to, EaseOvershoot3);
    const float size[2] = {0.5f * s, 0.5f * s};
    card->channels[CHANNEL_SIZE].Set(PulseSize, EaseLinear, size, nullptr, 2);
    Envelope(card, 0.0f, 0.9f);
    // (target − P) normalised; straight up when the card has no height.
    const float up[3] = {0.0f, s < 0.0f ? -1.0f : 1.0f, 0.0f};
    LaserAlongAxis(card, up);
    card->depthTest = 0;
  }
  auto* dark = new CCombo(P, 0x643232C8u, 0x783232C8u, false, 5, s);
  dark->elapsed = -0.7;
  auto* light = new CCombo(P, 0x32FFFFFFu, 0x3CFFFFFFu, true, 2, s);
  light->elapsed = -0.7;
  SpawnBallStream(P, 0xC83232C8u, s, 5, 0.7);
  PlayEffectSound("ef082", 100, 0.7);
  PlayEffectSound("ef109", 100, 0.7);
}

// ---- last curse ----

namespace {

void CurseMote(const float C[3], float s) {
  const double life = 0.8 + 0.19999999999999996 * EffectRandom();
  const float w = (1.8f + 1.8f * Unit()) * s;
  const float r = (10.0f + 5.0f * Unit()) * s;
  const float b = UnitBelowOne() * kTwoPi;
  const float a = UnitBelowOne() * kTwoPi;
  // The offset has length r whatever the two angles are, so motes start on a shell 10 to 15 × s
  // from C and gather speed toward it under the square ease.
  const float at[3] = {C[0] + r * std::cos(a) * std::cos(b), C[1] + r * std::sin(b),
                       C[2] + r * std::sin(a) * std::cos(b)};
  CBillboard* mote = NewBillboard("ball_02", Template(at, w, w, 0xC8141450u), 2, life);
  if (!mote) return;
  MoveTo(mote, C, EaseSquare);
  Envelope(mote, 0.2f, 0.9f);
  mote->depthTest = 0;
}

void CurseBar(const float C[3], float s, float g, int j) {
  const double life = 1.0 + 0.30000000000000004 * EffectRandom();
  const float w = (0.9f + 0.20000005f * Unit()) * g;
  const float foot[3] = {C[0], C[1] - 2.0f * s, C[2]};
  CBillboard* bar = NewBillboard("ball_02", Template(foot, 0.5f * w, 0.0f, 0xC8141450u, 0.0f, 0.0f, -1.0f), 2, life);
  if (!bar) return;
  SizeTo(bar, 1.25f * w, 5.0f * w, EaseLinear);
  // Even and odd bars make their half turn in opposite directions; the caller asks for an even
  // number, so both directions appear equally often.
  CurseRotateTo(bar, j % 2 == 0 ? -3.1415927f : 3.1415927f, EaseRoot2);
  Envelope(bar, 0.4f, 0.9f);
  bar->depthTest = 0;
}

void CurseDisc(const float C[3], float s) {
  BlowModelSpec spec{C, {40.0f * s, 0.0f, 40.0f * s}, 0.0f, 0xFF141450u, 0x00141450u, {0.0f, 0.0f, 8.0f, 1.0f},
                     0.5, 32, 0.3f, 1.0f, "effect06"};
  spec.layer = 2;
  if (CEffectModel* disc = BlowModel(spec, false)) {
    const float none[3] = {0.0f, 0.0f, 0.0f};
    ModelScaleTo(disc, none, EaseSquare);
    ModelWindow(disc, 0.3f, 1.0f);
    // The spec's colour bytes 0x14 and 0x50 as fractions, the same on both rings, with alpha 1 on
    // one and 0 on the other.
    const float k = 20.0f / 255.0f, b = 80.0f / 255.0f;
    disc->model.SetRingColor(k, k, b, 1.0f, k, k, b, 0.0f, EaseLinear);
    disc->faceCamera = 1;
    disc->depthTest = 0;
  }
  PlayEffectSound("ef082", 100, 0.0);
}

void CurseBurst(const float C[3], float s) {
  for (int j = 0; j < 2; ++j) {
    const float f = j == 0 ? 1.0f : 4.0f;
    if (CBillboard* bar = NewBillboard("ball_02", Template(C, 120.0f * s, f * s, 0xFF141450u), 2, 2.0)) {
      SizeTo(bar, 120.0f * s, 0.0f, EaseLinear);
      bar->depthTest = 0;
    }
  }
  for (int j = 0; j < 2; ++j) {
    const float q = (j == 0 ? 15.0f : 30.0f) * s;
    CBillboard* glow = NewBillboard("ball_03", Template(C, q, q, 0xFF141450u), 2, 2.0);
    if (!glow) continue;
    if (j == 0) Envelope(glow, 0.0f, 0.2f);
    else SizeTo(glow, 1.2f * q, 0.0f, EaseLinear);
    glow->depthTest = 0;
  }
  SpawnBillboardFast("circle_17", C, 0.6, 60.0f * s, 0xC8141450u, 2);
  SpawnBillboardFast("ring00", C, 2.0, 50.0f * s, 0x64000000u, 2);
  const float above[3] = {C[0], C[1] + 5.0f * s, C[2]};
  new CExplode(above, 40.0f * s, false, 0xFF141450u, 1, true, 3.0, 10.0f * s, 0.0f);
  for (const char* cue : {"ef929", "ef078", "ef079"}) PlayEffectSound(cue, 100, 0.0);
}

}  // namespace

bool UpdateLastCurse(CLastCurse& e, double dt, std::uint32_t fadeColour) {
  e.elapsed += dt;  // the second half of the doubled clock
  const double t = e.elapsed, p = e.elapsedBefore;
  const float* C = e.position;
  const float s = e.scale / 10.0f;
  // Tested on the earlier reading, so the update that crosses 3.0 still lays its motes and bars.
  if (p < 3.0) {
    for (int n = CurseMarks(p, t, 0.03); n > 0; --n) CurseMote(C, s);
    if (e.phase == 0) {
      if (CurseCrossing(p, t, 0.5)) {
        for (int j = 0; j < 2; ++j) {
          CBillboard* glow = NewBillboard("ball_03", Template(C, 0.0f, 0.0f, 0xFF141450u), 2, 4.2);
          if (!glow) continue;
          const float to = (j == 0 ? 5.0f : 10.0f) * s;
          SizeTo(glow, to, to, EaseRoot2);
          Envelope(glow, 0.4f, 0.9f);
          glow->depthTest = 0;
        }
      }
      if (CurseCrossing(p, t, 1.0)) e.phase = 1;
    }
    // Not an else: the update that crosses 1.0 sets the phase above and comes straight in here.
    if (e.phase == 1) {
      // Bars grow with the clock: at s = 1, g is 2.5 at t = 1.0 and 3.125 at t = 2.5.
      const float g = (static_cast<float>(t - 1.0) / 6.0f + s) * 2.5f;
      const int bars = 2 * CurseMarks(p, t, 0.3);
      for (int j = 0; j < bars; ++j) CurseBar(C, s, g, j);
    }
    if (CurseCrossing(p, t, 1.0) || CurseCrossing(p, t, 2.0)) PlayEffectSound("ef104", 100, 0.0);
    return true;
  }
  // One disc for each update that passes any of these marks, even if it passes more than one.
  if (CurseCrossing(p, t, 3.8) || CurseCrossing(p, t, 3.9) || CurseCrossing(p, t, 4.0)) {
    CurseDisc(C, s);
    return true;
  }
  if (CurseCrossing(p, t, 4.5)) {
    CurseBurst(C, s);
    return true;
  }
  // The fade starts one clock unit before the end at 6.5, so the effect outlives its start.
  if (CurseCrossing(p, t, 5.5)) {
    new CScreenFade(fadeColour, 1.5, 0.333, 0.666);
    return true;
  }
  return t < 6.5;
}

}  // namespace efEffect
