#pragma once
// The elemental attacks of the first catalogue: wind columns and sonic
// winds, fire breath and ground flames, blizzards, frost vortices and black
// holes, thunder bombs and the planet spark. Their parts are engine parts
// left to the engine; the classes that own a hit box step it by hand.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "effect/catalog/a/catalog_a.h"

struct EffectRequest;

namespace efEffect {

// ---- wind ----

// A wisp of wind circling its point at orbitRadius, half a turn a second,
// turning once a second and growing or shrinking to endSize; mirrored at
// random (two coins). False when the part was refused.
bool SpawnTornadoWind(const float pos[3], std::uint32_t colour, float size, float endSize, float orbitRadius,
                      float startAzimuth, int kind, double life);
// The same, A0FFFFFF of kind 2, a turn a second, its base sliding `slide`
// along x over its life, leaning across a tilted axis, not depth tested.
bool SpawnMovingTornadoWind(const float pos[3], float size, float endSize, float orbitRadius, float startAzimuth,
                            float slide, double life);
// A "wind_03" swirl turning once a second while it grows or shrinks.
CBillboard* SpawnWindSwirl(const float pos[3], float size, float endSize, std::uint32_t colour, int kind,
                           double life);

// 6 × height wisps rising in two turns round a column (five per 0.02 / 1.5
// s), swirls at its centre every 0.2 / 1.5 s; ends once every wisp is out
// and more than 1 / 1.5 s has passed.
class CTornado : public CCatalogEffect {
 public:
  CTornado(const float pos[3], float radius, float height);
  bool Update(double dt) override;

  double speed = 1.5;
  float pos[3];
  float centre[3];
  float radius, height;
  std::int32_t spawned = 0;
  std::int32_t total = 0;
};

// A whole column of 120 wisps at once, carried by a never-drawn billboard
// that lives 15 / speed s, narrows to half its width and slides 15 × slide
// along x; the carrier's rectangle shrunk by a fifth on each side is the
// hit rectangle.
class CMoveTornado : public CCatalogEffect {
 public:
  CMoveTornado(const float pos[3], double speed, double startElapsed, float slide, float size);
  ~CMoveTornado() override;
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  float size;
  std::uint32_t colour = 0xA06464C8u;
  CBillboard* carrier = nullptr;
};

// 24 shrinking swirls gathering for 0.3 s, a burst, then two ring waves
// 0.2 s apart; it ends on the second. With `trail` wind rings come every
// 0.03 s from the burst on. Three "ef075b" after the start delay.
class CWindSonic : public CCatalogEffect {
 public:
  CWindSonic(const float pos[3], std::uint8_t trail, float alpha, double delay, float size);
  bool Update(double dt) override;
  // The colour's RGB under alpha × a / 255.
  std::uint32_t Faded(std::uint32_t a, std::uint32_t rgb) const;

  double period = 0.3;
  float pos[3];
  float size;
  std::int32_t swirlCount = 0;
  std::int32_t stage = 0;
  std::int32_t alpha;
  std::uint8_t trail;
  std::uint8_t extraSound;
};

// Ids 57 and 58 (size 1.3 × scale); the second with the trail and its cues.
CWindSonic* SpawnWindSonic(const float pos[3], float scale);
CWindSonic* SpawnWindSonicTrail(const float pos[3], float scale);

}  // namespace efEffect

namespace efEffect {

// ---- fire ----

// A "smoke" puff thrown out and up from pos, growing by 2.4 and fading.
CBillboard* SpawnBreathPuff(const float pos[3], std::uint32_t colour, float scale, int kind, double life);
// A "smoke_00" tongue of flame of width W rising about 0.8 H.
CBillboard* SpawnFlameSmoke(const float pos[3], std::uint32_t colour, float width, float rise, double life);
// A "ball_02" glow moving to target by √t while it fades in, flickering.
CBillboard* SpawnGlintBall(const float pos[3], const float target[3], std::uint32_t colour, double life, float size);
// A "cross_00" cross leaving after-images, blinking ten times over its life.
CBillboard* SpawnCrossGlint(const float pos[3], const float target[3], std::uint32_t colour, double life, float size);

// The streams of a request: max(paramA / 0.2, 1) clamped in double to
// 1..64 (NaN 1, one log line when cut).
int BreathStreams(double paramA);
// Five streams fanned at −36°, −18°, 0°, 18° and 36° about the vertical,
// each `BreathStreams(duration)` deep 0.2 s apart, coloured by type (1..6).
void SpawnFireBreath(const float from[3], const float to[3], float size, int type, double duration);
std::uint32_t BreathColourByType(int type);
// One stream from `from` to `to` (a breath of the dispatcher's kind).
void StartBreathStream(const float from[3], const float to[3], float size, std::uint32_t colour, double startElapsed);

// One flame: tongues every `interval` for `duration` seconds.
class CFlame : public CCatalogEffect {
 public:
  CFlame(const float pos[3], double duration, double puffLife, float puffWidth, float puffRise, std::uint32_t colour);
  bool Update(double dt) override;

