#pragma once
// The effects their owners keep: marks on the field (magic circle,
// twinkles, smoke plume, encounter rings, magic barrier), trap marks,
// capture rings and seal charms, the galaxy ball with the energy ball and
// the magma, and the machine-gun tracer. None of the kept ones registers
// itself or ends by itself: the owner registers it (or steps it), moves it
// through the setters and deletes it. Alphas and opacities given to the
// setters are clamped to 0..255 (0 pauses the emission). Colours are ARGB,
// sizes half extents, times seconds; random values come from the
// program-wide xorshift in the order the functions draw them.
//
// Main thread only.
#include <cstdint>
#include <vector>

#include "effect/shared/catalog_effect.h"
#include "effect/shared/ticks.h"

struct D3DXVECTOR3;
struct EffectRequest;
class CBillboard;

namespace efEffect {

class CMagicBarrier;
class CEncount;
class CEnergyBall;
class CMagma;

// The frame time an emitter uses: dt when its update mask shares a bit
// with the engine's current mask, else 0.
double EmitterStep(const CEffect& effect, double dt);

// ---- field marks ----

// One frame of a magic circle over the clock's span (dt long, ending at T):
// shadows each 0.2 s, rune rings and sparks each 0.1 s, pulses each 0.6 s;
// the i-th piece of a stream in the frame starts dt − period × i old.
void EmitCircleMarks(const float position[3], std::uint32_t colour, float size, int alpha, ClockSpan span);

// A mark that stands at a point at a size, tinted and faded through the
// setters: position (slot 1), size (2), colour (3), alpha (4, clamped).
class CFieldMark : public CCatalogEffect {
 public:
  CFieldMark(const float position[3], float size, std::uint32_t colour);
  void SetPosition(const D3DXVECTOR3* at) override;
  void SetScale(float s) override { size = s; }
  void SetColor(std::uint32_t argb) override { colour = argb; }
  void SetAlpha(int value) override;

  float position[3];
  float size;
  std::uint32_t colour;
  std::int32_t alpha = 255;
};

// A pulsing magic circle that starts as if it had run for a second.
class CCircleTrap : public CFieldMark {
 public:
  CCircleTrap(const float position[3], float size);
  bool Update(double dt) override;
};

// A twinkling cross every 0.2 s round the point.
class CTwinkle : public CFieldMark {
 public:
  CTwinkle(const float position[3], float size);
  bool Update(double dt) override;
};

// Three drifting smoke billboards every 0.06 / rate s.
class CSmokeTest : public CFieldMark {
 public:
  CSmokeTest(const float position[3], float size);
  bool Update(double dt) override;

  double rate = 1.0;
};

// One "mag_deff" shell of the barrier, already `startElapsed` old.
void SpawnBarrierShell(const CMagicBarrier& barrier, double startElapsed);
// The barrier's first update lays the 60 shells of a full barrier (start
// elapsed 0.3 × i); then a shell each 0.3 s while its alpha is not 0.
bool UpdateMagicBarrier(CMagicBarrier& barrier, double dt);
// Four streams of raised aura rings (each 0.05, 0.1, 0.15, 0.2 s); the
// alpha is not read.
bool UpdateEncount(CEncount& mark, double dt);

// ---- trap marks, capture, seal charms ----

// A trap's mark: shadows, turning rings, wide rings and rising motes (or
// rising arc models with the model flag) and dust, while the opacity is not
// 0. A colour without RGB draws white at kind 6 (darkening).
class CTrap : public CCatalogEffect {
 public:
  CTrap(const float position[3], float size, std::uint32_t colour, bool dust, bool model);
  bool Update(double dt) override;
  void SetPosition(const D3DXVECTOR3* at) override;
  void SetScale(float s) override { size = s; }
  void SetColor(std::uint32_t argb) override;
  void SetAlpha(int value) override;

  float position[3];
  float size;
  std::uint32_t colour;
  std::int32_t opacity = 255;
  std::int32_t kind = 5;
  std::uint8_t dust;
  std::uint8_t model;
  std::uint8_t largeMotes = 0;
};

// Turning "s_ring0" rings each 0.1 s for `duration`; registered (mode 1).
class CHokaku : public CCatalogEffect {
 public:
  CHokaku(const float position[3], std::uint32_t colour, float spin, double duration, float ringSize);
  bool Update(double dt) override;

  double duration;
  float position[3];
  float ringSize;
  std::uint32_t colour;
  float spin;
};

// Sixty falling motes and sixty inward streaks, 0.01 s apart from `delay`.
void SpawnCaptureInflow(const float position[3], std::uint32_t colour, float s, double delay);
// A paper charm flying in; it holds and glows, or drops. Colour index 1..7
// (others white). Returns delay + 0.7, when the charm settles.
double SpawnSealCharm(const float position[3], int colourIndex, float x, bool success, double delay);
// Id 600: the two capture rings (the first at half alpha, spin −1) and the
// two inflows, the second 0.5 s later.
void SpawnCapture(const float position[3], std::uint32_t colour, float scale);

// ---- galaxy ball, energy ball, magma ----

// The spinning disc set of the galaxy and energy balls at `centre`: full
// size S × f_i at the fraction g of `life`, fading from h; each disc starts
// `startElapsed` old.
void SpawnGalaxyDiscs(const float centre[3], float S, float g, float h, double life, const std::uint32_t colours[4],
                      std::uint8_t visible, double startElapsed);

class CGalaxyBall : public CCatalogEffect {
 public:
  CGalaxyBall(const float centre[3], double duration, float size, std::uint8_t variant, double delay);
  bool Update(double dt) override;

  double duration;
  float centre[3];
  float size;
  float grow = 0.6f;
  float fadeFrom = 0.98f;
  std::uint8_t variant;
};

// The galaxy ball (v 1: id 424, T 3; v 0: id 661, T 2): motes gather 12
// above the point, the ball turns there with lightning, and bursts into
// sixteen strikes at B + 2T/3 (B = 0.7 T / 3).
void SpawnGalaxyBall(const float position[3], int variant, float s, double duration);
// The bodies of the energy ball (motes each 0.02 s, discs each 0.25 s) and
// of the magma (discs and eight lava drops each 0.1 s); always true.
bool UpdateEnergyBall(CEnergyBall& ball, double dt);
bool UpdateMagma(CMagma& magma, double dt);

// ---- machine gun ----

// A tracer that its owner steps (never registered); ends with its duration
// or its tracer. Slot 10 hands over the tracer's rectangle on its start
// side, a fifth shaved off top and bottom.
class CMachineGun : public CCatalogEffect {
 public:
  CMachineGun(const float position[3], float endWidth, double duration, double startTime, float length, float width);
  ~CMachineGun() override;
  bool Update(double dt) override;
  void Collect(std::vector<Record>& records) override { CollectRect(records); }
  void CollectRect(std::vector<Record>& records);

  double duration;
  float length;
  CBillboard* tracer = nullptr;  // owned, in no vertex manager
};

// Id 209: the muzzle flash, sparks and glow, and the returned tracer (start
// time, length from the angle and end width from the emphasis).
CMachineGun* SpawnMachineGun(const EffectRequest& request);

}  // namespace efEffect
