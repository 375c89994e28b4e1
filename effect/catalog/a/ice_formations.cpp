// Ice formations: the advancing rows of crystals, the star of crystals,
// the falling icicles and the ice boulder.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/ice.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/easings.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_ice_formations {

// Gives 0 or 1 from the lowest random bit; callers add it to 3 to vary the crystals' shape between
// two forms.
int Coin() { return static_cast<int>(varune::global_xorshift_next() & 1u); }

// A glow of kind 5 ("ball_02", envelope 0.1 / 0.9, not depth tested).
CBillboard* SpotGlow(const float at[3], float size, std::uint32_t colour, double life, double delay) {
  CBillboard* b = NewBillboard("ball_02", Template(at, size, size, colour), 5, life);
  if (!b) return nullptr;
  Envelope(b, 0.1f, 0.9f);
  b->depthTest = 0;
  Delay(b, delay);
  return b;
}

// What stands with a crystal at Q: two wind pairs, a glow at the foot, two
// glows and a twinkle up to H; the winds and glows wait `wait`, the
// twinkle too.
void SpotParts(const float Q[3], float z, float H, double life, float windSize, std::uint32_t windColour,
               float twinkleSize, double wait) {
  for (int i = 0; i < 2; ++i) {
    const double w = EffectRandom() * 0.20000000000000007 + 0.7;
    const float W = windSize * (Unit() * 0.40000004f + 0.8f);
    // The first pass (1) makes the wide wind and the second (0) the narrow one. Both use the W and
    // w drawn above, so a pair belongs together in size and life.
    for (const float k : {1.0f, 0.0f}) {
      CPrimitive* wind = k > 0.0f ? SpawnWind(Q, windColour, 0.4f * W, W, w, 2)
                                  : SpawnWind(Q, windColour, 0.2f * W, 0.7f * W, w, 2);
      // The delay is set after spawning, which needs the null check, as a wind may not have been
      // made.
      if (wind) Delay(wind, wait);
    }
  }
  SpotGlow(Q, 1.2f * z, 0x406464C8u, life, wait);
  for (int j = 0; j < 2; ++j) {
    const float at[3] = {Q[0], Q[1] + UnitBelowOne() * H, Q[2]};
    SpotGlow(at, 0.8f * z, j == 0 ? 0xA0643296u : 0xA03232C8u, life, wait);
  }
  const double t = EffectRandom() * 0.7000000000000002 + 1.5;
  const float at[3] = {Q[0], Q[1] + UnitBelowOne() * H, Q[2]};
  SpawnCrossFlash(at, 0xFF6464C8u, (4.0f * Unit() + 4.0f) * twinkleSize, 3.1415927f / 4.0f, t, wait);
}

// Divides without a test for zero length, so the input must not be the zero vector. The callers
// here keep to that by adding a positive y of 5 or 14 to a horizontal lean.
void Normalised(const float in[3], float out[3]) {
  const float n = std::sqrt(in[0] * in[0] + in[1] * in[1] + in[2] * in[2]);
  for (int i = 0; i < 3; ++i) out[i] = in[i] / n;
}

const float kUp[3] = {0.0f, 1.0f, 0.0f};

}  // namespace detail_ice_formations

using namespace detail_ice_formations;

// ---- the rows ----

CIce::CIce(const float pos_[3], const float direction[3], float size_, float spacing_)
    : size(size_), spacing(spacing_) {
  std::copy(pos_, pos_ + 3, pos);
  std::copy(direction, direction + 3, dir);
  // dir turned by π/2 about y.
  side[0] = -dir[2];
  side[1] = dir[1];
  side[2] = dir[0];
  Preload({"ice_00", "cross_00", "wind_00"});
  PlayEffectSound("ef376", 100, 0.0);
  PlayEffectSound("ef051", 100, 0.0);
}

