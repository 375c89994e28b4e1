// Upper hits and twinkle bombs, and the one-shot hit visuals of rising
// blows and dashes.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/hits.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/ticks.h"
#include "platform/log.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace detail_upper {

constexpr float kUpperPi = 3.14159265f;

std::uint32_t Raw() { return varune::global_xorshift_next(); }
bool UpperCoin() { return (varune::global_xorshift_next() & 1u) != 0; }

// Alpha base + (raw mod spread) over an RGB.
std::uint32_t RandomAlpha(std::uint32_t rgb, std::uint32_t base, std::uint32_t spread) {
  // The result runs from base to base + spread - 1: 140 and 115 give 140 to 254. A spread of zero
  // would divide by zero, and base + spread must stay within 256 to fit the alpha byte.
  return WithAlpha(rgb, base + Raw() % spread);
}

// The streak length of the sprays: (1.6 + 0.99999988 r) × factor × 0.35 s.
float StreakHeight(float factor, float s) { return (1.6f + 0.99999988f * Unit()) * factor * 0.35f * s; }

}  // namespace detail_upper

using namespace detail_upper;

// ---- CTwinkleBom ----

CTwinkleBom::CTwinkleBom(const float pos_[3], std::uint32_t colour_, float spread_, double life_, float scale_)
    : CCatalogEffect(16), life(life_), scale(scale_), colour(colour_), spread(spread_) {
  std::copy(pos_, pos_ + 3, pos);
  Preload({"explo_00", "ball_02"});
}

// The first update makes two growing cores, sparks follow from 60% of the life on, and the bomb
// ends at 90%. With a life of 0.4 the sparks begin at 0.24 s, come in twenties every 0.06 s and
// stop at 0.36 s.
bool CTwinkleBom::Update(double) {
  if (!started) {
    started = 1;
    for (int i = 0; i < 2; ++i) {
      CBillboard* b = NewBillboard("explo_00", Template(pos, 0.5f * scale, 0.5f * scale, colour, kTwoPi * Unit()), 5,
                                   life);
      if (!b) continue;
      SizeTo(b, scale, scale, EaseRoot2);
      Envelope(b, 0.2f, 0.7f);
      b->depthTest = 0;
    }
  }
  // The thresholds are single-precision constants widened to double.
  const double interval = static_cast<double>(0.15f) * life;
  // A life of zero makes the interval zero, which must not reach ticks as a period.
  if (elapsed >= static_cast<double>(0.6f) * life && interval != 0.0) {
    const int n = 20 * ticks(Span(*this), interval);
    for (int i = 0; i < n; ++i) {
      const float e = kTwoPi * UnitBelowOne();
      const float a = kTwoPi * UnitBelowOne();
      const D3DXVECTOR3 d = DirectionFromAngles(e, a);
      // The square root pushes the draws outward, so that the sparks do not crowd the centre: a
      // draw of 0.25 reaches half of spread, not a quarter.
      const float reach = std::sqrt(Unit()) * spread;
      const float V[3] = {reach * d.x, reach * d.y, reach * d.z};
      const float q = (0.05f + 0.35f * Unit()) * scale;
      // A spark travels from half to nine tenths of its reach, so none starts in the very centre
      // unless its reach is zero.
      const float from[3] = {pos[0] + 0.5f * V[0], pos[1] + 0.5f * V[1], pos[2] + 0.5f * V[2]};
      // Sparks get 0.6 of the life but are made after 0.6 of it has gone, so they play on after
      // the bomb itself has ended at 0.9.
      CBillboard* b = NewBillboard("ball_02", Template(from, 0.5f * q, 0.5f * q, colour), 5, 0.6 * life);
      if (!b) continue;
      const float to[3] = {pos[0] + 0.9f * V[0], pos[1] + 0.9f * V[1], pos[2] + 0.9f * V[2]};
      MoveTo(b, to, EaseLinear);
      SizeTo(b, q, q, EaseRoot2);
      Envelope(b, 0.1f, 0.7f);
      b->depthTest = 0;
    }
  }
  return elapsed < static_cast<double>(0.9f) * life;
}

