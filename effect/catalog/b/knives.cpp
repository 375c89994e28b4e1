// The knife streaks, the knife impacts and the knife flurries.
#include "effect/catalog/b/knives.h"

#include <algorithm>
#include <cmath>
#include <initializer_list>

#include "effect/catalog/b/blow_parts.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

namespace detail_knives {

// Builds knife cuts from rings, stars, sparks, debris and thin streaks. The Spawn functions are
// presets that derive the part colours from one base colour and fire the parts together, while
// CKnifeSkill draws its streak over three ticks of Update and CKnifeSkill04 releases a whole burst
// on its first update. Delays are passed down to the parts, and effects made here with new are
// delayed by a negative elapsed time. The flurries and cross hits repeat one cut at growing
// delays, so a single call schedules the full series.
constexpr float kKnifeHalfPi = 1.5707964f;
constexpr float kKnifeQuarterPi = 0.7853982f;

// Clears the alpha byte so that callers can OR in a new one; without this the old and new bits
// would mix.
std::uint32_t KnifeRgb(std::uint32_t c) { return c & 0x00FFFFFFu; }

// SpawnBillboard held back by `delay`.
void KnifeRing(const char* texture, const float at[3], double life, float size, std::uint32_t colour, int kind,
          double delay) {
  if (CBillboard* b = SpawnBillboard(texture, at, life, size, colour, kind)) Delay(b, delay);
}

// A "hit1" star growing from nothing to (size, size) by √t, alpha (0, 0.7).
void KnifeStar(const float at[3], float size, std::uint32_t colour, double delay) {
  // Starts at zero size so that the size track alone sets the growth; a failed allocation just
  // leaves the star out.
  CBillboard* b = NewBillboard("hit1", Template(at, 0.0f, 0.0f, colour), 5, 0.2);
  if (!b) return;
  SizeTo(b, size, size, EaseRoot2);
  Envelope(b, 0.0f, 0.7f);
  b->depthTest = 0;
  Delay(b, delay);
}

void KnifeSounds(std::initializer_list<const char*> names, double delay = 0.0) {
  for (const char* name : names) PlayEffectSound(name, 100, delay);
}

// The knife burst without its streak: a glow burst, three "circle_30" rings,
// the hit sparks and 32 debris balls, all from `delay` on.
void KnifeBurstParts(const float position[3], std::uint32_t sparkColour, float s, std::uint32_t debrisColour,
                     double delay) {
  SpawnGlowBurst(position, 0xC8C86432u, s, delay);
  // The rings follow one another by 0.05, so three faint ones overlap into a brighter pulse.
  for (int i = 0; i < 3; ++i) KnifeRing("circle_30", position, 0.3, 1.6f * s, 0x64C86496u, 5, delay + 0.05 * i);
  SpawnHitSparks2(position, sparkColour, 1.4f * s, 24, 1.0f, 1.2, delay);
  for (int i = 0; i < 32; ++i) {
    const float b0 = BlowV(0.0f, kTwoPi);
    const float a0 = BlowV(0.0f, kTwoPi);
    float d[3];
    BlowDirection(a0, b0, d);
    // The root favours the outer part of the cloud: a draw of 0.25 puts the ball at r = 0.4 s, and
    // it then drifts from 0.2 s to 0.36 s.
    const float r = std::sqrt(Unit()) * 0.8f * s;
    const float w = BlowU(0.15f, 1.2f);
    const double start = EffectRandomBetween(-0.2, 0.0);
    float from[3], to[3];
    BlowAdd3(from, position, d, 0.5f * r);
    BlowAdd3(to, position, d, 0.9f * r);
    CBillboard* b = NewBillboard("ball_02", Template(from, w / 2.0f, w / 2.0f, debrisColour), 5, 0.4);
    if (!b) continue;
    SizeTo(b, w, w, EaseRoot2);
    MoveTo(b, to, EaseLinear);
    Envelope(b, 0.1f, 0.7f);
    b->depthTest = 0;
    // Combines the random stagger with the burst's delay: a draw of -0.1 and a delay of 0.5 give
    // -0.6, so balls appear between the delay and 0.2 after it.
    b->elapsed = start - delay;
  }
}

// The knife slash's rings and sounds.
void KnifeSlashRings(const float position[3], float s) {
  // These rings and the sounds below take no delay, so a slash starts them at once.
  for (int i = 0; i < 3; ++i) KnifeRing("circle_11", position, 0.4, 2.2f * s, 0x50644BC8u, 5, 0.05 * i);
  for (int i = 0; i < 2; ++i) KnifeRing("circle_04", position, 0.4, 2.6f * s, 0x50FFFFFFu, 5, 0.08 * i);
  KnifeSounds({"ef909", "ef933", "ef044", "ef703"});
}

// The big impact's rings (steps shared with the double burst).
void ImpactRings(const float position[3], float s) {
  for (int i = 0; i < 6; ++i) {
    KnifeRing("circle_11", position, 0.4, 2.2f * s, 0x50644BC8u, 5, 0.05 * i);
    KnifeRing("circle_02", position, 0.4, 2.2f * s, 0x80808080u, 6, 0.05 * i);
  }
  for (int i = 0; i < 4; ++i) KnifeRing("circle_04", position, 0.4, 2.6f * s, 0x50FFFFFFu, 5, 0.08 * i);
}

CKnifeSkill* KnifeStreak(const float at[3], std::uint32_t colour, float angle, float thickness, float length,
                    double delay) {
  auto* k = new CKnifeSkill(at, colour, angle, thickness, length);
  // Update counts ticks from the elapsed time, so starting below zero keeps the first streak back
  // until the delay has passed.
  k->elapsed = -delay;
  return k;
}

}  // namespace detail_knives

