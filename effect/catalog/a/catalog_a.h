#pragma once
// The first effect catalogue: the spawn functions that build finished
// visuals out of effect parts (flashes, bursts, sparks, streaks, rings,
// impacts, smoke, blood), the screen and field fades, the emitters of smoke
// and explosions, and the aura rings of units.
//
// A spawn function fills each part's start values, attaches it to its
// kind's vertex manager and only then loads its texture and sets its tracks;
// a part the manager refuses is skipped (functions that return a part return
// null). It keeps nothing of what it made. Colours are ARGB (alpha on top),
// sizes half extents, times seconds; "half alpha" keeps the colour bytes and
// halves the alpha byte. Random values come from the program-wide xorshift
// in the order the functions draw them.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "effect/engine/billboard.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_model.h"
#include "effect/engine/lightning.h"
#include "effect/shared/catalog_effect.h"

struct EffectRequest;

namespace efEffect {

// ---- single parts ----

// A part of the given kind at pos, growing from nothing to (endSize,
// endSize) by √t (the Fast forms by t^¼), fading out over the last 30 % of
// its life. Billboards are not depth tested; primitives are. With an axis a
// primitive lies across it (alignToAxis), else it lies flat.
CBillboard* SpawnBillboard(const char* texture, const float pos[3], double life, float endSize, std::uint32_t colour,
                           int kind);
CBillboard* SpawnBillboardFast(const char* texture, const float pos[3], double life, float endSize,
                               std::uint32_t colour, int kind);
CPrimitive* SpawnPrimitive(const char* texture, const float pos[3], double life, float endSize, std::uint32_t colour,
                           const float* axis = nullptr);
CPrimitive* SpawnPrimitiveFast(const char* texture, const float pos[3], double life, float endSize,
                               std::uint32_t colour, int kind);
// An "effect06" ring model on layer 5 that grows from nothing to radius
// `scale`, graded from colour A (inner edge) to colour B (outer edge): the
// first stands facing the viewer, the second lies flat and is depth tested.
// Null when its shape cannot be built.
CEffectModel* SpawnTexturedModel(const float pos[3], std::uint32_t colourA, float scale, std::uint32_t colourB,
                                 float repeatV, double life);
CEffectModel* SpawnTexturedModel2(const float pos[3], std::uint32_t colourA, float scale, std::uint32_t colourB,
                                  float repeatV, double life);

// ---- flashes, bursts, sparks ----

// Two "shine_00" glows and a "ball_03" core (sizes 0.6, 1.4 and 0.4 × size,
// alphas 200, 100, 240 over the RGB of startRgb) that turn to endColour.
void SpawnFlash(const float pos[3], std::uint32_t startRgb, float size, std::uint32_t endColour, double life,
                double delay);
// 16 glowing balls thrown up and out under gravity, then a flash.
void SpawnGlowBurst(const float pos[3], std::uint32_t colour, float size, double delay);
// The same with its own flash colours and a sound ("sb002", over 3.0 "sb000").
void SpawnGlowBurstSound(const float pos[3], std::uint32_t colour, float size, std::uint32_t flashRgb,
                         std::uint32_t flashEnd);
// SpawnGlowBurstSound coloured by the request's param1 (a type 1..6).
void SpawnTypedGlowBurst(const EffectRequest& request);
// 16 small balls, their size and fall by the size clamped to 1.5..4.5.
void SpawnBallBurst(const float pos[3], std::uint32_t colour, float size);
// 12 "hit2" sparks stretching along their flight in random directions.
void SpawnHitSparks(const float pos[3], std::uint32_t colour, float widthFactor, float lengthFactor,
                    double lifeBase, double delay);
// `count` "ball_03" sparks the same way.
void SpawnBallSparks(const float pos[3], std::uint32_t colour, float widthFactor, float lengthFactor, int count,
                     double lifeBase, double delay);
// `count` "hit2" streaks in the horizontal (Streaks) or vertical (Sparks2) plane.
void SpawnHitStreaks(const float pos[3], std::uint32_t colour, float size, int count, float lengthFactor,
                     double lifeBase, double delay);
void SpawnHitSparks2(const float pos[3], std::uint32_t colour, float size, int count, float lengthFactor,
                     double lifeBase, double delay);
// Two flashes and `count` "circle_11" and "circle_30" rings 0.05 s apart.
void SpawnMagicRings(const float pos[3], std::uint32_t colour, float size, int count, float lengthFactor,
                     double delay);
void SpawnRingPair(const float pos[3], std::uint32_t colour, float size, double delay);

// ---- impacts and slashes ----

// A thin flash up the rotation's axis, two glows and a "hit1" star, and with
// streaks two "hit2" streaks standing off the centre.
void SpawnImpact(const float pos[3], std::uint32_t colour1, float size, float rotation, std::uint32_t colour2,
                 float lengthFactor, bool streaks, double delay);
// Three growing glows in one colour.
void SpawnHitFlash(const float pos[3], std::uint32_t colour, float size, double delay);
// An impact turned to the request's param1 (degrees; mirrored for a negative
// facing), coloured by its param2 (a type).
void SpawnDirectedImpact(const EffectRequest& request, double delay);
void SpawnDirectedImpactSound(const EffectRequest& request);
void SpawnSlashStreakPair(const float pos[3], float size, float rotation, float lengthFactor, double life);
// Two strokes of three streak pairs across the view, sparks, rings, flashes.
void SpawnTwinSlash(const float pos[3], float size, float rotation);
// Three shrinking "cross_01" crosses and their sounds.
void SpawnCrossBurst(const float pos[3], float size);

// ---- smoke, moving sparks, blood ----

CBillboard* SpawnSmokeBillboard(const float pos[3], std::uint32_t colour, float size, const float* velocity);
// Two smoke billboards (a second beside the first); true.
bool SpawnSmokePuff(const float pos[3], std::uint32_t colour, float size, const float* velocity,
                    double startElapsed);
// A CSmoke already 0.2 s in.
void SpawnSmoke(const float pos[3], std::uint32_t colour, float size);
// A CSmoke raised by a quarter of its size, drifting, started at startElapsed; true.
bool SpawnRaisedSmoke(const float pos[3], std::uint32_t colour, float size, const float* velocity,
                      double startElapsed);
CPrimitive* SpawnStreakPrimitive(const float pos[3], std::uint32_t colour, float height, float width,
                                 const float velocity[3], float factor, double life);
CBillboard* SpawnSparkBallOut(const float pos[3], std::uint32_t colour, double life, float height, float width,
                              float rotation, float endPivot);
CBillboard* SpawnSparkBallIn(const float pos[3], std::uint32_t colour, float height, float width, float rotation,
                             float startPivot, double life);
// 12 (Splash) or 13 (Burst) animated "blood_00" drops.
void SpawnBloodSplash(const float pos[3], float size);
void SpawnBloodBurst(const float pos[3], float size);

// ---- compositions ----

void SpawnBurstRing(const float pos[3], float size);
void SpawnBurstRings(const float pos[3], float size);
void SpawnSparkFlash(const float pos[3], float size);
void SpawnSparkFlash2(const float pos[3], float size);
void SpawnImpactSparks(const float pos[3], float size, float rotation);
void SpawnImpactSet(const float pos[3], float size, float rotation, double delay);
void SpawnImpactSetWide(const float pos[3], float size, float rotation);
void SpawnImpactSmall(const float pos[3], float size, float rotation);
void SpawnImpactSet2(const float pos[3], float size, float rotation);

// ---- colours by type (1..6; any other value takes the last row) ----

std::uint32_t BurstColourByType(int type);
std::uint32_t FlashColourByType(int type);
std::uint32_t FlashEndColourByType(int type);
// Writes the four impact colours of a type, skipping null outputs.
void ImpactColoursByType(int type, std::uint32_t* first, std::uint32_t* second, std::uint32_t* third,
                         std::uint32_t* fourth);
// The two colours of SpawnDirectedImpact by type.
void DirectedImpactColours(int type, std::uint32_t* a, std::uint32_t* b);

// ---- screen and field fades ----

// A full-screen fill of `colour` that fades in over the first fadeIn of the
// duration, holds, and fades out from fadeOut on (fractions); layer 8. Blend
// mode 2 (alpha blending, the default), 5 adds, 6 darkens the screen by the
// colour in proportion to its alpha. Ends on the first frame at or past its
// duration. Registered at once.
class CScreenFade : public CCatalogEffect {
 public:
  CScreenFade(std::uint32_t colour, double duration, double fadeIn, double fadeOut);
  bool Update(double dt) override;
  bool Draw() override;
  // The fill colour at the current time (after the blend mode's changes).
  std::uint32_t FillColour() const;