// ---- CUpperHitEx, CUpperHitEx2 ----

CUpperHitEx::CUpperHitEx(const float pos_[3], float, bool rising_, bool warm_, float direction_, float scale_)
    : CCatalogEffect(16), direction(direction_), scale(scale_), rising(rising_ ? 1 : 0), warm(warm_ ? 1 : 0) {
  std::copy(pos_, pos_ + 3, pos);
  // The look has to be set before the ring and Balls, which read their colours from it.
  look = warm ? Look{0xC8C86432u, 0xC86432u, 0x80C84146u, 0xC84146u}
              : Look{0xC8643296u, 0x643296u, 0x80964B96u, 0x964B96u};
  Preload({"circle_11", "ball_02", "spark_ball", "explo_00"});
  const float s = scale;
  SpawnBillboardFast("circle_11", pos, 0.7, 3.0f * s, look.ring, 5);
  if (rising) {
    const float at[3] = {pos[0], pos[1] + 0.125f * s, pos[2]};
    SpawnSmoke(at, 0xA0F0F0F0u, s);
  }
  // Balls also reads rising, direction and scale, all set in the initialiser list. Here u is a
  // quarter of the scale and the balls start within half of it.
  Balls(0.25f * s, 0.5f * s, false);
  for (const char* cue : {"ef073", "ef060", "ef061", "ef064", "ef933"}) PlayEffectSound(cue, 100, 0.0);
}

// The straight variant. Rising and direction are filled in, but Balls with up set and Update with
// straight set take branches that use neither, so changing them here changes nothing in those two.
CUpperHitEx::CUpperHitEx(const float pos_[3], float scale_, const Look& look_)
    : CCatalogEffect(16), direction(0.0f), scale(scale_), rising(1), warm(0), straight(1), look(look_) {
  std::copy(pos_, pos_ + 3, pos);
  Preload({"circle_11", "ball_02", "spark_ball", "explo_00"});
  const float s = scale;
  SpawnBillboardFast("circle_11", pos, 0.7, 10.0f * s, look.ring, 5);
  const float at[3] = {pos[0], pos[1] + s / 3.0f, pos[2]};
  SpawnSmoke(at, 0xA0C8C8C8u, 2.0f * s);
  Balls(0.5f * s, s, true);
  for (const char* cue : {"ef073", "ef060", "ef061", "ef803", "ef064", "ef077"}) PlayEffectSound(cue, 100, 0.0);
}

// The look goes in as a base argument because the base constructor spawns the ring and the balls
// at once; setting it afterwards would be too late for them. The unnamed float is not used.
CUpperHitEx2::CUpperHitEx2(const float pos_[3], float, bool blue_, float scale_)
    : CUpperHitEx(pos_, scale_,
                  blue_ ? Look{0xC86464C8u, 0x6464C8u, 0x804641C8u, 0x4641C8u}
                        : Look{0xC8C86432u, 0xC86432u, 0x80C84146u, 0xC84146u}),
      blue(blue_ ? 1 : 0) {}

