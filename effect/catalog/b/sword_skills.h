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

#include "effect/engine/billboard.h"
#include "effect/shared/catalog_effect.h"
#include "vlib/d3dx_math.h"

class CBillboard;
class D3DObject;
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
// A blue fire bomb and a cold storm of scale 1.6.
void SpawnColdFireStorm(const float position[3]);
// Five fire rings shrinking on the ground and three arms of smoke
// spiralling up, then after 0.6 s a fire bomb and a storm of scale s / 5.
void SpawnFireVortex(const float position[3], float s);
// A position track: with c = ease(t)², the point a[1] from the start at the
// angle a[0] + 3π c (sin, cos in x, z), risen a[2] × c.
bool RisingSpiralMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease,
                        const float* a, const float* b);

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

// ---- crush block ----

// A block of broken ground (the mesh "crush_break") rising out of the floor
// in 0.15 s with ground flashes and debris, breaking by its animation at
// 0.95 s, fading from 1.95 s; the mesh goes at 2.45 s and the effect at the
// next update (at once when it never had one). Its timeline runs in Draw.
class CCrush : public CCatalogEffect {
 public:
  // position: the centre of the block's top; size: (sx, sy, sz).
  CCrush(const float position[3], const float size[3]);
  ~CCrush() override;
  // Loads "crush_break" (shared by name); false when there is none.
  bool LoadMesh();
  bool Update(double dt) override;
  bool Draw() override;

  double breakClock = 0.0;
  float position[3];
  float size[3];
  float yaw;
  float sink;
  std::uint8_t landed = 0, broken = 0;
  D3DObject* mesh = nullptr;

 private:
  void Debris(int count, float lift, bool spread);
};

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

// ---- pillar skills ----

// A pillar of light (a beam 40 units tall, balls at its foot, four bolts
// down its sides) in red (colouring 0) or blue, every part starting after
// `delay`, with a glow that waits meanwhile; ground flashes at 0.01 s and a
// rising ring each 0.1 s on the effect's own clock, ending with the ninth.
class CYayoiSkill7 : public CCatalogEffect {
 public:
  CYayoiSkill7(const float position[3], std::uint8_t colouring, double delay, float w);
  bool Update(double dt) override;

  double duration = 1.3;
  float position[3];
  float w;
  std::uint8_t colouring;
  std::int32_t rings = 0;
  std::uint8_t depth = 0;  // depth test of the parts, bolts and rings
};

// The blue pillar: rings and flat waves each 0.08 s, and each 0.02 s two
// bolts and six flickering glows lashing out in the plane facing the
// camera; ends after the 20th lightning step.
class CHoumeizan : public CCatalogEffect {
 public:
  CHoumeizan(const float position[3], float w);
  bool Update(double dt) override;
  // The rotation turning the vertical onto the camera's viewing direction
  // (identity when they are parallel).
  static D3DXMATRIX CrownTurn();

  double duration = 1.0;
  float position[3];
  float w;
  std::int32_t steps = 0;
};

// ---- gathering strike ----

// Wide white cones collapsing one by one onto the point (one each 0.15 s
// for each pulse), then at pulses × 0.15 s the strike: a thrust, a spark
// shower, 24 coloured sparkles 0.02 s apart and three cones bursting out
// 0.1 s apart; ends when both are made.
class CGodPower : public CCatalogEffect {
 public:
  CGodPower(const float position[3], const float direction[3], int pulses, float scale);
  bool Update(double dt) override;

  double strikeTime;
  float position[3];
  float direction[3];
  float scale;
  std::uint32_t sparkles = 0;
  std::int32_t cones = 0;
};

// ---- piercing thrust ----

// A spear cone shooting along the direction, a spark ringing the line each
// 0.01 s and two nested cones marching down it each 0.02 s, (c + 2) S / 10
// along; ends after the tenth step or when a cone cannot be built.
class CAzusaSkill7 : public CCatalogEffect {
 public:
  CAzusaSkill7(const float position[3], const float direction[3], float size);
  bool Update(double dt) override;

  float position[3];
  float direction[3];
  float size;
  std::int32_t cones = 0;
  D3DXMATRIX turn;  // carries the y axis onto the direction
};

// Ground rings across the direction (sin a, 0, cos a), 256 glowing motes
// along 5 s (with 32 smoke puffs when `smoke`) and the thrust of size 5 s;
// a size of 0 is taken as 6.
CAzusaSkill7* SpawnAzusaThrust(const float position[3], bool smoke, float angle, float s);

}  // namespace efEffect
