// Heals and enchantments: the helix heal, the simple heal's body, the
// enchantment aura and its sparks, the sparkle and the enchant circle.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/ice.h"
#include "effect/catalog/a/marks.h"
#include "effect/catalog/a/marks_common.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/easings.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "vlib/d3dx_math.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_marks {

// Spawns the sprites of healing and enchanting effects at a steady rate and leaves them to run on
// their own tracks. The updates turn the time passed into a number of ticks, and each tick places
// billboards, twinkle pairs or sparks at random offsets from the effect's position. The larger
// heal runs in two phases, a rising double helix and then rounds of twinkles, and restarts its
// clock between them. Sparks without a colour of their own share one running index into a cycle of
// seven colours.
void FlickerAlpha(CBillboard* b, std::uint32_t A) {
  const std::uint32_t v = varune::global_xorshift_next();
  // The factor runs from 128 to 254 out of 255, so the peak lies between about half of A and just
  // under it: A = 200 gives 100 to 199 before the division to 0..1.
  const float a = static_cast<float>((128u + v % 127u) * A / 255u) / 255.0f;
  b->channels[CHANNEL_ALPHA].Set(LerpValue1, EaseAbsSin5, &a, nullptr, 1);
}

}  // namespace detail_marks

using namespace detail_marks;

namespace detail_marks {

D3DXVECTOR3 TwoAngleDirection() {
  const float e = kTwoPi * UnitBelowOne();
  const float a = kTwoPi * UnitBelowOne();
  return DirectionFromAngles(e, a);
}

// Two twinkles round centre at a distance of ~3f: sizes ×2 and ×4 of s.
void TwinklePair(const float centre[3], float f, std::uint32_t colour, float s) {
  for (int j = 0; j < 2; ++j) {
    // The distance varies from 2.1f to 4.5f.
    const float reach = 3.0f * f * (0.8f * Unit() + 0.7f);
    const D3DXVECTOR3 d = TwoAngleDirection();
    const float at[3] = {centre[0] + reach * d.x, centre[1] + reach * d.y, centre[2] + reach * d.z};
    // With s = 1 the first twinkle is 1.6 to 2.4 in size and the second 3.2 to 4.8.
    const float size = (0.40000004f * Unit() + 0.8f) * (j == 0 ? 2.0f : 4.0f) * s;
    const double life = 0.5 * Unit() + 1.0;
    SpawnCrossFlash(at, colour, size, kMarksPi / 4.0f, life, 0.0);
  }
}

}  // namespace detail_marks

// ---- CHeal ----

CHeal::CHeal(const float pos_[3], std::uint32_t colour_, int rounds_, bool burst_, float width_, float size_)
    : width(width_), size(size_), colour(colour_), rgb(colour_ & 0x00FFFFFFu), alpha(colour_ >> 24), rounds(rounds_),
      burst(burst_ ? 1 : 0) {
  std::copy(pos_, pos_ + 3, pos);
  Preload({"cross_00", "cross_01", "circle_01"});
  PlayEffectSound("ef071", 100, 0.0);
}