bool CIce::Update(double) {
  static const float kLean[4][3] = {{0.0f, 0.0f, 1.0f}, {0.0f, 0.0f, -1.0f}, {1.0f, 0.0f, 0.0f}, {-1.0f, 0.0f, 0.0f}};
  // Six rows at one per hundredth of a second; a long step may place several in one update.
  for (int n = ticks(Span(*this), 0.01); n > 0 && rows < 6; --n) {
    // Counted before use, so k runs from 1 to 6 and the first row stands one spacing ahead of pos.
    // With spacing 2 the rows lie 2 to 12 away.
    const int k = ++rows;
    for (const int o : {0, 1, -1}) {
      const float Q[3] = {pos[0] + dir[0] * k * spacing + side[0] * o * spacing,
                          pos[1] + dir[1] * k * spacing + side[1] * o * spacing,
                          pos[2] + dir[2] * k * spacing + side[2] * o * spacing};
      // What is left of the common 0.8 seconds, so later rows live shorter and all rows break as
      // the final sounds play.
      const double L = 0.8 - elapsed;
      const float z = 4.0f * size * (Unit() * 0.20000005f + 0.9f);
      const float H = 24.0f * size;
      const float s0[3] = {z, 0.0f, z}, s1[3] = {z, H, z};
      // Four crystals share a spot: the first stands upright at its centre, the other three lean
      // away from it.
      for (int c = 0; c < 4; ++c) {
        float at[3] = {Q[0], Q[1], Q[2]};
        float axis[3] = {0.0f, 1.0f, 0.0f};
        if (c > 0) {
          // Three leans are taken from a table of four and the index runs on between spots. A spot
          // that used entries 0, 1 and 2 is followed by one with 3, 0 and 1, so neighbours differ.
          const float* T = kLean[tiltIndex & 3];
          // The foot moves 0.7 units in the direction of the lean, whatever the size.
          for (int i = 0; i < 3; ++i) at[i] += 0.7f * T[i];
          // Two units sideways on five up is a lean of about 22 degrees.
          const float lean[3] = {2.0f * T[0], 2.0f * T[1] + 5.0f, 2.0f * T[2]};
          Normalised(lean, axis);
          ++tiltIndex;
        }
        SpawnIceCrystalModel({at, s0, s1, axis, L, 3 + Coin(), static_cast<int>(std::floor(17.0f * size))});
        // This stands inside the crystal loop, so the winds multiply: 4 crystals with 2 pairs are
        // 16 winds at a spot, and 288 over the 18 spots. The glows and the twinkle below come once
        // per spot.
        for (int i = 0; i < 2; ++i) {
          const double w = EffectRandom() * 0.20000000000000007 + 0.7;
          const float W = 7.0f * size * (Unit() * 0.40000004f + 0.8f);
          SpawnWind(Q, 0xA0FFFFFFu, 0.4f * W, W, w, 2);
          SpawnWind(Q, 0xA0FFFFFFu, 0.2f * W, 0.7f * W, w, 2);
        }
      }
      SpotGlow(Q, 1.2f * z, 0x406464C8u, L, 0.0);
      for (int j = 0; j < 2; ++j) {
        const float at[3] = {Q[0], Q[1] + UnitBelowOne() * H, Q[2]};
        SpotGlow(at, 0.8f * z, j == 0 ? 0xA0643296u : 0xA03232C8u, L, 0.0);
      }
      const double t = EffectRandom() * 0.7000000000000002 + 1.5;
      const float at[3] = {Q[0], Q[1] + UnitBelowOne() * H, Q[2]};
      SpawnCrossFlash(at, 0xFF6464C8u, (4.0f * Unit() + 4.0f) * size, 3.1415927f / 4.0f, t, 0.0);
    }
  }
  // Both conditions count, so a long step cannot end the effect before its last row is placed.
  // Returning false right after the sounds keeps them from playing twice.
  if (rows >= 6 && elapsed >= 0.8) {
    PlayEffectSound("ef095", 100, 0.0);
    PlayEffectSound("ef376", 100, 0.0);
    // Larger formations add sounds: size 0.6 plays the first of these two, size 0.7 both.
    if (size >= 0.5f) PlayEffectSound("ef806", 100, 0.0);
    if (size >= 0.7f) PlayEffectSound("ef803", 100, 0.0);
    return false;
  }
  return true;
}

