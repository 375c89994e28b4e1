#pragma once
// The weapon and character skills of the second catalogue: the fire storm
// and its smoke and bursts, the flame pillar, the slash impacts and the
// spiral slash. Colours are ARGB, sizes half extents, times seconds, angles
// radians; random values come from the program-wide xorshift in the order
// the functions draw them. Every class registers itself (mode 1) and ends by
// its update; the spawn functions keep nothing.
//
// Main thread only.
#include <cstdint>

#include "effect/shared/catalog_effect.h"

class CBillboard;
struct EffectRequest;

namespace efEffect {

// ---- fire storm ----

// A "smoke_00" puff rising `rise` while it grows to 2.4 w by 2.4 w × aspect.
CBillboard* SpawnSmokeRise(const float position[3], std::uint32_t colour, double life, float size, float rise,
                           float aspect);
// A flame shooting up `height` from its foot and eight sparks thrown up.
void SpawnFireBurst(const float position[3], bool cold, float width, float height, double life);

// Three shock discs, a spiral of wind-flame swirls climbing two turns, smoke
// round the foot each 0.02 s and up to six fire bursts 0.1 s apart; ends
// 0.4 s after the spiral's time (total × 0.02 / 5).
class CFireStorm : public CCatalogEffect {
 public:
  CFireStorm(const float position[3], bool cold, float scale);
  bool Update(double dt) override;

  float position[3];
  float scale, radius, height;
  std::int32_t spirals = 0, spiralTotal;
  std::uint32_t bursts = 0;
  std::uint8_t cold;
  std::uint8_t started = 0;
};

// A warm storm of scale request scale / 7 at the request's position.
CFireStorm* SpawnFireStormScaled(const EffectRequest& request);

// ---- flame pillar and slashes ----

// A pillar of light with three balls at its foot, a flame cone each 0.1 s
// ending with the sixth, smoke streaming up each 0.01 s.
class CSwordSkill04 : public CCatalogEffect {
 public:
  CSwordSkill04(const float position[3], float size);
  bool Update(double dt) override;

  double pillarLife = 1.0;
  float position[3];
  float size;
  std::int32_t cones = 0;
};

// Three impacts in a line across the screen at `angle`, facing the camera,
// 0.025 s apart; returns that delay.
double SpawnSlashImpacts(const float position[3], std::uint32_t inner, float size, float angle, std::uint32_t outer);
// The slash impacts wrapped in a four-armed smoke spiral, sparks and streaks.
void SpawnSpiralSlash(const float position[3], float size, float angle);

// ---- critical slash ----

// Two sword streaks facing the camera with a ring, flashes and a spark
// spray: the first in the update passing 0.01 s, the second (1.2 times as
// long, tilted less) in the first later update at or past 0.15 s; one a
// update at most; ends with the second.
class CCriticalHit : public CCatalogEffect {
 public:
  CCriticalHit(const float position[3], std::uint32_t slashColour, std::uint32_t flashColour, float size);
  bool Update(double dt) override;

  float position[3];
  float size;
  std::uint32_t slashColour, flashColour;
  std::int32_t slashes = 0;

 private:
  void Slash();
};

// Three "recite_0" flashes at the critical hit's position.
void SpawnCriticalFlash(const CCriticalHit& hit);
// 24 "ball_03" sparks flying out from the position.
void SpawnSparkSpray(const float position[3], std::uint32_t rgb, float size);

// ---- thrust hits ----

// Two spear cones along the direction at 0.005 s, a pulse running down it
// each 0.045 s, impact cylinders and rings each 0.035 s while fewer than
// four sets exist; ends at 0.35 s (at once when a cone cannot be built).
class CHitThrust3 : public CCatalogEffect {
 public:
  CHitThrust3(const float position[3], const float direction[3], bool cold, float size);
  bool Update(double dt) override;

  float position[3];
  float direction[3];
  float size;
  std::uint32_t impactSets = 0;
  std::uint8_t cold;
};

// 24 spark streaks (colour 0: white), each after up to 0.2 s; 0.
int SpawnSparkShower(const float position[3], std::uint32_t colour, float scale);
// A warm thrust of size 0.5 × scale starting after `delay`, with its sounds.
CHitThrust3* SpawnThrustHit(const float position[3], const float direction[3], float scale, double delay);
CHitThrust3* SpawnThrustHitAt(const float position[3], float scale, float angle);
// Rings across the direction, a spark shower and a cold thrust.
void SpawnThrustHitRings(const float position[3], const float direction[3], float scale);
void SpawnThrustHitRingsAt(const float position[3], float scale, float angle);
// A thunder strike turned by the angle, then the thrust's rings.
void SpawnThunderThrust(const float position[3], float scale, float angle);

// ---- spinning sword skills ----

// Two arms of rising smoke spiralling out from 0.5 to 1.0 × scale, two puffs
// each 0.01 / turns s; lives 1 s (no smoke for 0 turns).
class CSwordSkill05 : public CCatalogEffect {
 public:
  CSwordSkill05(const float position[3], float scale);
  bool Update(double dt) override;

  double duration = 1.0;
  float position[3];
  float scale;
  float smokeSize;
  float turns = 2.0f;
  std::uint32_t smokes = 0;
};

// Rings, a rotate attack, the smoke spiral and six shock discs.
void SpawnSpinSlash(const float position[3], float s);
// Rings, a blue rotate attack, an electric ball and thirty lightning runs.
void SpawnThunderSpin(const float position[3], float s);
// The skill hit with two smoke clouds already 0.2 s in.
void SpawnSkillHitSmoke(const float position[3], float s);

}  // namespace efEffect
