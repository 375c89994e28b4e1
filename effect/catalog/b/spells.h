#pragma once
// The large spells of the second catalogue: the laser and its ring pairs,
// the shikigami card, the last curse's body, the element bursts in rows,
// flash rings and the resonance's rings, the magic circles, the fire
// spiral and wind vortices, the smoke screen and the petal and maple
// storms. Colours are ARGB, sizes half extents, times seconds, angles
// radians; random values come from the program-wide xorshift in the order
// the functions draw them. The spawn functions keep nothing.
//
// Main thread only.
#include <cstdint>

#include "effect/engine/billboard.h"
#include "effect/shared/catalog_effect.h"

namespace efEffect {

class CLastCurse;
class CResonance;

// ---- laser, shikigami card, last curse ----

// A beam from the position along (sin a, 0, cos a) that opens in the first
// 5 % of its life, holds and closes over the last 10 %, with a ring and a
// cone running along it each 0.05 s until 0.9 of the duration; ends at the
// duration. Registered at once.
class CLaser : public CCatalogEffect {
 public:
  CLaser(const float position[3], float angle, float length, float width, double duration);
  bool Update(double dt) override;

  double duration;
  float position[3];
  float direction[3];
  float length;
  float width;
};

// x / 0.05 below 0.05, 1 up to 0.9, (1 − x) / 0.1 above.
float EaseRiseHoldFallLate(double x);
// Rises as 3 √(2y) to 3 at x = 0.3, falls back to 1 at 0.6, then holds
// (y = min(1, x / 0.6)).
float EaseOvershoot3(double x);
// The card shooting up to 3 s over the position and settling at s, two
// combos, a ball stream and two sounds 0.7 s later.
void SpawnShikigami(const float position[3], float s);
// The curse's body on its doubled clock: motes and bars while the clock
// is below 3, then one late event per update (disc, burst, screen fade);
// false from 6.5 on once nothing else ran. The screen fade's colour is
// the last argument (black for the curse).
bool UpdateLastCurse(CLastCurse& curse, double dt, std::uint32_t fadeColour = 0xFF000000u);

// ---- element bursts, flash rings, resonance ----

// The burst of one element at (position, size, delay).
void ElementBurstFire(const float position[3], float x, double delay);
void ElementBurstGale(const float position[3], float x, double delay);
void ElementBurstSonic(const float position[3], float x, double delay);
void ElementBurstThunder(const float position[3], float x, double delay);
void ElementBurstCrush(const float position[3], float x, double delay);
void ElementBurstIce(const float position[3], float x, double delay);
// One, five or seven bursts of an element (1 fire, 2 gale, 3 sonic, 4
// thunder, 6 crush, 7 ice) along x, spaced max(4, x), with the level's
// extra sounds; element 5 and others outside 1..7 make nothing.
void SpawnElementBurst(const float position[3], int element, float x, int level);
// Three white flashes and three rings 0.043 s apart.
void SpawnFlashRings(const float position[3], float v);
// The resonance's body: one ring and band per 0.09 s mark until seven were
// sent; false then.
bool UpdateResonance(CResonance& resonance, double dt);
// The colour the resonance sends at a step (0..6).
std::uint32_t ResonanceColour(int step);

// ---- magic circles ----

// Four magic-circle discs turning up to full size and a late glow.
void SpawnMagicCircle(const float position[3], float s);
// 200 wind swirls up a column, 1,500 sparkling crosses up two arms, two
// cure glitters.
void SpawnWhirlwindCure(const float position[3], float s);
// A red-to-green circle with rising bursts along a star's spokes and round
// its ring (no sounds of their own).
void SpawnUpperStarCircle(const float position[3], float s);
// The star circle's colours: the spokes' at fraction f, the ring's at g.
std::uint32_t StarSpokeColour(float f);
std::uint32_t StarRingColour(float g);

// ---- fire spiral and wind vortices ----

// Two arms of fire patches spiralling in two turns to a blaze at the
// centre, then swirls, cone models and converging rings; every delay
// divided by the speed factor.
void SpawnFireSpiral(const float position[3], float s, double speed);
// The fast spiral with three rings of patches round it.
void SpawnFireSpiralRings(const float position[3], float s);
// n swirls opening into rings, each with a white flare when g > 0; facing
// the camera, or lying on the floor (Flat, colour 0xC8C85032, n = 3).
void SpawnWindVortex(const float position[3], std::uint32_t colour, float s, int n, float g);
void SpawnWindVortexFlat(const float position[3], float s, float g);

// ---- smoke screen, petal and maple storms ----

// A smoke ball and 600 puffs on a disc 10 units towards the camera.
void SpawnSmokeScreen(const float position[3]);
// Eight petal showers stacked up a column round a spinning blow.
void SpawnSakuraColumn(const float position[3]);
// 24 cut-and-petal bursts on a ring 11.2 round the point, 0.03 s apart.
void SpawnSakuraStorm(const float position[3]);
// Four maple showers (white and red, two kinds each).
void SpawnMapleBurst(const float position[3], float s, double delay);
// Sparks, two flashes, one ring and a maple burst at 0.7 s (id 591).
void SpawnSakuraBurst(const float position[3], float s);
// A fire vortex, five maple bursts up a column and 100 leaves drawn up to
// 12 over the point.
void SpawnMapleStorm(const float position[3]);

}  // namespace efEffect