// Throws 24 balls from a flat disc round pos. Each gets a launch vector and a steady downward
// pull; u scales sizes and motion, and up chooses between a straight throw and one leaning with
// direction.
void CUpperHitEx::Balls(float u, float radius, bool up) {
  const float s = scale;
  const float sigma = rising ? 1.0f : -1.0f;
  const float c = rising ? 0.7f : 1.0f;
  for (int i = 0; i < 24; ++i) {
    // The radius is drawn evenly, without a square root, so the starts are denser towards the
    // middle of the disc.
    const float R = radius * Unit();
    const float theta = kTwoPi * UnitBelowOne();
    const float start[3] = {pos[0] + R * std::cos(theta), pos[1], pos[2] + R * std::sin(theta)};
    const float q = (0.15f + 0.35f * Unit()) * u;
    const std::uint32_t colour = RandomAlpha(look.ballRgb, 140, 115);
    const double life = EffectRandom() * 0.4 + 0.8;
    const float e = kTwoPi * UnitBelowOne();
    const float az = kTwoPi * UnitBelowOne();
    const D3DXVECTOR3 d = DirectionFromAngles(e, az);
    const float k = 1.8f - 1.4f * Unit();
    const float m = (1.0f + Unit()) * u;
    // Rise and m already carry u, and the launch below multiplies by it again, so the launch goes
    // with the square of u while the pull goes with u itself. For u 0.25 the rise adds 0.4375 to
    // 0.875 to the launch, against a pull of 3.75.
    const float rise = (7.0f + 7.0f * Unit()) * u;
    float a[3];
    if (up) {
      a[0] = k * d.x * m * u;
      a[1] = (rise + k * d.y) * u;
    } else {
      // The direction adds a sideways throw, weakened to 0.7 for rising hits. Sigma turns the rise
      // downward when the hit is not rising.
      a[0] = (s * direction * c + k * d.x * m) * u;
      a[1] = (sigma * rise + k * d.y) * u;
    }
    a[2] = k * d.z * m * u;
    const float g[3] = {0.0f, -15.0f * u, 0.0f};
    CBillboard* b = NewBillboard("ball_02", Template(start, q, q, colour), 5, life);
    if (!b) continue;
    Ballistic(b, a, g, EaseLinear);
    Envelope(b, 0.0f, 0.7f);
  }
}

// Lays a line of twinkle bombs from pos outward, each smaller than the one before, and sprays
// streaks during the first quarter second. The effect ends through the bombs: the one that gets to
// the end of the path makes this return false.
bool CUpperHitEx::Update(double dt) {
  const float s = scale;
  const float sigma = rising ? 1.0f : -1.0f;
  for (int n = ticks(Span(*this), 0.05); n > 0; --n) {
    // Place on the path, 0 to 1. The bomb count and the time both add to it: three bombs made and
    // 0.15 s gone give 2 × (0.15 + 0.15) = 0.6. The count must therefore go up once per bomb,
    // after the bomb is placed.
    const float p = static_cast<float>(2.0 * (0.05 * bombCount + (elapsed - dt)));
    float B[3];
    float S;
    if (straight) {
      B[0] = pos[0];
      B[1] = pos[1] + 3.0f * s * p;
      S = 1.5f * s + (0.7f * s - 1.5f * s) * p;
    } else {
      const float lean = rising ? 0.55f : 1.5f;
      B[0] = pos[0] + s * direction * lean * p;
      B[1] = pos[1] + sigma * 1.5f * s * EaseRoot2(p);
      // Shrinks along the path from 0.75 to 0.35 of the scale, so it is 0.55 halfway. The bomb
      // below takes this as its scale and 1.1 times it as its spread.
      S = 0.75f * s + (0.35f * s - 0.75f * s) * p;
    }
    B[2] = pos[2];
    new CTwinkleBom(B, look.bomb, 1.1f * S, 0.4, S);
    // Tested after the bomb is made, so the end of the path still gets one. Leaving here also
    // skips the streaks of this update.
    if (p >= 1.0f) return false;
    ++bombCount;
  }
  if (elapsed - dt < 0.25) {
    for (int n = ticks(Span(*this), 0.01); n > 0; --n) {
      const double life = EffectRandom() * 0.1 + 0.4;
      const float g = (1.6f + 0.99999988f * Unit()) * 1.6f;
      const float r = Unit();
      // Squaring favours small values, and q steers both height and swing: most streaks stand long
      // near the middle line, and the wide ones are shorter. A draw of 0.5 gives q 0.25, a height
      // factor of 0.9 and a swing of 9 degrees out of 36.
      const float q = r * r;
      const float h = (1.0f - 0.4f * q) * g * (straight ? 0.7f : 0.35f) * s;
      const float w = (0.002f + 0.018f * Unit()) * h;
      const std::uint32_t colour = RandomAlpha(look.streakRgb, 160, 80);
      const float swing = (UpperCoin() ? -kUpperPi / 5.0f : kUpperPi / 5.0f) * q;
      // A leaning hit tilts its spray by 20 degrees when rising and 140 when not, to the side that
      // direction gives; a straight one keeps the swing alone.
      const float angle = straight ? swing : (rising ? 20.0f : 140.0f) * kUpperPi / 180.0f * direction + swing;
      SpawnSparkBallOut(pos, colour, life, h, w, angle, 2.7f + 0.5f * Unit());
    }
  }
  return true;
}