using namespace detail_knives;

// ---- knife streaks and impacts ----

std::uint32_t KnifeStreakColour(std::uint32_t colour) { return KnifeRgb(colour) | ((3u * ((colour >> 24) / 5u)) << 24); }

// The colour is stored as given: callers that want a weaker streak must lower the alpha first, as
// KnifeStreakColour does.
CKnifeSkill::CKnifeSkill(const float position_[3], std::uint32_t colour_, float angle_, float thickness_,
                         float length_)
    : length(length_), colour(colour_), angle(angle_), thickness(thickness_) {
  std::copy(position_, position_ + 3, position);
  // Loads the streak texture up front, so the first tick does not have to.
  Preload({"ball_03"});
}

bool CKnifeSkill::Update(double) {
  // Catches up on steps owed after a long frame, so the streaks do not depend on the frame rate.
  for (int n = ticks(Span(*this), 0.04); n > 0; --n) {
    // Each streak begins with zero width and a height of length / 20 times thickness, then widens
    // to the full length as the height closes to zero.
    CBillboard* b =
        NewBillboard("ball_03", Template(position, 0.0f, length / 20.0f * thickness, colour, angle), 5, 0.2);
    if (b) {
      SizeTo(b, length, 0.0f, EaseLinear);
      Envelope(b, 0.1f, 0.7f);
      b->depthTest = 0;
    }
    // Counted even when no billboard was made, which guarantees an end after three steps;
    // returning here also drops further steps owed.
    if (++streaks >= 3) return false;
  }
  return true;
}

// One base alpha feeds three strengths: 200 gives 100 for the rings, 160 for the stars and 120 for
// the streak. The spark colour is fixed and ignores the argument.
void SpawnKnifeHit(const float position[3], std::uint32_t colour, float s) {
  const float s2 = 0.8f * s;
  const std::uint32_t a5 = (colour >> 24) / 5u;
  for (int i = 0; i < 2; ++i)
    KnifeRing("circle_11", position, 0.4, 2.0f * s2, KnifeRgb(colour) | ((colour >> 1) & 0x7F000000u), 5, 0.05 * i);
  for (int j = 0; j < 2; ++j) KnifeStar(position, 2.0f * s2, KnifeRgb(colour) | ((4u * a5) << 24), 0.05 * j);
  SpawnHitSparks(position, 0xC8C86432u, 0.1f, s2, 1.0, 0.0);
  new CKnifeSkill(position, KnifeStreakColour(colour), -0.1f, 1.0f, 7.5f * s2);
  KnifeSounds({"ef908", "sb020"});
}

void SpawnKnifeHitBlue(const float position[3], float s) { SpawnKnifeHit(position, 0xC86464C8u, s); }

void SpawnKnifeBurst(const float position[3], std::uint32_t colour, float s, float length, float angle) {
  // Halves the alpha for the sparks. Clearing its lowest bit before the shift by 23 keeps an odd
  // alpha from leaking into the top bit of red; 0xC8 ends up as 0x64.
  KnifeBurstParts(position, KnifeRgb(colour) | (((colour >> 24) & 0xFEu) << 23), s, colour, 0.0);
  new CKnifeSkill(position, KnifeStreakColour(colour), angle, 1.0f, length);
}

