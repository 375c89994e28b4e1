#pragma once
// The item bombs (the lime bomb of fire and the sheena bomb of ice with the
// fires, meteors and crystals they leave), the paper charms thrown by the
// charm skills, the dark magic that collapses into black holes and the
// falling frying pan. Colours are ARGB, sizes half extents, times seconds;
// random values come from the program-wide xorshift in the order drawn.
//
// Main thread only.
#include <cstdint>
#include <memory>

#include "effect/shared/catalog_effect.h"
#include "effect/shared/ticks.h"

class CBillboard;
class CEffectBeam;

namespace efEffect {

namespace detail_bombs {
// Whether the frame's span passed the moment t for the first time: `bit`
// of `passed` remembers it, so a later frame whose
// start rounds back below t does not run the one-shot again.
bool PassedOnce(ClockSpan span, double t, std::uint8_t& passed, std::uint8_t bit);
}  // namespace detail_bombs

// ---- curves and small parts of the bombs ----

// 0 below 0.2, then a straight rise to 1 at 0.5.
float EaseRamp20To50(double x);
// √(x / 0.2), 1 from 0.2 on.
float EaseSqrtRamp20(double x);

// A "ball_02" flame thrown out, braked and pulled up, growing 2.4 times and
// fading; its elapsed time starts at startElapsed. Null when refused.
CBillboard* SpawnFlameBall(const float position[3], std::uint32_t colour, double life, float size,
                           double startElapsed);
// A thin "effect06" streak lying along its own path up and out from a ring
// round the point.
void SpawnFlameStreak(const float point[3], float size, double lifeBase);
// `count` drops of the picture thrown out from the point: each lands
// between `spreadNear` and `spreadFar` away after rising up to `spreadNear`;
// with `depthTested` the drops hide behind the scene. From `delay` on.
void SpawnSplashDrops(const char* texture, const float position[3], float spreadNear, float spreadFar, float dropSize,
                      std::uint32_t colour, int kind, int count, int depthTested, double delay);

// ---- the lime bomb ----

// A green ground ring shrinking from 6 S to S by 0.2 D and turning orange
// between 0.2 and 0.5 D; a second ring at 0.2 D; at 0.3 D two rings of
// sixteen fires and a central one, three sounds, and the bomb ends.
class CLimeBomb : public CCatalogEffect {
 public:
  CLimeBomb(const float position[3], float size, double duration);
  bool Update(double dt) override;

  double duration;
  float position[3];
  float size;
  std::uint8_t passed = 0;  // the one-shots already run (bits)
};

// Sprays flame balls each 0.05 s (unless `noFlame`), glows from life − 0.5
// and at its end splashes and launches a meteor (dropping from above with
// `noFlame`).
class CLimeBombFire : public CCatalogEffect {
 public:
  CLimeBombFire(const float position[3], float size, bool noFlame, bool sound, double life);
  bool Update(double dt) override;

  double life;
  float position[3];
  float size;
  std::uint8_t noFlame;
  std::uint8_t sound;
  std::uint8_t passed = 0;  // the one-shots already run (bits)
};

// A glowing head on a "beam_00" trail that rises to `height` and comes back
// down onto the point (or, with `drop`, falls from the height), then bursts:
// an explosion with `drop`, fire puffs and stones without.
class CLimeBombMeteo : public CCatalogEffect {
 public:
  CLimeBombMeteo(const float position[3], float height, bool drop, bool sound, float size, double flight);
  bool Update(double dt) override;

  double flight;
  double trailLife = 0.6;
  float position[3];
  float size;
  float height;
  std::uint8_t drop;
  std::uint8_t sound;
  CEffectBeam* beam = nullptr;  // an effect of its own; neither stepped nor deleted here
  std::weak_ptr<const void> beamLife;  // expired once the engine ended the beam
  std::uint8_t passed = 0;  // the one-shots already run (bits)
};

// ---- the sheena bomb ----

// Three violet ground rings sliding into the centre by 0.2 D; a ring at
// 0.2 D; at 0.3 D thirty-two violet fires, seven crush ices one after the
// other (the last, central one with the closing sounds), three sounds, and
// the bomb ends.
class CSheenaBomb : public CCatalogEffect {
 public:
  CSheenaBomb(const float position[3], float size, double duration);
  bool Update(double dt) override;

  double duration;
  float position[3];
  float size;
  std::uint8_t passed = 0;  // the one-shots already run (bits)
};

// Sprays flame balls in its colour each 0.05 s for its life.
class CSheenaBombFire : public CCatalogEffect {
 public:
  CSheenaBombFire(const float position[3], float size, std::uint32_t colour, double life);
  bool Update(double dt) override;