// ---- the spawn functions ----

namespace {

// Twelve white streaks leaning `angle`; their points by `at` (which draws
// the disc); each made one is delayed by EffectRandom × delayScale.
template <class AtFn, class HeightFn>
void WhiteStreaks(int count, double lifeBase, double lifeSpread, float angle, double delayScale, HeightFn height,
                  AtFn at) {
  for (int i = 0; i < count; ++i) {
    const double life = EffectRandom() * lifeSpread + lifeBase;
    // Both height and at may draw random numbers, so the order of these calls decides which draw
    // goes where.
    const float h = height();
    const float w = (0.002f + 0.018f * Unit()) * h;
    const std::uint32_t colour = RandomAlpha(0xFFFFFFu, 160, 80);
    float p[3];
    at(p);
    if (CBillboard* b = SpawnSparkBallOut(p, colour, life, h, w, angle, 2.7f + 0.5f * Unit())) {
      Delay(b, EffectRandom() * delayScale);
    }
  }
}

// The shared body of both upper bursts. The first rotation value serves as a signed factor: it
// sets the side and amount of the lean and shifts the streaks by 1.5 in x.
void UpperBurst(const EffectRequest& r, float degrees, bool smoke) {
  const float s = r.scale[0], f = r.rotation[0];
  const float P[3] = {r.position[0], r.position[1] + 0.3f, r.position[2]};
  SpawnTexturedModel2(P, 0x506464C8u, 3.0f * s, 0x64C85032u, 1.0f, 0.4);
  // The same model again, begun at -0.07 s so that it runs slightly behind the first.
  if (CEffectModel* m = SpawnTexturedModel2(P, 0x506464C8u, 3.0f * s, 0x64C85032u, 1.0f, 0.4)) m->elapsed = -0.07;
  if (smoke) {
    const float at[3] = {P[0], P[1] + 0.125f * s, P[2]};
    SpawnSmoke(at, 0xA0F0F0F0u, 0.8f * s);
  }
  // The signed angle also shortens (or lengthens) the streaks.
  const float a = f * degrees * kUpperPi / 180.0f;
  // For 25 degrees a is about 0.436: a factor of 1 shortens the streaks to 0.83 of their height
  // and -1 lengthens them to 1.17. For 115 degrees the same two give about 0.2 and 1.8.
  WhiteStreaks(
      12, 0.4, 0.1, a, 0.2, [&] { return (1.0f - 0.4f * a) * StreakHeight(1.6f, s); },
      [&](float* p) {
        const float theta = kTwoPi * UnitBelowOne();
        const float rho = 3.0f * Unit();
        p[0] = P[0] + rho * std::cos(theta) + 1.5f * f;
        p[1] = P[1];
        p[2] = P[2] + rho * std::sin(theta);
      });
  PlayEffectSound("ef061", 100, 0.0);
  PlayEffectSound("ef933", 100, 0.0);
}

// A delay that is not finite counts as none (the parts would never start).
double FiniteDelay(double d) { return std::isfinite(d) ? d : 0.0; }

}  // namespace

void SpawnUpperBurst(const EffectRequest& request) { UpperBurst(request, 25.0f, true); }

void SpawnUpperBurstTilted(const EffectRequest& request) { UpperBurst(request, 115.0f, false); }