  double duration;
  std::uint32_t colour;
  std::int32_t maxAlpha;
  std::int32_t blendMode = 2;
  BillboardChannel fadeTrack;
};

// Occupies a registry slot for delay + duration seconds and does nothing
// else (code that waits for the registry to empty waits for it).
class CFieldFade : public CCatalogEffect {
 public:
  // Null, with nothing registered, when duration and delay are both 0.
  static CFieldFade* Create(double duration, float target, double delay);
  bool Update(double dt) override;

  double duration;
  double delay;
  float start = 1.0f;
  float target;

 private:
  CFieldFade(double duration_, float target_, double delay_);
};

// ---- emitters (layer 16; their parts are billboards) ----

// Streaks shooting out of a point, one per tick of `interval`, for `duration`.
class CConcentrate : public CCatalogEffect {
 public:
  CConcentrate(const float pos[3], std::uint32_t colour, int kind, double duration, double interval,
               float streakSize, float radius);
  bool Update(double dt) override;

  double duration, interval;
  float pos[3];
  float streakSize, radius;
  std::uint32_t colour;
  std::int32_t partKind;
};

// A ring of smoke puffs blown outwards and upwards for 0.6 s, one per tick.
class CSmoke : public CCatalogEffect {
 public:
  CSmoke(const float pos[3], float size, std::uint32_t colour, const float* drift, double interval, float spread,
         float startRadius);
  bool Update(double dt) override;

