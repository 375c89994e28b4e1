// Heals and cures: the healing spiral and the area heal, the point cure,
// the bad-status cure and the revival, and their small composites.
#include "effect/catalog/b/heals.h"

#include <algorithm>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/a/ice.h"
#include "effect/catalog/a/marks.h"
#include "effect/catalog/a/marks_common.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/easings.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "vlib/d3dx_math.h"

namespace efEffect {

using namespace detail_blows;
using detail_marks::FlickerAlpha;

namespace {

// One step of the heals lasts 1/150 s, so this length holds 70 of them. It sets how long crosses
// are made, when the closing flash comes and when the sparkle clock may start, so a change moves
// all three together.
constexpr double kSpiralTime = 7.0 / 15.0;
constexpr float kQuarterTurn = 0.785398185f;  // π/4
const float kUp[3] = {0.0f, 1.0f, 0.0f};

// Sizes up to 3 leave the scale as it is, and above that it grows by one scale for each 6 units: a
// size of 9 gives 6 / 6 + 1 = 2 × scale. The max keeps small sizes from shrinking the crosses.
float ParticleSize(float size, float scale) { return (std::max(size - 3.0f, 0.0f) / 6.0f + 1.0f) * scale; }

// ±(2π − π U) past the start rotation, the sign from one raw step.
void TurnAway(CBillboard* b, float rotation) {
  // The sign takes its own draw before the angle. With U from 0 to 1 the turn is between half a
  // turn and a full turn, so a cross visibly spins whichever way it goes.
  const float sigma = (BlowX() & 1u) != 0 ? -1.0f : 1.0f;
  const float to = (kTwoPi - kBlowPi * Unit()) * sigma + rotation;
  b->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &to, nullptr, 1);
}

// A "cross_00" of the heals: life, size and rotation drawn in that order;
// null when refused.
CBillboard* HealCross(const float at[3], float particleSize, std::uint32_t rgb, float* rotationOut) {
  // Each draw has its own statement because C++ leaves the order of evaluation inside an argument
  // list open, and the shared random sequence depends on that order. The life comes out between
  // 1.0 and 1.6.
  const double life = 2.0 * (0.5 + 0.3 * Unit());
  const float s = (0.4f + 0.6f * Unit()) * particleSize;
  const float rotation = Unit() * kTwoPi;
  *rotationOut = rotation;
  // The alpha byte is cleared here, as the callers give the cross its strength afterwards through
  // FlickerAlpha.
  return NewBillboard("cross_00", Template(at, s, s, rgb & 0x00FFFFFFu, rotation), 5, life);
}

// The two angles are drawn into named values first, so that the first draw is the first argument
// whatever order the compiler evaluates arguments in.
D3DXVECTOR3 TwoDrawDirection() {
  const float a = Unit() * kTwoPi;
  const float b = Unit() * kTwoPi;
  return DirectionFromAngles(a, b);
}


// The two upright "effect01" pillars of the revival and the fortune, their
// pictures scrolling sideways in opposite directions.
void LightPillars(const float top[3], float S, float depth, std::uint32_t colour, double life,
                  const float* colourTo) {
  // Both callers place `top` at 1.6 × `depth` above the unit: the revival at 9.6 S for 6 S, the
  // fortune at 2.4 S for 1.5 S. A refused pillar is skipped and the other is still tried. A null
  // `colourTo` leaves the colour unchanged, as the revival wants.
  for (int k = 0; k < 2; ++k) {
    BillboardParam p = Template(top, 0.5f * S, 0.0f, colour, 0.0f, 0.0f, 1.0f);
    p.uv[1] = 0.01f;
    auto* pr = Attach(new CPrimitive(p, 5, 1, kUp, 0, life), "effect01");
    if (!pr) continue;
    pr->faceCamera = 1;
    SizeTo(pr, 1.2f * S, -depth, EaseRoot4);
    const float drift = k == 0 ? 0.5f : -0.5f;
    const float rate[4] = {drift, 0.0f, drift, 0.0f};
    pr->channels[CHANNEL_UV].Set(DriftValue4, EaseLinear, rate, nullptr, 4);
    if (colourTo) pr->channels[CHANNEL_COLOR].Set(LerpValue4, EaseLinear, colourTo, nullptr, 4);
    Envelope(pr, 0.2f, 0.8f);
    pr->depthTest = 0;
  }
}

// A byte of a mixed channel: 255 from 1 up, 0 from 0 down.
std::uint32_t MixedByte(float c) {
  // The channels raised by RaisedChannels can reach 1.3, so a mix may lie above 1. Without the
  // clamp such a value would pass 255 and spill into the neighbouring channel when it is shifted
  // into place. In between it rounds to the nearest: 0.25 gives 64.25 and so 64.
  if (c >= 1.0f) return 255u;
  if (c <= 0.0f) return 0u;
  return static_cast<std::uint32_t>(c * 255.0f + 0.5f);
}

// One cross of the revival's and the fortune's shower, falling onto the
// unit from 5 to 6 sizes up. With `mixA` and `mixB` (red, green, blue as
// floats) its colour is A + (B − A) U at alpha 0xC8, drawn after its place.
void ShowerCross(const float position[3], float S, std::uint32_t colour, const float* mixA = nullptr,
                 const float* mixB = nullptr) {
  const double life = EffectRandom() * 0.6 + 1.2;
  const float b = (Unit() * 0.15f + 0.15f) * S;
  const float phi = Unit() * kTwoPi;
  const float theta = UnitBelowOne() * kTwoPi;
  // The distance from the unit's vertical runs from 0.6 S at U = 0 down to 0.1 S at U = 1, which
  // leaves the very middle free.
  const float r = 0.6f * S - 0.5f * S * Unit();
  const float start[3] = {position[0] + std::cos(theta) * r, position[1] + (Unit() + 5.0f) * S,
                          position[2] + std::sin(theta) * r};
  if (mixA && mixB) {
    const float u = Unit();
    // The mix replaces whatever colour was passed in, which is why the fortune can pass 0. The
    // shift 16 − 8k puts red at bit 16, green at 8 and blue at 0. This draw happens only for mixed
    // colours, so the two kinds of shower use the random sequence differently.
    colour = 0xC8000000u;
    for (int k = 0; k < 3; ++k) colour |= MixedByte(mixA[k] + (mixB[k] - mixA[k]) * u) << (16 - 8 * k);
  }
  CBillboard* c = NewBillboard("cross_00", Template(start, b, b, colour, phi), 5, life);
  if (!c) return;
  // The fall is drawn apart from the start height. A start 5 to 6 S up less a fall of 5 to 6 S
  // ends between 1 S below and 1 S above the unit's point, so the crosses do not stop on one
  // level.
  const float to[3] = {start[0], start[1] + (-5.0f - Unit()) * S, start[2]};
  MoveTo(c, to, EaseSquare);
  TurnAway(c, phi);
  // The remainder gives 100 to 199, so the peak alpha lies between about 0.39 and 0.78.
  const float flicker = static_cast<float>(BlowX() % 100u + 100u) / 255.0f;
  c->channels[CHANNEL_ALPHA].Set(LerpValue1, EaseAbsSin5, &flicker, nullptr, 1);
  c->depthTest = 1;
}

}  // namespace

