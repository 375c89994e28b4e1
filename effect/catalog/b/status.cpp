// Poison, blindness and failed items: the poison cloud, the failed item's
// smoke, the blinding smoke's body, the ball stream, the bubble pool, the
// wind spiral and their composites.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/heals.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

namespace {

// One smoke-phase burst of the poison and the failed item.
void PoisonBurst(const float position[3], float size, float heightFactor, std::uint32_t colour) {
  // The two angles are drawn in separate statements so that their order is fixed.
  const float a = UnitBelowOne() * kTwoPi;
  const float b = UnitBelowOne() * kTwoPi;
  const D3DXVECTOR3 d = DirectionFromAngles(a, b);
  const float r = 3.0f - 2.0f * Unit();
  const float o[3] = {r * d.x * size, (r * d.y + 5.0f) * size * heightFactor, r * d.z * size};
  const float s = (Unit() + 1.0f) * size;
  // The drift points back to the centre line at half the sideways offset per second, and
  // downwards, so the smoke gathers instead of scattering. An offset of 2 along x gives a speed of
  // -1.
  const float v[3] = {-o[0] / 2.0f, (-3.0f - 2.0f * Unit()) * heightFactor, -o[2] / 2.0f};
  const float at[3] = {position[0] + o[0], position[1] + o[1], position[2] + o[2]};
  SpawnSmokeBurst3(at, colour, s, v, 0.0, 1.0);
}

// The poison bubble: a swelling and bursting "bubble_00" sheet rising to `to`.
void PoisonBubble(const float at[3], const float to[3], float b, std::uint32_t colour, int kind, double delay) {
  auto* p = Attach(new CBBSprite(Template(at, b, b, colour), kind, 1.0), "bubble_00");
  if (!p) return;
  p->sheet.mode = 2;
  p->sheet.duration = 1.0;
  // Cells of half the texture in two columns make a two by two sheet, which is why frameCount is
  // 4. The sheet's duration equals the 1.0 handed to the sprite above; change them together.
  p->sheet.cellSize[0] = 0.5f;
  p->sheet.cellSize[1] = 0.5f;
  p->sheet.columns = 2;
  p->sheet.frameCount = 4;
  p->sheet.firstFrame = 0;
  p->sheet.easing = EaseLinear;
  MoveTo(p, to, EaseLinear);
  Envelope(p, 0.1f, 0.7f);
  p->depthTest = 0;
  Delay(p, delay);
}

}  // namespace

bool SpawnSmokeBurst3(const float centre[3], std::uint32_t colour, float scale, const float* drift,
                      double startElapsed, double lifeDivisor) {
  // One random starting angle is shared by the three puffs, which then stand a third of a turn
  // apart, so the burst spreads evenly but is turned differently each time.
  const float phi0 = Unit() * kTwoPi;
  for (int i = 0; i < 3; ++i) {
    const float size = (Unit() * 0.20000002f + 0.4f) * scale;
    const float rotation = Unit() * kTwoPi;
    // A larger lifeDivisor shortens the puffs: 1 gives 0.8 to 1.2 s, 2 gives half of that. It must
    // not be zero.
    const double life = (EffectRandom() * 0.4 + 0.8) / lifeDivisor;
    CBillboard* b = NewBillboard("smoke_00", Template(centre, size, size, colour, rotation), 2, life);
    if (!b) continue;
    const float phi = phi0 + static_cast<float>(i) * 2.0943952f;
    const float k = Unit() + 1.5f;
    float v[3] = {k * std::cos(phi) * scale, 0.0f, k * std::sin(phi) * scale};
    // The drift is optional; null leaves only the outward speed of the puffs.
    if (drift)
      for (int j = 0; j < 3; ++j) v[j] += drift[j];
    const float g[3] = {0.0f, 3.0f * Unit() * scale, 0.0f};
    Ballistic(b, v, g, EaseLinear);
    SizeTo(b, 2.4f * size, 2.4f * size, EaseLinear);
    // The target lies within an eighth of a turn to either side of the starting rotation.
    const float turn = rotation + Unit() * 1.5707964f - 0.7853982f;
    b->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turn, nullptr, 1);
    Envelope(b, 0.2f, 0.7f);
    // The colour in use starts with zero alpha, so the puff is not seen at full strength before
    // its envelope has been applied.
    b->current.color = colour & 0x00FFFFFFu;
    b->depthTest = 0;
    b->elapsed = startElapsed;
  }
  return true;
}