  float pos[3];
  float spread;
  double interval;
  float startRadius, size;
  std::uint32_t colour;
  std::int32_t baseAlpha;
  std::uint8_t drifts;
  float drift[3] = {0.0f, 0.0f, 0.0f};
};

// Smoke clusters out of a point in all directions for 1 / speed seconds,
// grey and white in turn; plays "ef072". A speed of 0 or less (or not
// finite) emits nothing and ends at its first update.
class CSmokeBall : public CCatalogEffect {
 public:
  CSmokeBall(const float pos[3], double speed);
  bool Update(double dt) override;

  float pos[3];
  std::uint32_t colours[2] = {0xF0F0F0u, 0xB4B4B4u};
  double speed;
  std::uint8_t toggle = 0;
};

// Fire puffs filling a disc (end radius FLT_MAX) or a ring that runs from
// the start to the end radius over the duration; four puffs a tick (every
// 0.05 s when spherical, else 0.1 s). Ends at once with a duration of 0.
class CExplode : public CCatalogEffect {
 public:
  CExplode(const float pos[3], float endRadius, bool spherical, std::uint32_t colour, int mask, bool depthTest,
           double duration, float puffSize, float startRadius);
  bool Update(double dt) override;
  void SpawnPuff(const float at[3]);

  double duration;
  float pos[3];
  float puffSize, startRadius, endRadius;
  std::uint8_t spherical;
  std::uint32_t colour;
  std::int32_t partMask;
  std::int32_t puffCount = 0;
  double interval;
  std::uint8_t partDepthTest;
};

// Three "smoke_00" puffs spread round a point; true.
bool SpawnSmokeTrio(const float pos[3], std::uint32_t colour, float size, const float* offset, double startElapsed,
                    double speed);
// Two ring models, two smokes, a flat fire ring and the sounds "ef060" and
// "ef061": the standard explosion.
void SpawnExplosion(const float pos[3], std::uint32_t colour, float size);

// ---- ring particles and aura rings ----

// A soft "ball_02" particle that drifts out, rises, grows by 1.6, turns to
// endColour and fades by the 0.2 / 0.6 envelope of its start alpha.
CBillboard* SpawnRingParticle(const float pos[3], float scale, std::uint32_t colour, std::uint32_t endColour, int kind,
                              double life);
// Ten points at random angles on a circle of `radius` round the centre
// (raised by 0.6 for the Raised forms), each with its particle(s), 1 s each.
void SpawnAuraRing(const float centre[3], float radius, float scale);
void SpawnAuraRingRaised(const float centre[3], float radius, float scale);
void SpawnAuraRing3(const float centre[3], float radius, float scale);
void SpawnAuraRingRaised2(const float centre[3], float radius, float scale);
// By an index 0..7 of its table; another index makes nothing and logs once.
void SpawnAuraRing4(const float centre[3], int index, float radius, float scale);
// By an element type (1..6, 7 as 2, 12 black; others white).
void SpawnAuraRing5(const float centre[3], int type, float radius, float scale);
// A flat spinning "wind_00" quad on the ground (±0.5..1.0 rad/s, one coin).
CPrimitive* SpawnWind(const float pos[3], std::uint32_t colour, float size, float endSize, double life, int kind);

// ---- hit boxes ----

// An effect that owns a hit box: a billboard never attached (never drawn)
// that it steps by hand; the box's end ends the effect, and its rectangle
// is what the effect reports to Collect. Without a box the effect ends at
// its first update.
class CHitBoxEffect : public CCatalogEffect {
 public:
  using CCatalogEffect::CCatalogEffect;
  ~CHitBoxEffect() override;

  CBillboard* hitBox = nullptr;

