#pragma once
// The whirl blow, the stone blast and the ring pillars of the second
// catalogue: composites without a class of their own. Colours are ARGB,
// sizes half extents, times seconds, angles radians; random values come from
// the program-wide xorshift in the order the functions draw them.
//
// Main thread only.
#include <cstdint>

#include "vlib/d3dx_math.h"

class CBillboard;

namespace efEffect {

// Rings, a rotate blow and forty sparks and flames rising round the
// position, each after up to 0.8 s.
void SpawnWhirlBlow(const float position[3], float s);
// Stones thrown along (sin φ, 0, cos φ) and scattered upward, rings across
// that direction, a spark shower and a thrust hit.
void SpawnStoneBlast(const float position[3], float s, float phi);
// The rotation turning (0, 1, 0) onto the unit vector d (identity when
// they coincide), for row vectors.
D3DXMATRIX StoneBlastFrame(const float d[3]);
// Ten turning rings stacked up `height`, 0.06 s apart.
void SpawnRingColumn(const float position[3], const char* texture, float size, float height);
// A "ball_02" spark rising from a disc of `radius` a fifth of `height` up.
CBillboard* SpawnRisingSpark(const float position[3], float radius, float height, float size, double delay);
// Five ring columns on a circle and one in the middle with thirty sparks;
// the small one a single column with twenty.
void SpawnRingPillar(const float position[3], float s);
void SpawnRingPillarSmall(const float position[3], float s);

}  // namespace efEffect