// ---- CHealing ----

CHealing::CHealing(const float position_[3], float particleScale, std::uint32_t colour_, int sparkles_,
                   float flashSize_, float size_, float height_)
    : size(size_),
      height(height_),
      particleSize(ParticleSize(size_, particleScale)),
      colour(colour_ & 0x00FFFFFFu),
      alpha(static_cast<std::int32_t>(colour_ >> 24)),
      sparkles(sparkles_),
      flashSize(flashSize_) {
  // The colour has been split by now: 0xC86464C8 is kept as the RGB 0x6464C8 and the alpha 200.
  // SetAlpha can then change the strength without touching the colour, and Close can put its own
  // full alpha on top.
  std::copy(position_, position_ + 3, position);
  Preload({"cross_00", "cross_01", "circle_01"});
  PlayEffectSound("ef071", 100, 0.0);
}

// A null leaves the place as it was. Crosses and flashes made after the call start from the new
// place.
void CHealing::SetPosition(const D3DXVECTOR3* at) {
  if (!at) return;
  position[0] = at->x;
  position[1] = at->y;
  position[2] = at->z;
}

// The new value counts for crosses made from the next update on. The closing flashes in Close are
// drawn at full alpha and do not follow it, but a 0 stops them too, because Update returns before
// it reaches Close.
void CHealing::SetAlpha(int alpha_) { alpha = std::clamp(alpha_, 0, 255); }

void CHealing::SparklePoint(float out[3]) {
  const D3DXVECTOR3 d = TwoDrawDirection();
  // The sparkles lie 0.7 to 1.5 × size from the middle of the column, so some sit inside the
  // spiral's radius and some outside.
  const float reach = (0.7f + 0.8f * Unit()) * size;
  out[0] = position[0] + d.x * reach;
  out[1] = position[1] + 0.5f * height + d.y * reach;
  out[2] = position[2] + d.z * reach;
}

// Returns whether the effect lives on. `passed` must be true just in the frame that goes past
// kSpiralTime, or the flash and its sound would repeat. With no sparkles the effect ends in that
// frame, silently; otherwise it goes on until the sparkle pairs are used up.
bool CHealing::Close(double dt, bool passed) {
  const std::uint32_t full = colour | 0xFF000000u;
  if (passed) {
    if (sparkles == 0) return false;
    if (flashSize > 0.0f) {
      const float at[3] = {position[0], position[1] + 0.5f * height, position[2]};
      SpawnCrossFlash(at, full, flashSize, kQuarterTurn, 0.8333333, 0.0);
      PlayEffectSound("ef112", 100, 0.0);
    } else {
      PlayEffectSound("ef108", 100, 0.0);
    }
  }
  if (elapsed < kSpiralTime || sparkles <= 0) return true;
  // The sparkles run on their own clock, which starts in the fountain's frame, so their 0.05 s
  // steps do not depend on where kSpiralTime falls. CHealing::Update also reads this clock: once
  // it has left 0, no more spiral is laid.
  const double sparkleBefore = sparkleClock;
  sparkleClock += dt;
  for (int n = ticks({sparkleBefore, sparkleClock}, 0.05); n > 0; --n) {
    for (int k = 0; k < 2; ++k) {
      const double life = (1.0 + 0.5 * EffectRandom()) / 1.5;
      float at[3];
      SparklePoint(at);
      const float s = (k == 0 ? 2.6f : 4.0f) * (0.8f + 0.4f * Unit()) * particleSize;
      SpawnCrossFlash(at, full, s, kQuarterTurn, life, 0.0);
    }
    // The count rises once for a pair and whether or not its flashes could be made. Returning from
    // inside the loop keeps a long frame, which may hold several ticks, from going over the limit.
    if (++sparkleIndex >= sparkles) return false;
  }
  return true;
}

