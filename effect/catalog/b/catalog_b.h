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

struct D3DXVECTOR3;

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
  // Slot 1: where the next cones and streaks start.
  void SetPosition(const D3DXVECTOR3* at) override;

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
// Its 32 debris balls alone, in the colour given.
void SpawnImpactDebris(const float position[3], float s, std::uint32_t colour);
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

// ---- ice needles, projectiles, explosions, fireballs, wind blades ----

class CBillboard;

namespace efEffect {

// A row of ice crystal pairs marching from `position` along `direction`,
// one pair each 0.05 s (needle g at scale × 1.5 × g), each with glows, wind
// rings and "ef051"; the crystals shatter after 0.5 s. From 0.5 s on every
// update that goes on plays "ef095" and "ef376". Ends when the last
// crystal's life is over. A total below 1 counts as 1.
class CIceNeedle2 : public CCatalogEffect {
 public:
  CIceNeedle2(const float position[3], const float direction[3], unsigned total, float scale);
  bool Update(double dt) override;

  double crystalLife = 0.5;
  double interval = 0.05;
  float position[3];
  float direction[3];
  float scale;
  std::uint32_t needles = 0;
  std::uint32_t total;
};
// Id 190: the needle total is scale / 5 (at least 1), the row runs along
// the angle (radians) in the ground plane.
CIceNeedle2* SpawnIceNeedleRow(const float position[3], float angle, float scale);

}  // namespace efEffect

struct EffectRequest;

namespace efEffect {

// Six expanding arc rings, a flat shock ring and three spinning tubes in
// its first update (with a flash strength above 0 a flash and a glow disc
// too; with `sound` "ef929b", "ef078b", "ef079"), then wind each 0.1 s;
// ends at 0.75 s. Palettes 1, 4, 5 and 7 pick their colour sets, any other
// value the green one.
class CExplosion : public CCatalogEffect {
 public:
  CExplosion(const float position[3], bool sound, float flash, int palette, float size);
  bool Update(double dt) override;

  float position[3];
  float size;
  std::uint8_t sound;
  float flash;
  std::int32_t palette;
  std::uint8_t started = 0;
};
// The explosion's colours: third ring, fourth and shock ring, fifth ring
// and wind, sixth ring.
struct ExplosionColours {
  std::uint32_t c1, c2, c3, c4;
};
ExplosionColours ExplosionPalette(int palette);

// Twenty fire balls spraying out (spread by s; their sizes do not follow s).
void SpawnFireSpray(const float position[3], float s);
// Twenty rising smokes starting `delay` − 0.4 s in.
void SpawnFireSmokeRing(const float position[3], float s, double life, double delay);
// Ids 264, 383: a flat flash, two glow discs and a palette-1 explosion with
// its sounds and flash, sized by the request's scale.
void SpawnExplosionBlast(const EffectRequest& request);
// Id 288: flash, sparks, rings, spray and a spherical explode; the large
// form (289) adds upright sparks and "ef060".
void SpawnFireBlast(const float position[3], float s);
void SpawnFireBlastLarge(const float position[3], float s);
// Id 88: a fire storm, a glaciation, thunder strikes and crushes on a
// diamond of cells 5 apart round the point (0.3 s later), eight wind rings
// 0.2 s apart and the sounds.
void SpawnElementalBurst(const float position[3]);

}  // namespace efEffect

namespace efEffect {

// A fire ball flying from start to end in `flight` seconds: a smoke
// after-image trail and a fire smoke each 0.025 s along the line (the step
// of the frame that passes the end lies a little beyond it); plays "ef064"
// and "ef063". Ends at the flight time.
class CFireball : public CCatalogEffect {
 public:
  CFireball(const float start[3], const float end[3], std::uint32_t colour, double flight, float size);
  bool Update(double dt) override;

  double flight;
  float start[3];
  float end[3];
  float size;
  std::uint32_t colour;
};
// A flash and eight embers at the start, the ball, and on arrival (after
// the flight time) five fire pillars 0.15 s apart with their sounds, in the
// colour set of the element (1, 4, 5, 7; any other value white).
void SpawnFireballElement(const float start[3], const float end[3], float s, int element, double flight);
// Id 78 and 79: size 3, element 1 (red) or 7 (blue).
void SpawnFireballRed(const float start[3], const float end[3], double flight);
void SpawnFireballBlue(const float start[3], const float end[3], double flight);
// Id 80: a growing heart and a flash.
void SpawnHeartBurst(const float position[3], float s);

// The impact that waits at the target until a thrown wind ring arrives:
// silent until its delay has run out, then rings, sounds, a glow burst,
// streaks and debris in one update, and it ends.
class CReppa : public CCatalogEffect {
 public:
  CReppa(const float position[3], float size, double delay);
  bool Update(double dt) override;

  float position[3];
  float size;
};
// A "wind_00" ring turning three times while it flies from a to b.
void SpawnWindSpinner(const float a[3], const float b[3], float w, std::uint32_t colour, double life, double delay);
// A spinner of size 3 from a to b and the impact at b after `travel`
// seconds: a spark ball with `sparks`, else blue or pink rings and streaks.
void SpawnWindBladeThrow(const float a[3], const float b[3], float s, bool blue, bool sparks, double travel);
// The blue throw; a size of 0 means 5.
void SpawnBlueWindBladeThrow(const float a[3], const float b[3], float s, bool sparks, double travel);

}  // namespace efEffect

namespace efEffect {

class CProjectile;
// The flight of a projectile (the in-place body of CProjectile): sounds at
// 0.01 s, the explosion or fire burst of kinds 2 and 7 on arrival, the
// world matrix along two quadratic pieces through the apex, kind 1's trail
// each 0.02 s; ends 0.2 s after the flight time. A flight time of 0 or
// less sits at the end point.
bool UpdateProjectile(CProjectile& shot, double dt);
// The mesh with lighting off, or the own picture at the world origin.
bool DrawProjectile(CProjectile& shot);
// Id 68: a glowing arrow (kind 1) on a straight path, size 1.5 s.
CProjectile* SpawnGlowArrow(const float start[3], const float end[3], float s, double duration);

}  // namespace efEffect