CIce* SpawnIce(const float pos[3], float angle, float size, float spacing) {
  // The angle is in radians in the horizontal plane: 0 advances along x, a quarter turn along z.
  const float dir[3] = {std::cos(angle), 0.0f, std::sin(angle)};
  return new CIce(pos, dir, size, spacing);
}

// ---- the star ----

void SpawnIceCluster(const float pos[3], int count, float size, bool breakSound) {
  // t is the scale for crystals and a the one for their distances. Size 6 gives t = 1 and a = 7.8.
  const float t = size / 6.0f, a = 1.3f * size;
  // The order matters because count takes the first entries: the centre, then the four diagonals,
  // then the four on the axes. The heights below follow the same order.
  const float offsets[9][3] = {{0.0f, 0.0f, 0.0f},         {0.5f * a, 0.0f, -0.5f * a}, {-0.5f * a, 0.0f, 0.5f * a},
                               {-0.5f * a, 0.0f, -0.5f * a}, {0.5f * a, 0.0f, 0.5f * a},  {0.0f, 0.0f, 0.8f * a},
                               {0.0f, 0.0f, -0.8f * a},    {0.8f * a, 0.0f, 0.0f},      {-0.8f * a, 0.0f, 0.0f}};
  const float heights[9] = {1.3f, 1.0f, 1.0f, 1.0f, 1.0f, 0.8f, 0.8f, 0.8f, 0.8f};
  // Keeps the index inside both tables; a count of zero or less places no crystals but still plays
  // the sounds.
  count = std::clamp(count, 0, 9);
  for (int i = 0; i < count; ++i) {
    const float* o = offsets[i];
    const float Q[3] = {pos[0] + o[0], pos[1] + o[1], pos[2] + o[2]};
    // All crystals appear at once but break one after another, the centre after 0.8 seconds and
    // the ninth after 0.72.
    const double L = 0.8 - 0.01 * i;
    const float z = 4.0f * t * (Unit() * 0.20000005f + 0.9f);
    const float H = 24.0f * t * heights[i];
    // The offset itself is the sideways lean, so crystals further out tip further outwards. At
    // size 6 an axis crystal lies 6.24 out and leans about 24 degrees, while the centre one stands
    // upright.
    const float lean[3] = {o[0], 14.0f + o[1], o[2]};
    float axis[3];
    Normalised(lean, axis);
    const float s0[3] = {z, 0.0f, z}, s1[3] = {z, H, z};
    SpawnIceCrystalModel({Q, s0, s1, axis, L, 3 + Coin(), static_cast<int>(std::floor(17.0f * t))});
    SpotParts(Q, z, H, L, 9.0f * t, 0xC8FFFFFFu, t, 0.0);
  }
  PlayEffectSound("ef376", 100, 0.0);
  PlayEffectSound("ef051", 100, 0.0);
  PlayEffectSound("ef095", 100, 0.8);
  PlayEffectSound("ef376", 100, 0.8);
  if (breakSound) PlayEffectSound("ef806", 100, 0.8);
}

// ---- the icicles ----

