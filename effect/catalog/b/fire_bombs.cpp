// Fire bombs, burning ground and moving fire, and the rising smoke.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/fire.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

// Life must be above 0, because speed and acceleration are divided by it. Every random number is
// drawn before the null check, so a failed billboard leaves the later random sequence unchanged.
CBillboard* SpawnRisingSmoke(const float pos[3], std::uint32_t colour, double life, float size, std::uint8_t visible,
                             double startElapsed, float reach, int kind) {
  const float s0 = (0.4f + 0.2f * Unit()) * size;
  const float rotation = Unit() * kTwoPi;
  CBillboard* b = NewBillboard("smoke_00", Template(pos, s0, s0, colour, rotation), kind, life);
  const float angle = Unit() * kTwoPi;
  const float D = Unit() * reach * size;
  const float k = -1.3f - 0.3f * Unit();
  const float g = 5.0f + 3.0f * Unit();
  if (!b) return nullptr;
  const float L = static_cast<float>(life);
  // Speeds are divided by the life and accelerations by its square, so the path covers the same
  // distance whatever the life. The sideways acceleration opposes the drift: with k = -1.5 the
  // outward motion stops at two thirds of the life and then turns back, while the rise keeps
  // gaining speed.
  const float v[3] = {D * std::cos(angle) / L, size / L, D * std::sin(angle) / L};
  const float a[3] = {k * D * std::cos(angle) / (L * L), g * size / (L * L), k * D * std::sin(angle) / (L * L)};
  Ballistic(b, v, a, EaseLinear);
  SizeTo(b, 2.4f * s0, 2.4f * s0, EaseLinear);
  Envelope(b, 0.2f, 0.6f);
  b->depthTest = visible;
  b->elapsed = startElapsed;
  return b;
}

// ---- CMolotov and CFire ----

CMolotov::CMolotov(const float position_[3], float emberSize_, float emberSpread_, int emberLimit_,
                   std::uint32_t ringColour_, std::uint32_t emberColour_, double emberInterval_, double emberLife_,
                   float flameSize_, float ringSize_)
    : CMolotov(position_, emberSize_, emberSpread_, emberLimit_, ringColour_, emberColour_, 0, emberInterval_,
               emberLife_, flameSize_, ringSize_, {0.18, 3, 0.8, false}) {}

// The shorter constructor, which passes 0 for lowKind, and CFire both end here; the tuning they
// hand over sets their behaviour apart in Update.
CMolotov::CMolotov(const float position_[3], float emberSize_, float emberSpread_, int emberLimit_,
                   std::uint32_t ringColour_, std::uint32_t emberColour_, std::uint8_t lowKind_, double emberInterval_,
                   double emberLife_, float flameSize_, float ringSize_, const Tuning& tuning)
    : flameSize(flameSize_),
      ringSize(ringSize_),
      emberInterval(emberInterval_),
      emberLife(emberLife_),
      emberSize(emberSize_),
      emberSpread(emberSpread_),
      emberLimit(emberLimit_),
      ringColour(ringColour_),
      emberColour(emberColour_),
      lowKind(lowKind_),
      tuning_(tuning) {
  std::copy(position_, position_ + 3, position);
  Preload({"smoke_00", "ball_03", "circle_18", "effect09"});
}

// The closing true is the fire flag. It lets lowKind choose the draw kind and turns on the depth
// test for the smoke; without it Update uses kind 5 throughout.
CFire::CFire(const float position_[3], float emberSize_, float emberSpread_, int emberLimit_,
             std::uint32_t ringColour_, std::uint32_t emberColour_, std::uint8_t lowKind_, double emberInterval_,
             double emberLife_, float flameSize_, float ringSize_)
    : CMolotov(position_, emberSize_, emberSpread_, emberLimit_, ringColour_, emberColour_, lowKind_, emberInterval_,
               emberLife_, flameSize_, ringSize_, {0.1, 2, 0.5, true}) {}

