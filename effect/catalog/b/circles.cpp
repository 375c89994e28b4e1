// The magic circle, the whirlwind cure and the star circle of rising
// bursts.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/b/heals.h"
#include "effect/catalog/b/spells.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/easings.h"
#include "effect/shared/tracks.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_blows;

namespace {

// A colour channel from 0..1: clamped, else rounded to the nearest byte.
std::uint32_t CircleChannel(float v) {
  // The test is negated so that a NaN also ends as 0 and never reaches the cast below.
  if (!(v > 0.0f)) return 0;
  if (v >= 1.0f) return 255;
  // The added half turns truncation into rounding: 0.19607845 gives 50.5 and so 50, or 0x32.
  return static_cast<std::uint32_t>(255.0f * v + 0.5f);
}

// A quad lying on the floor that turns about the vertical.
CPrimitive* CircleLaidPrimitive(const char* texture, const float at[3], float w, std::uint32_t colour, float rotation,
                          int kind, double life) {
  // Creation can fail, so the null is passed on and the caller has to test the result before
  // adding tracks.
  CPrimitive* p = NewPrimitive(texture, Template(at, w, w, colour, rotation), kind, life);
  if (p) p->orient = 1;
  return p;
}

// ±1 by the parity of one raw step of the generator.
float CircleSign(bool oddIsPlus) {
  // Only the lowest bit counts. With oddIsPlus true an odd draw gives +1, with false it gives -1;
  // either way one step of the generator is used up.
  const bool odd = (varune::global_xorshift_next() & 1u) != 0;
  return odd == oddIsPlus ? 1.0f : -1.0f;
}

}  // namespace

// Lays two textures over each other, each as a coloured kind 5 disc and a black kind 6 disc. Both
// discs of a texture share one spin, so they stay aligned while the two textures turn against each
// other.
void SpawnMagicCircle(const float P[3], float s) {
  static const struct {
    const char* texture;
    int kind;
    std::uint32_t colour;
    float spin;
  } kDiscs[4] = {{"magic_01", 5, 0xDCC86432u, 1.0f},
                 {"magic_01", 6, 0x78000000u, 1.0f},
                 {"magic_02", 5, 0xDCC83232u, -1.0f},
                 {"magic_02", 6, 0x78000000u, -1.0f}};
  for (const auto& d : kDiscs) {
    CBillboard* b = NewBillboard(d.texture, Template(P, s, s, d.colour), d.kind, 2.0);
    if (!b) continue;
    const float size[2] = {2.0f * s, 2.0f * s}, sizeExtra[2] = {0.6f, 0.0f};
    b->channels[CHANNEL_SIZE].Set(LerpValue2Early, EaseRoot2, size, sizeExtra, 2);
    // 12.566371 is 4π, two whole turns, and the sign in the table picks the direction.
    const float turn = d.spin * 12.566371f, turnExtra = 0.6f;
    b->channels[CHANNEL_ROTATION].Set(LerpValue1Early, EaseRoot8, &turn, &turnExtra, 1);
    Envelope(b, 0.2f, 0.8f);
    b->depthTest = 0;
  }
  // The glow starts at 2s, the size the discs grow to, and swells on to 2.6s. Delayed by 1.2 and
  // living 0.7, it is over at 1.9, just before the discs' life of 2.0 ends.
  if (CBillboard* glow = NewBillboard("magic_01", Template(P, 2.0f * s, 2.0f * s, 0x50C86432u), 5, 0.7)) {
    SizeTo(glow, 2.6f * s, 2.6f * s, EaseRoot2);
    Envelope(glow, 0.1f, 0.5f);
    glow->depthTest = 0;
    Delay(glow, 1.2000000476837158);
  }
  PlayEffectSound("ef096b", 100, 0.0);
  PlayEffectSound("ef098", 100, 0.0);
}

