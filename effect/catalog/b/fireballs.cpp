// Fire balls thrown at a target, the heart flash, and the thrown wind
// blades with the impact that waits for them.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "effect/catalog/a/fire.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/b/knives.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

// ---- the fire ball ----

CFireball::CFireball(const float start_[3], const float end_[3], std::uint32_t colour_, double flight_, float size_)
    : flight(flight_), size(size_), colour(colour_) {
  std::copy(start_, start_ + 3, start);
  std::copy(end_, end_ + 3, end);
  Preload({"smoke", "smoke_00"});
  // The flying ball is a billboard with its own tracks, apart from this object. Both take flight
  // as their duration and go from start to end in a straight line, which keeps the smoke laid by
  // Update on the ball's path.
  auto* trail = new CBBAfter(Template(start, size, size, colour), 5, flight);
  trail->spawnInterval = 0.033;
  trail->afterLife = 0.3;
  if (CBBAfter* b = Attach(trail, "smoke")) {
    SizeTo(b, 0.0f, 0.0f, EaseLinear);
    MoveTo(b, end, EaseLinear);
    Envelope(b, 0.1f, 1.0f);
  }
  PlayEffectSound("ef064", 100, 0.0);
  PlayEffectSound("ef063", 100, 0.0);
}

// Lays the smoke by working out the ball's position itself from elapsed and flight; it never reads
// the billboard back.
bool CFireball::Update(double dt) {
  // A flight time that is not a positive number puts every step at the end.
  const bool flies = flight > 0.0 && std::isfinite(flight);
  const int n = ticks(Span(*this), 0.025);
  for (int k = 0; k < n; ++k) {
    // Counts from the start of the frame, so a long frame spreads its puffs along the path and
    // does not pile them on one point. With flight 1, elapsed 0.5 and dt 0.05, puffs 0 and 1 fall
    // at t = 0.45 and 0.475.
    const double t = flies ? (elapsed - dt + 0.025 * k) / flight : 1.0;
    float at[3];
    for (int i = 0; i < 3; ++i) at[i] = start[i] + (end[i] - start[i]) * static_cast<float>(t);
    SpawnFireSmoke(at, colour, BlowU(0.7f, 0.8f) * size, nullptr, 0.4);
  }
  // With a flight of zero or not a number this is false at the first update, so the object ends
  // after that one step.
  return elapsed < flight;
}

namespace {

// The two flash colours are written as plain RGB for SpawnFlash; the other three carry an alpha in
// the top byte.
struct FireballColours {
  std::uint32_t flash, flashEnd, fireA, fireB, ball;
};

// Picks the palette by element number: the red ball passes 1 and the blue one 7. A number without
// a case gets white.
FireballColours FireballSet(int element) {
  switch (element) {
    case 1: return {0xC86432u, 0xC83232u, 0xA0C85032u, 0xC8F0321Fu, 0xC8C85032u};
    case 4: return {0x969632u, 0xC86432u, 0x78969632u, 0xC8FFD700u, 0x96969632u};
    case 5: return {0xC86496u, 0x643296u, 0x78C86496u, 0xC8C86496u, 0x96C86496u};
    case 7: return {0x6464C8u, 0x3232C8u, 0x786464C8u, 0xC81F32F0u, 0x966464C8u};
    default: return {0xFFFFFFu, 0xFFFFFFu, 0x78FFFFFFu, 0xC8FFFFFFu, 0x96FFFFFFu};
  }
}

// The unit vector of v; false (v kept) when it has no length.
bool FireballNormalise(float v[3]) {
  const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  // Written as a negated comparison so that a length that is not a number is refused too.
  if (!(n > 0.0f) || !std::isfinite(n)) return false;
  for (int i = 0; i < 3; ++i) v[i] /= n;
  return true;
}

void FireballTurn(float out[3]) {
  // Two separate statements fix the order of the draws; as arguments of one call they could be
  // evaluated in either order.
  const float a = Unit() * kTwoPi;
  const float b = Unit() * kTwoPi;
  BlowDirection(a, b, out);
}

}  // namespace

