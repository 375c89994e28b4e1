#pragma once
// The knife skills of the second catalogue: the knife streaks and the
// impact composites around them, the knife dash, the crossing hits and the
// flurries. Colours are ARGB, sizes half extents, times seconds, angles
// radians unless named degrees; random values come from the program-wide
// xorshift in the order the functions draw them. Every class registers
// itself (mode 1) and ends by its update; the spawn functions keep nothing.
//
// Main thread only.
#include <cstdint>

#include "effect/engine/billboard.h"
#include "effect/shared/catalog_effect.h"

namespace efEffect {

// ---- knife streaks and impacts ----

// One "ball_03" streak at each 0.04 s step, growing from a thin line
// (0, length / 20 × thickness) to (length, 0) while it fades; ends in the
// update that lays the third.
class CKnifeSkill : public CCatalogEffect {
 public:
  CKnifeSkill(const float position[3], std::uint32_t colour, float angle, float thickness, float length);
  bool Update(double dt) override;

  float position[3];
  float length;
  std::uint32_t colour;
  float angle;
  float thickness;
  std::int32_t streaks = 0;
};

// The knife streak colour: the colour's alpha at 3/5 (integer fifths).
std::uint32_t KnifeStreakColour(std::uint32_t colour);

void SpawnKnifeHit(const float position[3], std::uint32_t colour, float s);
void SpawnKnifeHitBlue(const float position[3], float s);
void SpawnKnifeBurst(const float position[3], std::uint32_t colour, float s, float length, float angle);
void SpawnKnifeBurstBlue(const float position[3], float s, double delay);
void SpawnKnifeSlash(const float position[3], std::uint32_t colour, float s, float angle);
// `degrees` wrapped into 0..360, mirrored to 360 − a for a negative flip.
void SpawnKnifeSlashBlue(const float position[3], float s, float degrees, float flip);
void SpawnKnifeSlashOrange(const float position[3], float s, float degrees, float flip);
void SpawnBigImpact(const float position[3], float s);
void SpawnKnifeDoubleBurst(const float position[3], float s);

// ---- flurries ----

// The knife slash's rings, sounds and burst (no streak) 0.15 s after it is
// made (its elapsed starts at −0.15), then it ends.
class CKnifeSkill04 : public CCatalogEffect {
 public:
  CKnifeSkill04(const float position[3], float scale);
  bool Update(double dt) override;

  double unused = 1.0;
  float position[3];
  float scale;
};

// A pivot channel: A the start angle pair (a0, a1), B the radius pair; the
// pivot is (sin angle, −cos angle) × radius with both run by the curve.
bool OrbitPivot(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                const float* b);

// A swirling wind ring round the position and a knife dash burst
// 0.8 × s ahead along `angle`, 0.15 s later.
CKnifeSkill04* SpawnKnifeDash(const float position[3], float s, float angle);
// `count` strikes `interval` apart (0 or less: 2 strikes, 0.2 s), the
// streak turning a quarter turn each strike from π/4.
void SpawnKnifeCrossHits(const float position[3], int count, float s, double interval);
// `count` cuts round the target `interval` apart; nothing for 0 or less.
void SpawnKnifeFlurry(bool streakSparks, std::uint32_t colour, double interval, const float position[3], int count,
                      float s);
void SpawnKnifeFlurry16(const float position[3], float s);
// Id 718: 24 red cuts with streak sparks, 0.03 s apart, at scale 8.
void SpawnRedKnifeFlurry(const float position[3]);
// The count and interval given; 0 or less takes the wrapper's own.
void SpawnKnifeFlurryN6(const float position[3], float s, int count, double interval);
void SpawnKnifeFlurryN16(const float position[3], float s, int count, double interval);
// The flurry's cut colour: alpha floor(3/4 × alpha).
std::uint32_t KnifeFlurryColour(std::uint32_t colour);

}  // namespace efEffect