// Smoke, embers and rings are three separate streams cut from the same clock span. The ember and
// ring counters last across frames and cap their totals, while the smoke runs until the effect
// ends.
bool CMolotov::Update(double) {
  const int kind = lowKind ? 3 : 5;
  for (int n = ticks(Span(*this), 0.01); n > 0; --n) {
    const float size = BlowU(0.8f, 1.2f) * flameSize;
    SpawnRisingSmoke(position, ringColour, 0.6, size, tuning_.fire ? 1 : 0, 0.0, 5.0f, tuning_.fire ? kind : 5);
  }
  // An interval of 0 switches the embers off and also keeps a zero period away from ticks.
  if (emberInterval != 0.0) {
    for (int n = ticks(Span(*this), emberInterval); n > 0 && embers < emberLimit; --n) {
      const double life = EffectRandomBetween(0.9, 1.1) * emberLife;
      const float size = BlowU(0.75f, 1.25f) * emberSize;
      CBillboard* b = NewBillboard("ball_03", Template(position, size, size, emberColour), 5, life);
      const float angle = Unit() * kTwoPi;
      const float G = emberSpread;
      float d = G, h = G;
      // The two values differ unless the spread is 0 (or infinite), so an empty range draws no
      // random number. A spread of 3 gives a distance of 3..6 and a height of 3..4.5.
      if (G != 2.0f * G) d = BlowU(G, 2.0f * G);
      if (G != 1.5f * G) h = BlowU(G, 1.5f * G);
      if (b) {
        // The bomb's position is not added here: these are offsets for BounceMotion, unlike the
        // absolute end points given to MoveTo.
        const float to[3] = {std::cos(angle) * d, h, std::sin(angle) * d};
        b->channels[CHANNEL_POSITION].Set(BounceMotion, EaseLinear, to, nullptr, 3);
        Envelope(b, 0.1f, 0.9f);
      }
      // An ember that could not be made still counts towards the limit, so failures are not
      // retried.
      ++embers;
    }
  }
  if (ringSize > 0.0f) {
    const float R = ringSize;
    const int ringKind = tuning_.fire ? kind : 5;
    for (int n = ticks(Span(*this), tuning_.ringPeriod); n > 0 && rings < tuning_.ringLimit; --n) {
      const float at[3] = {position[0], position[1] + 0.1f, position[2]};
      SpawnGroundRing(at, 1.248f * R, 4.16f * R, ringColour, ringKind, 0.7, tuning_.fire ? 1 : 0);
      const float theta = Unit() * kTwoPi;
      // The model gets five eighths of the ring's alpha: 0xA0 (160) becomes 100. Even 255 gives
      // only 159, so the result fits a byte.
      const std::uint32_t alpha = static_cast<std::uint32_t>(std::lround((ringColour >> 24) * 0.625));
      const std::uint32_t c = WithAlpha(ringColour, alpha);
      bool built = false;
      CEffectModel* m = BlowModel({at, {0.78f * R, 2.0f * R, 0.78f * R}, theta, c, c, {0.0f, 0.0f, 4.0f, 1.0f}, 0.7,
                                   24, 1.3f, 1.0f, "effect09", tuning_.fire && lowKind ? 3 : 5},
                                  true, &built);
      if (built) {
        // The model widens from 0.78 R to 2.6 R while it sinks from 2 R to 0.5 R in height, so it
        // flattens as it spreads.
        const float grown[3] = {2.6f * R, 0.5f * R, 2.6f * R};
        ModelScaleTo(m, grown, EaseLinear);
        ModelSpin(m, theta + kBlowPi / 20.0f, EaseLinear);
        ModelWindow(m, 0.2f, 0.6f, EaseSquare);
        ModelAlphaBytes(m, 0, alpha);
        if (!tuning_.fire) m->depthTest = 0;
      }
      ++rings;
    }
  }
  // Tested after the spawning, so the update that reaches the end time still emits its share.
  return elapsed < tuning_.end;
}

// ---- CMoveFire ----

CMoveFire::CMoveFire(const float start_[3], const float end_[3], std::uint32_t colour_, double travel_, float size_)
    : travel(travel_), size(size_), colour(colour_) {
  std::copy(start_, start_ + 3, start);
  std::copy(end_, end_ + 3, end);
  Preload({"smoke_00", "smoke"});
}