// Builds the cure from three layers: a column of wind rings, streams of sinking crosses and two
// CCureBadStatus effects. All are created at once, and delays or negative clocks spread them over
// time.
void SpawnWhirlwindCure(const float P[3], float s) {
  for (int i = 0; i < 100; ++i) {
    // The one fraction h sets both height and delay, so the column builds from the floor up. For i
    // = 50 it is 0.5: 6 units high, with the first ring after 0.5 s and the second, at the same
    // height, after 0.8 s.
    const float h = static_cast<float>(i) / 100.0f;
    const float w = (4.0f + 2.0f * Unit()) * s;
    const float at[3] = {P[0], P[1] + 12.0f * h, P[2]};
    for (int j = 0; j < 2; ++j) {
      const float rotation = kTwoPi * Unit();
      CPrimitive* p = CircleLaidPrimitive("wind_00", at, w, 0x3CFFFFFFu, rotation, 2, 0.5);
      if (!p) continue;
      SizeTo(p, 4.0f * w, 4.0f * w, EaseRoot2);
      const float rate = 0.5f + 0.5f * Unit();
      const float signedRate = CircleSign(true) * rate;
      p->channels[CHANNEL_ROTATION].Set(DriftValue1, EaseLinear, &signedRate, nullptr, 1);
      Envelope(p, 0.2f, 0.6f);
      Delay(p, static_cast<double>(h) + 0.3 * j);
    }
  }
  // Thirty streams start 0.05 s apart, each with its own start angle and radius and 50 crosses
  // 0.007 s apart.
  for (int k = 0; k < 30; ++k) {
    const double t0 = 0.05 * k;
    const float a0 = kTwoPi * Unit();
    const float R = 11.0f * (0.8f + 0.40000004f * Unit());
    for (int m = 0; m < 50; ++m) {
      const double t = t0 + 0.007 * m;
      // Height follows the start time, so later crosses appear higher. The last one (k = 29, m =
      // 49) has t = 1.793 and f = 1.055, a little above the 12 units of the column.
      const float f = static_cast<float>(t / 1.7);
      const float a = a0 + 9.424778f * static_cast<float>(0.003 * m / 1.7);
      // A sign of -1 mirrors the cross through the vertical axis, so every stream is split at
      // random over two opposite arms.
      const float sigma = (varune::global_int_draw() & 1) != 0 ? 1.0f : -1.0f;
      const float X[3] = {P[0] + sigma * R * std::cos(a), P[1] + 12.0f * f, P[2] + sigma * R * std::sin(a)};
      const double life = 1.0 + 0.6 * Unit();
      const float z = 0.6f * (0.4f + 0.6f * Unit());
      const float rho = kTwoPi * Unit();
      CBillboard* b = NewBillboard("cross_00", Template(X, z, z, 0xC86464C8u, rho), 5, life);
      if (!b) continue;
      b->timeScale = 1.5;
      Delay(b, t);
      const float down[3] = {X[0], X[1] - (1.0f + Unit()), X[2]};
      MoveTo(b, down, EaseSquare);
      const float tau = CircleSign(false);
      // The turn away from rho is between half and one whole revolution, in the direction tau
      // gives.
      const float turn = rho + tau * (kTwoPi - 3.1415927f * Unit());
      b->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turn, nullptr, 1);
      const std::uint32_t n = varune::global_xorshift_next();
      // Integer arithmetic first: n % 127 + 128 is 128..254, scaled by 200 / 255 to 100..199, so
      // the alpha target lies between about 0.39 and 0.78.
      const float flicker = static_cast<float>((n % 127u + 128u) * 200u / 255u) / 255.0f;
      b->channels[CHANNEL_ALPHA].Set(LerpValue1, EaseAbsSin5, &flicker, nullptr, 1);
    }
  }
  for (int q = 0; q < 2; ++q) {
    const float at[3] = {P[0], P[1] + 3.6000001f * static_cast<float>(q), P[2]};
    auto* cure = new CCureBadStatus(at, 0x78FFFFFFu, 16.0f * s, 2.0f * s);
    // A negative clock holds the second cure, 3.6 units higher, back by half a second.
    cure->elapsed = -0.5 * q;
  }
  PlayEffectSound("ef048", 100, 0.0);
  PlayEffectSound("ef071", 100, 0.0);
  PlayEffectSound("ef075", 100, 0.0);
  PlayEffectSound("ef108", 100, 0.3);
  PlayEffectSound("ef112", 100, 0.3);
  PlayEffectSound("ef121", 100, 0.0);
}

