#pragma once
// Fire of the first catalogue: shots and fireballs that fly on a carrier
// (a billboard never drawn that the effect steps itself) with a trail of
// after-images and smoke puffs, the burst of eight bolts, and the fire rain
// with its impacts, explosions and the falling stone.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/a/elements.h"
#include "effect/engine/effect_resources.h"
#include "vlib/d3dx_math.h"

struct EffectRequest;

namespace efEffect {

// A smoke puff of life `life` that drifts out (plus `velocity` when given),
// slows and rises, growing to 2.4 times its size; null when refused.
CBillboard* SpawnFireSmoke(const float pos[3], std::uint32_t colour, float scale, const float* velocity, double life);

// What a fire projectile flies on: the carrier (hitBox, never drawn) whose
// position track is the flight and whose life is the flight time, and an
// attached "smoke" trail of after-images on the same track. Its rectangle,
// shrunk by a fifth on every side, is what the projectile reports.
class CFireProjectile : public CHitBoxEffect {
 public:
  CFireProjectile(int layer, double startElapsed, int registerMode);
  // The carrier steps; a smoke puff every 0.025 s at its place; false once
  // the carrier has ended (or there is none).
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  double flightTime = 0.0;
  float from[3] = {0.0f, 0.0f, 0.0f};
  float target[3] = {0.0f, 0.0f, 0.0f};
  float size = 1.0f;
  std::uint32_t colour = 0xC8C85032u;

 protected:
  // Carrier and trail from `from`: the trail in trailColour, the carrier in
  // carrierColour, the track fn(ease, a, b).
  void Fly(std::uint32_t trailColour, std::uint32_t carrierColour, ChannelFunction fn, EaseFunction ease,
           const float* a, const float* b);
  // One puff per tick of 0.025 s at the carrier (depth tested or not).
  void Smoke(double step, std::uint8_t depthTest);
};

// A shot along direction u (1 along +x, 0 straight down, 2 up) at
// `distance` units a second (0: 20) for `time` seconds (0: 1), on an arc of
// height arcHeight when that is above 0 (then it lands at y = 0).
class CFireShoot : public CFireProjectile {
 public:
  CFireShoot(const float from[3], std::uint32_t colour, float distance, float time, float arcHeight,
             std::uint8_t sideFlames, double startElapsed, float direction, float size);
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  ~CFireShoot() override;

  // Two rows of three ground flames where it lands (facing and against it),
  // started 0.1 s before it arrives; the shot waits for them to end.
  std::vector<CGroundFlame*> sideFlames;
};

// A fireball at 20 units a second along (facing, pitch) down to y = 0. A
// direction without a downward part ends it at its first update.
class CFireBall : public CFireProjectile {
 public:
  CFireBall(const float pos[3], std::uint32_t colour, float pitch, double startElapsed, float facing, float size);

 protected:
  CFireBall(double startElapsed) : CFireProjectile(5, startElapsed, 0) {}
  // Flight from `from` along d to the ground at 20 units a second.
  void FlyDown(double dx, double dy);
  // From pos lowered by 1 in z along (dx, dy), with its sounds.
  void Launch(const float pos[3], std::uint32_t colour, float size, double dx, double dy);
};

// A fireball thrown at angle −π·turn (π minus that for a negative facing).
class CFireBreath2 : public CFireBall {
 public:
  CFireBreath2(const float pos[3], std::uint32_t colour, float turn, double startElapsed, float facing, float size);
};

// A fireball that turns once about its start in the x-y plane in 3 s while
// its distance grows to 5·size; from angle 2π·turn, turning forward for
// turn ≥ 0 and back for turn < 0.
class CRotateFireBall : public CFireProjectile {
 public:
  CRotateFireBall(const float pos[3], float turn, double startElapsed, float size);
};

// A bolt thrown down at `angle`, then a ring model and eight bolts 45° apart
// (offset 22.5° on an even draw) where it ends; ends when the last has flown.
class CFireBurst : public CFireProjectile {
 public:
  CFireBurst(const float pos[3], std::uint32_t colour, float angle, float size);
  ~CFireBurst() override;
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  float pos[3];
  float angle;
  std::vector<CBillboard*> bolts;
};

// A carrier (and its trail) from pos along `angle` over `length` in `time`.
CBillboard* MakeFireBolt(const float pos[3], std::uint32_t colour, float angle, float length, double time, float size);

// From a request: 8 muzzle puffs, then the shot (distance param1, time
// param2, or param2 / 10 with an arc of height param2 when lobbed).
CFireShoot* LaunchFireShoot(const EffectRequest& request, std::uint32_t colour, std::uint8_t lob,
                            std::uint8_t sideFlames);
// Ids 96 and 142: a flash and a straight shot.
CFireShoot* SpawnFireShoot(const EffectRequest& request);
// Ids 114-117 and 158: the flash of the id and its shot.
CFireShoot* SpawnFireShootById(const EffectRequest& request);
// Ids 121-125: the burst at −π·param1 (mirrored for a negative facing),
// under update mask 2 when param2 is not 0. A throw with no downward part
// takes the height as its length (logged once).
CFireBurst* SpawnFireBurst(const EffectRequest& request, std::uint32_t colour);
// The burst's bolt length from height h at angle a (|h| when not finite).
float FireBurstLength(float h, float angle);

// ---- the fire rain ----

// A fireball flying from `distance` away (tilted by angle from the
// vertical) onto target − (0, 0, 1) in flightTime; registered.
class CSpFire : public CFireProjectile {
 public:
  CSpFire(const float target[3], float size, float angle, double flightTime, float distance);
};

// Two 16-frame "explo_16" flip-books (kinds 2 and 5); true.
bool SpawnExplosionSprite(const float pos[3], std::uint8_t depthTest, float size, double life, double startElapsed);
// A flame column, a ring and either stones with an explosion or sparks; true.
bool SpawnFireImpact(const float pos[3], bool stones, float size, float reach, double life, std::uint8_t depthTest);
// `count` debris billboards thrown out under gravity; true.
bool SpawnDebris(const char* texture, const float pos[3], float size, std::uint32_t colour, int kind, int count,
                 std::uint8_t depthTest, double delay, float reach, float lift);

// For 1.6 s fireballs on a 60 wide strip, from 0.8 s to 2.0 s impacts and
// explosions round the centre, "ef077b" at 2.0 s; ends at 3.2 s.
class CSpecialFire : public CHitBoxEffect {
 public:
  CSpecialFire(const float pos[3], float angle);
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  float pos[3];
  float angle;
  std::int32_t impacts = 0;
};
// Ids 98 and 382: the rain under the camera's look-at point at −27°.
CSpecialFire* SpawnSpecialFire(const EffectRequest& request);

// ---- the falling stone ----

// A rock (the field model `name`, unshared) at pos that spins about y by
// spinRate over its life while it drops by `drop` with the square of the
// elapsed share; invisible (scaled to nothing) until its first update.
// Ends at its life, at once without a model or with a life that is not
// finite and above 0. Registered.
class CCatasStone : public CCatalogEffect {
 public:
  CCatasStone(const char* name, const float scale[3], const float pos[3], float drop, float spinRate, double life);
  bool Update(double dt) override;

  EffectFieldModel model;
  double life;
  float from[3], at[3], scale[3];
  float drop, startAngle, angle, spinRate;

 private:
  void Place(const D3DXMATRIX& world);
};

}  // namespace efEffect