bool CHealing::Update(double dt) {
  if (alpha == 0) return false;
  const auto A = static_cast<std::uint32_t>(alpha);
  // The frame that passes kSpiralTime still lays its last steps, because Close starts the clock
  // only at the end of this update. Without sparkles the clock stays at 0, but then the effect
  // ends in that same frame.
  if (sparkleClock == 0.0) {
    const int n = ticks(Span(*this), 1.0 / 150.0);
    for (int j = 0; j < n; ++j) {
      // The steps of one frame are spread along the path, 1/150 s apart from the frame's start, so
      // a slow frame leaves no clumps: one of 1/30 s lays about five. The cap matters in the last
      // frame, where f above 1 would make 1 − f negative and its root NaN.
      const double t = std::min(elapsed - dt + j / 150.0, kSpiralTime);
      const float f = static_cast<float>(t / kSpiralTime);
      // The angle covers two full turns over the climb. The fourth root keeps the spiral wide for
      // long and closes it late: at f = 1/2 the radius is still 0.84 × size, at 15/16 it is 0.5,
      // and at 1 it is 0, right under the fountain.
      const float a = 2.0f * kTwoPi * f;
      const float r = std::sqrt(std::sqrt(1.0f - f)) * size;
      const float offset[2] = {std::cos(a) * r, std::sin(a) * r};
      const float y = position[1] + f * height;
      for (int arm = 0; arm < 2; ++arm) {
        // The second arm is the first mirrored through the vertical axis, half a turn away at the
        // same height.
        const float sign = arm == 0 ? -1.0f : 1.0f;
        const float at[3] = {position[0] + sign * offset[0], y, position[2] + sign * offset[1]};
        float rotation = 0.0f;
        CBillboard* b = HealCross(at, particleSize, colour, &rotation);
        // A refused cross has already used its three draws in HealCross but skips those that
        // follow, so a refusal changes the random values of the crosses after it.
        if (!b) continue;
        const float low[3] = {at[0], at[1] - (1.0f + Unit()), at[2]};
        MoveTo(b, low, EaseSquare);
        TurnAway(b, rotation);
        FlickerAlpha(b, A);
        b->depthTest = 1;
        b->timeScale = 1.5;
      }
    }
  }
  const bool passed = crossed(Span(*this), kSpiralTime);
  if (passed) {
    const float top[3] = {position[0], position[1] + height, position[2]};
    // The fountain starts at the spiral's closing point. The sideways speed is at most `size` and
    // the upward speed 5 to 8, against a constant pull of 10 downwards.
    for (int i = 0; i < 32; ++i) {
      float rotation = 0.0f;
      CBillboard* b = HealCross(top, particleSize, colour, &rotation);
      if (!b) continue;
      const float angle = Unit() * kTwoPi;
      const float rho = Unit() * size;
      const float v[3] = {std::cos(angle) * rho, 5.0f + 3.0f * Unit(), std::sin(angle) * rho};
      const float g[3] = {0.0f, -10.0f, 0.0f};
      Ballistic(b, v, g, EaseLinear);
      FlickerAlpha(b, A);
      b->depthTest = 1;
      b->timeScale = 1.5;
    }
  }
  return Close(dt, passed);
}

// ---- CAreaHealing ----

CAreaHealing::CAreaHealing(const float position_[3], float particleScale, float flashSize_, float radius,
                           float height_)
    : CHealing(position_, particleScale, 0xC86464C8u, 6, flashSize_, radius, height_) {}

// Close calls this through the virtual, so the shared sparkle stage lands in a flat ring at half
// the height, 0.6 to 1.3 × size from the centre, rather than round a sphere.
void CAreaHealing::SparklePoint(float out[3]) {
  const float theta = UnitBelowOne() * kTwoPi;
  const float rho = (Unit() * 0.69999993f + 0.6f) * size;
  out[0] = position[0] + std::cos(theta) * rho;
  out[1] = position[1] + 0.5f * height;
  out[2] = position[2] + std::sin(theta) * rho;
}

bool CAreaHealing::Update(double dt) {
  if (alpha == 0) return false;
  const auto A = static_cast<std::uint32_t>(alpha);
  // The test uses the frame's start, so the frame that passes kSpiralTime still makes its crosses.
  // Two per tick over 70 ticks come to about 140, as many as the two arms of the spiral lay.
  if (elapsed - dt < kSpiralTime) {
    const int n = 2 * ticks(Span(*this), 1.0 / 150.0);
    for (int i = 0; i < n; ++i) {
      const double life = (Unit() * 0.3 + 0.5) * 2.0;
      const float b0 = (Unit() * 0.6f + 0.4f) * particleSize;
      const float phi = Unit() * kTwoPi;
      const float theta = UnitBelowOne() * kTwoPi;
      // The root spreads the crosses evenly over the disc. U = 0.25 gives half the radius, and a
      // quarter of the area lies inside that; without the root they would crowd at the centre.
      const float rho = std::sqrt(Unit());
      const float start[3] = {position[0] + std::cos(theta) * rho * size, position[1] + Unit() * 0.5f * height,
                              position[2] + std::sin(theta) * rho * size};
      CBillboard* b = NewBillboard("cross_00", Template(start, b0, b0, colour, phi), 5, life);
      if (!b) continue;
      // Starts lie in the lower half of the height and ends in the upper half, so no cross travels
      // downwards.
      const float to[3] = {start[0], position[1] + (0.5f + 0.5f * Unit()) * height, start[2]};
      MoveTo(b, to, EaseSquare);
      TurnAway(b, phi);
      FlickerAlpha(b, A);
      b->depthTest = 1;
      b->timeScale = 1.5;
    }
  }
  return Close(dt, crossed(Span(*this), kSpiralTime));
}