// The delay D holds back the flash and the lightning alone; the sounds and the closing burst start
// at once. That burst reads the request itself, so it uses the full scale and not the half taken
// here.
void SpawnThunderUpper(const EffectRequest& r) {
  const float s = 0.5f * r.scale[0], f = r.rotation[0];
  const float L = r.param1.AsFloat();
  const double D = FiniteDelay(r.param2.AsFloat());
  const float P[3] = {r.position[0] + 2.0f * s * f, r.position[1], r.position[2] - 1.0f};
  SpawnFlash(P, 0xC86432u, 3.0f * s, 0x00C83232u, 0.5, D);
  for (int i = 1; i <= 4; ++i) {
    // Steps of 22.5 degrees up to 90, mirrored by sigma, make eight arms. The 0.7 added to the
    // cosine lifts them all: even the flattest pair ends 2.8 to 4.2 above P, as k lies between 4
    // and 6.
    const float phi = static_cast<float>(i) * kUpperPi / 8.0f;
    for (const float sigma : {-1.0f, 1.0f}) {
      const float k = 4.0f + 2.0f * Unit();
      const float E[3] = {P[0] + sigma * k * std::sin(phi), P[1] + k * (std::cos(phi) + 0.7f), P[2]};
      const float M[3] = {P[0] + (E[0] - P[0]) / 2.0f, P[1] + (E[1] - P[1]) / 2.0f, P[2]};
      if (CLightningRun* run = CLightningRun::Create("thunder_04", P, M, E, 0.2f * s, 0.7f * s, 0.8f * s,
                                                     static_cast<int>(3.0f * s), 0.3)) {
        run->pointedEnds = 1;
        run->depthTest = 0;
        run->elapsed = -D;
      }
    }
  }
  // The column, paramA high; its segments from the truncated length,
  // bounded as the streak's are (NaN: none).
  const float top[3] = {P[0], r.position[1] + L, P[2]};
  const float mid[3] = {P[0], (P[1] + top[1]) / 2.0f, P[2]};
  // Bounded before the cast, because turning a NaN or an out-of-range double into an int is
  // undefined. A length of 9.7 becomes 9 and then 4 segments; 500 becomes 64 and then 32; a
  // negative one gives 0.
  const double whole = std::isnan(L) ? 0.0 : std::clamp(std::trunc(static_cast<double>(L)), 0.0, 64.0);
  const int segments = static_cast<int>(whole) / 2;
  // One broad run and two thin ones share the same three points. Their life grows with the length:
  // 0.2 s for a column of 10.
  for (const float share : {0.35f, 0.15f, 0.15f}) {
    if (CLightningRun* run =
            CLightningRun::Create("thunder_04", P, mid, top, share * s, L / 10.0f, 0.9f * s, segments, 0.02 * L)) {
      run->pointedEnds = 1;
      run->elapsed = -D;
    }
  }
  PlayEffectSound("ef153", 100, 0.0);
  PlayEffectSound("ef931", 100, 0.0);
  SpawnUpperBurst(r);
}

// Throws twelve chips to points on a ring, with lift moving the ring upward in units of its
// radius. At lift 1 and a positive s the height gained runs from 0 to 2 D, so no chip ends below
// its start.
void SpawnChipBurst(const char* texture, const float pos[3], float s, float lift) {
  for (int i = 0; i < 12; ++i) {
    const float q = (0.1f + 0.1f * Unit()) * s;
    const float turn = kTwoPi * Unit();
    const double life = EffectRandom() * 0.1 + 0.4;
    CBillboard* b = NewBillboard(texture, Template(pos, q, q, 0xC86464C8u, turn), 5, life);
    const float theta = kTwoPi * UnitBelowOne();
    const float D = (0.8f + 0.4f * Unit()) * s;
    const double delay = EffectRandom() * 0.2;
    // Tested after the last draw, so a chip that could not be made uses up as many of the random
    // numbers drawn here as one that was.
    if (!b) continue;
    const float to[3] = {pos[0] + D * std::sin(theta), pos[1] + D * (std::cos(theta) + lift), pos[2]};
    MoveTo(b, to, EaseRoot2);
    Envelope(b, 0.1f, 0.7f);
    b->depthTest = 0;
    Delay(b, delay);
  }
}

void SpawnStoneBurst(const EffectRequest& r) {
  const float s = r.scale[0];
  const float* pos = r.position;
  SpawnChipBurst("stone_01", pos, s, 1.0f);
  const float at[3] = {pos[0], pos[1] + 0.3f + 0.125f * s, pos[2]};
  SpawnSmoke(at, 0xA0F0F0F0u, 0.8f * s);
  for (const char* cue : {"ef060", "ef061", "ef803"}) PlayEffectSound(cue, 100, 0.0);
}

