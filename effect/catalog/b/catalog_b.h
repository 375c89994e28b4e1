#pragma once
// The second effect catalogue: the rising burst, the fatal hit and the
// impact composites of melee blows, and the aura ring of ten particles.
// Colours are ARGB (alpha on top), sizes half extents, times seconds.
// Random values come from the program-wide xorshift in the order the
// functions draw them.
//
// Main thread only.
#include <cstdint>

#include "effect/shared/catalog_effect.h"

namespace efEffect {

// ---- the rising burst ----

// Flat "effect09" cones opening out round a point (one each 0.05 s, on the
// layer `kind`, 0.3 s each) while sixty "ball_02" streaks fly out and up
// from a ring round it (one each 0.005 s, billboard kind `kind`); the burst
// ends at its sixtieth streak. At kind 5 a colour with no RGB takes the
// next colours of a seven-colour cycle (cones and streaks each keep their
// own place in it, program-wide). A height factor of 0 counts as 1.
// Registered at once; plays "ef064", "ef109" and "ef802" with `sound`.
class CUpper : public CCatalogEffect {
 public:
  CUpper(const float position[3], std::uint32_t colour, float heightFactor, bool sound, int kind, float size);
  bool Update(double dt) override;

  // Both places in the colour cycle back to its first colour (tests).
  static void ResetColourCycle();

  float position[3];
  float size;
  std::uint32_t colour;
  std::int32_t streaks = 0;
  float heightFactor;
  std::int32_t kind;
};

// One CUpper at kind 5 with the sounds: gold (id 41), red (42), white (45, 148).
void SpawnUpperGold(const float position[3], float scale);
void SpawnUpperRed(const float position[3], float scale);
void SpawnUpperWhite(const float position[3], float scale);
// Three stacked pairs 0.3 s apart, black and gold at kind 2 (id 460), or
// black and red at a height of 0.3 (id 721), then their sounds.
void SpawnUpperStack(const float position[3], float scale);
void SpawnUpperStackLow(const float position[3], float scale);

// ---- hits ----

// An opening flash, rings and sparks, then two crossed "ball_03" streaks at
// each 0.04 s step, ending on the third step. The streaks take the colour
// with its alpha at 3/5; the sparks take sparkColour. Plays "sb021" and
// "sb023". Registered at once.
class CFatalHit : public CCatalogEffect {
 public:
  CFatalHit(const float position[3], std::uint32_t colour, float s, std::uint32_t sparkColour);
  bool Update(double dt) override;

  float position[3];
  float length;
  std::uint32_t colour;
  float angle = -0.1f;
  float thickness = 1.0f;
  std::int32_t steps = 0;
};

// Sparks, layered rings and 32 debris balls flying out of a sphere.
void SpawnImpactBurst(const float position[3], float s);
// A streak across the centre at `degrees` (wrapped into 0..360, mirrored to
// 360 − a for a negative flip), `stretch` long, then stars, sparks and the
// sounds "ef908" and "ef703", all from `delay` on.
void SpawnStreakHit(const float centre[3], float s, float degrees, float flip, float stretch, double delay);
// Twelve impacts on a cross and a ring 5 units out (not scaled), in three
// waves 0.1 s apart.
void SpawnCrossImpact(const float position[3], float s);
// Ten blue ring particles at random angles on a circle of `radius`.
void SpawnAuraRing6(const float centre[3], float radius, float scale);

}  // namespace efEffect
