#pragma once
// The shear hit, the falling strike's body and the assorted composites of
// the second catalogue: the music note, the hop cylinder and the gale
// column, the upward burst and the big explosion. Colours are ARGB, sizes
// half extents, times seconds; random values come from the program-wide
// xorshift in the order the functions draw them.
//
// Main thread only.
#include <cstdint>

#include "effect/shared/catalog_effect.h"

class CBillboard;
class CEffectModel;

namespace efEffect {

class CPilmStrike;

// ---- shear hit ----

// Three "recite_0" flashes and a spark spray in its one update, then ends.
// Plays "ef073", "ef060", "ef061", "ef704" and "ef803" when made.
class CShearHit : public CCatalogEffect {
 public:
  CShearHit(const float position[3], const float direction[3], float z);
  bool Update(double dt) override;

  float position[3];
  float direction[3];
  float z;
};

// A ground ring, two explosions, a spark shower, hit sparks and a CShearHit
// of size 0.2 s; the green one in green.
void SpawnShearHit(const float position[3], float s);
void SpawnShearHitGreen(const float position[3], float s);

// ---- falling strike ----

// The body of the falling strike (the dispatcher builds the class): its
// model falls 25 units over 0.5 s, lands with smoke, discs and sounds once,
// squashes and springs back, fades from 1.0 s and ends at 1.5 s; without a
// model it ends at its first update.
bool UpdatePilmStrike(CPilmStrike& strike, double dt);

// ---- assorted ----

// A bobbing note: cell n of the 4 × 4 "musical01" sheet (column n & 3, row
// n >> 2).
CBillboard* SpawnMusicNote(const float position[3], int n, float s);
// An "effect01" tube of the layer that hops up to `height` and sinks back
// over its life, from `delay` on; back faces culled except on layer 2.
// Without a mesh it is returned bare (no texture, tracks or delay).
CEffectModel* SpawnHopCylinder(const float position[3], std::uint32_t colour, float radius, float height, float top,
                               int layer, double life, double delay);
// Four hop cylinders, twelve drops and six wind rings, from `delay` on.
void SpawnGaleColumn(const float position[3], float s, double delay);
// Six rising blue rings in two rounds 0.2 s apart, discs and smoke.
void SpawnUpwardBurst(const float position[3], float s);
// Sparks, a flash, gathers, twenty sprite explosions, three puff
// explosions and rings; 1.2 times as large (and a second gather) when big.
void SpawnBigExplosion(const float position[3], bool big, float s);

}  // namespace efEffect
