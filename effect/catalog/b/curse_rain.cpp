// Curse rain and petal swirls: dark drops falling slantwise and splashing,
// petals on curved paths, rising sparks and the whirlwind column.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/parts_common.h"
#include "effect/catalog/b/fields.h"
#include "effect/catalog/b/heals.h"
#include "effect/catalog/b/strikes.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

namespace detail_curse {

using namespace detail_catalog_a;

// At 350 drops a second the rain lasts 2 s; the last drops land 0.75 s later.
constexpr int kCurseDrops = 700;
constexpr double kCurseStep = 0.0028571428571428571;  // 1 / 350 s
constexpr float kCurseAngle = 4.3982296f;               // 1.4 π, slanting down

// (cos a cos b, sin b, sin a cos b).
void CurseDirection(float a, float b, float out[3]) {
  out[0] = std::cos(a) * std::cos(b);
  out[1] = std::sin(b);
  out[2] = std::sin(a) * std::cos(b);
}

}  // namespace detail_curse

using namespace detail_curse;

// A quadratic Bezier curve for a position track: `a` is the control point, which bends the path
// without being touched, and `b` is the end. A life of 0 or less goes straight to the end, which
// avoids the division.
bool BezierMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                  const float* b) {
  const double t = life > 0.0 ? elapsed / life : 1.0;
  const float s = ease ? ease(t) : static_cast<float>(t);
  const float u = 1.0f - s;
  // The three weights add up to 1; at s = 0.5 they are 0.25, 0.5 and 0.25.
  for (int k = 0; k < 3; ++k) out[k] = u * u * start[k] + 2.0f * s * u * a[k] + s * s * b[k];
  return true;
}

// Schedules the sound of the whole rain at once; the drops themselves come from Update.
CCurseRain::CCurseRain(const float centre_[3], float size_) : CCatalogEffect(16, 0.0, 1), size(size_) {
  std::copy(centre_, centre_ + 3, centre);
  Preload({"hit2", "wind_00", "ball_03", "effect01"});
  PlayEffectSound("ef940", 100, 0.0);
  for (double at : {0.0, 1.0, 2.0}) PlayEffectSound("ef077", 100, at);
  for (double at : {0.75, 1.25, 1.75, 2.25, 2.75}) PlayEffectSound("ef807z", 100, at);
  for (int i = 0; i < 40; ++i) {
    // The random times cover 0.75 to 2.75, from the first landing to the last.
    PlayEffectSound("ef703", 100, 0.75 + 2.0 * EffectRandom());
    PlayEffectSound("ef704", 100, 0.75 + 2.0 * EffectRandom());
  }
}

bool CCurseRain::Update(double) {
  // A long frame gets several ticks and catches up, so the number of drops follows time and not
  // the frame rate: 0.02 s is worth about seven.
  for (int n = ticks(Span(*this), kCurseStep); n > 0; --n) {
    const float t = Unit() * kTwoPi;
    // The square root spreads the drops evenly over the disc; a plain random radius would crowd
    // them at the centre. A draw of 0.25 gives 11, half the radius, inside which a quarter of the
    // area lies.
    const float r = 22.0f * std::sqrt(Unit());
    const float at[3] = {centre[0] + r * std::cos(t), centre[1], centre[2] + r * std::sin(t)};
    SpawnCurseDrop(at, 30.0f, 10.0f * size, kCurseAngle, 0.75, 0.0);
    // Leaves in the middle of the loop if need be, so a long frame cannot exceed the total.
    if (++drops >= kCurseDrops) return false;
  }
  return true;
}

