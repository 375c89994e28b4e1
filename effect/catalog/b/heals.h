#pragma once
// The second catalogue's heals and cures: the healing spiral, the point
// cure, the area heal, the bad-status cure and the revival, and the small
// heal, cure and magic-hit composites. Colours are ARGB (alpha on top),
// sizes half extents, times seconds. Random values come from the
// program-wide xorshift in the order the functions draw them.
//
// Main thread only.
#include <cstdint>

#include "effect/engine/billboard.h"
#include "effect/shared/catalog_effect.h"

struct D3DXVECTOR3;
class CEffectBeam;

namespace efEffect {

// A double spiral of crosses climbing `height` over 7/15 s from a radius of
// `size`, a fountain of 32 crosses at its top, then (sparkle count > 0)
// pairs of cross flashes every 0.05 s until `sparkles` pairs were made.
// The colour's alpha byte is the strength of every cross; an alpha of 0
// ends it at its next update. Plays "ef071"; at the fountain "ef112" with a
// flash of `flashSize` > 0, else "ef108" (not when there are no sparkles).
class CHealing : public CCatalogEffect {
 public:
  CHealing(const float position[3], float particleScale, std::uint32_t colour, int sparkles, float flashSize,
           float size, float height);
  bool Update(double dt) override;
  void SetPosition(const D3DXVECTOR3* at) override;
  // Clamped to 0..255.
  void SetAlpha(int alpha) override;

  float position[3];
  float size;
  float height;
  float particleSize;
  std::uint32_t colour;  // RGB, alpha byte zero
  std::int32_t alpha;
  double sparkleClock = 0.0;
  std::int32_t sparkles;
  std::int32_t sparkleIndex = 0;
  float flashSize;

 protected:
  // The closing stages both heals share: the fountain frame's flash and
  // sound, then the sparkle pairs (points from `SparklePoint`).
  bool Close(double dt, bool passed);
  virtual void SparklePoint(float out[3]);
};

// Crosses rising everywhere in a disc of radius R for 7/15 s, then a flash
// and six sparkle pairs in the disc. Always 0x6464C8 at alpha 200.
class CAreaHealing : public CHealing {
 public:
  CAreaHealing(const float position[3], float particleScale, float flashSize, float radius, float height);
  bool Update(double dt) override;

 protected:
  void SparklePoint(float out[3]) override;
};

// Wind streaks whirling about random axes for 0.3 s, then in the frame
// passing 0.4 s a spark burst and a cross flash ("ef014" large, else
// "ef228", 0.1 s late), and the end. Plays "ef70z".
class CPointCure : public CCatalogEffect {
 public:
  CPointCure(const float position[3], std::uint32_t colour, bool large, float crossScale, float size);
  bool Update(double dt) override;
  void SetPosition(const D3DXVECTOR3* at) override;
  // Replaces the colour's alpha byte.
  void SetAlpha(int alpha) override;

  float position[3];
  float size;
  std::uint32_t colour;
  std::uint8_t large;
  float crossScale;
};

// Crosses and balls rising and spinning round a unit with after-images, a
// pair each 0.4/17 s tick (three pairs in the disc mode of a spread over
// 1), for 7/17 s. A colour with no RGB draws at kind 2. Plays "ef109".
class CCureBadStatus : public CCatalogEffect {
 public:
  CCureBadStatus(const float position[3], std::uint32_t colour, float spread, float size);
  bool Update(double dt) override;

  float position[3];
  float quarter;
  float spread;
  std::uint32_t colour;
  std::uint8_t hasColour;
};

// Two scrolling pillars, a shower of crosses until 1.0 s, at 1.2 s `flashes`
// pairs of cross flashes (and one large flash of 4 × flashSize when that is
// above 0), then ten wind ticks 0.1 s apart and the end. The flash count is
// clamped to 0..64. Plays "ef107"; "ef108" and "ef112" with flashes.
class CRevival : public CCatalogEffect {
 public:
  CRevival(const float position[3], int flashes, float flashSize, bool blue, float size);
  bool Update(double dt) override;

  float position[3];
  float size;
  std::int32_t windTicks = 0;
  std::int32_t flashes;
  float flashSize;
  std::uint8_t blue;
};

// A flash-pair count from a request value: clamped in double to 0..64 (NaN
// 0), logged once when clamped.
int RevivalFlashCount(double value);

// Two scrolling pillars drifting from the first colour to the second, built
// on the first update (after any delay), and a shower of crosses of mixed
// colours until 0.4 s. Plays "ef107".
class CFortune : public CCatalogEffect {
 public:
  CFortune(const float position[3], std::uint32_t first, std::uint32_t second, double pillarLife, float size);
  bool Update(double dt) override;