  double duration, puffLife, interval = 0.03;
  float pos[3];
  float puffWidth, puffRise;
  std::uint32_t colour;
};

// A row of `total` flames 0.1 s apart, 1.5 × size apart along x in
// `direction`, each with a hit box growing to (q × size, 1.5 q × size)
// (q 1.2 when strong, else 1) that lives 0.8 s; a strong row adds a rising
// burst per flame and "ef063" after the last. Built unregistered: its owner
// registers and deletes it. Without flames it ends at its first update.
class CGroundFlame : public CCatalogEffect {
 public:
  CGroundFlame(const float pos[3], float direction, float size, std::uint32_t colour, int total, std::uint8_t strong,
               double startTime);
  ~CGroundFlame() override;
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  double flameLife = 0.8;
  double interval = 0.1;
  float pos[3];
  float direction;
  float size;
  std::uint32_t colour;
  std::int32_t spawned = 0;
  std::int32_t total;
  std::uint8_t strong;
  std::vector<CBillboard*> hitBoxes;
};

// The flame count of a request: |trunc(paramA)| up to 64 (NaN 0, one log
// line when cut).
int GroundFlames(double paramA);
// From a request: paramA flames (negative: against the facing,
// rotation[0]), the scale, the start time.
CGroundFlame* MakeGroundFlame(const EffectRequest& request, std::uint32_t colour, std::uint8_t strong);

}  // namespace efEffect

namespace efEffect {

class CFireBreath;
// The body of a breath stream: puffs every 0.01 s along the line, growing
// toward the target; false once its flight time (distance / 100) is over.
bool UpdateFireBreath(CFireBreath& breath, double dt);

}  // namespace efEffect

namespace efEffect {

// ---- frost and dark ----

// Wind-blown "spark_ball" streaks (4 per 0.01 s) and drifting "ball_02"
// flakes (1 per 0.01 s) round a point, with a growing "circle_11" unless
// noCircle. Registered (layer 16, mode 5) it lives `life` seconds; else it
// is its owner's (layer 5), with a hit box growing to the radius that ends
// it. A life that is not finite ends it at its first update.
class CBlizzard : public CHitBoxEffect {
 public:
  CBlizzard(const float pos[3], std::uint8_t registerNow, std::uint8_t noCircle, double life, double startTime,
            float radius, float spread);
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  double life;
  float pos[3];
  float radius, spread;
};

// Two (Twin) or four (Storm) registered blizzards of 3 s round a point
// sized by s, with their cues; the silent storm has no circles, no cues.
void SpawnTwinBlizzard(const float pos[3], float s);
void SpawnBlizzardStorm(const float pos[3], float s);
void SpawnSilentBlizzardStorm(const float pos[3], float s);

// At 0.01 s a blue thunder ball of radius 1.1 ρ, a "circle_19" glow and two
// dark "circle_02" circles; ends with its hit box (`life` s). Registered.
class CBlackHole : public CHitBoxEffect {
 public:
  CBlackHole(const float pos[3], double startTime, float radius, double life);
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  double life;
  float pos[3];
  float radius;
};

// Ten shrinking flat rings, 300 smoke puffs spiralling in, 25 sparkles.
void SpawnFrostVortex(const float pos[3], float s);
// The glow colour of a colour number (1..7; others the default).
std::uint32_t MagicSphereColour(int number);
std::uint32_t MagicRingColour(int number);
// A sphere of 180 glow balls (all ending at 1.6 s) and three blinking circles.
void SpawnMagicSphere(const float pos[3], int colourNumber, float s);
// A ring of 60 glow balls facing the camera and three blinking circles.
void SpawnMagicRing(const float pos[3], int colourNumber, float s);

}  // namespace efEffect

namespace efEffect {

// ---- thunder bomb and planet spark ----

// A ball of lightning of radius about 5 × size for 0.7 s: bolts crawling
// over a sphere (one per 0.02 s, growing with k from 0.4 to 1), runs
// shooting out (a coin per 0.01 s) and sparks (one per 0.005 s, the first
// two of each frame gold) over an expanding ring. Registered.
class CThunderBomb : public CCatalogEffect {
 public:
  CThunderBomb(const float pos[3], float size);
  bool Update(double dt) override;
  // The surface factor of tick i of a frame ending at `elapsed`: never above 1.
  double SurfaceFactor(double dt, int i) const;

  double duration = 0.7;
  float pos[3];
  float size;
};

class CPlanetThunderSpark;
// The body of the planet spark (id 105): four beams fanned 10° apart, one
// a frame on the 0.2 s ticks; at 1.4 s two bombs, two explosions and their
// cues; it ends at the first update at or past 3.2 s (a frozen frame
// neither advances nor ends it). Its hit box is its `spark`.
bool UpdatePlanetThunderSpark(CPlanetThunderSpark& spark, double dt);
// The beam the planet spark starts at that angle.
void StartPlanetBeam(const float pos[3], float angle);

}  // namespace efEffect