// ---- CBatPoison ----

CBatPoison::CBatPoison(const float position_[3], std::uint32_t smoke_, std::uint32_t bubble_, int bubbleKind_,
                       float size_, float heightFactor_)
    : size(size_), heightFactor(heightFactor_), smokeColour(smoke_), bubbleColour(bubble_), bubbleKind(bubbleKind_) {
  std::copy(position_, position_ + 3, position);
  Preload({"smoke_00"});
}

// Runs in two phases of 0.6 s on the same 0.04 s tick: smoke bursts first, then rising bubbles.
// The phase is chosen from elapsed, so all ticks of one frame fall in the same phase.
bool CBatPoison::Update(double) {
  for (int n = ticks(Span(*this), 0.04); n > 0; --n) {
    if (elapsed < 0.6) {
      PoisonBurst(position, size, heightFactor, smokeColour);
      continue;
    }
    const float a = UnitBelowOne() * kTwoPi;
    const float b = UnitBelowOne() * kTwoPi;
    const D3DXVECTOR3 d = DirectionFromAngles(a, b);
    const float r = 6.0f - 4.0f * Unit();
    // The bubbles appear further out than the smoke, at 2 to 6 units of size against 1 to 3, and
    // rise straight up from there.
    const float at[3] = {position[0] + r * d.x * size, position[1] + (r * d.y + 2.5f) * size * heightFactor,
                         position[2] + r * d.z * size};
    const float bubble = (0.3f + 0.19999999f * Unit()) * size;
    const float to[3] = {at[0], at[1] + (1.5f + Unit()) * size * heightFactor, at[2]};
    PoisonBubble(at, to, bubble, bubbleColour, bubbleKind, 0.0);
  }
  return elapsed < 1.2;
}

// ---- CBatFailItem ----

CBatFailItem::CBatFailItem(const float position_[3], std::uint32_t smoke_, std::uint32_t second_, float size_,
                           float heightFactor_)
    : size(size_), heightFactor(heightFactor_), smokeColour(smoke_), secondColour(second_) {
  std::copy(position_, position_ + 3, position);
  Preload({"smoke_00"});
}

bool CBatFailItem::Update(double) {
  // The sounds wait for the clock to pass 0.01 s instead of playing in the constructor, so they
  // come once and stay in step if elapsed is set back after construction.
  if (crossed(Span(*this), 0.01)) {
    PlayEffectSound("ef072", 100, 0.0);
    PlayEffectSound("ef103", 100, 0.0);
    PlayEffectSound("ef098", 100, 0.0);
  }
  for (int n = ticks(Span(*this), 0.02); n > 0; --n) PoisonBurst(position, size, heightFactor, smokeColour);
  return elapsed < 1.2;
}

// ---- the blinding smoke ----

bool UpdateBatBlind(CBatBlind& e, double) {
  // The first call bursts at once. Later calls wait for a 0.1 s tick, and a frame holding several
  // ticks still gives a single burst.
  if (e.bursts != 0 && ticks(Span(e), 0.1) == 0) return true;
  // With a count of 0 the pool makes no bubbles and only its smoke appears.
  SpawnBubblePool(e.position, e.colour, e.scale, 0);
  // Ends with the tenth burst, so the length depends on bursts made and not on a fixed time.
  return ++e.bursts < 10;
}

// ---- spawn functions ----

