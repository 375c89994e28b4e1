// The whirl blow, the stone blast and the ring pillars.
#include "effect/catalog/b/whirls.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "effect/catalog/a/hits.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

namespace detail_whirls {

// Builds composite effects from many small primitives and billboards, placed round a caller's
// position. The helpers make one part and attach its motion, fade and delay; the spawn functions
// loop over them with randomly drawn sizes, angles and lives. No state is kept between calls
// except the program-wide random sequence, so adding, removing or reordering a draw changes every
// later random value. Making a part can fail, so its pointer is tested before any track is set on
// it.
const float kWhirlUp[3] = {0.0f, 1.0f, 0.0f};

// A flat ring held back by `delay`.
void WhirlRing(const char* texture, const float at[3], float size, std::uint32_t colour, const float* axis,
          double delay = 0.0) {
  if (CPrimitive* p = SpawnPrimitive(texture, at, 0.4, size, colour, axis)) Delay(p, delay);
}

// A primitive standing on the vertical, turned to face the eye, rising
// `rise` from `at`.
CPrimitive* WhirlRiser(const char* texture, const float at[3], float w, float h, std::uint32_t colour, double life,
                  float rise, float fadeOut) {
  // Kind and texture are fixed at creation, but the axis and the two flags are set afterwards, so
  // they must be written before the riser is handed back. Callers get null on failure and must
  // test it before adding a size track or a delay.
  CPrimitive* p = NewPrimitive(texture, Template(at, w, h, colour), 5, life);
  if (!p) return nullptr;
  const float to[3] = {at[0], at[1] + rise, at[2]};
  MoveTo(p, to, EaseLinear);
  Envelope(p, 0.2f, fadeOut);
  std::copy(kWhirlUp, kWhirlUp + 3, p->axis);
  p->orient = 1;
  p->faceCamera = 1;
  return p;
}

void WhirlSounds(std::initializer_list<const char*> names) {
  for (const char* name : names) PlayEffectSound(name, 100, 0.0);
}

// A stone of the blast, `w` wide, flying to `to` after up to 0.2 s.
void WhirlStone(const float at[3], float w, double life, float rotation, const float to[3]) {
  // Drawn before the billboard is made, so a failed stone uses up as many random values as a
  // successful one.
  const double delay = EffectRandom() * 0.2;
  CBillboard* b = NewBillboard("stone_01", Template(at, w, w, 0xC8F08C46u, rotation), 5, life);
  if (!b) return;
  MoveTo(b, to, EaseRoot2);
  Envelope(b, 0.1f, 0.7f);
  b->depthTest = 0;
  Delay(b, delay);
}

}  // namespace detail_whirls

using namespace detail_whirls;

// Takes `s` as the overall scale: radii, sizes and rises all multiply by it, while lives and
// delays stay in plain seconds. The second ring repeats the first 0.08 s later, which gives a
// double pulse.
void SpawnWhirlBlow(const float position[3], float s) {
  WhirlRing("circle_11", position, 3.75f * s, 0x64C86432u, nullptr);
  WhirlRing("circle_11", position, 3.75f * s, 0x64C86432u, nullptr, 0.08);
  WhirlRing("circle_04", position, 7.5f * s, 0x64FFFFFFu, nullptr);
  new CRotateBlow(position, false, 0.9, s / 3.0f, s);
  for (int i = 0; i < 40; ++i) {
    const float theta = Unit() * kTwoPi;
    // Runs from s down to half of s: a draw of 0 gives s, a draw of 1 gives 0.5 s. The sparks
    // therefore start in a band round the position and leave its centre empty.
    const float w = s + Unit() * (0.5f * s - s);
    const float at[3] = {position[0] + std::cos(theta) * w, position[1], position[2] + std::sin(theta) * w};
    CPrimitive* p = WhirlRiser("ball_03", at, 0.03f * s, 0.25f * s, 0xC8C83232u, 0.5, 6.0f * s, 0.7f);
    // The delay is drawn even when the riser failed, which keeps the random sequence in step; the
    // null test has to stay below it.
    const double delay = EffectRandom() * 0.8;
    if (!p) continue;
    // Only the height changes, from 0.25 s to 0.5 s, so a spark stretches as it climbs.
    SizeTo(p, 0.03f * s, 0.5f * s, EaseLinear);
    Delay(p, delay);
  }
  for (int i = 0; i < 40; ++i) {
    // The values are drawn into named locals one by one because C++ leaves the evaluation order of
    // function arguments open; drawing them inside the call could reorder the sequence.
    const double life = EffectRandom() * 0.15 + 0.3;
    const float width = (Unit() * 0.04f + 0.02f) * 0.5f * s;
    const float length = (Unit() * 0.8f + 0.8f) * 0.5f * s;
    const float theta = Unit() * kTwoPi;
    const float E = 1.4f * s + Unit() * (0.7f * s - 1.4f * s);
    const float v = Unit() * 0.39999998f + 0.6f;
    // Turns the fraction v into a byte, rounding to nearest and clamping at both ends. With v =
    // 0.6 it gives 153, with v = 1 it gives 255.
    const std::uint32_t alpha = v >= 1.0f ? 255u : v <= 0.0f ? 0u : static_cast<std::uint32_t>(v * 255.0f + 0.5f);
    const float rise = (Unit() * 1.5f + 3.0f) * s;
    const float at[3] = {position[0] + std::cos(theta) * E, position[1], position[2] + std::sin(theta) * E};
    CPrimitive* p = WhirlRiser("effect06", at, width, length, WithAlpha(0xC85032u, alpha), life, rise, 0.8f);
    const double delay = EffectRandom() * 0.8;
    if (p) Delay(p, delay);
  }
  WhirlSounds({"ef909", "ef933", "ef044", "ef703", "ef061", "ef810"});
  // ef810 is already in the list above; this second call passes 0.3 as its last argument, which
  // WhirlSounds fixes at 0.0.
  PlayEffectSound("ef810", 100, 0.3);
  WhirlSounds({"ef931", "ef077"});
}