// Phase 0 draws the helix for 0.7 s; without burst the effect ends there. With burst it throws 32
// crosses from the top and, if rounds is above zero, goes on to phase 1 for the twinkles.
bool CHeal::Update(double dt) {
  if (hidden) return false;
  const float f = width, s = size;
  if (phase == 0) {
    const char* texture = burst ? "cross_00" : "ball_05";
    // The burst form starts from a colour with zero alpha because FlickerAlpha drives its opacity;
    // the plain form keeps the alpha in the colour and fades by Envelope.
    const std::uint32_t C = burst ? rgb : colour;
    const int n = ticks(Span(*this), 0.02);
    for (int i = 0; i < n; ++i) {
      // Each tick gets its own moment inside the step, so a long frame spreads its sprites along
      // the helix instead of stacking them. With elapsed 0.41 and dt 0.06 tick 0 falls at 0.35, so
      // tau is 0.5: one full turn done, radius about 2.52f, height 2.5f.
      const float tau = static_cast<float>(std::min(0.7, elapsed - dt + 0.02 * i) / 0.7);
      const float phi = 2.0f * kTwoPi * tau;
      // The fourth root holds the radius near 3f for most of the climb and closes it quickly at
      // the top. The clamp keeps a negative base out of pow, which would give NaN.
      const float rho = 3.0f * f * std::pow(std::max(0.0f, 1.0f - tau), 0.25f);
      const float y = pos[1] + 5.0f * f * tau;
      for (int k = 0; k < 2; ++k) {
        const float sign = k == 0 ? -1.0f : 1.0f;
        const float at[3] = {pos[0] + sign * rho * std::cos(phi), y, pos[2] + sign * rho * std::sin(phi)};
        const double life = (0.3 * Unit() + 0.5) * (burst ? 2.2 : 1.0);
        const float half = (0.6f * Unit() + 0.4f) * s;
        const float rotation = kTwoPi * Unit();
        CBillboard* b = NewBillboard(texture, Template(at, half, half, C, rotation), 5, life);
        if (!b) continue;
        const float rate[3] = {0.0f, -0.5f - 0.5f * Unit(), 0.0f};
        b->channels[CHANNEL_POSITION].Set(MoveByVelocity, EaseSquare, rate, nullptr, 3);
        b->depthTest = 1;
        if (!burst) {
          Envelope(b, 0.1f, 0.7f);
          continue;
        }
        const float sigma = (varune::global_xorshift_next() & 1u) != 0 ? -1.0f : 1.0f;
        // Turns by half to a full circle, in either sense.
        const float turned = rotation + sigma * (kTwoPi - kMarksPi * Unit());
        b->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turned, nullptr, 1);
        FlickerAlpha(b, alpha);
      }
    }
    if (elapsed < 0.7) return true;
    if (!burst) return false;
    const float top[3] = {pos[0], pos[1] + 5.0f * f, pos[2]};
    for (int i = 0; i < 32; ++i) {
      const double life = (0.3 * Unit() + 0.5) * 2.2;
      const float half = (0.6f * Unit() + 0.4f) * s;
      const float rotation = kTwoPi * Unit();
      CBillboard* b = NewBillboard("cross_00", Template(top, half, half, rgb, rotation), 5, life);
      if (!b) continue;
      const float r1 = Unit();
      const float theta = kTwoPi * UnitBelowOne();
      const float r2 = Unit();
      const float v[3] = {3.0f * r1 * std::cos(theta), 5.0f + 3.0f * r2, 3.0f * r1 * std::sin(theta)};
      const float g[3] = {0.0f, -10.0f, 0.0f};
      Ballistic(b, v, g, EaseLinear);
      FlickerAlpha(b, alpha);
      b->depthTest = 1;
    }
    // A round count of 0 or less ends with the burst.
    if (rounds <= 0) return false;
    // The clock restarts so that phase 1 counts its ticks from the moment of the burst.
    phase = 1;
    elapsed = 0.0;
    if (withSound) PlayEffectSound("ef108", 100, 0.0);
    return true;
  }
  // Half of the helix height of 5f, so the twinkles surround its middle.
  const float centre[3] = {pos[0], pos[1] + 2.5f * f, pos[2]};
  for (int n = ticks(Span(*this), 0.05); n > 0 && roundsDone < rounds; --n) {
    TwinklePair(centre, f, 0xFF000000u | rgb, s);
    // The update that makes the last round also ends the effect. rounds is above zero here, since
    // phase 0 returns before this phase otherwise.
    if (++roundsDone >= rounds) return false;
  }
  return roundsDone < rounds;
}

void CHeal::SetPosition(const D3DXVECTOR3* position) {
  pos[0] = position->x, pos[1] = position->y, pos[2] = position->z;
}

// The value is not used as an opacity: 0 makes the next Update return false and end the heal, and
// other values clear the flag again.
void CHeal::SetAlpha(int value) { hidden = value == 0 ? 1 : 0; }

// ---- CSimpleHeal (in place) ----