void SpawnBallStream(const float position[3], std::uint32_t colour, float s, int kind, double delay) {
  // The balls start at 0.6 of the wanted alpha and brighten to the full colour: 0x78, which is
  // 120, starts as 72.
  const auto alpha = static_cast<std::uint32_t>(static_cast<float>(colour >> 24) * 0.6f);
  const std::uint32_t start = (alpha << 24) | (colour & 0x00FFFFFFu);
  for (int i = 0; i < 30; ++i) {
    const float theta = UnitBelowOne() * kTwoPi;
    // The radius is drawn evenly, without a square root, so the balls crowd towards the middle of
    // the stream.
    const float rho = Unit() * s;
    const float Q[3] = {position[0] + rho * std::cos(theta), position[1], position[2] + rho * std::sin(theta)};
    const float h = (Unit() * 0.2f + 0.2f) * s;
    CBillboard* b = NewBillboard("ball_02", Template(Q, h, 2.0f * h, start), kind, 0.7);
    if (!b) continue;
    const float to[3] = {Q[0], Q[1] + (Unit() * 0.5f + 2.0f) * s * 3.0f, Q[2]};
    MoveTo(b, to, EaseSquare);
    SizeTo(b, 3.0f * h, 6.0f * h, EaseLinear);
    ColourTo(b, colour);
    Envelope(b, 0.1f, 0.7f);
    b->depthTest = 1;
    Delay(b, 0.01 * i + delay);
  }
}

void SpawnBubblePool(const float position[3], std::uint32_t colour, float s, int count) {
  for (int i = 0; i < count; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(count);
    const float theta = UnitBelowOne() * kTwoPi;
    // The square root spreads the bubbles evenly over the disc, and since the delay also grows
    // with i the pool fills from the middle outwards. Bubble 15 of 60 has t = 0.25 and r = 2, half
    // of the full reach. A count of 0 never gets to the division above.
    const float r = 4.0f * std::sqrt(t);
    const float at[3] = {position[0] + r * std::cos(theta) * s / 3.0f, position[1] + Unit() * 2.5f * s / 3.0f,
                         position[2] + r * std::sin(theta) * s / 3.0f};
    const float b = (Unit() * 0.099999994f + 0.15f) * s / 3.0f;
    const float to[3] = {at[0], at[1] + (Unit() + 1.5f) * s / 6.0f, at[2]};
    PoisonBubble(at, to, b, colour, 5, 0.02 * i);
  }
  SpawnSmokePuff(position, colour, s, nullptr, 0.0);
  const struct {
    float size, rise;
  } kSmokes[4] = {{0.6f, 0.15f}, {0.8f, 0.2f}, {1.0f, 0.25f}, {1.0f, 0.25f}};
  for (const auto& k : kSmokes) {
    const float at[3] = {position[0], position[1] + k.rise * s, position[2]};
    auto* smoke = new CSmoke(at, k.size * s, colour, nullptr, 0.015, 1.0f, 0.0f);
    // The four clouds start 0.4 s into their life, so the pool is covered from the beginning.
    smoke->elapsed = 0.4;
  }
}

bool SpawnWindSwirl(const float centre[3], float startSize, float endSize, float radius, float azimuth, double life,
                    double delay) {
  const float r0 = Unit() * kTwoPi;
  // Each flag is 0 or 1 and mirrors the texture along one axis by swapping its two edges: m1 = 1
  // gives 0 to 1, m1 = 0 gives 1 to 0. This hides that all swirls share one picture.
  const std::uint32_t m1 = 1u - (BlowX() & 1u);
  const std::uint32_t m2 = 1u - (BlowX() & 1u);
  BillboardParam p = Template(centre, startSize, startSize, 0x50C86432u, r0);
  p.uv[0] = 1.0f - static_cast<float>(m1);
  p.uv[1] = 1.0f - static_cast<float>(m2);
  p.uv[2] = static_cast<float>(m1);
  p.uv[3] = static_cast<float>(m2);
  const float up[3] = {0.0f, 1.0f, 0.0f};
  auto* w = Attach(new CPrimitive(p, 5, 0, up, 0, life), "wind_00");
  if (!w) return false;
  const float from[3] = {azimuth, 0.0f, radius};
  // The orbit angle grows with life, so the speed is the same for any life: 25.13 radians, or four
  // turns, a second. The swirl's own rotation below makes one turn a second.
  const float to[3] = {azimuth + 25.132742f * static_cast<float>(life), 0.0f, radius};
  w->channels[CHANNEL_POSITION].Set(OrbitMotion, EaseLinear, from, to, 3);
  SizeTo(w, endSize, endSize, EaseSquare);
  const float turn = r0 + kTwoPi * static_cast<float>(life);
  w->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turn, nullptr, 1);
  Envelope(w, 0.2f, 0.8f);
  w->current.color = 0x00C86432u;
  Delay(w, delay);
  return true;
}