// Has no streak, unlike SpawnKnifeBurst, but accepts a delay for all its parts.
void SpawnKnifeBurstBlue(const float position[3], float s, double delay) {
  KnifeBurstParts(position, 0x646464C8u, s, 0xC86464C8u, delay);
}

// The streak length follows the scale at 7.5 s, whereas SpawnKnifeBurst leaves it to the caller.
void SpawnKnifeSlash(const float position[3], std::uint32_t colour, float s, float angle) {
  KnifeSlashRings(position, s);
  SpawnKnifeBurst(position, colour, s, 7.5f * s, angle);
}

// Takes degrees and a flip, which SparkAngle turns into the angle the slash expects.
void SpawnKnifeSlashBlue(const float position[3], float s, float degrees, float flip) {
  SpawnKnifeSlash(position, 0xC86464C8u, s, SparkAngle(degrees, flip));
}

void SpawnKnifeSlashOrange(const float position[3], float s, float degrees, float flip) {
  SpawnKnifeSlash(position, 0xDCC85032u, s, SparkAngle(degrees, flip));
}

void SpawnBigImpact(const float position[3], float s) {
  ImpactRings(position, s);
  // Both passes start at the same moment and place, so the second thickens the burst instead of
  // following it.
  for (int k = 0; k < 2; ++k) {
    SpawnBallBurst(position, 0xC8C86432u, 0.6f * s);
    SpawnMagicRings(position, 0xF0C83232u, 0.6f * s, 2, 1.4f, 0.0);
    SpawnHitSparks2(position, 0xF0C83232u, 0.72f * s, 12, 1.0f, 0.8, 0.0);
  }
  KnifeSounds({"sb005", "sb001", "sb006", "ef933", "ef044", "ef703"});
}

void SpawnKnifeDoubleBurst(const float position[3], float s) {
  ImpactRings(position, s);
  // Two bursts with the same angle and no delay: the streaks coincide and look stronger, while the
  // randomly placed debris doubles in number.
  for (int k = 0; k < 2; ++k) SpawnKnifeBurst(position, 0xC8643296u, s, 7.5f * s, -1.6707964f);
  KnifeSounds({"sb006", "ef908", "ef909", "ef933", "ef044", "ef703"});
}

// ---- flurries ----

CKnifeSkill04::CKnifeSkill04(const float position_[3], float scale_) : CCatalogEffect(16, -0.15, 1), scale(scale_) {
  std::copy(position_, position_ + 3, position);
}

// Returning false after the first call makes this a one-shot: a second update would spawn the
// whole burst again.
bool CKnifeSkill04::Update(double) {
  KnifeSlashRings(position, scale);
  SpawnKnifeBurstBlue(position, scale, 0.0);
  return false;
}

bool OrbitPivot(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                const float*) {
  // A life of zero or less jumps straight to the end of the track instead of dividing by zero.
  const double t = life > 0.0 ? elapsed / life : 1.0;
  // Without an ease function the motion is linear.
  const float c = ease ? ease(t) : static_cast<float>(t);
  // The start pair holds the first and last angle and a holds the first and last radius. Going
  // from 0 to pi, the halfway point is a quarter turn, which puts the pivot at (radius, 0).
  const float angle = start[0] + (start[1] - start[0]) * c;
  const float radius = a[0] + (a[1] - a[0]) * c;
  out[0] = std::sin(angle) * radius;
  out[1] = -std::cos(angle) * radius;
  return true;
}

CKnifeSkill04* SpawnKnifeDash(const float position[3], float s, float angle) {
  BillboardParam p = Template(position, 0.3f * s, 0.3f * s, 0xC86464C8u, angle + kKnifeHalfPi, kKnifeHalfPi, 7.853982f);
  // If the swirl cannot be made, the burst and the sound still follow.
  if (CPrimitive* swirl = NewPrimitive("wind_00", p, 5, 0.3)) {
    SizeTo(swirl, s, s, EaseLinear);
    // Equal radii keep the pivot on a circle of 0.5 rather than a spiral.
    const float radii[2] = {0.5f, 0.5f};
    swirl->channels[CHANNEL_ANCHOR].Set(OrbitPivot, EaseLinear, radii, nullptr, 2);
    // The target lies one full turn below the starting rotation, so the swirl spins once backwards
    // during its 0.3 life.
    const float turn = angle + kKnifeHalfPi - 2.0f * 3.1415927f;
    swirl->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turn, nullptr, 1);
    Envelope(swirl, 0.1f, 0.7f);
    swirl->depthTest = 0;
  }
  // The burst lands 0.8 s in front at the same height; angle 0 points along +z and a quarter turn
  // along +x.
  const float ahead[3] = {position[0] + std::sin(angle) * 0.8f * s, position[1],
                          position[2] + std::cos(angle) * 0.8f * s};
  auto* burst = new CKnifeSkill04(ahead, s);
  PlayEffectSound("ef907", 100, 0.0);
  return burst;
}