  double pillarLife;
  float position[3];
  float size;
  std::uint32_t first, second;
  float firstChannels[4], secondChannels[4];  // RGB raised by 0.3, alpha
  std::uint8_t started = 0;
};

// Id 722: three fortunes 0.3 s apart. Id 589: a flash and 32 glittering
// crosses thrown out on the camera's side.
void SpawnFortune(const float position[3], float s);
void SpawnCrossSparkleBurst(const float position[3], float s);

// ---- drain orbs ----

// An orb leaping up out of the source and curving onto the target at 60
// units a second (its time sped by `rate`), laying a "beam_00" ribbon with a
// "par01" head (made on its first update; a beam that cannot be made is
// tried again next update) and dropping at most one sparkle per update. It
// ends on the update after it arrives; the beam lives on.
class CDrain : public CCatalogEffect {
 public:
  CDrain(const float source[3], const float target[3], float size, std::uint32_t trailColour,
         std::uint32_t headColour, std::uint32_t sparkleColour, double rate);
  bool Update(double dt) override;

  std::uint8_t arrived = 0;
  std::uint8_t wasArrived = 0;
  double trailLife = 0.3;
  float position[3];
  float target[3];
  float launch[3];
  float size;
  CEffectBeam* beam = nullptr;  // not owned
  double rate;
  std::uint32_t trailColour, headColour, sparkleColour;
};

// Test seam: while set, an orb's beam cannot be made when it returns true.
void SetDrainBeamRefusal(bool (*refuse)());

// Volleys of orbs 0.1 s apart, each with "ef048": three blue (id 315),
// purple (72, 316), blue and purple with the second sounds (81, 92, 311; 82,
// 313, 399), green after `delay` (566); six purple at double speed from the
// target moved by (angle × reach, rise, 0) (155).
void SpawnDrainBlue(const float source[3], const float target[3], float scale);
void SpawnDrainPurple(const float source[3], const float target[3], float scale);
void SpawnDrainBlue2(const float source[3], const float target[3], float scale);
void SpawnDrainPurple2(const float source[3], const float target[3], float scale);
void SpawnDrainGreen(const float source[3], const float target[3], float scale, double delay);
void SpawnDrainSwarm(const float target[3], float angle, float reach, float rise, float scale);
// 120 motes rising over a disc of `radius`, 0.01 s apart, at the alpha
// floor(A² / 255) × 0.6; plays "ef077b" and returns what that returns.
int SpawnRisingMotes(const float position[3], std::uint32_t colour, float radius, int kind);
int SpawnRisingMotesViolet(const float position[3], float radius);

// ---- poison, blindness and failed items ----

class CBatBlind;

// Three "smoke_00" puffs of kind 2 thrown out round the centre; true.
bool SpawnSmokeBurst3(const float centre[3], std::uint32_t colour, float scale, const float* drift,
                      double startElapsed, double lifeDivisor);

// Smoke bursts each 0.04 s until 0.6 s, then rising bubbles; ends at 1.2 s.
class CBatPoison : public CCatalogEffect {
 public:
  CBatPoison(const float position[3], std::uint32_t smokeColour, std::uint32_t bubbleColour, int bubbleKind, float size,
             float heightFactor);
  bool Update(double dt) override;

  float position[3];
  float size, heightFactor;
  std::uint32_t smokeColour, bubbleColour;
  std::int32_t bubbleKind;
};

// Smoke bursts each 0.02 s for 1.2 s; its three sounds at 0.01 s.
class CBatFailItem : public CCatalogEffect {
 public:
  CBatFailItem(const float position[3], std::uint32_t smokeColour, std::uint32_t secondColour, float size,
               float heightFactor);
  bool Update(double dt) override;

  float position[3];
  float size, heightFactor;
  std::uint32_t smokeColour, secondColour;
};

// The blinding smoke's body (id 365): a bubble pool's smoke at once, then
// at most one a frame each 0.1 s; false after the tenth.
bool UpdateBatBlind(CBatBlind& blind, double dt);

// Thirty glow balls rising round the point from 0.6 of the colour's alpha.
void SpawnBallStream(const float position[3], std::uint32_t colour, float s, int kind, double delay);
// `count` bubbles 0.02 s apart, a smoke puff and four smokes.
void SpawnBubblePool(const float position[3], std::uint32_t colour, float s, int count);
// A wind swirl orbiting the centre four turns a second, mirrored at random;
// false when refused.
bool SpawnWindSwirl(const float centre[3], float startSize, float endSize, float radius, float azimuth, double life,
                    double delay);
// 120 swirls up and down a column of `height`, and three sounds.
void SpawnWindSpiral(const float position[3], float s, float height, double delay);
// Ids 29/92/360, 30/361, 32/33, 395 (without its slash impacts), 31/362.
void SpawnPoisonCloud(const float position[3], float s);
void SpawnPoisonStream(const float position[3], float s);
void SpawnPoisonSmoke(const float position[3], float s);
void SpawnPoisonStrike(const float position[3], float s);
void SpawnPoisonPool(const float position[3], float s);

// ---- stat-down streaks, webs, poison vortex and seal rings ----

// Sixty coloured light streaks falling onto a unit, one each 0.015 s, from
// (3 to 3.5) × height above to (1 to 1.5) × height below the point, within
// `radius` of its vertical; ends with the sixtieth (refused streaks count).
// Plays "ef064" and "ef098".
class CDowner : public CCatalogEffect {
 public:
  CDowner(const float position[3], std::uint32_t colour, float height, float radius);
  bool Update(double dt) override;
  void SetPosition(const D3DXVECTOR3* at) override;