  double life;
  float position[3];
  float size;
  std::uint32_t colour;
};

// An ice spike along `direction` from `start`, with winds, glow balls and
// cross flashes, made once in its first update that passes a 0.01 s tick;
// it ends at its life (the closing one with "ef095", "ef376" and, by size,
// "ef806" and "ef803"). The spike shatters at its own end.
class CCrushIce : public CCatalogEffect {
 public:
  CCrushIce(const float start[3], const float direction[3], float size, bool closing, double life);
  bool Update(double dt) override;

  double life;
  float start[3];
  float direction[3];
  float size;
  std::int32_t stage = 0;
  std::uint8_t closing;
  std::uint8_t passed = 0;  // the one-shots already run (bits)
};

// ---- the paper charms ----

// What the four charm classes share: layer 2, appended to the registry,
// one "fuda" charm of their own that they step and draw themselves (kind 2
// unless made otherwise), lighting off and the world at identity.
class CHakutoCharm : public CCatalogEffect {
 public:
  ~CHakutoCharm() override;
  bool Draw() override;

  CBillboard* charm = nullptr;  // owned, never attached to a manager

 protected:
  CHakutoCharm();
  // The charm at `at`, half size (0.335365862 h, h), turned by `rotation`,
  // living `life`, fading from 0.95; a primitive lying across (0, 1, 0)
  // when `primitive`.
  void MakeCharm(const float at[3], float h, float rotation, double life, bool primitive);
  // Advances the charm by the frame's time (0 when masked); the time used.
  double StepCharm(double dt);
  void PlaceCharm(const float at[3]);
};

// Flies from start to end in A, turns faster and faster for B, throwing
// lightning along the way, and strikes the end point with bolts, rings and
// a thunder ball when it arrives.
class CHakutoGourai : public CHakutoCharm {
 public:
  CHakutoGourai(const float start[3], const float end[3], float rotation, double flight, double strike, float h);
  bool Update(double dt) override;
  // The charm's place at the fraction u of the total time.
  void PlaceAt(float u, float out[3]) const;

  double total;
  float flightFraction;
  float start[3], end[3];
  float h;
  float rotation;
  std::uint8_t passed = 0;  // the one-shots already run (bits)
};

// Flies from start to end in T.
class CHakutoAttack : public CHakutoCharm {
 public:
  CHakutoAttack(const float start[3], const float end[3], float rotation, double time, float h);
  bool Update(double dt) override;

  double total;
  float start[3], end[3];
  float h;
};

// Flies from start to end in A turning three times, then bursts there into
// glows, sixty smoke puffs, a smoke and a failed-item smoke 0.8 B later.
class CHakutoHold : public CHakutoCharm {
 public:
  CHakutoHold(const float start[3], const float end[3], float rotation, double flight, double hold, float h);
  bool Update(double dt) override;

  double total;
  double flight;
  double hold;
  float flightFraction;
  float start[3], end[3];
  float h;
  float rotation;
  std::uint8_t passed = 0;  // the one-shots already run (bits)
};

// A pink charm flying from the centre to `end` in 0.3 s, turning three
// times. The constructor `Burst` makes the whole heart burst.
class CHakutoSexy : public CHakutoCharm {
 public:
  CHakutoSexy(const float start[3], const float end[3]);
  bool Update(double dt) override;
  // Three charms, 480 hearts and 80 flashes on a circle of `radius`, and
  // the sounds (id 446).
  static void Burst(const float centre[3], float radius);

  double total = 0.3;
  float start[3], end[3];
  float h = 1.0f;
  float rotation = 0.0f;
};

// ---- dark magic and the frying pan ----

// Dark motes and glows gather for T0; in the frame that passes T0 (the
// first update when T0 is 0 or less or not finite) it collapses into a
// circle, `holes` small black holes on a disc facing the camera and the
// central black hole, and ends.
class CDarkMagic : public CCatalogEffect {
 public:
  CDarkMagic(const float position[3], bool extraSound, int holes, bool flash, double charge, float size);
  bool Update(double dt) override;

  double charge;
  float position[3];
  float size;
  std::uint8_t extraSound;
  std::int32_t holes;
  std::int32_t spare = 0;
  std::uint8_t flash;
};
// The disc's turn for a view direction: the rotation taking (0, 1, 0) onto
// the (normalised) view; identity for a view along the vertical or of no
// length. Applied to v in place.
void DarkMagicDisc(const float view[3], float v[3]);

// A frying pan falling from 40 up onto the point in 0.5 s; the impact's
// rings, burst, magic rings, sparks and seven sounds; a second burst 0.12 s
// later, and it ends.
class CMorningShot : public CCatalogEffect {
 public:
  CMorningShot(const float position[3], float size);
  bool Update(double dt) override;

  double strike = 0.5;
  float position[3];
  float size;
  std::uint8_t passed = 0;  // the one-shots already run (bits)
};

}  // namespace efEffect
