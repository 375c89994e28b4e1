// Charged strikes and gathering bursts: light gathers at a point, then the
// strike, the cold gathering's sparks, the element explosion mark and the
// power charge's swirls.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/b/fields.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/tracks.h"

namespace efEffect {

namespace detail_charged {

using namespace detail_blows;

// Streaks shooting into the point for 0.15 s.
void Gather(const float at[3], std::uint32_t colour, float radius, double delay = 0.0) {
  // The wait is stored as a negative start time, so the effect's clock has `delay` seconds to run
  // before it reads zero. The other delayed parts built here follow the same convention.
  auto* g = new CConcentrate(at, colour, 5, static_cast<double>(0.15f), static_cast<double>(0.005f), radius, 0.2f);
  g->elapsed = -delay;
}

// Spawning can give null, and the check here lets callers ignore the result. A part that could not
// be made is simply missing from the composite.
void DelayedBillboard(const char* texture, const float at[3], double life, float size, std::uint32_t colour,
                      double delay) {
  if (CBillboard* b = SpawnBillboard(texture, at, life, size, colour, 5)) Delay(b, delay);
}

void DelayedPrimitive(const char* texture, const float at[3], double life, float size, std::uint32_t colour,
                      double delay) {
  if (CPrimitive* p = SpawnPrimitive(texture, at, life, size, colour)) Delay(p, delay);
}

}  // namespace detail_charged

using namespace detail_charged;

// The strong form lays two copies of each centre disc, debris shell and streak over one another
// and lowers the alpha of discs and streaks to make up for it: 100 becomes 75 and 120 becomes 90.
// A size of 0 is not replaced here, so callers must pass a real one.
void SpawnChargedStrike(const float p[3], bool strong, float s, bool upright) {
  const int copies = strong ? 2 : 1;
  DelayedBillboard("circle_04", p, 0.4, 5.2f * s, 0x50FFFFFFu, 0.0);
  DelayedBillboard("circle_04", p, 0.4, 5.2f * s, 0x50FFFFFFu, 0.08);
  Gather(p, 0x78C85032u, 7.0f * s);
  SpawnGlowBurst(p, 0xC8C86432u, s, 0.0);
  for (int i = 0; i < 3; ++i)
    for (int c = 0; c < copies; ++c)
      DelayedBillboard("circle_30", p, 0.3, 1.6f * s, strong ? 0x4BC86496u : 0x64C86496u, 0.05 * i);
  for (int c = 0; c < copies; ++c) SpawnImpactDebris(p, s, 0xC8C85032u);
  const float L = strong ? 10.0f * s : 7.5f * s;
  const std::uint32_t colour = strong ? 0x5AC85032u : 0x78C85032u;
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < copies; ++c) {
      // Each streak starts as a short bar of L / 20 and swaps its dimensions while it lives.
      // Upright with s = 7 and strong, L is 70, so the bar goes from 3.5 wide and 0 high to 0 wide
      // and 70 high. The flat form does the same sideways, tilted by -0.1.
      const float w0 = upright ? L / 20.0f : 0.0f, h0 = upright ? 0.0f : L / 20.0f;
      CBillboard* b = NewBillboard("ball_03", Template(p, w0, h0, colour, upright ? 0.0f : -0.1f), 5, 0.2);
      if (!b) continue;
      if (upright) SizeTo(b, 0.0f, L, EaseLinear);
      else SizeTo(b, L, 0.0f, EaseLinear);
      Envelope(b, 0.1f, 0.7f);
      b->depthTest = 0;
      Delay(b, 0.04 * (i + 1));
    }
  }
  // The cues stand outside the copy loops, so a strong strike plays each of them once, just like a
  // light one.
  for (const char* cue : {"ef909", "ef933", "ef044", "ef703", "sb022"}) PlayEffectSound(cue, 100, 0.0);
}

void SpawnChargedStrikeLight(const float p[3], float s) {
  SpawnChargedStrike(p, false, s == 0.0f ? 7.0f : s, false);
}

void SpawnChargedStrikeHeavy(const float p[3], float s) {
  // The default must be filled in before the discs, streaks and sparks below are sized, because
  // they use s directly and the inner strike does not replace a 0.
  if (s == 0.0f) s = 7.0f;
  DelayedBillboard("circle_04", p, 0.4, 3.8f * s, 0x50FF6446u, 0.0);
  DelayedBillboard("circle_04", p, 0.4, 3.8f * s, 0x50FF6446u, 0.08);
  Gather(p, 0x78FFFFFFu, 9.0f * s);
  SpawnHitSparks2(p, 0xF0502814u, 1.5f * s, 16, 0.7f, 0.8, 0.0);
  SpawnHitSparks2(p, 0xF0502814u, 2.1f * s, 16, 0.7f, 0.8, 0.0);
  SpawnChargedStrike(p, true, s, false);
}