void SpawnIcicleRain(const float pos[3], float size, bool breakSound) {
  const float t = size / 6.0f;
  for (int i = 0; i < 5; ++i) {
    // The icicles last 1.6, 1.5, 1.4, 1.3 and 1.2 seconds. h is half of that, the wait before the
    // parts at the ground appear.
    const double L = 1.6 - 0.1 * i, h = L / 2.0;
    float offset[3] = {0.0f, 0.0f, 0.0f};
    if (i > 0) {
      // Odd icicles go to negative x and even ones to positive x, so the four around the centre
      // split evenly between both sides.
      const float sigma = i % 2 == 0 ? 1.0f : -1.0f;
      offset[0] = sigma * (Unit() * 0.50000006f + 0.7f) * size;
      offset[2] = (2.0f * Unit() - 1.0f) * size;
    }
    const float Q[3] = {pos[0] + offset[0], pos[1] + offset[1], pos[2] + offset[2]};
    const float m = i == 0 ? 1.4f : 0.8f;
    const float z = (Unit() * 0.20000005f + 0.9f) * 4.0f * t * m;
    const float H = 12.0f * t * m;
    // The height of the fall is not scaled by size: 20 for the middle icicle, 14 to 18 for the
    // others.
    const float drop = i == 0 ? 20.0f : 4.0f * Unit() + 14.0f;
    const float top[3] = {Q[0], Q[1] + drop, Q[2]};
    const float s0[3] = {0.0f, 0.0f, 0.0f}, s1[3] = {z, H, z};
    IceCrystal c{top, s0, s1, kUp, L, 5, static_cast<int>(std::floor(17.0f * t))};
    c.alpha1 = 255;
    const float spin = kTwoPi * Unit();
    if (CEffectModel* crystal = SpawnIceCrystalModel(c)) {
      // Sets the current and the start angle alike, so the two agree from the beginning.
      crystal->angle = crystal->start.angle = spin;
      // The crystal is made at the top, and this tween brings it down to Q while it grows from
      // nothing.
      crystal->positionTween.Set(MoveToTarget, EaseSquareRise, Q, nullptr, 3);
    }
    // These parts stand at the landing place from the outset, so without the wait h they would
    // show before the icicle is down.
    SpotParts(Q, z, H, L, 9.0f * t, 0xC8FFFFFFu, t, h);
  }
  PlayEffectSound("ef376", 100, 0.55);
  PlayEffectSound("ef051", 100, 0.55);
  PlayEffectSound("ef095", 100, 1.1);
  PlayEffectSound("ef376", 100, 1.1);
  if (breakSound) PlayEffectSound("ef806", 100, 1.1);
}

// ---- the boulder ----

void SpawnIceBoulder(const float pos[3], float size) {
  // Two crystals with their own turn and proportions stand in the same place and together form the
  // boulder.
  for (int k = 0; k < 2; ++k) {
    const float spin = kTwoPi * Unit();
    const float z = (Unit() * 0.20000005f + 0.9f) * size;
    const float z2 = (Unit() * 0.20000005f + 0.9f) * size;
    const float s0[3] = {0.0f, 0.0f, 0.0f}, s1[3] = {z, z2, z};
    IceCrystal c{pos, s0, s1, kUp, 1.0, 5, static_cast<int>(std::floor(2.0f * size))};
    c.alpha1 = 255;
    c.rings = 5;
    c.uvWidth = 3.0f;
    if (CEffectModel* crystal = SpawnIceCrystalModel(c)) crystal->angle = crystal->start.angle = spin;
    for (int j = 0; j < 2; ++j) {
      // Without the square root the glows would crowd the centre; with it they favour the outer
      // part of a ball of radius size.
      const float reach = std::sqrt(Unit()) * size;
      float d[3];
      // Drawn before the call so that the order of the two random numbers does not depend on the
      // compiler.
      const float e = kTwoPi * UnitBelowOne();
      const D3DXVECTOR3 v = DirectionFromAngles(e, kTwoPi * UnitBelowOne());
      d[0] = v.x;
      d[1] = v.y;
      d[2] = v.z;
      const float at[3] = {pos[0] + reach * d[0], pos[1] + reach * d[1], pos[2] + reach * d[2]};
      SpotGlow(at, 0.5f * size, j == 0 ? 0xA0643296u : 0xA03232C8u, 1.3, 0.1);
    }
    for (int j = 0; j < 2; ++j) {
      // The twinkles reach half as far again as the glows, so some appear outside the boulder.
      const float reach = 1.5f * std::sqrt(Unit()) * size;
      const float e = kTwoPi * UnitBelowOne();
      const D3DXVECTOR3 v = DirectionFromAngles(e, kTwoPi * UnitBelowOne());
      const float at[3] = {pos[0] + reach * v.x, pos[1] + reach * v.y, pos[2] + reach * v.z};
      SpawnCrossFlash(at, 0xFF6464C8u, (0.5f * Unit() + 0.5f) * size, 3.1415927f / 4.0f, 1.3, 0.1);
    }
  }
  PlayEffectSound("ef051", 100, 0.1);
  // Timed to the crystals' life of 1.0 given above.
  PlayEffectSound("ef095", 100, 1.0);
}

}  // namespace efEffect