bool UpdateSimpleHeal(CEffect& effect, double) {
  // The cast is unchecked, so this function may be given CSimpleHeal effects only.
  auto& h = static_cast<CSimpleHeal&>(effect);
  if (h.hidden) return false;
  const float* pos = h.position;
  // About 100 crosses per second over 0.4 s, some 40 in total, starting 1.5 to 3.6 units from a
  // point 4.5 above the position and sinking by 3 to 5.
  for (int n = ticks(Span(h), 0.01); n > 0; --n) {
    const float reach = 3.0f * (0.70000005f * Unit() + 0.5f);
    const D3DXVECTOR3 d = TwoAngleDirection();
    const float at[3] = {pos[0] + reach * d.x, pos[1] + 4.5f + reach * d.y, pos[2] + reach * d.z};
    const double life = (0.3 * Unit() + 0.5) * 2.2;
    const float half = (0.6f * Unit() + 0.4f) * h.scale;
    const float rotation = kTwoPi * Unit();
    CBillboard* b = NewBillboard("cross_00", Template(at, half, half, h.rgb, rotation), 5, life);
    if (!b) continue;
    const float low[3] = {at[0], at[1] - (3.0f + 2.0f * Unit()), at[2]};
    MoveTo(b, low, EaseSquare);
    FlickerAlpha(b, h.alpha);
    b->depthTest = 1;
  }
  const float centre[3] = {pos[0], pos[1] + 2.5f, pos[2]};
  // One round per 0.1 s, but the effect ends at 0.4 s whatever rounds says, so a large count is
  // cut off after about four.
  for (int n = ticks(Span(h), 0.1); n > 0 && h.roundsDone < h.rounds; --n) {
    TwinklePair(centre, 1.0f, 0xFF000000u | h.rgb, h.scale);
    ++h.roundsDone;
  }
  return h.elapsed < 0.4;
}

// ---- CEffectEnchant ----

CEffectEnchant::CEffectEnchant(const float pos_[3], std::uint32_t colour_, float size_)
    : CCatalogEffect(5, 0.0, 0), size(size_), colour(colour_) {
  std::copy(pos_, pos_ + 3, pos);
}

// Does not end by itself: it returns true on each call and adds 20 sparks per second until its
// owner removes it.
bool CEffectEnchant::Update(double) {
  for (int n = ticks(Span(*this), 0.05); n > 0; --n) SpawnEnchantSpark(pos, colour, size, size);
  return true;
}

void CEffectEnchant::SetPosition(const D3DXVECTOR3* position) {
  pos[0] = position->x, pos[1] = position->y, pos[2] = position->z;
}

// ---- sparks, sparkle, enchant circle ----

namespace detail_marks {

// One index for the whole program, without a lock, so the cycle must be used from a single thread.
int& EnchantIndex() {
  static int index = 0;
  return index;
}

}  // namespace detail_marks

std::uint32_t NextEnchantRgb() {
  static const std::uint32_t kCycle[7] = {0xC83232u, 0xC86432u, 0x969632u, 0x32C832u,
                                          0x5FBEFFu, 0x3232C8u, 0x643296u};
  int& index = EnchantIndex();
  const std::uint32_t rgb = kCycle[index];
  // The remainder keeps the index in 0..6; the eighth call after a reset gives the first colour
  // again.
  index = (index + 1) % 7;
  return rgb;
}

void ResetEnchantCycle() { EnchantIndex() = 0; }

// Draws a streak that rises and leans outward from a ring round P. s sets the ring and the height,
// while radius only scales the streak's width.
CPrimitive* SpawnEnchantSpark(const float P[3], std::uint32_t colour, float s, float radius) {
  // A colour with no red, green or blue asks for the next one of the cycle and keeps its alpha:
  // 0x80000000 right after a reset becomes 0x80C83232. Pure black therefore cannot be drawn.
  if ((colour & 0x00FFFFFFu) == 0) colour = (colour & 0xFF000000u) | NextEnchantRgb();
  const float w = (0.4f * Unit() + 0.4f) * radius;
  const float k = 0.3f * Unit() + 0.5f;
  const float theta = kTwoPi * UnitBelowOne();
  const float c = std::cos(theta), sn = std::sin(theta);
  const float S[3] = {P[0] + k * s * c, P[1] + 0.5f * Unit() * s, P[2] + k * s * sn};
  const float O[3] = {P[0] + 1.25f * k * s * c, P[1] + (0.5f * Unit() + 1.0f) * s, P[2] + 1.25f * k * s * sn};
  // The end lies past O by 0.8 of the way from S to O. With s = 1 and k = 0.5 the distances from
  // the axis are 0.5, 0.625 and 0.725.
  const float E[3] = {O[0] + 0.8f * (O[0] - S[0]), O[1] + 0.8f * (O[1] - S[1]), O[2] + 0.8f * (O[2] - S[2])};
  return StreakPrimitive("ball_02", S, E, 0.8f * w, 2.0f * w, colour, 5, 0.4, 0.3f, 0.7f);
}

