#pragma once
// The blows of the second catalogue: melee hits and their dust, the skill
// hits and their sparks, fire bombs and moving fire, spark balls, and the
// spinning attacks and sword slash. Colours are ARGB, sizes half extents,
// times seconds; random values come from the program-wide xorshift in the
// order the functions draw them. Every class registers itself (update mask
// 2 under EffectSpawnFlag) and ends by its update; the spawn functions keep
// nothing.
//
// Main thread only.
#include <cstdint>

#include "effect/shared/catalog_effect.h"

class CBillboard;
class CEffectModel;
class CPrimitive;

namespace efEffect {

// ---- parts ----

// (cos a cos b, sin b, sin a cos b).
void BlowDirection(float a, float b, float out[3]);
// A flat primitive growing from nothing to (size, size) by t^¼, alpha 0/0.7.
CPrimitive* SpawnFlatPrimitive(const char* texture, const float pos[3], double life, float size, std::uint32_t colour,
                               int kind);
// A flat "circle_18" ring on the ground from one size to another.
CPrimitive* SpawnGroundRing(const float pos[3], float from, float to, std::uint32_t colour, int kind, double life,
                            std::uint8_t visible);
// A "spark_ball" streak growing from 0.7 of (length, width) and sliding
// out to the pivot `stretch`.
CBillboard* SpawnSparkStreak(const float pos[3], std::uint32_t colour, double life, float length, float width,
                             float rotation, float stretch);
// A "ball_03" streak flying `distance` along `direction`, facing the eye.
CPrimitive* SpawnSparkFlight(const float start[3], std::uint32_t colour, float length, float width,
                             const float direction[3], float distance, double life);
// A "wind_00" ring turned by `angle`, growing from `from` to `to` by t²,
// fading in over 0.3 and out from 0.7; across `axis` when one is given.
CPrimitive* SpawnWindStreak(const float pos[3], float from, float to, float angle, std::uint32_t colour,
                            const float* axis, double life);

// ---- melee hits ----

// Two rings turning opposite ways and a wind streak each 0.025 s while
// the duration lasts.
class CRotateHit : public CCatalogEffect {
 public:
  CRotateHit(const float position[3], std::uint32_t colour, double duration, float size);
  bool Update(double dt) override;

  float position[3];
  float size;
  std::uint32_t colour;
  double duration;
};

// A ring, an explosion, 24 debris balls and three sounds; from a size of
// 2.5 also sparks flying out of a ring until 0.25 s, ending at 0.5 s.
class CDownHitEx : public CCatalogEffect {
 public:
  CDownHitEx(const float position[3], float size);
  bool Update(double dt) override;

  float position[3];
  float size;
};

// A thrust cone along the direction, four shock rings 0.07 s apart and
// eight shrinking cone segments 0.04 s apart, ending with the eighth.
class CDirImpact : public CCatalogEffect {
 public:
  CDirImpact(const float position[3], const float direction[3], float length);
  bool Update(double dt) override;

