// Ground bursts laid on a diamond of cells, the ground smash, the crush
// fields of rock eruptions and two small hit composites.
#include <cmath>
#include <cstdlib>

#include "effect/catalog/a/parts_common.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/fields.h"
#include "effect/catalog/b/heals.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/engine/effect_sound.h"

namespace efEffect {

namespace detail_ground {

using namespace detail_catalog_a;

// A block of broken ground c high standing in the cell, its mesh loaded.
CCrush* CrushAt(const float cell[3], float groundY, float c) {
  const float at[3] = {cell[0], groundY - c, cell[2]};
  const float size[3] = {2.0f * c, 4.0f * c, 2.0f * c};
  auto* crush = new CCrush(at, size);
  crush->LoadMesh();
  return crush;
}

int RingOf(int i, int j) { return std::abs(i) + std::abs(j); }

}  // namespace detail_ground

using namespace detail_ground;

void SpawnGroundBurstDiamond(const float P[3], int n, float s, double D) {
  if (n <= 0) return;
  const float r = 0.4f * s, h = 0.8f * s;
  ForDiamondCells(P, n - 1, 5.0f * (s / 10.0f), [&](int i, int, const float at[3]) {
    SpawnGroundBurst(at, 0, r, h, 0.3, -0.02 * i - D);
  });
}

void SpawnGroundSmash(const float P[3], float s) {
  SpawnGroundBurstDiamond(P, 3, s, 0.0);
  new CRotateHit(P, 0xC8C85032u, 0.3, 1.2f * s);
  for (const char* cue : {"ef060", "ef061", "ef073", "ef810"}) PlayEffectSound(cue, 100, 0.0);
}

void SpawnCrushCross(const float P[3], float s, double D) {
  ForDiamondCells(P, 1, s / 2.0f, [&](int i, int j, const float at[3]) {
    SpawnGroundBurst(at, 1, 0.4f * s, 0.8f * s, 0.3, -0.02 * i - D);
    // The block waits for the delay; the flashes its constructor raised do not.
    CCrush* crush = CrushAt(at, P[1], s / 12.0f * (1.5f - 0.5f * static_cast<float>(RingOf(i, j))));
    crush->elapsed = -D;
  });
}

void SpawnCrushField(const float P[3], float s) {
  ForDiamondCells(P, 2, s / 2.0f, [&](int i, int j, const float at[3]) {
    CrushAt(at, P[1], s / 10.0f * (1.5f - 0.5f * static_cast<float>(RingOf(i, j))));
  });
  for (const char* cue : {"ef073", "ef810", "ef803", "ef806"}) PlayEffectSound(cue, 100, 0.0);
}

void SpawnCrushFieldLarge(const float P[3], float s) {
  ForDiamondCells(P, 3, 5.0f * s / 12.0f, [&](int i, int j, const float at[3]) {
    CrushAt(at, P[1], s / 12.0f * (2.0f - 0.5f * static_cast<float>(RingOf(i, j))));
  });
  PlayEffectSound("ef077", 90, 0.0);
  for (const char* cue : {"ef073", "ef810", "ef803", "ef806"}) PlayEffectSound(cue, 100, 0.0);
}

void SpawnSmallImpact(const float P[3], float s) {
  SpawnImpactCombo(P, 0.5f * s, Unit() * kTwoPi);
  PlayEffectSound("ef014", 100, 0.0);
}

void SpawnBlueRotateHit(const float P[3], float s) {
  new CRotateHit(P, 0xC86464C8u, 0.3, s);
  PlayEffectSound("ef810", 100, 0.0);
  PlayEffectSound("ef061", 100, 0.0);
}

}  // namespace efEffect