// Spawns the whole throw at once: flash, smoke and ball at S start now, while the fire pillars and
// their sounds at E are held back by the flight time T.
void SpawnFireballElement(const float S[3], const float E[3], float s, int element, double T) {
  const FireballColours c = FireballSet(element);
  SpawnFlash(S, c.flash, 2.0f * s, c.flashEnd, 0.5, 0.0);
  // Caster and target at one point: the random direction alone leads.
  float aim[3] = {E[0] - S[0], E[1] - S[1], E[2] - S[2]};
  const bool aimed = FireballNormalise(aim);
  float turn[3];
  FireballTurn(turn);
  float m[3];
  // The aim weighs three to one against a random turn. This one direction m is shared by all eight
  // puffs, so each throw leans its own way, and the loop below scatters the puffs around it with
  // the same weights.
  for (int i = 0; i < 3; ++i) m[i] = (aimed ? 3.0f * aim[i] : 0.0f) + turn[i];
  FireballNormalise(m);
  for (int round = 0; round < 4; ++round) {
    for (int twice = 0; twice < 2; ++twice) {
      FireballTurn(turn);
      float v[3];
      for (int i = 0; i < 3; ++i) v[i] = 3.0f * m[i] + turn[i];
      FireballNormalise(v);
      // The vector was brought to unit length just before, so the puffs leave at a speed of 2 to
      // 3.
      const float speed = 2.0f + Unit();
      for (float& x : v) x *= speed;
      SpawnFireSmoke(S, c.ball, BlowU(0.3f, 0.4f) * s, v, 0.4);
    }
  }
  new CFireball(S, E, c.ball, T, s);
  const float third = s / 3.0f;
  for (int i = 0; i < 3; ++i) {
    // The centre pillar is a third larger than the others: s = 3 gives 4 for it and 3 for the
    // rest.
    const float flame = (i == 0 ? 4.0f : 3.0f) * third;
    const int limit = i == 0 ? 18 : 0;
    for (float side : {1.0f, -1.0f}) {
      // The centre has no mirrored twin, which leaves five pillars, at z offsets 0, 7, -7, 14 and
      // -14. The spacing does not grow with s.
      if (i == 0 && side < 0.0f) break;
      const float at[3] = {E[0], E[1], E[2] + side * 7.0f * static_cast<float>(i)};
      auto* pillar = new CFire(at, 0.5f, 12.0f, limit, c.fireA, c.fireB, 0, 0.03, 1.6, flame, flame);
      // The negative elapsed holds each pillar until the ball lands, then the fire spreads
      // outwards: T for the centre, T + 0.15 and T + 0.3 for the pairs.
      pillar->elapsed = -(T + 0.15 * i);
    }
  }
  for (const char* cue : {"ef063", "ef064", "ef704", "ef703"}) PlayEffectSound(cue, 100, T);
}

void SpawnFireballRed(const float start[3], const float end[3], double flight) {
  SpawnFireballElement(start, end, 3.0f, 1, flight);
}

void SpawnFireballBlue(const float start[3], const float end[3], double flight) {
  SpawnFireballElement(start, end, 3.0f, 7, flight);
}

void SpawnHeartBurst(const float position[3], float s) {
  // The heart starts at 0.4 to 0.6 of s, tilted by at most 0.2 either way, and grows to three
  // times that size.
  const float w = (0.4f + BlowU(0.0f, 0.200000018f)) * s;
  const float rotation = BlowU(-0.2f, 0.2f);
  if (CBillboard* heart = NewBillboard("heart_01", Template(position, w, w, 0xC8C86496u, rotation), 5, 0.4)) {
    SizeTo(heart, 3.0f * w, 3.0f * w, EaseLinear);
    Envelope(heart, 0.1f, 0.8f);
    heart->depthTest = 0;
  }
  SpawnFlash(position, 0xC86496u, 1.5f * s, 0xC86496u, 0.5, 0.0);
}

// ---- wind blades ----

CReppa::CReppa(const float position_[3], float size_, double delay) : CCatalogEffect(16, -delay), size(size_) {
  std::copy(position_, position_ + 3, position);
  Preload({"circle_11", "circle_04", "circle_30", "ball_02"});
}