// One drop that lands on P after D + L, followed by its splash. H is the length of the path, w the
// scale of all parts, L the time of the fall and D the wait before it.
void SpawnCurseDrop(const float P[3], float H, float w, float angle, double L, double D) {
  const float d[3] = {std::cos(angle), std::sin(angle), 0.0f};
  // Steps back from the target against the direction of fall. With the rain's angle and H = 30 the
  // drop starts about 9.3 to the side and 28.5 above P.
  const float S[3] = {P[0] - H * d[0], P[1] - H * d[1], P[2] - H * d[2]};
  const float t = (0.04f + Unit() * 0.02f) * w;
  const float l = (0.8f + Unit() * 0.400000036f) * w;
  if (CPrimitive* drop = NewPrimitive("hit2", Template(S, t, 0.0f, 0xC8000000u), 2, L)) {
    // The streak starts with no length and stretches as it falls, while its width shrinks to a
    // third.
    SizeTo(drop, t / 3.0f, l, EaseLinear);
    MoveTo(drop, P, EaseLinear);
    Envelope(drop, 0.0f, 0.8f);
    // The axis points back up the path, so the streak lies along its own movement.
    for (int k = 0; k < 3; ++k) drop->axis[k] = -d[k];
    drop->orient = 1;
    drop->faceCamera = 1;
    drop->depthTest = 0;
    Delay(drop, D);
  }
  // Every splash part waits for this moment. They are created even if the drop itself could not
  // be.
  const double landing = L + D;
  for (int i = 0; i < 6; ++i) {
    const float r = (0.1f + Unit() * 0.0500000045f) * w;
    if (CPrimitive* ring = SpawnWind(P, 0x32000000u, r, 4.0f * r, 0.5, 2)) Delay(ring, landing);
  }
  for (int i = 0; i < 4; ++i) {
    const float r = 0.12f * w - 0.096f * w * Unit();
    const float a0 = Unit() * kTwoPi;
    const float b0 = Unit() * kTwoPi;
    float dv[3];
    CurseDirection(a0, b0, dv);
    const float k = 1.0f + Unit();
    const float q0 = 0.3f + 0.6f * Unit();
    const float q = q0 * (0.02f + Unit() * 0.01f) * w;
    const float alpha = std::trunc((0.7f + Unit() * 0.599999964f) * 100.0f);
    // The colour is black and only alpha varies, from 70 to 130.
    const std::uint32_t A = static_cast<std::uint32_t>(std::min(255.0f, std::max(0.0f, alpha)));
    const double life = 0.4 + 0.19999999999999996 * EffectRandom();
    const float lift = 0.8f * w * (1.0f + Unit());
    const float at[3] = {P[0] + r * dv[0], P[1] + r * dv[1], P[2] + r * dv[2]};
    CBillboard* drop = NewBillboard("ball_03", Template(at, q, q, A << 24), 2, life);
    if (!drop) continue;
    const float v[3] = {k * r * dv[0], lift + r * dv[1], k * r * dv[2]};
    // Gravity grows with w just as the lift does, so a larger splash keeps the same shape and
    // timing.
    const float g[3] = {0.0f, -1.6f * w, 0.0f};
    Ballistic(drop, v, g, EaseLinear);
    Envelope(drop, 0.0f, 0.7f);
    Delay(drop, landing);
  }
  // Two cylinder shapes, a low wide one and a tall one, are each laid twice, once at alpha 0x32
  // and once faintly at 0x06.
  SpawnHopCylinder(P, 0x32000000u, 0.04f * w, 0.8f * w, 1.0f, 2, 0.4, landing);
  SpawnHopCylinder(P, 0x32000000u, 0.05f * w, 0.4f * w, 2.0f, 2, 0.4, landing);
  SpawnHopCylinder(P, 0x06000000u, 0.04f * w, 0.8f * w, 1.0f, 2, 0.4, landing);
  SpawnHopCylinder(P, 0x06000000u, 0.05f * w, 0.4f * w, 2.0f, 2, 0.4, landing);
}

// Sends 30 petals down and outwards on curves. Start, control point and end use the same direction
// c, so each petal stays in one vertical plane through P. L0 scales the lives and D is added to
// every delay.
void SpawnPetalSwirl(const float P[3], float s, float R, float h, double L0, double D) {
  for (int i = 0; i < 30; ++i) {
    const double life = (0.8 + 0.3999999999999999 * EffectRandom()) * L0;
    const float w = (0.8f + Unit() * 0.400000036f) * s;
    const float r0 = Unit() * kTwoPi;
    const std::uint32_t f = varune::global_xorshift_next() % 4u;
    const float t = Unit() * kTwoPi;
    const float c[3] = {std::cos(t), 0.0f, std::sin(t)};
    const float out0 = (0.9f + Unit() * 0.200000048f) * R / 2.0f;
    const float up0 = (1.4f + Unit() * 0.200000048f) * h;
    const float start[3] = {P[0] + c[0] * out0, P[1] + up0, P[2] + c[2] * out0};
    const float bend = (0.8f + Unit() * 0.400000036f) * R;
    // Pulling the curve towards floor level makes a petal dip and lift again. With middle values
    // and R = h = 1 it goes from radius 0.5, height 1.5, through 1.0 and 0.5 halfway, to 1.5 and
    // 0.5.
    const float control[3] = {P[0] + c[0] * bend, P[1], P[2] + c[2] * bend};
    const float out1 = (1.3f + Unit() * 0.400000095f) * R;
    const float up1 = (0.4f + Unit() * 0.200000018f) * h;
    const float end[3] = {P[0] + c[0] * out1, P[1] + up1, P[2] + c[2] * out1};
    const float turn = r0 + (2.0f * Unit() - 1.0f) * 3.1415927f / 3.0f;
    const double delay = 0.6 - 0.6 * EffectRandom() + D;
    BillboardParam param = Template(start, w, w, 0xFFFFFFFFu, r0);
    const float cell = 0.25f * static_cast<float>(f);
    // Picks one of four quarter-wide cells in the second row of the texture; f = 2 gives u from
    // 0.5 to 0.75.
    param.uv[0] = cell, param.uv[1] = 0.25f, param.uv[2] = cell + 0.25f, param.uv[3] = 0.5f;
    CBillboard* petal = NewBillboard("kyper0", param, 2, life);
    if (!petal) continue;
    petal->channels[CHANNEL_POSITION].Set(BezierMotion, EaseLinear, control, end, 3);
    petal->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turn, nullptr, 1);
    Envelope(petal, 0.2f, 0.8f);
    petal->depthTest = 0;
    Delay(petal, delay);
  }
}