void SpawnKnifeCrossHits(const float position[3], int count, float s, double interval) {
  // A count of zero or less becomes two cuts, and an interval that is not positive and finite
  // becomes 0.2, so the delays below stay usable.
  const int n = count > 0 ? count : 2;
  const double T = interval > 0.0 && std::isfinite(interval) ? interval : 0.2;
  for (int i = 0; i < n; ++i) {
    const double D = i * T;
    for (int j = 0; j < 2; ++j) KnifeStar(position, 2.0f * s, 0xA06464C8u, 0.05 * j + D);
    SpawnHitSparks(position, 0xC8C86432u, 0.1f, s, 1.0, D);
    // Streaks advance by a quarter turn from 45 degrees, so consecutive cuts cross at right
    // angles; with the default interval the second comes at 0.2.
    KnifeStreak(position, 0x786464C8u, static_cast<float>(i) * kKnifeHalfPi + kKnifeQuarterPi, 0.7f, 7.5f * s, D);
    PlayEffectSound("ef908", 100, D);
  }
}

// Multiplies before dividing, so less is lost to rounding than in KnifeStreakColour: 255 gives
// 191. The product is formed in 32 bits, so it cannot overflow.
std::uint32_t KnifeFlurryColour(std::uint32_t colour) { return KnifeRgb(colour) | ((3u * (colour >> 24) / 4u) << 24); }

void SpawnKnifeFlurry(bool streakSparks, std::uint32_t colour, double interval, const float position[3], int count,
                      float s) {
  const std::uint32_t cut = KnifeFlurryColour(colour);
  // An interval that is not a finite number would hold the cuts back for ever.
  const double T = std::isfinite(interval) ? interval : 0.0;
  // A count of zero or less spawns nothing here; the wrappers that take a count replace such
  // values first.
  for (int i = 0; i < count; ++i) {
    const double D = i * T;
    const float g = Unit() * kTwoPi;
    // Cuts land at random points on a circle of radius 1.4 s, raised 0.7 s above the given
    // position.
    const float P[3] = {position[0] + std::cos(g) * 1.4f * s, position[1] + 0.7f * s,
                        position[2] + std::sin(g) * 1.4f * s};
    // Stars keep the full colour, while the streak and the optional extra sparks use the weakened
    // one.
    for (int j = 0; j < 2; ++j) KnifeStar(P, 2.0f * s, colour, 0.05 * j + D);
    SpawnHitSparks(P, 0xC8C86432u, 0.1f, s, 1.0, D);
    if (streakSparks) SpawnHitSparks2(P, cut, 0.8f * s, 16, 0.7f, 0.8, D);
    KnifeStreak(P, cut, Unit() * kTwoPi, 0.7f, 7.5f * s, D);
    PlayEffectSound("ef908", 100, D);
  }
}

// Sixteen cuts 0.03 apart, so the last begins at 0.45.
void SpawnKnifeFlurry16(const float position[3], float s) {
  SpawnKnifeFlurry(false, 0xA06464C8u, 0.03, position, 16, s);
}

// Fixed scale of 8, which puts the 24 cuts on a circle of radius 11.2; the last begins at 0.69.
void SpawnRedKnifeFlurry(const float position[3]) {
  SpawnKnifeFlurry(true, 0xC8C83232u, 0.03, position, 24, 8.0f);
}

// Values that are not positive pick the defaults, six cuts 0.06 apart, and so does a NaN interval,
// because it fails the comparison. An infinite interval passes this test but is turned into 0 by
// SpawnKnifeFlurry, which starts the cuts together.
void SpawnKnifeFlurryN6(const float position[3], float s, int count, double interval) {
  SpawnKnifeFlurry(false, 0xA06464C8u, interval > 0.0 ? interval : 0.06, position, count > 0 ? count : 6, s);
}

// Treats its arguments like SpawnKnifeFlurryN6, but falls back to the count and spacing of
// SpawnKnifeFlurry16.
void SpawnKnifeFlurryN16(const float position[3], float s, int count, double interval) {
  SpawnKnifeFlurry(false, 0xA06464C8u, interval > 0.0 ? interval : 0.03, position, count > 0 ? count : 16, s);
}

}  // namespace efEffect
