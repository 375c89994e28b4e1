// The ground fire, the rising bubble and the bubble hit.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/traps.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_blows;

namespace detail_ground_fire {

// Makes a lasting ground fire or smoke from a stream of single puffs, and also the rising bubble
// and the bubble hit. CGroundFire emits puffs on a tick through two thin wrappers around
// GroundPuff until it is told to stop. SpawnGroundFire first runs a new fire through one whole
// puff life, so that it appears already burning.
constexpr double kRunAheadStep = 1.0 / 60.0;
const float kFireUp[3] = {0.0f, 1.0f, 0.0f};

// Spawns one puff at a random spot within size of the position. Fire and smoke share this code and
// differ in the kind and life passed in.
void GroundPuff(const float position[3], std::uint32_t colour, float size, float rise, double life, double preAge,
          int kind) {
  const float w = (Unit() * 0.29999995f + 0.6f) * size;
  const float rotation = Unit() * 6.2831855f;
  const float theta = UnitBelowOne() * kTwoPi;
  const float q = Unit() * size;
  const float at[3] = {position[0] + q * std::cos(theta), position[1], position[2] + q * std::sin(theta)};
  CBillboard* b = NewBillboard("smoke_00", Template(at, w, w, colour, rotation), kind, life);
  if (!b) return;
  // Dividing the speed by life and the acceleration by life squared makes the height reached
  // independent of life, which must not be zero. The speed alone carries the puff up by size over
  // its life.
  const float perLife = static_cast<float>(1.0 / life);
  const float perLife2 = static_cast<float>(1.0 / (life * life));
  const float v[3] = {0.0f, size * perLife, 0.0f};
  const float g[3] = {0.0f, (Unit() * 0.5f + 0.75f) * rise * perLife2, 0.0f};
  Ballistic(b, v, g, EaseLinear);
  SizeTo(b, 2.4f * w, 2.4f * w, EaseLinear);
  Envelope(b, 0.2f, 0.6f);
  // Starts the puff partway through its tracks: a preAge of 0.3 in a life of 0.6 begins at the
  // midpoint.
  b->elapsed = preAge;
  b->depthTest = 1;
}

// Direction(second draw, first draw) from two angle draws.
void SwappedDirection(float out[3]) {
  const float first = UnitBelowOne() * kTwoPi;
  const float second = UnitBelowOne() * kTwoPi;
  BlowDirection(second, first, out);
}

}  // namespace detail_ground_fire

using namespace detail_ground_fire;

// ---- CGroundFire ----

CGroundFire::CGroundFire(const float position_[3], std::uint32_t colour_, std::uint8_t mode_, float size_,
                         float rise_)
    : CCatalogEffect(5, 0.0, 0), size(size_), rise(rise_), colour(colour_), mode(mode_) {
  std::copy(position_, position_ + 3, position);
}

void CGroundFire::SetColor(std::uint32_t argb) {
  // Tests the alpha byte alone: 0x00FFFFFF stops the fire, 0x01000000 does not. The colour of the
  // puffs stays the one given at construction.
  if (argb < 0x01000000u) stopped = 1;
}

void CGroundFire::SetAlpha(int alpha) {
  if (alpha == 0) stopped = 1;
}

// A stop shows in the return value after this step's puffs are out; puffs already spawned are
// separate billboards with their own life.
bool CGroundFire::Update(double) {
  const int n = ticks(Span(*this), kPuffInterval);
  for (int i = 0; i < n; ++i) {
    if (mode != 0) SpawnGroundFirePuff(position, colour, size, rise, 0.6, preAge);
    else SpawnGroundSmokePuff(position, colour, size, rise, 3.0, preAge);
  }
  return stopped == 0;
}

void SpawnGroundFirePuff(const float position[3], std::uint32_t colour, float size, float rise, double life,
                         double preAge) {
  GroundPuff(position, colour, size, rise, life, preAge, 5);
}

void SpawnGroundSmokePuff(const float position[3], std::uint32_t colour, float size, float rise, double life,
                          double preAge) {
  GroundPuff(position, colour, size, rise, life, preAge, 2);
}

CGroundFire* SpawnGroundFire(const float position[3], float s, bool smoke) {
  auto* fire = smoke ? new CGroundFire(position, 0xA0A0A0A0u, 0, s, 12.0f * s + 15.0f)
                     : new CGroundFire(position, 0xA0C85032u, 1, s, 4.0f * s);
  // Runs the puffs' life ahead, each puff as old as it would be by now.
  const int updates = smoke ? 180 : 36;
  // The step count times 1/60 s equals this life: 180 steps make 3 s and 36 make 0.6 s. The lives
  // also match those passed in Update, so change all of them together.
  const double life = smoke ? 3.0 : 0.6;
  for (int i = 0; i < updates; ++i) {
    fire->Advance(kRunAheadStep);
    // Must be set before Update, which hands it to the puffs. For fire it falls from 0.6 at the
    // first step to about 0.017 at the last, so the oldest puffs are at their end and the newest
    // barely begun.
    fire->preAge = static_cast<float>(life - i * kRunAheadStep);
    fire->Update(kRunAheadStep);
  }
  // From here on puffs are born in real time and have to start at age zero.
  fire->preAge = 0.0f;
  return fire;
}