// ---- CPointCure ----

CPointCure::CPointCure(const float position_[3], std::uint32_t colour_, bool large_, float crossScale_, float size_)
    : size(size_), colour(colour_), large(large_ ? 1 : 0), crossScale(crossScale_) {
  std::copy(position_, position_ + 3, position);
  Preload({"wind_00", "ball_03", "cross_01", "circle_30"});
  PlayEffectSound("ef70z", 100, 0.0);
}

void CPointCure::SetPosition(const D3DXVECTOR3* at) {
  if (!at) return;
  position[0] = at->x;
  position[1] = at->y;
  position[2] = at->z;
}

// The streaks, the spark balls (at half) and the large ring follow this alpha. The crosses are
// drawn at full alpha and ignore it.
void CPointCure::SetAlpha(int alpha) {
  colour = (colour & 0x00FFFFFFu) | (static_cast<std::uint32_t>(std::clamp(alpha, 0, 255)) << 24);
}

bool CPointCure::Update(double) {
  if (elapsed < 0.3) {
    for (int n = ticks(Span(*this), 0.03); n > 0; --n) {
      CPrimitive* p = NewPrimitive("wind_00", Template(position, 0.0f, 0.0f, colour), 5, 0.5);
      if (!p) continue;
      SizeTo(p, 1.4f * size, 1.4f * size, EaseLinear);
      // The streak grows from nothing to 1.4 × size while it makes one whole turn. Its axis is a
      // fresh random direction, so the streaks cross one another from many sides.
      const float turn = kTwoPi;
      p->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turn, nullptr, 1);
      Envelope(p, 0.1f, 0.8f);
      const D3DXVECTOR3 d = TwoDrawDirection();
      p->axis[0] = d.x;
      p->axis[1] = d.y;
      p->axis[2] = d.z;
      p->orient = 1;
    }
  }
  // Until the frame that passes 0.4 s the effect just waits. That frame makes the whole burst at
  // once and returns false, so nothing below can run twice.
  if (!crossed(Span(*this), 0.4)) return true;
  const std::uint32_t half = HalfAlpha(colour);
  for (int i = 0; i < 32; ++i) {
    const double life = 0.6 + 0.1 * Unit();
    const float s = (0.03f + 0.07f * Unit()) * size;
    CBillboard* b = NewBillboard("ball_03", Template(position, s, s, half), 5, life);
    if (!b) continue;
    const D3DXVECTOR3 d = TwoDrawDirection();
    // The reach runs from 1.5 × size at U = 0 down to 0.7 × size at U = 1, and the balls end in a
    // shell round the point.
    const float reach = 1.5f * size + Unit() * (0.7f * size - 1.5f * size);
    const float to[3] = {position[0] + d.x * reach, position[1] + d.y * reach, position[2] + d.z * reach};
    MoveTo(b, to, EaseRoot2);
    Envelope(b, 0.1f, 0.7f);
  }
  const std::uint32_t full = colour | 0xFF000000u;
  const float cross = 2.0f * size * crossScale;
  // The small cure gets one cross, turned by π/4. The large one adds an unturned cross over it,
  // and the ring below.
  for (int k = 0; k < (large ? 2 : 1); ++k) {
    CBillboard* b = NewBillboard("cross_01", Template(position, 0.0f, 0.0f, full, k == 0 ? kQuarterTurn : 0.0f), 5, 0.7);
    if (!b) continue;
    SizeTo(b, cross, cross, EaseSineArch);
    Envelope(b, 0.1f, 0.6f);
    b->depthTest = 0;
  }
  if (large) {
    if (CBillboard* b = NewBillboard("circle_30", Template(position, 0.0f, 0.0f, colour), 5, 0.7)) {
      const float ring = 2.5f * size * crossScale;
      SizeTo(b, ring, ring, EaseRoot2);
      Envelope(b, 0.0f, 0.7f);
      b->depthTest = 0;
    }
  }
  PlayEffectSound(large ? "ef014" : "ef228", 100, 0.1);
  return false;
}

// ---- CCureBadStatus ----

CCureBadStatus::CCureBadStatus(const float position_[3], std::uint32_t colour_, float spread_, float size_)
    : quarter(0.25f * size_), spread(spread_), colour(colour_), hasColour((colour_ & 0x00FFFFFFu) != 0 ? 1 : 0) {
  std::copy(position_, position_ + 3, position);
  Preload({"ball_03", "cross_00"});
  PlayEffectSound("ef109", 100, 0.0);
}