D3DXMATRIX StoneBlastFrame(const float d[3]) {
  D3DXMATRIX R;
  D3DXMatrixIdentity(&R);
  // The cross product of the vertical and d: its direction is the axis to turn about and its
  // length the sine of the angle, while `dot` is the cosine. For d = (0, 0, 1) the axis is (1, 0,
  // 0), the sine 1 and the cosine 0, a quarter turn.
  D3DXVECTOR3 axis(kWhirlUp[1] * d[2] - kWhirlUp[2] * d[1], kWhirlUp[2] * d[0] - kWhirlUp[0] * d[2], kWhirlUp[0] * d[1] - kWhirlUp[1] * d[0]);
  const float dot = kWhirlUp[0] * d[0] + kWhirlUp[1] * d[1] + kWhirlUp[2] * d[2];
  const float length = D3DXVec3Length(&axis);
  // Parallel vectors leave no axis to divide by, so both such cases are answered here before the
  // normalising below.
  if (length < 1e-6f) {
    // Pointing apart: half a turn about x.
    if (dot < 0.0f) D3DXMatrixRotationX(&R, 3.1415927f);
    return R;
  }
  axis.x /= length, axis.y /= length, axis.z /= length;
  // The minimum guards against a length rounded slightly above 1, for which asin returns NaN. asin
  // itself reaches only a quarter turn, so a negative cosine has to mirror the angle on the next
  // line.
  float angle = std::asin(std::min(1.0f, length));
  if (dot < 0.0f) angle = 3.1415927f - angle;
  D3DXMatrixRotationAxis(&R, &axis, angle);
  return R;
}

void SpawnStoneBlast(const float position[3], float s, float phi) {
  // A level unit vector; phi = 0 points along +z. Being level, it always takes the quarter-turn
  // path of StoneBlastFrame.
  const float d[3] = {std::sin(phi), 0.0f, std::cos(phi)};
  const D3DXMATRIX R = StoneBlastFrame(d);
  for (int i = 0; i < 12; ++i) {
    const float w = (0.05f - Unit() * 0.030000001f) * s;
    const double life = EffectRandom() * 0.1 + 0.4;
    const float beta = Unit() * kTwoPi;
    // A point on a circle of radius 0.6 s lying flat. The frame tips the circle's normal from the
    // vertical onto d, so the stones start on a ring facing the throw and fly 1.2 to 2.4 s along
    // it.
    const D3DXVECTOR3 disc(std::cos(beta) * 0.6f * s, 0.0f, std::sin(beta) * 0.6f * s);
    D3DXVECTOR3 o;
    D3DXVec3TransformNormal(&o, &disc, &R);
    const float rotation = Unit() * kTwoPi;
    const float k = Unit() * 1.2f + 1.2f;
    const float at[3] = {position[0] + o.x, position[1] + o.y, position[2] + o.z};
    float to[3];
    BlowAdd3(to, at, d, k * s);
    WhirlStone(at, w, life, rotation, to);
  }
  for (int i = 0; i < 12; ++i) {
    const float w = (Unit() * 0.13f + 0.07f) * s;
    const double life = EffectRandom() * 0.1 + 0.4;
    const float rotation = Unit() * kTwoPi;
    const float theta = Unit() * kTwoPi;
    const float L = Unit() * 0.40000004f + 0.8f;
    // These larger stones all start at the position and end 0.8 to 1.2 s away in the world's x-y
    // plane; z is kept whatever phi is.
    const float to[3] = {position[0] + std::sin(theta) * s * L, position[1] + std::cos(theta) * s * L, position[2]};
    WhirlStone(position, w, life, rotation, to);
  }
  WhirlRing("circle_11", position, 2.0f * s, 0x64C86432u, d);
  WhirlRing("circle_11", position, 2.0f * s, 0x64C86432u, d, 0.08);
  WhirlRing("circle_04", position, 4.0f * s, 0x64FFFFFFu, d);
  SpawnSparkShower(position, 0u, s);
  new CHitThrust2(position, d, false, 0.5f * s);
  WhirlSounds({"ef703", "ef095", "ef704", "ef933", "ef061", "ef806", "ef060", "ef073", "ef803"});
}