// Thirty streaks rise from a circle around P and drift outwards to 1.25 times their starting
// radius. Their starts are scattered over 0.6 s after D.
void SpawnRisingSparks(const float P[3], float s, float R, double D) {
  for (int i = 0; i < 30; ++i) {
    const float w = (0.7f + Unit() * 0.7f) * s;
    const float k = (0.9f + Unit() * 0.100000024f) * R;
    const float t = Unit() * kTwoPi;
    const float Q[3] = {P[0] + k * std::cos(t), P[1], P[2] + k * std::sin(t)};
    const float rise = (3.2f + Unit() * 0.799999952f) * R;
    const float E[3] = {P[0] + 1.25f * k * std::cos(t), P[1] + rise, P[2] + 1.25f * k * std::sin(t)};
    const double delay = 0.6 - 0.6 * EffectRandom() + D;
    CPrimitive* spark = NewPrimitive("ball_03", Template(Q, 0.3f * w, 4.0f * w, 0x7864FA14u), 5, 0.5);
    if (!spark) continue;
    MoveTo(spark, E, EaseLinear);
    const float along[3] = {E[0] - Q[0], E[1] - Q[1], E[2] - Q[2]};
    const float n = std::sqrt(along[0] * along[0] + along[1] * along[1] + along[2] * along[2]);
    // The axis is the unit vector of the path, so the long side of the quad follows the movement.
    // A path of no length falls back to straight up instead of dividing by 0.
    for (int c = 0; c < 3; ++c) spark->axis[c] = n > 0.0f ? along[c] / n : (c == 1 ? 1.0f : 0.0f);
    spark->orient = 1;
    spark->faceCamera = 1;
    Envelope(spark, 0.2f, 0.8f);
    Delay(spark, delay);
  }
}

// Combines three stacked petal swirls, a column of wind rings and a spiral. The swirls start 0.3 s
// apart from the bottom up, each a little wider than the one below.
void SpawnWhirlwindColumn(const float P[3], float s) {
  for (int i = 0; i < 3; ++i) {
    const float at[3] = {P[0], P[1] + 0.4f * s * static_cast<float>(i), P[2]};
    const float grow = s + 0.1f * static_cast<float>(i);
    SpawnPetalSwirl(at, 0.6f, 1.3f * grow, grow, 0.6, 0.3 * i);
  }
  const float height = 1.1f * s + 3.3f;
  for (int j = 0; j < 20; ++j) {
    const float f = static_cast<float>(j) / 20.0f;
    const float at[3] = {P[0], P[1] + f * height, P[2]};
    for (int k = 0; k < 2; ++k) {
      const float w = (0.6f + Unit() * 0.299999952f) * s;
      // f is both the height fraction and the delay, so the rings climb. For j = 10 they sit at
      // half height and start after 0.5 and 0.8 s.
      if (CPrimitive* ring = SpawnWind(at, 0x3CFFFFFFu, w, 4.0f * w, 0.5, 5)) Delay(ring, f + 0.3 * k);
    }
  }
  SpawnWindSpiral(P, s, height, 0.2);
  for (const char* cue : {"ef073", "ef810", "ef098", "ef703"}) PlayEffectSound(cue, 100, 0.2);
}

}  // namespace efEffect