bool CCureBadStatus::Update(double) {
  // `quarter` is a fourth of the given size, so 4 × q in the lines below is the full size again.
  const float q = quarter;
  const bool disc = spread > 1.0f;
  // The step is 0.4 / 17 s and the effect lasts 7 / 17 s, which holds 17 whole steps: about 17
  // pairs, or 51 in the disc mode. A spread of exactly 1 still counts as the ball mode, and
  // SpawnCureWhite relies on that.
  const int n = ticks(Span(*this), 0.0235294117647) * (disc ? 3 : 1);
  for (int i = 0; i < n; ++i) {
    // The life and the base size are drawn once for a pair, so a cross and its ball fade together
    // while their places are drawn apart.
    const double life = (EffectRandom() * 0.200000017881 + 0.40000000596) / 1.7;
    const float b = (Unit() * 0.19999999f + 0.5f) * q;
    for (int j = 0; j < 2; ++j) {
      float start[3];
      if (disc) {
        const float theta = UnitBelowOne() * kTwoPi;
        const float rho = std::sqrt(UnitBelowOne()) * spread;
        const float u = Unit();
        start[0] = position[0] + std::cos(theta) * rho;
        start[1] = position[1] + std::sqrt(Unit()) * 4.0f * q * u;
        start[2] = position[2] + std::sin(theta) * rho;
      } else {
        const float a = UnitBelowOne() * kTwoPi;
        const float a2 = UnitBelowOne() * kTwoPi;
        // The second angle drawn is passed as the first argument. Swapping the two would give
        // other directions from the same random sequence.
        const D3DXVECTOR3 d = DirectionFromAngles(a2, a);
        const float r = std::sqrt(UnitBelowOne()) * 4.0f * q;
        start[0] = position[0] + d.x * r;
        start[1] = position[1] + d.y * r;
        start[2] = position[2] + d.z * r;
      }
      // Both modes are lifted by 0.7 of the full size, from the unit's point up towards its body.
      start[1] += 0.7f * 4.0f * q;
      // The cross is four times as large as its ball: for b = 1 they measure 2 and 0.5.
      const float s = j == 0 ? 2.0f * b : 0.5f * b;
      auto* p = Attach(new CBBAfter(Template(start, s, s, colour), hasColour ? 5 : 2, life),
                       j == 0 ? "cross_00" : "ball_03");
      if (!p) continue;
      p->afterLife = life;
      p->spawnInterval = static_cast<double>(1.0f / 17.0f);
      const float to[3] = {start[0], start[1] + (Unit() * 2.0f + 4.0f) * q, start[2]};
      MoveTo(p, to, EaseSquare);
      // This is 6π, three whole turns along the rise, eased by the same curve as the movement.
      const float turns = 18.849556f;
      p->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseSquare, &turns, nullptr, 1);
      Envelope(p, 0.2f, 0.7f);
      p->depthTest = 0;
    }
  }
  // The end is tested after the spawning, so the last frame still makes its pairs. A start below
  // 0, as SpawnCureRain sets, also passes this test.
  return elapsed < 0.411764705882;
}

// ---- CRevival ----

int RevivalFlashCount(double value) {
  // NaN is replaced first because clamp cannot order it and turning it into an int is undefined.
  // The clamp comes before the cast for the same reason, as a huge double does not fit an int. So
  // 100 gives 64 and is logged, while 12.9 gives 12 without a log, since a cut fraction does not
  // count as clamped.
  double n = std::isnan(value) ? 0.0 : value;
  const double clamped = std::clamp(n, 0.0, 64.0);
  if (clamped != n || std::isnan(value)) {
    if (EffectLogOnce("CRevival flashes")) LogPrintf("CRevival: %g flash pairs asked, %g made", value, std::trunc(clamped));
  }
  n = clamped;
  return static_cast<int>(n);
}

CRevival::CRevival(const float position_[3], int flashes_, float flashSize_, bool blue_, float size_)
    : size(size_), flashes(std::clamp(flashes_, 0, 64)), flashSize(flashSize_), blue(blue_ ? 1 : 0) {
  std::copy(position_, position_ + 3, position);
  const float S = size;
  // The pillars are made here, not in Update, so they start with the object and would not wait for
  // a start time set on it afterwards. CFortune builds its own in Update for that reason.
  const std::uint32_t pillar = blue ? 0x50FFFFFFu : 0x505A5AE6u;
  const float top[3] = {position[0], position[1] + 9.6f * S, position[2]};
  LightPillars(top, S, 6.0f * S, pillar, 1.8, nullptr);
  PlayEffectSound("ef107", 100, 0.0);
}

