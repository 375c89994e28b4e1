#pragma once
// Thrown weapons, charged strikes, curse rain and petal swirls, ground
// bursts and crush fields, ice bursts and thunder grids of the second
// catalogue. Colours are ARGB, sizes half extents, times seconds, angles
// radians unless said; random values come from the program-wide xorshift in
// the order the functions draw them. The spawn functions keep nothing.
//
// Main thread only.
#include <cstdint>

#include "effect/engine/billboard.h"
#include "effect/shared/catalog_effect.h"

class CPRSprite;

namespace efEffect {

// ---- thrown weapons ----

// A weapon picture (an 8-frame sheet) flying from P to the raised point A in
// t1, hanging there for t2 and thrusting on to B in t3, stretched along its
// line and facing the camera. From t4 on (a negative t4: never) fire smoke
// trails it; the thrust opens Y ring sets and, with a blast size X above 0,
// the last frame makes a fire (with the trail) or a ring impact at B.
// Registered by appending (layer 2); owns its sprite.
class CFireSpear : public CCatalogEffect {
 public:
  CFireSpear(const char* texture, const float P[3], const float A[3], const float B[3], float W, float X, int Y,
             double t1, double t2, double t3, double t4);
  ~CFireSpear() override;
  bool Update(double dt) override;
  bool Draw() override;
  // The rings opened at the thrust: a flat circle across the line and five
  // wind rings along it, from `delay` on.
  void SpawnThrustRings(double delay, std::uint32_t colour);
  // The weapon's place at the fraction u of the whole time.
  void PathAt(float u, float out[3]) const;

  double total;
  double trailStart;
  float a, b;
  float P[3], A[3], B[3];
  float D[3];
  float W;
  float X;
  std::int32_t Y;
  std::uint8_t trail;
  CPRSprite* sprite = nullptr;
};

// One weapon thrown from behind the caster up and onto the target.
CFireSpear* SpawnThrownWeapon(const char* texture, const float caster[3], const float target[3]);
// Nine burning spears on a half circle behind the caster; every trail
// lights 1.6 s after the call.
void SpawnSpearFan(const float caster[3], const float target[3], float s);
// Thirty spears and swords falling round the centre, 0.01 s apart.
void SpawnWeaponRain(const float centre[3], float s);
// Sixty weapons from over the caster's side down onto the target.
void SpawnWeaponStorm(const float caster[3], const float target[3], float s);

// ---- charged strikes and gathering bursts ----

void SpawnChargedStrike(const float position[3], bool strong, float s, bool upright);
// A scale of 0 means 7.
void SpawnChargedStrikeLight(const float position[3], float s);
void SpawnChargedStrikeHeavy(const float position[3], float s);
void SpawnColdGather(const float position[3], float s, double delay);
void SpawnColdGatherRow(const float position[3], bool loud, float s);
// Elements 1, 4, 5, 7 have their colours, any other value the green one;
// the element is passed on to the explosion as its palette.
void SpawnElementExplosion(const float position[3], int element, float s, double delay);
std::uint32_t ElementExplosionColour(int element);
void SpawnPowerCharge(const float position[3], float h, float s);

// ---- curse rain and petal swirls ----

// 700 dark drops at 350 a second on a disc of radius 22 round the centre;
// ends at the 700th. Registered (mode 1, layer 16).
class CCurseRain : public CCatalogEffect {
 public:
  CCurseRain(const float centre[3], float size);
  bool Update(double dt) override;

  float centre[3];
  float size;
  std::int32_t drops = 0;
};

// A quadratic Bézier position track: from the start through A (the control
// point) to B (the end), by ease(t).
bool BezierMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                  const float* b);

void SpawnCurseDrop(const float P[3], float H, float w, float angle, double life, double delay);
void SpawnPetalSwirl(const float P[3], float s, float R, float h, double lifeBase, double delay);
void SpawnRisingSparks(const float P[3], float s, float R, double delay);
void SpawnWhirlwindColumn(const float P[3], float s);

// ---- ground bursts and crush fields ----

// Cells of a diamond of radius R round P, row (z) outer and column (x)
// inner, g apart; fn(i, j, point).
template <class Fn>
void ForDiamondCells(const float P[3], int R, float g, Fn fn);

void SpawnGroundBurstDiamond(const float P[3], int n, float s, double delay);
void SpawnGroundSmash(const float P[3], float s);
void SpawnCrushCross(const float P[3], float s, double delay);
void SpawnCrushField(const float P[3], float s);
void SpawnCrushFieldLarge(const float P[3], float s);
void SpawnSmallImpact(const float P[3], float s);
void SpawnBlueRotateHit(const float P[3], float s);

// ---- ice bursts and thunder grids ----

// Nine crystals round P (offsets s apart, not turned), leaning out by f and
// turned by t, with winds (only when r2 > 0), glows and cross flashes, all
// from `delay` on; returns 0.8, the life of the longest crystal.
double SpawnIceBurst(const float P[3], float r1, float r2, float t, float f, float s, double delay);
// Five bursts stacked 4 apart, 0.1 s apart.
void SpawnIceTower(const float P[3], float s, double delay);
// Bolts from 40 up onto each cell of a (2n − 1)-wide square (or diamond),
// a glow and thunder balls. n above 6 is taken as 6 (logged once), n of 0
// or less makes no cells.
void SpawnThunderBurst(const float P[3], int n, float c, bool blue, bool diamond, float k, float g, bool centreOnly,
                       double delay);
// The grid size a burst uses for a requested one (0: no cells).
int ThunderGridSize(int n);
void SpawnThunderGrid(const float P[3], int n, float c, bool diamond);
void SpawnThunderGridLoud(const float P[3], int n, float c, bool diamond);

template <class Fn>
void ForDiamondCells(const float P[3], int R, float g, Fn fn) {
  for (int i = -R; i <= R; ++i)
    for (int j = -R; j <= R; ++j) {
      if ((i < 0 ? -i : i) + (j < 0 ? -j : j) > R) continue;
      const float at[3] = {P[0] + static_cast<float>(j) * g, P[1], P[2] + static_cast<float>(i) * g};
      fn(i, j, at);
    }
}

}  // namespace efEffect