  float position[3];
  float direction[3];
  float length;
  std::int32_t cones = 0;
  std::int32_t rings = 0;
};

// Two light grey smoke puffs (update group of the caller's flag).
void SpawnDustPuff(const float position[3], float size);
// A CSmoke a quarter size up, already 0.4 s in.
void SpawnDustSmoke(const float position[3], float size);

void SpawnIbukiStrike(const float position[3], float size);
void SpawnIbukiBurst(const float position[3], float size, int variant, float rotation, float width);
// A scale of 0 takes 6 (small, combo) or 12 (large).
void SpawnIbukiBurstSmall(const float position[3], float scale, int variant);
void SpawnIbukiBurstLarge(const float position[3], float scale, int variant);
void SpawnRotateHit(const float position[3]);
void SpawnThrustCones(const float position[3], float angle, double delay);
void SpawnRotateHitBurst(const float position[3]);
void SpawnDirThrust(const float position[3], float angle);
void SpawnDownHitCombo(const float position[3], float scale);
void SpawnIbukiBlast(const float position[3], float size);
// A dust pillar, two flat rings and eight dust balls, every part at the
// start elapsed and visible byte given; true.
bool SpawnGroundBurst(const float position[3], std::uint8_t visible, float r, float h, double life,
                      double startElapsed);

// ---- skill hits ----

// Stage bodies of the skill hit (the in-place class of the dispatcher):
// false when a stage-B or stage-D mesh cannot be built.
class CSkillHit10;
// Fills in a skill hit: reach 12 q along the axis, hit sounds.
void SetUpSkillHit10(CSkillHit10& hit, const float position[3], const float axis[3], bool sounds, float q);
// A registered skill hit (insert mode 1).
CSkillHit10* NewSkillHit10(const float position[3], const float axis[3], bool sounds, float q);
bool UpdateSkillHit10(CSkillHit10& hit, double dt);

void SpawnSkillHit10(const float position[3], float s, double delay);
void SpawnSkillHit10Ring(const float position[3], float s);
void SpawnSkillHit10Line(const float position[3], float s);
void SpawnSkillSpark(const float position[3], std::uint32_t rgb, double life, float spread, float size,
                     std::uint8_t visible);

// Everything in its one update: two funnels facing the eye, a ring, ten
// sparks and five rays; from s = 2.5 a ground disc when made.
class CSkillHit1 : public CCatalogEffect {
 public:
  CSkillHit1(const float position[3], float s);
  bool Update(double dt) override;

  float position[3];
  float reach;
  std::uint32_t colour = 0xC8C83232u;
  std::uint32_t sparkRgb = 0xC86432u;
};

// ---- ground waves ----

class CWaveImpact;
void SetUpWaveImpact(CWaveImpact& wave, const float position[3], float size);
// The first wave; the dispatcher's case plays "ef073" first.
void StartWaveImpact(CWaveImpact& wave);
bool UpdateWaveImpact(CWaveImpact& wave, double dt);

// ---- fire ----

CBillboard* SpawnRisingSmoke(const float pos[3], std::uint32_t colour, double life, float size, std::uint8_t visible,
                             double startElapsed, float reach, int kind);

// Smoke every 0.01 s, embers up to the limit, rings each 0.18 s (at most
// three); ends at 0.8 s. CFire: visible smoke and rings, two rings 0.1 s
// apart, ends at 0.5 s; its low kind flag moves smoke and rings to kind 3.
class CMolotov : public CCatalogEffect {
 public:
  CMolotov(const float position[3], float emberSize, float emberSpread, int emberLimit, std::uint32_t ringColour,
           std::uint32_t emberColour, double emberInterval, double emberLife, float flameSize, float ringSize);
  bool Update(double dt) override;

  float position[3];
  float flameSize, ringSize;
  std::int32_t rings = 0;
  double emberInterval, emberLife;
  float emberSize, emberSpread;
  std::int32_t embers = 0, emberLimit;
  std::uint32_t ringColour, emberColour;
  std::uint8_t lowKind = 0;

 protected:
  struct Tuning {
    double ringPeriod;
    int ringLimit;
    double end;
    bool fire;
  };
  CMolotov(const float position[3], float emberSize, float emberSpread, int emberLimit, std::uint32_t ringColour,
           std::uint32_t emberColour, std::uint8_t lowKind, double emberInterval, double emberLife, float flameSize,
           float ringSize, const Tuning& tuning);
  Tuning tuning_;
};

class CFire : public CMolotov {
 public:
  CFire(const float position[3], float emberSize, float emberSpread, int emberLimit, std::uint32_t ringColour,
        std::uint32_t emberColour, std::uint8_t lowKind, double emberInterval, double emberLife, float flameSize,
        float ringSize);
};

// A smoke after-image from start to end, then a fire smoke each 0.025 s
// along the line, ending at the end point. A travel time that is not a
// positive number makes one smoke at the end point and ends.
class CMoveFire : public CCatalogEffect {
 public:
  CMoveFire(const float start[3], const float end[3], std::uint32_t colour, double travel, float size);
  bool Update(double dt) override;