bool CRevival::Update(double) {
  const float S = size;
  // One cross per 0.02 s makes about 50 over the first second.
  if (elapsed <= 1.0) {
    for (int n = ticks(Span(*this), 0.02); n > 0; --n)
      ShowerCross(position, S, blue ? 0xC86464C8u : 0xC83232C8u);
  }
  if (crossed(Span(*this), 1.2)) {
    if (flashSize > 0.0f) {
      const float at[3] = {position[0], position[1] + 0.5f * S, position[2]};
      SpawnCrossFlash(at, 0xC8FFFFFFu, 4.0f * flashSize, 0.0f, 1.5, 0.0);
    }
    for (int k = 0; k < flashes; ++k) {
      for (int j = 0; j < 2; ++j) {
        const double m = Unit() * 0.5 + 1.0;
        const float a = UnitBelowOne() * kTwoPi;
        const float a2 = UnitBelowOne() * kTwoPi;
        const D3DXVECTOR3 d = DirectionFromAngles(a2, a);
        // The distance of 3 to 6 and the lift of 2.5 are plain units and do not grow with S; the
        // size of the flashes below does.
        const float r = (Unit() + 1.0f) * 3.0f;
        const float at[3] = {position[0] + d.x * r, position[1] + 2.5f + d.y * r, position[2] + d.z * r};
        // The first flash of a pair measures 0.48 to 0.72 S, the second twice that, 0.96 to 1.44
        // S.
        const float s = (Unit() * 0.40000004f + 0.8f) * (j == 0 ? 2.0f : 4.0f) * S * 0.3f;
        SpawnCrossFlash(at, 0xFF6464C8u, s, kQuarterTurn, m, 0.05 * k);
      }
    }
    if (flashes != 0) {
      PlayEffectSound("ef108", 100, 0.0);
      PlayEffectSound("ef112", 100, 0.0);
    }
  }
  if (elapsed >= 1.2) {
    // Only the ticks from 1.2 s on: a frame starting earlier counts from
    // between 1.1 and 1.2.
    for (int n = ticks({std::max(elapsedBefore, 1.15), elapsed}, 0.1); n > 0; --n) {
      const double life = EffectRandom() * 0.2 + 0.7;
      const float w = 2.5f * S * (Unit() * 0.40000004f + 0.8f);
      const std::uint32_t c = blue ? 0x506464C8u : 0x503232C8u;
      const float at[3] = {position[0], position[1] + 0.1f, position[2]};
      SpawnWind(at, c, 0.4f * w, w, life, 5);
      SpawnWind(at, c, 0.2f * w, 0.7f * w, life, 5);
      // The count is kept in a member because the ticks are spread over many frames. The tenth
      // falls near 2.1 s, and returning at once keeps a long frame from adding more.
      if (++windTicks >= 10) return false;
    }
  }
  return true;
}

// ---- CFortune ----

namespace {

// Red, green and blue each byte / 255 + 0.3, alpha byte / 255.
void RaisedChannels(std::uint32_t argb, float out[4]) {
  // The sums may pass 1: a red byte of 200 gives 0.78 + 0.3 = 1.08, which MixedByte later cuts to
  // 255. The alpha is not raised, and ShowerCross does not read it.
  out[0] = static_cast<float>((argb >> 16) & 0xFFu) / 255.0f + 0.3f;
  out[1] = static_cast<float>((argb >> 8) & 0xFFu) / 255.0f + 0.3f;
  out[2] = static_cast<float>(argb & 0xFFu) / 255.0f + 0.3f;
  out[3] = static_cast<float>(argb >> 24) / 255.0f;
}

// v turned by the rotation that takes (0, 0, 1) onto the unit vector r.
D3DXVECTOR3 TurnFromZ(const D3DXVECTOR3& r, const D3DXVECTOR3& v) {
  // This is Rodrigues' rotation about the axis k: v cos + (k × v) sin + k (k·v)(1 − cos). As k has
  // no z part, the last line needs no third term. For v = (0, 0, 1) the result is r itself. It
  // holds only if r has length 1, since r.z is taken as the cosine.
  const float c = r.z;  // cos of the angle
  const D3DXVECTOR3 axis(-r.y, r.x, 0.0f);  // (0, 0, 1) × r
  const float s = std::sqrt(axis.x * axis.x + axis.y * axis.y);
  // With r along the z axis the cross product vanishes and gives no axis to divide by. Pointing
  // the same way, v stays as it is; pointing the opposite way, half a turn about y is used, which
  // negates x and z.
  if (s < 1e-6f) return c >= 0.0f ? v : D3DXVECTOR3(-v.x, v.y, -v.z);
  const D3DXVECTOR3 k(axis.x / s, axis.y / s, 0.0f);
  const float kv = k.x * v.x + k.y * v.y;
  const D3DXVECTOR3 cross(k.y * v.z, -k.x * v.z, k.x * v.y - k.y * v.x);
  return D3DXVECTOR3(v.x * c + cross.x * s + k.x * kv * (1.0f - c), v.y * c + cross.y * s + k.y * kv * (1.0f - c),
                     v.z * c + cross.z * s);
}

}  // namespace

CFortune::CFortune(const float position_[3], std::uint32_t first_, std::uint32_t second_, double pillarLife_,
                   float size_)
    : pillarLife(pillarLife_), size(size_), first(first_), second(second_) {
  std::copy(position_, position_ + 3, position);
  RaisedChannels(first, firstChannels);
  RaisedChannels(second, secondChannels);
  Preload({"effect01", "cross_00"});
}

bool CFortune::Update(double) {
  const float S = size;
  // Built on the first update rather than in the constructor, because SpawnFortune sets its later
  // start times after construction. Pillars made in the constructor would appear for all three
  // fortunes at once.
  if (!started) {
    started = 1;
    const float h = 1.5f * S;
    const float top[3] = {position[0], position[1] + 1.6f * h, position[2]};
    // The pillars drift to the plain second colour, while the shower mixes the raised channels and
    // so looks brighter.
    const float to[4] = {static_cast<float>((second >> 16) & 0xFFu) / 255.0f,
                         static_cast<float>((second >> 8) & 0xFFu) / 255.0f, static_cast<float>(second & 0xFFu) / 255.0f,
                         static_cast<float>(second >> 24) / 255.0f};
    LightPillars(top, S, h, first, pillarLife, to);
    PlayEffectSound("ef107", 100, 0.0);
  }
  // The end is tested before the shower, so a frame that ends past 0.4 s adds no crosses. At one
  // per 0.02 s a fortune drops about 20.
  if (elapsed > 0.4) return false;
  for (int n = ticks(Span(*this), 0.02); n > 0; --n) ShowerCross(position, S, 0, firstChannels, secondChannels);
  return true;
}

