#pragma once
// The hits of the first catalogue: upper hits and their twinkle bombs, the
// one-shot hit visuals of rising blows and dashes, the thrust and the flare
// burst's hit box, poison bubbles, blood sprays and marks, the swirl pillar
// and the skill streaks. Request values as the dispatcher passes them:
// facing = rotation[0], paramA = param1, paramB = param2.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "effect/catalog/a/catalog_a.h"

struct EffectRequest;

namespace efEffect {

// ---- upper hits and twinkle bombs ----

// A puff of two "explo_00" billboards (made by the first update, so after
// any start delay), then bursts of 20 "ball_02" sparks at 0.6, 0.75 and
// 0.9 of its life; ends at 0.9 of its life. Life 0 makes the puffs only and
// ends at once.
class CTwinkleBom : public CCatalogEffect {
 public:
  CTwinkleBom(const float pos[3], std::uint32_t colour, float spread, double life, float scale);
  bool Update(double dt) override;

  double life;
  float pos[3];
  float scale;
  std::uint32_t colour;
  float spread;
  std::uint8_t started = 0;
};

// The mark of a rising (or falling) blow: a flash ring and 24 glowing balls
// at the hit point, then a column of twinkle bombs, one per 0.05 s, that
// climbs (drops) on an arc leaning with `direction`, and spark streaks for
// the first quarter second. Ends with the bomb whose progress reaches 1.
class CUpperHitEx : public CCatalogEffect {
 public:
  // `unused` is taken and not read.
  CUpperHitEx(const float pos[3], float unused, bool rising, bool warm, float direction, float scale);
  bool Update(double dt) override;

  float pos[3];
  float direction;
  float scale;
  std::int32_t bombCount = 0;
  std::uint8_t rising;
  std::uint8_t warm;

 protected:
  struct Look {
    std::uint32_t ring, ballRgb, bomb, streakRgb;
  };
  // The straight, larger form (CUpperHitEx2).
  CUpperHitEx(const float pos[3], float scale, const Look& look);
  void Balls(float spray, float radius, bool straight);
  std::uint8_t straight = 0;
  Look look{};
};

// The larger form, straight up, coloured blue or warm.
class CUpperHitEx2 : public CUpperHitEx {
 public:
  CUpperHitEx2(const float pos[3], float unused, bool blue, float scale);

  std::uint8_t blue;
};

// Ring models, smoke and 12 white streaks leaning 25° with the facing
// (Tilted: 115°, no smoke).
void SpawnUpperBurst(const EffectRequest& request);
void SpawnUpperBurstTilted(const EffectRequest& request);
// A flash, a fan of eight bolts, a column of three bolts paramA high after
// the delay paramB, then SpawnUpperBurst.
void SpawnThunderUpper(const EffectRequest& request);
// 12 chips of the picture thrown out on a circle in the x–y plane, raised
// by `lift` × their reach (1: mostly upward), each after its own delay.
void SpawnChipBurst(const char* texture, const float pos[3], float size, float lift);
// 12 "stone_01" chips thrown in the x–y plane, a smoke, three cues.
void SpawnStoneBurst(const EffectRequest& request);
// Four shrinking smokes along the dash (0.4 × paramA long) and 12 streaks
// in a disc across it.
void SpawnDashSmoke(const EffectRequest& request);
// The dash smoke, a flash, ring models, a row of small twinkle bombs (one
// per 3 units of paramA, at most 64) and the registered streak it returns.
CLightningVolt* SpawnThunderDash(const EffectRequest& request);
// The bomb count of a dash length: trunc(L / 3) clamped in double to
// 0..64, NaN 0; one log line when cut.
int ThunderDashBombs(double length);

// ---- the thrust and the flare burst ----

// Cones along the thrust in the first update that passes 0.005 s, a band
// every 0.045 s running forward and narrowing, four ring pulses every
// 0.035 s at the tip; ends at 0.35 s, or at once when a ring model's shape
// cannot be built. `direction` is kept as given (its length scales the
// offsets).
class CHitThrust2 : public CCatalogEffect {
 public:
  CHitThrust2(const float pos[3], const float direction[3], bool blue, float scale);
  bool Update(double dt) override;

  float pos[3];
  float direction[3];
  float scale;
  std::int32_t ringCount = 0;
  std::uint8_t blue;

 private:
  // False when the shape could not be built (the model is deleted).
  bool Cones();
  bool Band(double k);
  bool RingPulse();
};

// An invisible hit box 2.8 h wide and 2.4 h high shifted by 0.6 half
// widths against the facing `width`; not registered: its owner steps it
// and asks Collect. Ends when its box's life is over.
class CFlareBurst : public CHitBoxEffect {
 public:
  CFlareBurst(const float pos[3], double life, double startTime, float width, float height);
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;
};

// 24 white streaks round the point, "ef061", "sb006".
void SpawnSparkRays(const EffectRequest& request);
// 12 "ice_01" chips, two cues, the spark rays and a blue thrust of half
// the scale along the facing, which it returns.
CHitThrust2* SpawnIceThrust(const EffectRequest& request);

// ---- poison, blood, swirl and skill streaks ----

// Ten "bubble_00" sprites every 0.1 s thrown along `direction` and spread
// across it; ends at 1 s.
class CBubblePoison : public CCatalogEffect {
 public:
  CBubblePoison(const float pos[3], const float direction[3], std::uint32_t colour, float scale);
  bool Update(double dt) override;

  float pos[3];
  float direction[3];
  float scale;
  std::uint32_t colour;
  float orientation[16];  // turns (0, 1, 0) onto the direction
};

// Three thin upright streaks at 0.04, 0.08 and 0.12 s that open into flat
// bands 2 × width wide; ends with the third.
class CIbukiSkill1 : public CCatalogEffect {
 public:
  CIbukiSkill1(const float pos[3], std::uint32_t colour, float rotation, float width);
  bool Update(double dt) override;

  float pos[3];
  float width;
  std::uint32_t colour;
  float rotation;
  std::int32_t streakCount = 0;
};

// 20 blades swinging half a turn by turns under two tall glows, "ef104".
void SpawnSwirlPillar(const EffectRequest& request);
// A central splash at once and 24 drops from 0.28 s, 0.02 s apart.
void SpawnBloodSpray(const float pos[3], float size);
// One "blood_01" splash, "se089".
void SpawnBloodMark(const float pos[3], float size);

}  // namespace efEffect
