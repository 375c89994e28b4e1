#pragma once
// Marks kept on the floor by their owners: the web trap (with the web
// break and the wind burst), the ground fire (with the rising bubble and the
// bubble hit), the square trap, and the bodies of the yin-yang mark and the
// flower light (built in place, effect/dispatch/in_place.h). Colours are
// ARGB, sizes half extents, times seconds; random values come from the
// program-wide xorshift in the order the functions draw them.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "effect/shared/catalog_effect.h"

class CPrimitive;

namespace efEffect {

class CYinyang;
class CFlowerLight;

// ---- web trap ----

// A darkening "circle_02" disc, a web and a ring lying at the point, grown
// within 0.3 s and kept past their life until SetAlpha(0) fades them out
// over 0.5 s; then it ends. The three pieces are its own (in no manager):
// it steps and draws them itself, the disc multiplying the floor below. Two
// more web pieces flash once after 1.0 s. Plays "ef109b" and "ef075", and
// "ef107" after 1.0 s. Layer 5, registered with mode 1.
class CSetTrap : public CCatalogEffect {
 public:
  static constexpr double kFadeSeconds = 0.5;

  CSetTrap(const float position[3], float s);
  ~CSetTrap() override;
  // 0 starts the fade; any other value does nothing.
  void SetAlpha(int alpha) override;
  bool Update(double dt) override;
  bool Draw() override;

  std::vector<CPrimitive*> pieces;
  double fadeTime = 0.0;  // 0 while the mark stays
  double fadeClock = 0.0;
  std::uint32_t shadowColour = 0x64FFFFFFu;  // the kind-6 disc
  std::uint32_t markColour = 0xC86464C8u;    // the web and the ring
};

// A web and a ring fading at the point and six web fragments tearing out of
// it 0.1 s apart; plays "ef107", "ef075b" and "ef098".
void SpawnWebBreak(const float position[3], float s);
// One wind ring per 0.1 s of `duration` (NaN or below 0.1 s: none; at most
// 64, logged once), 0.1 s apart, and twenty "ball_03" sparks thrown up;
// plays "ef600".
void SpawnWindBurst(const float position[3], float s, double duration);

// ---- ground fire ----

// A patch of fire (mode non-zero: kind-5 puffs of 0.6 s) or smoke (mode 0:
// kind-2 puffs of 3.0 s) releasing a "smoke_00" puff every 0.06 s of its
// elapsed time out of a disc of radius `size`. Never registered, never ends
// by itself: its owner steps it and stops it (SetColour with alpha byte 0,
// SetAlpha(0)); the stopping update still makes its puffs, then returns
// false. Layer 5.
class CGroundFire : public CCatalogEffect {
 public:
  static constexpr double kPuffInterval = 0.06;

  CGroundFire(const float position[3], std::uint32_t colour, std::uint8_t mode, float size, float rise);
  void SetColor(std::uint32_t argb) override;
  void SetAlpha(int alpha) override;
  // Expects elapsed already advanced by dt (as the registry steps it).
  bool Update(double dt) override;

  float position[3];
  float size;
  float rise;
  std::uint32_t colour;
  std::uint8_t mode;
  std::uint8_t stopped = 0;
  // The age every new puff starts at (set only while running ahead).
  float preAge = 0.0f;
};

// One puff at the position (kind 5 fire, kind 2 smoke), `preAge` old.
void SpawnGroundFirePuff(const float position[3], std::uint32_t colour, float size, float rise, double life,
                         double preAge);
void SpawnGroundSmokePuff(const float position[3], std::uint32_t colour, float size, float rise, double life,
                          double preAge);
// The patch of ids 282 (fire) and 283 (smoke) at P, scale s, already run
// ahead for its puffs' life (36 or 180 updates of 1/60 s), so that it is
// fully burning from its first frame. Unregistered; the caller owns it.
CGroundFire* SpawnGroundFire(const float position[3], float s, bool smoke);
// A "bubble_00" sprite rising 4 s over 1.8 s, swaying to one side (a
// uniform integer's parity) by a sine that is 0 at both ends.
void SpawnRisingBubble(const float position[3], float s);
// A blue hit flash, eight sparks, two rings and twenty "Bubble_add"
// bubbles bursting out of the point; plays "sb002" and "sb005".
void SpawnBubbleHit(const float position[3], float s);

// ---- yin-yang mark and square trap ----

// Every 0.2 s a dark "square01" shadow (alpha 120 A / 255), every 0.1 s a
// flicker "square03" (A × 0.3) and every 0.9 s a growing "square02" frame
// (A × 0.7) in the colour's RGB, A its alpha byte. SetShown hides and shows
// it (time runs on); SetAlpha(0) ends it at the next update, any other
// value takes that back. Layer 16, registered with mode 1.
class CSquareTrap : public CCatalogEffect {
 public:
  CSquareTrap(const float position[3], std::uint32_t colour, float size);
  void SetPosition(const D3DXVECTOR3* at) override;
  void SetScale(float scale) override;
  void SetAlpha(int alpha) override;
  // The second argument is not read.
  void SetSwitch(int on, int value) override;
  bool Update(double dt) override;

  float position[3];
  float size;
  std::uint32_t colour;
  std::uint8_t shown = 1;
  std::uint8_t ending = 0;
};

// The yin-yang mark's update: a slowly turning "yinyang" sign every 0.03 s,
// rings every 0.7 s, sparks and motes every 0.05 s, each stream switching
// between a darkening (kind 6) and a glowing (kind 5) look with every
// piece. Never ends.
bool UpdateYinyang(CYinyang& mark, double dt);

// ---- flower light ----

// The flower light's update: ground pulses (a flat ring and its
// camera-facing twin) every 0.1 s, a wide ring pair every 0.9 s, a rising
// streak and a mote every 0.1 s. Nothing while paused; false once hidden.
bool UpdateFlowerLight(CFlowerLight& light, double dt);

}  // namespace efEffect