void SpawnRingColumn(const float position[3], const char* texture, float size, float height) {
  for (int i = 0; i < 10; ++i) {
    // The cast comes before the division, since i / 10 in integers would be 0 for every ring. With
    // a height of 9 the rings stand at 0, 0.9 and so on to 8.1, so the top itself stays free.
    const float at[3] = {position[0], position[1] + static_cast<float>(i) / 10.0f * height, position[2]};
    const float turn = static_cast<float>(i) * 0.06f;
    CPrimitive* p = NewPrimitive(texture, Template(at, size, size, 0x502828C8u, turn), 5, 1.4);
    if (!p) continue;
    const float to = turn + 0.4f;
    p->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &to, nullptr, 1);
    Envelope(p, 0.1f, 0.7f);
    p->depthTest = 1;
    Delay(p, 0.06 * i);
  }
}

CBillboard* SpawnRisingSpark(const float position[3], float radius, float height, float size, double delay) {
  const double life = EffectRandom() * 0.4 + 0.8;
  const float theta = Unit() * kTwoPi;
  const float r1 = Unit();
  const float r2 = Unit();
  // The square root spreads the sparks evenly over the disc's area instead of crowding them at the
  // centre; the r1 factor lets them reach up to 1.2 times the radius.
  const float q = std::sqrt(r2) * (r1 * 0.20000005f + 1.0f) * radius;
  const float at[3] = {position[0] + std::cos(theta) * q, position[1] + height / 5.0f,
                       position[2] + std::sin(theta) * q};
  CBillboard* b = NewBillboard("ball_02", Template(at, 0.0f, 0.0f, 0x646464C8u), 5, life);
  // Drawn before the null test so that a failed spark does not shift the random sequence.
  const float rise = (Unit() * 0.8f + 0.8f) * height;
  if (!b) return nullptr;
  // The spark starts with no size and ends four times as high as wide, a growing upright streak.
  SizeTo(b, size, 4.0f * size, EaseLinear);
  const float to[3] = {at[0], at[1] + rise, at[2]};
  MoveTo(b, to, EaseLinear);
  Envelope(b, 0.1f, 0.8f);
  b->depthTest = 1;
  Delay(b, delay);
  return b;
}

void SpawnRingPillar(const float position[3], float s) {
  for (int i = 0; i < 5; ++i) {
    // 1.2566371 is a fifth of a full turn, so the five columns stand evenly on a circle of 0.6 s.
    // Their height stays 9 whatever s is.
    const float a = static_cast<float>(i) * 1.2566371f;
    const float at[3] = {position[0] + std::sin(a) * 0.6f * s, position[1], position[2] + std::cos(a) * 0.6f * s};
    SpawnRingColumn(at, "s_ring0", 0.4f * s, 9.0f);
  }
  SpawnRingColumn(position, "circle_04", s, 9.0f);
  // Three sparks share each delay, so the groups follow at 0.05 s steps and the tenth starts 0.45
  // s in.
  for (int i = 0; i < 10; ++i)
    for (int k = 0; k < 3; ++k) SpawnRisingSpark(position, s, 9.0f, s / 6.0f, 0.05 * i);
  WhirlSounds({"ef805", "ef071", "ef108", "ef107"});
}

void SpawnRingPillarSmall(const float position[3], float s) {
  SpawnRingColumn(position, "s_ring0", s, 9.0f);
  for (int i = 0; i < 10; ++i)
    for (int k = 0; k < 2; ++k) SpawnRisingSpark(position, s, 9.0f, s / 6.0f, 0.05 * i);
  WhirlSounds({"ef805", "ef071", "ef108"});
}

}  // namespace efEffect