void SpawnFortune(const float position[3], float s) {
  // The three colours form a ring: red to yellow, then blue to red, then yellow to blue. Each is a
  // first colour once and a second colour once.
  new CFortune(position, 0x50C83232u, 0x50969632u, 0.8, s);
  (new CFortune(position, 0x503232C8u, 0x50C83232u, 0.8, s))->elapsed = -0.3;
  (new CFortune(position, 0x50969632u, 0x503232C8u, 0.8, s))->elapsed = -0.6;
}

void SpawnCrossSparkleBurst(const float position[3], float s) {
  if (CBillboard* glow = NewBillboard("circle_11", Template(position, 0.0f, 0.0f, 0x64FFFFFFu), 5, 0.7)) {
    SizeTo(glow, s, s, EaseRoot4);
    Envelope(glow, 0.0f, 0.8f);
    glow->depthTest = 0;
  }
  SpawnCrossFlash(position, 0xF0FFFFFFu, 1.2f * s, 0.7853982f, 1.25, 0.0);
  // Towards the camera: its eye less the point it looks at.
  D3DXVECTOR3 back(0.0f, 0.0f, 1.0f);
  // Without an app, or with the eye on the point it looks at, the direction falls back to +z. The
  // length test avoids a division by 0, and TurnFromZ needs a unit vector.
  if (g_d3dApp) {
    back = D3DXVECTOR3(g_d3dApp->eye[0] - g_d3dApp->lookAt[0], g_d3dApp->eye[1] - g_d3dApp->lookAt[1],
                       g_d3dApp->eye[2] - g_d3dApp->lookAt[2]);
    const float n = std::sqrt(back.x * back.x + back.y * back.y + back.z * back.z);
    back = n > 0.0f ? D3DXVECTOR3(back.x / n, back.y / n, back.z / n) : D3DXVECTOR3(0.0f, 0.0f, 1.0f);
  }
  for (int i = 0; i < 32; ++i) {
    const double life = EffectRandom() * 0.4 + 0.7;
    const float q = (Unit() * 0.04f + 0.04f) * s;
    const float reach = (Unit() * 0.59999996f + 0.8f) * s;
    // The colour's alpha byte is 0, and the visible strength comes from the flickering alpha
    // channel set below, which peaks at 0.7 to 0.9.
    auto* p = Attach(new CBBAfter(Template(position, q, q, 0x00FFFFFFu), 5, life), "cross_00");
    if (!p) continue;
    p->spawnInterval = 0.10000000149;
    p->afterLife = life;
    D3DXVECTOR3 d = TwoDrawDirection();
    // Folding z to its positive side leaves directions in the half space about +z, and the turn
    // then lays that half onto the camera's side. So (0, 0, −1) becomes (0, 0, 1) and ends as
    // `back`.
    d.z = std::fabs(d.z);
    const D3DXVECTOR3 e = TurnFromZ(back, d);
    const float to[3] = {position[0] + e.x * reach, position[1] + e.y * reach, position[2] + e.z * reach};
    MoveTo(p, to, EaseRoot2);
    const float alpha = 0.7f + 0.2f * Unit();
    p->channels[CHANNEL_ALPHA].Set(LerpValue1, EaseFlicker, &alpha, nullptr, 1);
  }
}

// ---- composites ----

void SpawnCureWhite(const float position[3], float s) { new CCureBadStatus(position, 0x78FFFFFFu, 1.0f, s); }

void SpawnCureRain(const float position[3], float s) {
  for (int i = 0; i < 60; ++i) {
    const float theta = UnitBelowOne() * kTwoPi;
    const float rho = std::sqrt(Unit()) * s;
    const float foot[3] = {position[0] + rho * std::cos(theta), position[1], position[2] + rho * std::sin(theta)};
    const float h = (Unit() * 0.29999995f + 1.2f) * s;
    const float w = (Unit() * 0.02f + 0.02f) * s;
    const float top[3] = {foot[0], foot[1] + h, foot[2]};
    auto* p = Attach(new CPrimitive(Template(top, w, 2.0f * w, 0x786464C8u), 5, 1, kUp, 0, 0.7), "ball_02");
    if (!p) continue;
    p->faceCamera = 1;
    MoveTo(p, foot, EaseSquare);
    // A drop widens to three times its start width and lengthens from 2 w to 12 w, so it is
    // stretched from 1:2 to 1:4 as it falls.
    SizeTo(p, 3.0f * w, 12.0f * w, EaseLinear);
    ColourTo(p, 0xC86464C8u);
    Envelope(p, 0.1f, 0.7f);
    p->depthTest = 1;
    // The last drop starts at 0.59 s, just before the cure below begins at 0.6 s. Changing the
    // count or the step here means changing that start as well.
    Delay(p, 0.01 * i);
  }
  // The cure takes s as its spread, so it fills a disc when s is above 1. Its size is a quarter of
  // s but at least 1: s = 8 gives 2, and s = 2 gives 1.
  auto* cure = new CCureBadStatus(position, 0x78FFFFFFu, s, std::max(1.0f, s * 0.25f));
  cure->elapsed = -0.6;
}

void SpawnAreaHealing(const float position[3], float s, float h) {
  new CAreaHealing(position, 1.0f, 1.2f * s, s, h);
}