 protected:
  // dt, or 0 while the global update mask holds none of the effect's bits.
  double StepTime(double dt) const;
  // Advances the box by StepTime(dt); false when it (or the box) is gone.
  bool StepHitBox(double dt);
  // A new box of kind 5 (the old one deleted).
  CBillboard* MakeHitBox(const BillboardParam& p, double life);
};

// ---- lightning ----

// 35 strikes on a 6 × 6 grid of 6-unit cells round pos (the middle cell is
// taken at the start), one per 0.01 s in random free cells: three bolts
// from `height` above down to the cell (widths 1.2, 0.6 and 0.6 × width), a
// thunder ball of radius 6 × width and on odd strikes a "circle_11" ring of
// 13 × circleScale. Ends on the tick that takes the last cell.
class CThunder : public CCatalogEffect {
 public:
  CThunder(const float pos[3], float width, float circleScale, float height);
  bool Update(double dt) override;

  float pos[3];
  float width, circleScale;
  std::int32_t cells[36] = {};  // row × 6 + column; 1 = struck
  std::int32_t strikes = 1;
  std::uint8_t blue = 1;
  float height;
};

// One strike 40 high onto pos after `delay`: three bolts, a ring, a thunder
// ball and (with a delay) a "ball_02" glow that shows during the wait and
// fades out over the strike's last half second; "ef153" and "ef931" after
// the delay. Lives 1 s after the delay; its hit box reports twice its width.
class CThunderVolt : public CHitBoxEffect {
 public:
  CThunderVolt(const float pos[3], std::uint8_t blue, double delay, double startTime, float scale);
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  float pos[3];
  float scale;
  std::uint8_t blue;
  double delay;
};

// A streak of three lightning runs from start along angle θ (from +z toward
// +x) over `length`, lasting 0.02 × length s; its hit box grows along it and
// reports twice its height. Registered (mode 5) only when asked; otherwise
// its owner steps and deletes it. A length that is not finite ends it at
// its first update.
class CLightningVolt : public CHitBoxEffect {
 public:
  CLightningVolt(const float start[3], float width, std::uint8_t registerNow, double startTime, float angle,
                 float length);
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  std::uint8_t registered;
};

// A beam 300 long to one side of pos (the side by the sign of `facing`),
// scrolling, with "circle_02" rings and "effect09" cones every 0.05 s for
// the first 90 % of its life.
class CRailgun : public CHitBoxEffect {
 public:
  CRailgun(const float pos[3], float width, std::uint8_t blue, double life, float facing, float length);
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override;

  double life;
  float pos[3];
  float facing;
  float length;
  float width;
  std::uint8_t blue;
};

// From a request: position, rotation[0] as the facing angle (radians),
// scale[0], param1 as the length, param2 (railgun: blue when not 0), time as
// the start time.
// A flash, eight short runs fanning back from the facing, then the streak
// (registered when registerVolt is set), which is returned.
CLightningVolt* SpawnThunderStrike(const EffectRequest& request, std::uint8_t registerVolt);
// Sounds, two flashes, volleys of eight runs 0.2 s apart (⌊0.9 × length /
// 0.2⌋ of them, at least 1, at most 64), then the registered railgun.
CRailgun* SpawnRailgun(const EffectRequest& request);
// The volley count of a length (1..64; NaN 1; one log line when cut).
int RailgunVolleys(double length);
// "ef153" and a blue thunder ball of radius 1.5 × size + 5.5.
void SpawnThunderBurst(const float pos[3], float size);

// Two lightning arms that wind out of O in opposite directions through one
// and a half turns to radius R over `duration` (trail points every 0.03 s),
// with bolts striking along their newest stretch and flickering glows
// scattered behind them every 0.06 s; then the trails fade. The arms are
// two owned beams (`blue`: "beam_00" and blue glows, else "beam_02" and
// gold); keepBoltTexture leaves the bolts the engine's texture.
class CThunderBeam : public CCatalogEffect {
 public:
  CThunderBeam(const float pos[3], float spiralAngle, std::uint8_t blue, std::uint8_t keepBoltTexture, double duration,
               float width, float radius);
  ~CThunderBeam() override;
  bool Update(double dt) override;
  bool Draw() override;
  // The arm points at progress f (arm 0 and arm 1 opposite).
  void ArmPoint(int arm, double f, float out[3]) const;
  // min(1, t / duration).
  double Progress(double t) const;

  CEffectBeam* trails[2] = {nullptr, nullptr};
  double duration;
  float pos[3];
  float width, radius, spiralAngle;
  std::uint8_t blue, keepBoltTexture;
  std::uint8_t finished = 0;
};

}  // namespace efEffect