void SpawnWindSpiral(const float position[3], float s, float height, double delay) {
  for (int i = 0; i < 60; ++i) {
    const float t = static_cast<float>(i) / 60.0f;
    const float r = (Unit() * 0.29999995f + 1.1f) * s * t;
    // The orbit is zero at both ends of the column and widest, s / 5, in the middle, while the
    // swirls' size r grows steadily with t.
    const float rho = static_cast<float>(std::sin(3.14159274101 * t)) * s / 5.0f;
    const float phi = t * 12.566371f;
    const double life = Unit() * 0.29999995 + 1.2;
    const float low[3] = {position[0], position[1] + t * height, position[2]};
    // The second swirl mirrors the first in height, so one strand widens upwards and the other
    // downwards, and they cross halfway.
    const float high[3] = {position[0], position[1] + (1.0f - t) * height, position[2]};
    SpawnWindSwirl(low, r, r, rho, phi, life, delay);
    SpawnWindSwirl(high, r, r, rho, phi, life, delay);
  }
  for (const char* cue : {"ef073", "ef810", "ef098"}) PlayEffectSound(cue, 100, delay);
}

void SpawnPoisonCloud(const float position[3], float s) {
  new CBatPoison(position, 0xA032C832u, 0x7832C832u, 5, s / 3.0f, 0.6f);
  PlayEffectSound("ef072", 100, 0.0);
  PlayEffectSound("ef807z", 100, 0.0);
}

void SpawnPoisonStream(const float position[3], float s) {
  SpawnPoisonCloud(position, s);
  SpawnBallStream(position, 0x7832C832u, 0.6f * s, 5, 0.0);
  PlayEffectSound("ef098", 100, 0.0);
}

void SpawnPoisonSmoke(const float position[3], float s) {
  // The added 2 keeps the cloud large for small targets: s = 1 gives 2.6, s = 5 gives 5, and above
  // that the cloud is smaller than s.
  const float g = 0.6f * s + 2.0f;
  SpawnPoisonCloud(position, g);
  SpawnBallStream(position, 0x7832C832u, 0.6f * g, 5, 0.0);
  PlayEffectSound("ef098", 100, 0.0);
  const float at[3] = {position[0], position[1] + 0.25f * g, position[2]};
  auto* smoke = new CSmoke(at, g, 0xA032C832u, nullptr, 0.015, 1.0f, 0.0f);
  smoke->elapsed = 0.4;
  PlayEffectSound("ef098", 100, 0.0);
}

void SpawnPoisonStrike(const float position[3], float s) {
  const float g = 1.4f * s;
  const float Q[3] = {position[0], position[1] + g, position[2]};
  // The time returned by the slashes is passed to the sparks and streaks to line them up with the
  // blow. The poison at the end does not use it and starts at once, around position instead of the
  // raised Q.
  const double D = SpawnSlashImpacts(Q, 0x8C64FA14u, g, 3.92699099f, 0xC864FA14u);
  SpawnBallSparks(Q, 0x8C32C832u, 0.15f, 1.1f * g, 8, 0.6, D);
  SpawnHitStreaks(Q, 0xF0145014u, 1.2f * g, 12, 0.5f, 0.8, D);
  PlayEffectSound("sb020", 100, 0.0);
  PlayEffectSound("sb023", 100, 0.0);
  SpawnPoisonSmoke(position, s);
}

void SpawnPoisonPool(const float position[3], float s) {
  SpawnBubblePool(position, 0xA032C832u, s, 60);
  for (const char* cue : {"ef072", "ef807z", "ef098", "ef077b"}) PlayEffectSound(cue, 100, 0.0);
}

}  // namespace efEffect