// ---- bubbles ----

void SpawnRisingBubble(const float position[3], float s) {
  const float w = (Unit() * 0.20000002f + 0.4f) * s;
  auto* bubble = Attach(new CBBSprite(Template(position, 0.2f * w, 0.2f * w, 0xC8C86496u), 5, 1.8), "bubble_00");
  if (!bubble) return;
  bubble->sheet.mode = 2;
  // Equal to the billboard's life, so the animation spans the bubble's whole rise. The half-size
  // cells in two columns make a sheet of four frames.
  bubble->sheet.duration = 1.8;
  bubble->sheet.cellSize[0] = bubble->sheet.cellSize[1] = 0.5f;
  bubble->sheet.columns = 2;
  bubble->sheet.frameCount = 4;
  bubble->sheet.firstFrame = 0;
  bubble->sheet.easing = EaseCube;
  // The lowest bit of the draw picks the side; the sway is then 0.6 to 1 times s along x.
  const float side = (varune::global_int_draw() & 1) != 0 ? s : -s;
  const float to[3] = {position[0], position[1] + 4.0f * s, position[2]};
  const float sway[3] = {(Unit() * 0.39999998f + 0.6f) * side, 0.0f, 0.0f};
  bubble->channels[CHANNEL_POSITION].Set(SwayLerpMotion, EaseLinear, to, sway, 3);
  SizeTo(bubble, w, w, EaseLinear);
  bubble->depthTest = 1;
}

void SpawnBubbleHit(const float position[3], float s) {
  SpawnHitFlash(position, 0xDC3232C8u, s, 0.0);
  const float sparkReach = 1.1f * s;
  for (int i = 0; i < 8; ++i) {
    const float alpha = (Unit() * 3.1415927f) * 2.0f;
    // The thickness, 0.105 to 0.1575, does not depend on s, whereas length and reach do. The
    // streak starts with no length and thins to half while it stretches.
    const float h = (Unit() * 0.69999993f + 1.4f) * 0.15f * 0.5f;
    const float length = (Unit() * 0.20000002f + 0.4f) * sparkReach * 1.7f;
    CPrimitive* p = Attach(new CPrimitive(Template(position, h, 0.0f, 0x8C6464C8u, alpha), 5, 0, kFireUp, 0, 0.21),
                           "ball_03");
    if (!p) continue;
    SizeTo(p, h * 0.5f, length, EaseLinear);
    // Negative, so the streak flies against d, 1.2 to 1.8 times sparkReach away. Using d as its
    // axis still lays it along its path.
    const float reach = (-1.2f - Unit() * 0.5999999f) * sparkReach;
    float d[3];
    SwappedDirection(d);
    const float to[3] = {position[0] + d[0] * reach, position[1] + d[1] * reach, position[2] + d[2] * reach};
    MoveTo(p, to, EaseLinear);
    Envelope(p, 0.0f, 0.8f);
    p->depthTest = 0;
    // A random start up to 0.03 s late keeps the eight streaks from moving as one.
    p->elapsed = -(EffectRandom() * 0.03);
    std::copy(d, d + 3, p->axis);
    p->orient = 1;
    p->faceCamera = 1;
  }
  for (int r = 0; r < 2; ++r) {
    CBillboard* ring = SpawnBillboard("circle_11", position, 0.4, 1.5f * s, 0x646464C8u, 5);
    if (ring && r == 1) ring->elapsed = -0.05;
  }
  const float bubbleReach = 1.4f * s;
  for (int i = 0; i < 20; ++i) {
    // The first ten bubbles are 0.28 to 0.42 in size and the last ten half that; both groups
    // travel the same range of distances.
    const float k = i < 10 ? 1.0f : 0.5f;
    const float b = (Unit() * 0.69999993f + 1.4f) * 0.4f * 0.5f * k;
    (void)Unit();  // drawn and not used
    CBillboard* bubble = NewBillboard("Bubble_add", Template(position, b, b, 0xA0FFFFFFu), 5, 0.7 * 0.7);
    if (!bubble) continue;
    const float reach = (-1.2f - Unit() * 0.5999999f) * bubbleReach;
    float d[3];
    SwappedDirection(d);
    const float to[3] = {position[0] + d[0] * reach, position[1] + d[1] * reach, position[2] + d[2] * reach};
    MoveTo(bubble, to, EaseRoot2);
    Envelope(bubble, 0.0f, 0.9f);
    bubble->depthTest = 0;
    bubble->elapsed = -(EffectRandom() * 0.06999999999999999);
  }
  PlayEffectSound("sb002", 100, 0.0);
  PlayEffectSound("sb005", 100, 0.0);
}

}  // namespace efEffect