  double travel;
  float start[3], end[3];
  float size;
  std::uint32_t colour;
};

void SpawnMolotovSmall(const float position[3], float s);
void SpawnMolotov(const float position[3], float s);
void SpawnMolotovLarge(const float position[3], float s);
// Ids 532-534: the blue bombs of fixed size (0, 1, 2).
void SpawnBlueMolotov(const float position[3], int size);

// ---- spark balls ----

// The largest float as the angle: no streaks.
void SpawnSparkBall(const float position[3], bool sound, float s, float degrees, float flip, float length, float bolts,
                    bool rings, int colourSet, double delay);
void SpawnSparkBallBolts(const float position[3], float s, double delay, double offset);
// Two flaring cone models, hit stars, sparks and bolts after `delay` + 0.1 s.
void SpawnModelImpact(const float position[3], float s, double delay);
void SpawnSparkBurst(const float position[3], bool sound, float s, float degrees, float flip, float length,
                     float swirl, bool rings, int colourSet);
void SpawnSparkBurstSmall(const float position[3], float s, float degrees, float flip);
void SpawnSparkBurstMedium(const float position[3], float s, float degrees, float flip);
void SpawnSparkBurstLarge(const float position[3], float s, float degrees, float flip);
void SpawnSmokeSwirl(const float centre[3], std::uint32_t colour, float s, float theta, float radius, double delay);
void SpawnIceBall(const float position[3], bool sound, float s, float degrees, float flip, float length, int shards,
                  bool rings);
void SpawnIceShards(const float position[3], float s, double delay);
void SpawnSparkBallBurst(const float position[3], float s);
// The streak angle: wrapped into 0..360, mirrored for a negative flip, in
// radians.
float SparkAngle(float degrees, float flip);

// ---- spinning attacks ----

// Sparks each 0.1 s until 0.3 s before the duration; two tubes spinning
// opposite ways and a rotating hit live on.
class CRotateAttack : public CCatalogEffect {
 public:
  CRotateAttack(const float position[3], std::uint32_t sparkColour, std::uint32_t ringColour, std::uint32_t hitColour,
                double duration, float radius, float hitSize);
  bool Update(double dt) override;

  double duration;
  float position[3];
  float radius;
  std::uint32_t sparkColour;
};

CEffectModel* SpawnSpinCylinder(const float position[3], std::uint32_t colour, float radius, float height, float spin,
                                double life);
void SpawnRotateAttack(const float position[3], float s);
void SpawnRotateAttack2(const float position[3], float s);

// Up to three ring sets 0.1 s apart, streaks each 0.02 s from 0.1 s, with
// `bolts` three bolts at 0.1 s; ends at 0.6 s.
class CSwordSkill : public CCatalogEffect {
 public:
  CSwordSkill(const float position[3], float distance, float height, float theta, bool bolts);
  bool Update(double dt) override;

  double duration = 1.0;
  float position[3];
  float distance, height, theta;
  std::uint8_t bolts;
  std::int32_t rings = 0;
};

// x / 0.05 up to 0.05, 1 up to 0.7, then down to 0 at 1.
float EaseSlashRiseHoldFall(double x);

// Ground rings turning, flat rings, a smoke, wind rings climbing each
// 0.025 s and sparks spiralling each 0.01 s for half the duration; ends
// 0.3 s before the duration.
class CRotateBlow : public CCatalogEffect {
 public:
  CRotateBlow(const float position[3], bool blue, double duration, float r, float h);
  bool Update(double dt) override;

  double duration;
  float position[3];
  float r, h;
  std::uint32_t colour;
  std::uint8_t blue;
};

void SpawnRotateBlow(const float position[3], float s);

}  // namespace efEffect
