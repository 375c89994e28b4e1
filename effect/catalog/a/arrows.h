#pragma once
// Arrows and bolts: an arrow flies from A through B to C on two joined
// quadratic curves, as a spinning "arrow01" mesh (yellow set only) with a
// ribbon trail, sparks off its line and sparkles at its head, and strikes
// at its flight time with an impact of strength 1..3 (level 0 only).
//
// Main thread only.
#include <cstdint>

#include "effect/catalog/a/catalog_a.h"
#include "vlib/d3dx_math.h"

class D3DObject;

namespace efEffect {

class CArrow : public CCatalogEffect {
 public:
  // On layer 5 when the trail width is above 0 or the level at least 1,
  // else on layer 0. A flight time that is not finite ends the arrow at its
  // first update.
  CArrow(const float from[3], const float via[3], const float target[3], float size, float trailWidth,
         float sparkScale, int level, int impact, std::uint8_t blue, double flightTime);
  ~CArrow() override;
  bool Update(double dt) override;
  bool Draw() override;

  // The curve point at f in [0, 1] and the flight direction there.
  void CurvePoint(double f, float out[3]) const;
  void FlightDirection(double f, float out[3]) const;

  D3DObject* mesh = nullptr;
  double flightTime;
  float from[3], via[3], target[3];
  float size, trailWidth, sparkScale;
  std::uint8_t blue;
  std::int32_t level, impact;
  CEffectBeam* trail = nullptr;  // owned, out of the registry
  CBillboard* headGlow = nullptr;  // owned, not attached
  D3DXMATRIX world;
  std::uint8_t sparkBallImpact = 0;
  std::uint8_t sakuraImpact = 0;

 private:
  void Impact();
  void HeadSparkles();
  void UpdateWorld(double f);
};

// Level-1..3 shots from A to C with their launch flashes (blue: the blue
// set); the arrow is registered and not returned.
CArrow* SpawnArrowShot(const float from[3], const float target[3], float size, std::uint8_t blue, double flightTime);
CArrow* SpawnArrowShot2(const float from[3], const float target[3], float size, std::uint8_t blue, double flightTime);
CArrow* SpawnArrowShot3(const float from[3], const float target[3], float size, std::uint8_t blue, double flightTime);
// Arcing bolts `height` above the midpoint with impacts 1..3.
CArrow* SpawnArrowArc(const float from[3], const float target[3], float height, float size, double flightTime);
CArrow* SpawnArrowArc2(const float from[3], const float target[3], float height, float size, double flightTime);
CArrow* SpawnArrowArc3(const float from[3], const float target[3], float height, float size, double flightTime,
                       std::uint8_t sparkBall);
// A thin "effect06" spark flying from a ring round P back along d; its
// alpha is 0.6 + 0.4 u whatever `a` says.
CPrimitive* SpawnArrowSpark(const float pos[3], const float d[3], float r, float g, float b, float a, float spread,
                            float size);
// A widening "effect09" cone along d (null when its shape cannot be built).
CEffectModel* SpawnArrowCone(const float pos[3], const float d[3], float r, float g, float b, float a, float size);
// 24 rising "ball_03" sparks and a light of colour c.
void SpawnArrowBurst(const float pos[3], std::uint32_t colour, float size);

}  // namespace efEffect