// Fires the whole impact in a single call and returns false to end the effect. The constructor
// hands the base class the negated delay, so the sounds and sparks here need no delay of their
// own.
bool CReppa::Update(double) {
  const float* P = position;
  const float s = size;
  for (int i = 0; i < 3; ++i)
    if (CBillboard* b = SpawnBillboard("circle_11", P, 0.4, 2.2f * s, 0x50644BC8u, 5)) Delay(b, 0.05 * i);
  for (int i = 0; i < 2; ++i)
    if (CBillboard* b = SpawnBillboard("circle_04", P, 0.4, 2.6f * s, 0x50FFFFFFu, 5)) Delay(b, 0.08 * i);
  for (const char* cue : {"ef933", "ef044", "ef703", "sb020"}) PlayEffectSound(cue, 100, 0.0);
  SpawnGlowBurst(P, 0xC8C86432u, s, 0.0);
  for (int i = 0; i < 3; ++i)
    if (CBillboard* b = SpawnBillboard("circle_30", P, 0.3, 1.6f * s, 0x64C86496u, 5)) Delay(b, 0.05 * i);
  SpawnHitStreaks(P, 0x646464C8u, 1.4f * s, 24, 1.0f, 1.2, 0.0);
  SpawnImpactDebris(P, s, 0xC86464C8u);
  return false;
}

void SpawnWindSpinner(const float a[3], const float b[3], float w, std::uint32_t colour, double life, double delay) {
  // The start pivot is the orbit's angle pair (0, 0): with the radius 0.5
  // the pivot stays half a size below.
  CPrimitive* p = NewPrimitive("wind_00", Template(a, w, w, colour, kBlowPi, 0.0f, 0.0f), 5, life);
  if (!p) return;
  const float radii[2] = {0.5f, 0.5f};
  p->channels[CHANNEL_ANCHOR].Set(OrbitPivot, EaseLinear, radii, nullptr, 2);
  // Minus five pi, reached over the whole life, so a longer throw spins more slowly.
  const float turned = -15.707963f;
  p->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turned, nullptr, 1);
  // The blade covers the way from a to b in exactly its life; the caller passes the same time as
  // the delay of the impact.
  p->channels[CHANNEL_POSITION].Set(LerpValue3, EaseLinear, b, nullptr, 3);
  Envelope(p, 0.1f, 0.9f);
  p->depthTest = 0;
  Delay(p, delay);
}

// Creates the impact at B right away, each part delayed by T, and then sends the spinner from A to
// B with T as its life. Blade and impact are tied by that number alone; nothing tests for a hit.
void SpawnWindBladeThrow(const float A[3], const float B[3], float s, bool blue, bool sparks, double T) {
  std::uint32_t spinner;
  if (sparks) {
    SpawnSparkBall(B, true, s, FLT_MAX, FLT_MAX, 3.0f, 2.0f * s, true, 4, T);
    spinner = 0xC8969632u;
  } else {
    const std::uint32_t k1 = blue ? 0x8C5A5AE6u : 0x8CC86496u;
    const std::uint32_t k2 = blue ? 0xC85A5AE6u : 0xC8C86496u;
    const std::uint32_t h = blue ? 0x645A5AE6u : 0x64C86496u;
    SpawnImpact(B, k1, s, Unit() * kTwoPi, k2, 1.0f, true, T);
    SpawnBallSparks(B, 0x8C6464C8u, 0.15f, 1.1f * s, 8, 0.6, T);
    SpawnHitStreaks(B, blue ? 0xF03232C8u : 0xF0643296u, 1.2f * s, 12, 0.5f, 0.8, T);
    SpawnFlash(B, 0xC86432u, 1.5f * s, 0xC83232u, 0.2, T);
    SpawnFlash(B, 0xC86432u, 2.0f * s, 0xC83232u, 0.2, T);
    // Two rings of each kind, the second 0.05 s behind the first.
    for (int j = 0; j < 2; ++j)
      if (CBillboard* r = SpawnBillboard("circle_11", B, 0.3, 1.5f * s, h, 5)) Delay(r, T + 0.05 * j);
    for (int j = 0; j < 2; ++j)
      if (CBillboard* r = SpawnBillboard("circle_30", B, 0.3, 2.8f * s, h, 5)) Delay(r, T + 0.05 * j);
    for (const char* cue : {"ef061", "ef044", "sb020"}) PlayEffectSound(cue, 100, T);
    spinner = blue ? 0xC86464C8u : 0xC8C86496u;
  }
  // The blade's size is fixed at 3; s sizes the impact only.
  SpawnWindSpinner(A, B, 3.0f, spinner, T, 0.0);
  PlayEffectSound("ef907", 100, 0.0);
}

void SpawnBlueWindBladeThrow(const float a[3], const float b[3], float s, bool sparks, double travel) {
  // Exactly zero stands for the default size of 5; other values pass through unchanged.
  SpawnWindBladeThrow(a, b, s == 0.0f ? 5.0f : s, true, sparks, travel);
}

}  // namespace efEffect