void SpawnHealSmall(const float position[3], float s, float h) {
  // With 0 sparkles the heal ends in the fountain's frame before any flash or closing sound, so
  // the flash size of 0 is not used.
  new CHealing(position, 0.9f, 0xC86464C8u, 0, 0.0f, s, h);
}

void SpawnHealSmallViolet(const float position[3], float s, float h) {
  new CHealing(position, 0.9f, 0xC8A050F0u, 0, 0.0f, s, h);
}

void SpawnHealRain(const float position[3], float s, float h) {
  for (int i = 0; i < 40; ++i) {
    const float theta = UnitBelowOne() * kTwoPi;
    const float rho = std::sqrt(Unit()) * 1.3f * s;
    const float foot[3] = {position[0] + rho * std::cos(theta), position[1], position[2] + rho * std::sin(theta)};
    const float k = (Unit() * 0.35000002f + 1.4f) * h;
    const float w = (Unit() * 0.02f + 0.02f) * 3.0f * s;
    const float top[3] = {foot[0], foot[1] + k, foot[2]};
    auto* p = Attach(new CPrimitive(Template(top, w, w, 0xC8FFFFFFu), 5, 1, kUp, 0, 1.6), "ball_02");
    if (!p) continue;
    p->faceCamera = 1;
    MoveTo(p, foot, EaseLinear);
    Envelope(p, 0.1f, 0.9f);
    p->depthTest = 1;
    Delay(p, 0.02 * i);
  }
  for (int i = 0; i < 40; ++i) {
    const float t = static_cast<float>(i) / 40.0f;
    const float theta = UnitBelowOne() * kTwoPi;
    const float rho = std::sqrt(Unit()) * 1.3f * s;
    const float k = (Unit() * 0.35000002f + 1.4f) * h;
    // The sparkles' middle height falls with the index, from k at i = 0 to 0.415 k at i = 39, with
    // up to 0.2 k of scatter either way. As they start 0.02 s apart like the drops, the glitter
    // seems to sink with the rain.
    const float y = ((Unit() * 0.4f - 0.2f) + (1.0f - 0.6f * t)) * k;
    const float q = (Unit() * 0.15f + 0.15f) * s;
    const float at[3] = {position[0] + rho * std::cos(theta), position[1] + y, position[2] + rho * std::sin(theta)};
    CBillboard* b = NewBillboard("cross_01", Template(at, q, q, 0xFFFFFFFFu, kQuarterTurn), 5, 0.3);
    if (!b) continue;
    Envelope(b, 0.4f, 0.6f);
    b->depthTest = 0;
    Delay(b, 0.02 * i);
  }
  auto* heal = new CHealing(position, 0.9f, 0xC8A050F0u, 0, 0.0f, s, h);
  heal->elapsed = -0.3;
}

void SpawnComboAura(const float position[3], float s, int subKind) {
  struct pair_t {
    std::uint32_t a, b;
  };
  static const pair_t kPairs[8] = {{0x46A0A0A0u, 0x54808080u}, {0x64C85050u, 0x78C83232u}, {0x646464C8u, 0x783232C8u},
                                   {0x5064FA14u, 0x60145014u}, {0x64969632u, 0x783C3C14u}, {0x78643296u, 0x9028143Cu},
                                   {0x64C86432u, 0x78502814u}, {0x646464C8u, 0x783232C8u}};
  // Sub-kinds 1 to 7 pick their own row, and anything else, negative values included, takes the
  // grey row 0, so the index stays inside the table. Rows 2 and 7 hold the same colours.
  const pair_t& p = subKind >= 1 && subKind <= 7 ? kPairs[subKind] : kPairs[0];
  // The flag is global and must be up while the combo is constructed. It goes back to 0 right
  // after, not to its earlier value, so that effects made later are not marked too.
  EffectSpawnFlag = 1;
  new CCombo(position, p.a, p.b, true, 5, s);
  EffectSpawnFlag = 0;
}

void SpawnImpactCombo(const float position[3], float s, float h) {
  SpawnImpact(position, 0x8C5A5AE6u, s, h, 0xC85A5AE6u, 1.0f, true, 0.0);
  SpawnBallSparks(position, 0x8C6464C8u, 0.15f, 0.8f * s, 4, 0.6, 0.0);
  SpawnMagicRings(position, 0xC85A5AE6u, s, 1, 1.0f, 0.0);
}

void SpawnMagicHitBlueSet(const float position[3], float s, float h) {
  SpawnImpactSet2(position, s, h);
  SpawnMagicRings(position, 0xC85A5AE6u, s, 2, 1.0f, 0.0);
}

void SpawnMagicHitOrange(const float position[3], float s, float h) {
  // The same three calls as in SpawnImpactCombo, with orange colours and stronger values: 8 in
  // place of 4 for the sparks, and 1.1 × s in place of 0.8 × s.
  SpawnImpact(position, 0xA0C85032u, s, h, 0xDCC85032u, 1.2f, true, 0.0);
  SpawnBallSparks(position, 0x8CC86432u, 0.15f, 1.1f * s, 8, 0.6, 0.0);
  SpawnMagicRings(position, 0xDCC85032u, s, 1, 1.0f, 0.0);
}

void SpawnMagicHitOrangeSet(const float position[3], float s, float h) {
  SpawnImpactSet(position, s, h, 0.0);
  SpawnMagicRings(position, 0xDCC85032u, s, 2, 1.0f, 0.0);
}

}  // namespace efEffect