bool CMoveFire::Update(double dt) {
  // Catches zero, negative, NaN and infinite times. The path fraction below divides by travel, and
  // an infinite one would hold it at 0, so the effect would not end.
  if (!(travel > 0.0) || !std::isfinite(travel)) {
    // No travel time to move by: the fire stands at the end point.
    SpawnFireSmoke(end, colour, BlowU(0.8f, 1.2f) * size, nullptr, 0.4);
    return false;
  }
  // Passes once, when the clock goes over 0.01 s, so the trailing billboard and both sounds start
  // a single time.
  if (crossed(Span(*this), 0.01)) {
    auto* after = new CBBAfter(Template(start, 2.5f * size, 2.5f * size, colour), 5, travel);
    after->spawnInterval = 0.033;
    after->afterLife = 0.3;
    // The tracks are set only if Attach returns a billboard; the sounds play either way.
    if (CBBAfter* b = Attach(after, "smoke")) {
      MoveTo(b, end, EaseLinear);
      SizeTo(b, 0.0f, 0.0f, EaseLinear);
      Envelope(b, 0.1f, 1.0f);
    }
    PlayEffectSound("ef044", 100, 0.0);
    PlayEffectSound("ef064", 100, 0.0);
  }
  const int n = ticks(Span(*this), 0.025);
  for (int i = 0; i < n; ++i) {
    // Puffs are placed from the start of the frame onwards. With elapsed 0.5, dt 0.05 and travel
    // 1, the first two fall at 0.45 and 0.475 of the way.
    const double f = (elapsed - dt + 0.025 * i) / travel;
    float at[3];
    for (int k = 0; k < 3; ++k) at[k] = start[k] + (end[k] - start[k]) * static_cast<float>(f);
    SpawnFireSmoke(at, colour, BlowU(0.8f, 1.2f) * size, nullptr, 0.4);
    // Checked after the spawn, so the first puff at or beyond the end point is still made. A frame
    // without a tick can't end the effect.
    if (f >= 1.0) return false;
  }
  return true;
}

// ---- the fire bombs ----

namespace {

// Everything but the ember count and timing follows from s: s = 2 gives ember size 0.4, spread 6
// and, for the small bomb, ring 1.8. The limit of 12 doubles as the small bomb's mark, so changing
// that count also changes its ring size. The pointer is not kept, so callers get no handle to the
// bomb.
void FireBomb(const float position[3], float s, int limit, double interval, double life) {
  new CMolotov(position, 0.3f + s / 20.0f, 3.0f * s, limit, 0xA0C85032u, 0xC8F0321Fu, interval, life, s,
               limit == 12 ? 0.9f * s : s);
}

void FireLargeCircles(const float position[3], float inner, float outer) {
  // The inner circle appears twice, 0.08 s apart, and the outer one together with the first.
  for (double delay : {0.1, 0.18})
    if (CPrimitive* p = SpawnPrimitive("circle_11", position, 0.4, inner, 0x64C85032u)) Delay(p, delay);
  if (CPrimitive* p = SpawnPrimitive("circle_04", position, 0.4, outer, 0x64FFFFFFu)) Delay(p, 0.1);
}

}  // namespace

void SpawnMolotovSmall(const float position[3], float s) {
  PlayEffectSound("ef063", 100, 0.0);
  PlayEffectSound("ef064", 100, 0.0);
  FireBomb(position, s, 12, 0.04, 1.2);
}

// Larger bombs throw more embers at shorter intervals, so the throwing time hardly changes: 12 ×
// 0.04 = 0.48 s for the small one, 15 × 0.035 = 0.525 s here and 18 × 0.03 = 0.54 s for the large.
void SpawnMolotov(const float position[3], float s) {
  for (const char* cue : {"ef063", "ef064", "ef704"}) PlayEffectSound(cue, 100, 0.0);
  FireBomb(position, s, 15, 0.035, 1.4);
}

void SpawnMolotovLarge(const float position[3], float s) {
  for (const char* cue : {"ef063", "ef064", "ef704", "ef703"}) PlayEffectSound(cue, 100, 0.0);
  FireLargeCircles(position, 4.2f * s, 6.0f * s);
  FireBomb(position, s, 18, 0.03, 1.6);
}

// Plays no sound itself, unlike the three bombs above. The first two rows equal what FireBomb
// works out for s = 2 and s = 3; the third has flame and ring 4 but keeps the second row's ember
// size and spread.
void SpawnBlueMolotov(const float position[3], int size) {
  static const struct {
    float emberSize, spread;
    int limit;
    double interval, life;
    float flame, ring;
  } kRows[3] = {{0.4f, 6.0f, 12, 0.04, 1.2, 2.0f, 1.8f},
                {0.45f, 9.0f, 15, 0.035, 1.4, 3.0f, 3.0f},
                {0.45f, 9.0f, 18, 0.03, 1.6, 4.0f, 4.0f}};
  // Sizes outside the table take the nearest row: -1 reads the first, 5 the last.
  const auto& r = kRows[std::clamp(size, 0, 2)];
  if (size == 2) FireLargeCircles(position, 16.8f, 24.0f);
  new CMolotov(position, r.emberSize, r.spread, r.limit, 0x786464C8u, 0xC83232C8u, r.interval, r.life, r.flame, r.ring);
}

}  // namespace efEffect