void SpawnColdGather(const float p[3], float s, double D) {
  for (int i = 0; i < 2; ++i) {
    DelayedBillboard("circle_04", p, 0.4, 3.8f * s, 0x5087CDEBu, D + 0.08 * i);
    DelayedBillboard("circle_04", p, 0.4, 5.2f * s, 0x50FFFFFFu, D + 0.08 * i);
  }
  Gather(p, 0x783232C8u, 7.0f * s, D);
  Gather(p, 0x78FFFFFFu, 9.0f * s, D);
  const float wide = 0.209999993f * 0.7f, narrow = 0.07f * 0.7f;
  for (int k = 0; k < 16; ++k) {
    // The five draws are separate statements because the shared generator hands out values in call
    // order. Folding them into one expression would let the compiler reorder them and change the
    // pattern. They also come before the null check, so a spark that fails still uses up its own
    // draws.
    const float L = (1.5f + Unit() * 0.599999905f) * s;
    const float t = Unit() * kTwoPi;
    const float w = (0.8f + Unit() * 0.400000036f) * L;
    const float m = -(1.2f + Unit() * 0.599999905f) * L;
    const double delay = D + 0.04 * EffectRandom();
    const float axis[3] = {std::sin(t), std::cos(t), 0.0f};
    CPrimitive* spark = NewPrimitive("hit2", Template(p, wide * w, 0.0f, 0xF03232C8u, t), 5, 0.28);
    if (!spark) continue;
    SizeTo(spark, narrow * w, w, EaseLinear);
    // m is negative, so the spark travels against its axis, in the XY plane through p. For
    // example, L = 1.5 s with a zero draw for m gives a path of 1.8 s. Meanwhile its width shrinks
    // to a third and its height grows from 0 to w.
    const float to[3] = {p[0] + m * axis[0], p[1] + m * axis[1], p[2]};
    MoveTo(spark, to, EaseLinear);
    Envelope(spark, 0.0f, 0.7f);
    std::copy(axis, axis + 3, spark->axis);
    spark->orient = 1;
    spark->faceCamera = 1;
    Delay(spark, delay);
  }
}

void SpawnColdGatherRow(const float p[3], bool loud, float s) {
  // The eight gatherings overlap, starting from 0 to 0.7 s, while the sounds below are played once
  // for the whole row and without delay.
  for (int i = 0; i < 8; ++i) SpawnColdGather(p, s, 0.1 * i);
  PlayEffectSound("ef026", 95, 0.0);
  if (loud) PlayEffectSound("ef300", 100, 0.0);
}

// The element numbers match the palettes CExplosion tells apart, and any other value, 0 included,
// takes the green default. A new element needs a case in both places.
std::uint32_t ElementExplosionColour(int element) {
  switch (element) {
    case 1: return 0x64C86432u;
    case 4: return 0x64969632u;
    case 5: return 0x64C86496u;
    case 7: return 0x646464C8u;
    default: return 0x6464FA14u;
  }
}

void SpawnElementExplosion(const float p[3], int element, float s, double D) {
  const std::uint32_t colour = ElementExplosionColour(element);
  DelayedPrimitive("circle_11", p, 0.4, 3.0f * s, colour, D);
  DelayedPrimitive("circle_11", p, 0.4, 3.0f * s, colour, D + 0.08);
  DelayedPrimitive("circle_04", p, 0.4, 6.0f * s, 0x64FFFFFFu, D);
  auto* blast = new CExplosion(p, true, 1.0f, element, s);
  blast->elapsed = -D;
}

void SpawnPowerCharge(const float p[3], float h, float s) {
  // Only the gathering light, discs, models and swirls sit at the raised point q. The wind streaks
  // further down start from p itself, so h does not lift them.
  const float q[3] = {p[0], p[1] + h, p[2]};
  Gather(q, 0x78FFFFFFu, 6.0f * s);
  Gather(q, 0x78C86432u, 6.0f * s);
  for (int i = 0; i < 3; ++i) DelayedPrimitive("circle_11", q, 0.4, 3.75f * s, 0x64C86432u, 0.08 * i);
  for (int i = 0; i < 2; ++i) DelayedPrimitive("circle_04", q, 0.4, 7.5f * s, 0x64FFFFFFu, 0.08 * i);
  const float raised[3] = {q[0], q[1] + 0.1f, q[2]};
  for (int i = 0; i < 3; ++i)
    DelayModel(SpawnTexturedModel2(raised, 0x64DC4B4Bu, 8.0f * s / 3.0f, 0x64964B64u, 0.3f, 0.5), 0.05 * i);
  for (int j = 0; j < 2; ++j) {
    // The swirl starts with no extent in x and z but its full height, so the scale track opens it
    // outwards without stretching it upwards. The pair differ only in the sign of their spin.
    BlowModelSpec spec{q, {0.0f, 0.15f * s, 0.0f}, 0.0f, 0xFFC83232u, 0x32C83232u, {0.0f, 0.0f, 1.0f, 1.0f}, 0.6,
                       32, 1.2f, 0.65f, "effect01"};
    CEffectModel* swirl = BlowModel(spec, false);
    if (!swirl) continue;
    const float grown[3] = {1.2f * s, 0.15f * s, 1.2f * s};
    ModelScaleTo(swirl, grown, EaseLinear);
    ModelSpinRate(swirl, j == 0 ? 0.942477882f : -0.942477882f);
    ModelWindow(swirl, 0.0f, 0.35f);
  }
  const float up[3] = {0.0f, 1.0f, 0.0f};
  for (int i = 0; i < 10; ++i) {
    // The remainder is 0 to 49, which puts the alpha at 100 to 149 over plain white: r = 49 gives
    // 0x95FFFFFF. The sum stays below 256, so the shift loses no bits.
    const std::uint32_t r = BlowX() % 50u;
    const float end = (0.8f + Unit() * 0.900000036f) * s;
    const float angle = Unit() * kTwoPi;
    const double life = 0.35 + 0.15 * EffectRandom();
    if (CPrimitive* streak = SpawnWindStreak(p, 1.0f, end, angle, ((r + 100u) << 24) | 0xFFFFFFu, up, life))
      Delay(streak, 0.025 * i);
  }
  for (const char* cue : {"ef044", "ef061", "ef703", "ef908", "ef933"}) PlayEffectSound(cue, 100, 0.0);
}

}  // namespace efEffect