// Only green varies along a spoke, from 50 at the centre (f = 0) to 80 at the rim (f = 1). The
// base has 00 in that byte, so an OR is enough to fill it.
std::uint32_t StarSpokeColour(float f) {
  return 0xC8C80032u | (CircleChannel(0.19607845f + 0.11764705f * f) << 8);
}

// Fades from red to green around the ring: g = 0 gives 0xC8C83232 and g = 1 gives 0xC832C832. Both
// bytes to be filled are 00 in the base.
std::uint32_t StarRingColour(float g) {
  return 0xC8000032u | (CircleChannel(0.7843138f - 0.5882354f * g) << 16) |
         (CircleChannel(0.19607845f + 0.5882354f * g) << 8);
}

void SpawnUpperStarCircle(const float P[3], float s) {
  if (CPrimitive* circle = CircleLaidPrimitive("magic_00", P, 16.0f * s, 0xC8C83232u, 0.0f, 5, 2.5)) {
    // The same green that StarRingColour reaches at g = 1, so the floor circle and the ring of
    // bursts end in one colour.
    const float green[4] = {0.19607845f, 0.7843138f, 0.19607845f, 0.7843138f};
    circle->channels[CHANNEL_COLOR].Set(LerpValue4, EaseLinear, green, nullptr, 4);
    Envelope(circle, 0.4f, 0.8f);
  }
  // Successive angles are 216 degrees apart (90, 306, 162, 378, 234), which spaces the five spokes
  // evenly at 72 degrees.
  static const float kSpokes[5] = {1.5707964f, 5.3407078f, 2.8274336f, 6.5973449f, 4.0840707f};
  for (int i = 0; i <= 10; ++i) {
    const float f = static_cast<float>(i) / 10.0f;
    const float R = 16.0f * s * f;
    for (float a : kSpokes) {
      const float at[3] = {P[0] + R * std::cos(a), P[1], P[2] + R * std::sin(a)};
      auto* burst = new CUpper(at, StarSpokeColour(f), 1.0f, false, 5, s);
      // The delay grows with the radius, so the bursts run outwards from the centre and reach the
      // rim after 0.5 s.
      burst->elapsed = -0.5 * static_cast<double>(f);
    }
  }
  for (int k = 0; k <= 50; ++k) {
    const float g = static_cast<float>(k) / 50.0f;
    // The step is 2π / 50, so k = 50 comes back to the starting angle. Two opposite points travel
    // together; at k = 25, after 1 s, each stands where the other began.
    const float b = 1.5707964f + 0.12566371f * static_cast<float>(k);
    const float dx = 16.0f * s * std::cos(b), dz = 16.0f * s * std::sin(b);
    const float at[2][3] = {{P[0] + dx, P[1], P[2] + dz}, {P[0] - dx, P[1], P[2] - dz}};
    for (const auto& x : at) {
      auto* burst = new CUpper(x, StarRingColour(g), 1.0f, false, 5, s);
      burst->elapsed = -0.04 * k;
    }
  }
  for (int q = 0; q < 2; ++q)
    for (const char* cue : {"ef064", "ef109", "ef802"}) PlayEffectSound(cue, 100, 0.15 * q);
  PlayEffectSound("ef104", 100, 0.0);
  PlayEffectSound("ef104", 100, 0.5);
}

}  // namespace efEffect