  float position[3];
  float height;
  float radius;
  std::uint32_t colour;
  std::int32_t streaks = 0;
};

// The ring curves: 1 held to 0.2, falling to 0 at 0.6; 0 until 0.65 (or
// 0.3), then rising to 1 at the end; two swells, 0.2-0.6 and 0.6-0.8, then 1.
float EaseHoldFall(double x);
float EaseLateRise65(double x);
float EaseLateRise30(double x);
float EaseDoublePulse(double x);
// A position winding about its start in the horizontal plane: with
// c = curve(t), radius c × A.x at the angle A.y + c × A.z.
bool SpiralMotion(float* out, const float* start, double elapsed, double life, EaseFunction ease, const float* a,
                  const float* b);

// One smoke jet thrown out by up to `spread` × scale and up, falling back
// inward; it starts at `startElapsed`. Null when refused.
CBillboard* SpawnSmokeJet(const float position[3], std::uint32_t colour, float scale, float spread, int kind,
                          double life, double startElapsed);
// 200 steps of four jets winding in from `radius` over `sweep` radians in
// the plane facing the camera over `delay` seconds, and two poison clouds
// starting after `delay`.
void SpawnPoisonVortex(const float position[3], float s, float radius, float sweep, double delay);

// Ids 39/355 and 40/356: red and orange streaks. Id 391: forty falling
// sparkles down a column, then blue streaks.
void SpawnDownerRed(const float position[3], float s);
void SpawnDownerOrange(const float position[3], float s);
void SpawnDownerSparkle(const float position[3], float s);
// Ids 93, 396: five webs 0.07 s apart.
void SpawnSpiderWeb(const float position[3], float s);
// Id 720: a dark and a red poison cloud.
void SpawnDarkPoison(const float position[3], float s);
// Id 388: three rings winding onto the unit. Ids 647 and 657: three pairs
// of rings shrinking late (657: pulsing twice).
void SpawnRingSpiral(const float position[3], float s);
void SpawnSealRings(const float position[3], float s);
void SpawnSealRingsPulse(const float position[3], float s);

// Id 17: a spark flash and one magic ring.
void SpawnRingImpact(const float position[3], float s);

// ---- falling leaves ----

class CSakura;
// The leaf shower's update: ten leaves per 0.01 s mark, each thrown out
// and gliding down to the floor height; false once `limit` leaves were
// thrown (refused leaves count).
bool UpdateSakura(CSakura& shower, double dt);
// Id 586's shower (no glide hold), registered.
CSakura* SpawnLeafShower(const char* texture, const float position[3], float leafSize, std::uint32_t colour,
                         float spread, int limit, float floorHeight, int kind, double duration, double delay);
// Id 393: an area heal and three leaf showers 0.2 s apart over it.
void SpawnLeafHealing(const float position[3], float s, float h);

// Id 27: a white cure. Id 28: sixty drops falling round the point, then a
// cure of spread s starting 0.6 s later.
void SpawnCureWhite(const float position[3], float s);
void SpawnCureRain(const float position[3], float s);
// Id 23: an area heal of radius s and height h.
void SpawnAreaHealing(const float position[3], float s, float h);
// Ids 20, 392 (blue) and 24, 613 (violet): the small healing spiral.
void SpawnHealSmall(const float position[3], float s, float h);
void SpawnHealSmallViolet(const float position[3], float s, float h);
// Id 390: forty drops, forty sparkles and a small violet heal 0.3 s later.
void SpawnHealRain(const float position[3], float s, float h);
// Id 5: a combo aura coloured by sub-kind, stepping in the slow group.
void SpawnComboAura(const float position[3], float s, int subKind);
// The magic hits of ids 13/84, 14, 15/602 and 16/603.
void SpawnImpactCombo(const float position[3], float s, float h);
void SpawnMagicHitBlueSet(const float position[3], float s, float h);
void SpawnMagicHitOrange(const float position[3], float s, float h);
void SpawnMagicHitOrangeSet(const float position[3], float s, float h);

}  // namespace efEffect