// Lays four puffs along x on the side f gives, each higher and smaller than the last. With param1
// 10 and f 1, g is 4 and the fourth puff sits 7.2 along and 1.4 below the position, at size 1.6.
void SpawnDashSmoke(const EffectRequest& r) {
  const float s = r.scale[0], f = r.rotation[0];
  const float g = 0.4f * r.param1.AsFloat();
  const float* pos = r.position;
  for (int i = 0; i < 4; ++i) {
    const float at[3] = {pos[0] + 0.6f * i * g * f, pos[1] + 0.05f * i * g - 2.0f, pos[2]};
    SpawnSmoke(at, 0xA0F0F0F0u, (0.7f - 0.1f * i) * g);
  }
  // Scales up to 4 leave the streaks at the position; beyond that they start further back, so
  // scale 6 with f 1 puts them 4 behind.
  const float back = -2.0f * std::max(0.0f, s - 4.0f) * f;
  WhiteStreaks(
      12, 0.3, 0.05, f * kUpperPi / 2.0f, 0.1, [&] { return StreakHeight(1.2f, s); },
      [&](float* p) {
        // The starts fill a disc that faces along x, unlike the flat disc of UpperBurst, to suit
        // the quarter-turn lean.
        const float theta = kTwoPi * UnitBelowOne();
        const float rho = 3.0f * Unit();
        p[0] = pos[0] + back;
        p[1] = pos[1] + rho * std::sin(theta);
        p[2] = pos[2] + rho * std::cos(theta);
      });
  PlayEffectSound("ef061", 100, 0.0);
  PlayEffectSound("ef933", 100, 0.0);
}

// One bomb for every whole 3 units: 10 gives 3. NaN and negative lengths give none, and the cap
// also catches infinity, so the final cast stays in range.
int ThunderDashBombs(double length) {
  if (std::isnan(length)) return 0;
  const double n = std::trunc(length / 3.0);
  if (n > 64.0) {
    LogPrintf("SpawnThunderDash: %g bombs asked, 64 made", n);
    return 64;
  }
  return n < 0.0 ? 0 : static_cast<int>(n);
}

// Param1 is read twice: SpawnDashSmoke sizes its puffs by it, and here it is the length of the
// dash. The bolt made last is returned to the caller.
CLightningVolt* SpawnThunderDash(const EffectRequest& r) {
  const float s = r.scale[0], f = r.rotation[0];
  const float L = r.param1.AsFloat();
  const float* pos = r.position;
  SpawnDashSmoke(r);
  SpawnFlash(pos, 0xC86432u, 0.7f * s, 0x00C83232u, 0.3, 0.0);
  for (int i = 0; i < 2; ++i) {
    // Four starts in all, at 0, 0.07, 0.15 and 0.22 s, each made by setting the model's time back
    // below zero.
    for (const double delay : {0.15 * i, 0.07 + 0.15 * i}) {
      if (CEffectModel* m = SpawnTexturedModel(pos, 0x50C86432u, 1.3f * s, 0x64C83232u, 1.0f, 0.4)) {
        m->elapsed = -delay;
      }
    }
  }
  const int n = ThunderDashBombs(L);
  for (int i = 0; i < n; ++i) {
    // Bombs stand at even steps from the start and stop one step short of the end: length 10 with
    // 3 bombs puts them at 0, 3.33 and 6.67. With n zero the loop does not run, so nothing is
    // divided by it.
    const float at[3] = {pos[0] + L * f * static_cast<float>(i) / static_cast<float>(n),
                         pos[1] + 0.2f * s * Unit() - 0.1f * s, pos[2]};
    auto* bomb = new CTwinkleBom(at, 0x80C86432u, 0.22f * s, 0.4, 0.2f * s);
    // The growing head start below zero sets the bombs off one after another along the dash, 0.04
    // s apart.
    bomb->elapsed = -0.04 * i;
  }
  const float start[3] = {pos[0], pos[1], pos[2] - 1.0f};
  return new CLightningVolt(start, 0.25f * s, 1, r.time, f, L);
}

}  // namespace efEffect