void SpawnSparkle(const float P[3], std::uint32_t c, float s) {
  // The ring is white at half the alpha of c, and the soft disc below takes a third: an alpha of
  // 200 gives 100 and 66.
  const std::uint32_t W = WithAlpha(0xFFFFFFu, (c >> 24) / 2u);
  const struct {
    const char* texture;
    std::uint32_t colour;
    float rotation;
    float from[2], to[2];
    double life;
    float in, out;
    double delay;
  } kParts[5] = {
      {"cross_01", c, kMarksPi / 4.0f, {0.0f, 0.0f}, {1.2f * s, 1.2f * s}, 1.0, 0.1f, 0.6f, 0.0},
      {"shine_00", c, kMarksPi / 4.0f, {0.0f, 0.0f}, {0.3f * s, s}, 1.0, 0.1f, 0.6f, 0.0},
      {"shine_00", c, -kMarksPi / 4.0f, {0.0f, 0.0f}, {0.3f * s, s}, 1.0, 0.1f, 0.6f, 0.0},
      {"circle_01", WithAlpha(c, (c >> 24) / 3u), 0.0f, {0.2f * s, 0.2f * s}, {0.3f * s, 0.3f * s}, 1.0, 0.1f, 0.6f,
       0.0},
      {"ring00", W, 0.0f, {0.8f * s, 0.8f * s}, {0.9f * s, 0.9f * s}, 0.9, 0.3f, 0.6f, 0.05},
  };
  for (const auto& p : kParts) {
    CBillboard* b = NewBillboard(p.texture, Template(P, p.from[0], p.from[1], p.colour, p.rotation), 5, p.life);
    if (!b) continue;
    SizeTo(b, p.to[0], p.to[1], EaseRiseHoldFall);
    Envelope(b, p.in, p.out);
    b->depthTest = 0;
    if (p.delay != 0.0) Delay(b, p.delay);
  }
  PlayEffectSound("ef906", 100, 0.0);
}

// The top byte is the alpha. Types outside 1 to 6, including 0, give a white that is more opaque
// than the listed colours.
std::uint32_t EnchantCircleColour(int type) {
  switch (type) {
    case 1: return 0x64C85050u;
    case 2: return 0x646464C8u;
    case 3: return 0x5064FA14u;
    case 4: return 0x64969632u;
    case 5: return 0x78643296u;
    case 6: return 0x64C86432u;
    default: return 0xC8FFFFFFu;
  }
}

void SpawnEnchantCircle(const float P[3], int type) {
  const std::uint32_t colour = EnchantCircleColour(type);
  for (int i = 0; i < 3; ++i) {
    for (float size : {26.6f, 13.3f}) {
      // The three pairs start at 0, -0.06 and -0.12 s, so the same two circles follow one another
      // as echoes.
      if (CBillboard* b = SpawnBillboard("circle_04", P, 0.4, size, colour, 5)) b->elapsed = -0.06 * i;
    }
  }
  // The float literals are widened, not rewritten as doubles: the values are about 0.150000006 and
  // 0.00499999989, so their quotient lies just above 30.
  const double duration = static_cast<double>(0.15f), interval = static_cast<double>(0.005f);
  for (std::uint32_t c : {0x78FFFFFFu, 0x78FFFFFFu, colour}) new CConcentrate(P, c, 5, duration, interval, 63.0f, 0.2f);
  PlayEffectSound("ef906", 88, 0.0);
  PlayEffectSound("ef802", 100, 0.0);
}

}  // namespace efEffect
