// The emitters: streaks out of a point, a ring of smoke, smoke balls and
// fire puffs in a disc or a growing ring, and the standard explosion.
#include <algorithm>
#include <cfloat>
#include <cmath>

#include "effect/catalog/a/parts_common.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/texture.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

// ---- CConcentrate ----

CConcentrate::CConcentrate(const float pos_[3], std::uint32_t colour_, int kind, double duration_, double interval_,
                           float streakSize_, float radius_)
    : duration(duration_), interval(interval_), streakSize(streakSize_), radius(radius_), colour(colour_),
      partKind(kind) {
  std::copy(pos_, pos_ + 3, pos);
  Preload({"ball_03", "ball_05"});
}

bool CConcentrate::Update(double) {
  // Streaks owed for the time just passed are made in one go, so a long update yields several and
  // a short one may yield none.
  for (int n = ticks(Span(*this), interval); n > 0; --n) {
    const float life = Uniform(0.5f, 0.9f);
    const float a = Unit() * kTwoPi;
    const std::uint32_t w = varune::global_xorshift_next();
    // The remainder is 0 to 54, so the factor runs from 200 to 254 out of 255: a colour alpha of
    // 200 gives 156 to 199.
    const std::uint32_t alpha = (colour >> 24) * (200u + w % 55u) / 255u;
    const float k = Uniform(1.1f, 1.8f);
    const float d = Uniform(0.5f, 1.0f) * radius;
    const float h = Uniform(0.5f, 1.0f) * streakSize;
    // The first extent starts somewhere between 0 and its final value d while the second starts at
    // 0, so SizeTo below stretches the streak out and does not shrink it.
    const float start = Unit() * d;
    auto* b = new CBillboard(Template(pos, start, 0.0f, WithAlpha(colour, alpha), a, 0.0f, k), partKind, life);
    // Registration comes before the texture and tracks are set. A refused billboard still belongs
    // to this loop and has to be deleted here; the remaining streaks are still tried.
    if (!CVertexMgr::AddBillboard(b)) {
      delete b;
      continue;
    }
    const char* texture = (varune::global_xorshift_next() & 1u) == 0 ? "ball_03" : "ball_05";
    D3DTexture* t = nullptr;
    // A failed load leaves the streak registered and just skips SetTexture. The reference obtained
    // by the load is released once the billboard has been given the texture.
    if (LoadEffectTexture(t, texture)) {
      b->SetTexture(t);
      t->Release();
    }
    SizeTo(b, d, h, EaseRoot2);
    Envelope(b, 0.0f, 0.6f);
    b->depthTest = 0;
  }
  return duration > elapsed;
}

// ---- CSmoke ----

CSmoke::CSmoke(const float pos_[3], float size_, std::uint32_t colour_, const float* drift_, double interval_,
               float spread_, float startRadius_)
    : spread(spread_), interval(interval_), startRadius(startRadius_), size(size_), colour(colour_),
      baseAlpha(static_cast<std::int32_t>(colour_ >> 24)), drifts(drift_ ? 1 : 0) {
  std::copy(pos_, pos_ + 3, pos);
  // A null drift leaves drifts at 0, and Update reads the drift vector only when that flag is set.
  if (drift_) std::copy(drift_, drift_ + 3, drift);
  Preload({"smoke"});
}

bool CSmoke::Update(double) {
  for (int n = ticks(Span(*this), interval); n > 0; --n) {
    // Progress of the ring, held at 1 from 0.6 s on. Puffs of one update share it and differ by
    // angle and random size. With size 4, startRadius 0 and elapsed 0.3, p is 0.5, R is 2, H about
    // 3.62, Y about 0.35 and G about 0.06.
    const float p = static_cast<float>(std::min(elapsed, 0.6) / 0.6);
    const float R = startRadius + (size - startRadius) * p;
    // The outward push falls from the full size at p = 0 to 0.3 of it at p = 1, so late puffs,
    // born far out, spread less than early ones.
    const float H = (0.3f + 0.7f * std::sqrt(std::max(0.0f, 1.0f - p * p))) * size;
    const float Y = 0.25f * size * std::pow(p, 1.5f);
    const float G = 0.25f * size * std::pow(p, 4.0f);
    const float a = Unit() * kTwoPi;
    const float c = std::cos(a), s = std::sin(a);
    const float at[3] = {pos[0] + R * c, pos[1], pos[2] + R * s};
    const float u1 = Uniform(0.2f, 0.3f);
    const float q = u1 * (1.2f * size + 0.25f * R) * Uniform(0.6f, 1.0f) * spread;
    const float scaled = static_cast<float>(baseAlpha) * Uniform(0.8f, 1.2f);
    // The random factor can push alpha past a byte, as 240 · 1.2 = 288, which would spill into the
    // colour bits; the clamp also keeps a negative float out of the unsigned cast.
    const std::uint32_t alpha = scaled >= 255.0f ? 255u : scaled > 0.0f ? static_cast<std::uint32_t>(scaled) : 0u;
    const double life = UniformLife(0.7, 0.9);
    CBillboard* b = NewBillboard("smoke", Template(at, q, q, WithAlpha(colour, alpha)), 2, life);
    if (!b) continue;
    float v[3] = {H * c, 0.0f, H * s};
    if (drifts)
      for (int i = 0; i < 3; ++i) v[i] += drift[i];
    // The second motion vector points back to the centre and upward, against the outward push in
    // v, and grows with p.
    const float g[3] = {-Y * c, G, -Y * s};
    Ballistic(b, v, g, EaseLinear);
    SizeTo(b, 2.0f * q, 2.0f * q, EaseLinear);
    Envelope(b, 0.15f, 0.7f);
    const float dark = Uniform(0.5f, 0.8f);
    // The colour track ends at 50 to 80 percent of the original shade but at the alpha the puff
    // was spawned with, so this track darkens without fading.
    const float to[4] = {static_cast<float>((colour >> 16) & 0xFFu) / 255.0f * dark,
                         static_cast<float>((colour >> 8) & 0xFFu) / 255.0f * dark,
                         static_cast<float>(colour & 0xFFu) / 255.0f * dark, static_cast<float>(alpha) / 255.0f};
    b->channels[CHANNEL_COLOR].Set(LerpValue4, EaseSquare, to, nullptr, 4);
  }
  return elapsed < 0.6;
}

// ---- CSmokeBall ----

CSmokeBall::CSmokeBall(const float pos_[3], double speed_) : speed(speed_) {
  std::copy(pos_, pos_ + 3, pos);
  Preload({"smoke_00"});
  PlayEffectSound("ef072", 100, 0.0);
}

bool CSmokeBall::Update(double) {
  // Without a positive speed the ball has no clock: it ends unseen.
  if (!(speed > 0.0) || !std::isfinite(speed)) return false;
  // Interval and total time both shrink with speed, which keeps the number of trios about the
  // same: speed 2 means one per 0.01 s for 0.5 s, still about 50.
  for (int n = ticks(Span(*this), 0.02 / speed); n > 0; --n) {
    float dir[3];
    RandomDirection3(dir);
    const float m = 4.0f - 3.0f * Unit();
    const float w = Uniform(1.5f, 3.0f);
    const std::uint32_t alpha = 70u + varune::global_xorshift_next() % 70u;
    // The toggle is a member and flips after each trio, so the two colours go on alternating
    // across updates, starting with colours[1].
    const std::uint32_t colour = WithAlpha(colours[toggle == 0 ? 1 : 0], alpha);
    const float at[3] = {pos[0] + m * dir[0], pos[1] + m * dir[1], pos[2] + m * dir[2]};
    // Sideways the trio is sent back by half its distance from the centre; the vertical part
    // ignores dir and is a rise of 3 to 5.
    const float offset[3] = {-0.5f * m * dir[0], Uniform(3.0f, 5.0f), -0.5f * m * dir[2]};
    SpawnSmokeTrio(at, colour, w, offset, 0.0, speed);
    toggle ^= 1;
  }
  return elapsed < 1.0 / speed;
}

bool SpawnSmokeTrio(const float pos[3], std::uint32_t colour, float size, const float* offset, double startElapsed,
                    double speed) {
  // One random base angle is shared by the three puffs, which puts them 120° apart however the
  // trio is turned.
  const float a0 = Unit() * kTwoPi;
  for (int i = 0; i < 3; ++i) {
    const float q = Uniform(0.4f, 0.6f) * size;
    const float rotation = Unit() * kTwoPi;
    // The caller must pass a speed that is not zero; CSmokeBall::Update has checked it before it
    // gets here.
    const double life = UniformLife(0.8, 1.2) / speed;
    CBillboard* b = NewBillboard("smoke_00", Template(pos, q, q, colour, rotation), 2, life);
    if (!b) continue;
    const float angle = a0 + static_cast<float>(i) * kTwoPi / 3.0f;
    const float k = Uniform(1.5f, 2.5f) * size;
    float v[3] = {k * std::cos(angle), 0.0f, k * std::sin(angle)};
    if (offset)
      for (int j = 0; j < 3; ++j) v[j] += offset[j];
    const float g[3] = {0.0f, Uniform(0.0f, 3.0f) * size, 0.0f};
    Ballistic(b, v, g, EaseLinear);
    SizeTo(b, 2.4f * q, 2.4f * q, EaseLinear);
    // The puff turns by at most an eighth of a circle either way from its starting rotation.
    const float turn = rotation + Uniform(-0.7853982f, 0.7853982f);
    b->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turn, nullptr, 1);
    Envelope(b, 0.2f, 0.7f);
    // Clears just the alpha byte of the current colour, so the puff begins invisible, in step with
    // the fade-in set by Envelope.
    b->current.color &= 0x00FFFFFFu;
    b->depthTest = 0;
    b->elapsed = startElapsed;
  }
  return true;
}

// ---- CExplode ----

CExplode::CExplode(const float pos_[3], float endRadius_, bool spherical_, std::uint32_t colour_, int mask,
                   bool depthTest, double duration_, float puffSize_, float startRadius_)
    : duration(duration_), puffSize(puffSize_), startRadius(startRadius_), endRadius(endRadius_),
      spherical(spherical_ ? 1 : 0), colour(colour_), partMask(mask), interval(spherical_ ? 0.05 : 0.1),
      partDepthTest(depthTest ? 1 : 0) {
  std::copy(pos_, pos_ + 3, pos);
  Preload({"explo_00"});
}

void CExplode::SpawnPuff(const float at[3]) {
  // Counted before the billboard is made, so a refused puff counts too and cannot keep Update
  // alive through its puffCount == 0 test.
  ++puffCount;
  const std::uint32_t w = varune::global_xorshift_next();
  const std::uint32_t alpha = (colour >> 24) * (100u + w % 100u) / 255u;
  const float rotation = Unit() * kTwoPi;
  const double life = UniformLife(0.6, 0.9);
  CBillboard* b = NewBillboard("explo_00", Template(at, 0.0f, 0.0f, WithAlpha(colour, alpha), rotation), 5, life);
  if (!b) return;
  const float k = Uniform(0.7f, 1.4f) * puffSize;
  SizeTo(b, k, k, EaseRoot4);
  const float rise[3] = {0.0f, Uniform(0.0f, 0.4f) * puffSize, 0.0f};
  b->channels[CHANNEL_POSITION].Set(MoveByVelocity, EaseLinear, rise, nullptr, 3);
  Envelope(b, 0.0f, 0.6f);
  b->current.color &= 0x00FFFFFFu;
  // While EffectSpawnFlag is set the puff is stepped under mask 2 instead of the explosion's own
  // mask; drawing keeps partMask in both cases.
  b->updateMask = EffectSpawnFlag ? 2u : static_cast<std::uint32_t>(partMask);
  b->drawMask = static_cast<std::uint32_t>(partMask);
  b->depthTest = partDepthTest;
}

bool CExplode::Update(double dt) {
  // Has to come before the loop, where the ring radius is divided by duration.
  if (duration == 0.0) return false;
  const int n = ticks(Span(*this), interval);
  // FLT_MAX as end radius is a marker, not a length: it selects a disc of fixed startRadius
  // instead of a growing ring.
  const bool disc = endRadius == FLT_MAX;
  for (int i = 0; i < n; ++i) {
    // The radius is taken at the moment each tick fell due, counted from the start of this update.
    // Growing from 0 to 4 in 0.4 s, with elapsed 0.2 and dt 0.1, the first tick gets 4 · 0.1 / 0.4
    // = 1.
    const float R = disc ? 0.0f
                         : static_cast<float>(startRadius + (endRadius - startRadius) *
                                                                (i * interval + elapsed - dt) / duration);
    for (int j = 0; j < 4; ++j) {
      // The square root spreads puffs evenly over a flat disc: a draw of 0.25 lands at half the
      // radius, which encloses a quarter of the area. In ring mode the reach varies by a fifth
      // around R.
      const float reach = disc ? std::sqrt(Unit()) * startRadius : R * (1.2f - 0.4f * Unit());
      float dir[3];
      if (spherical) {
        RandomDirection3(dir);
      } else {
        const float a = Unit() * kTwoPi;
        dir[0] = std::cos(a), dir[1] = 0.0f, dir[2] = std::sin(a);
      }
      const float at[3] = {pos[0] + reach * dir[0], pos[1] + reach * dir[1], pos[2] + reach * dir[2]};
      SpawnPuff(at);
    }
  }
  // The first test keeps the effect until one puff has been tried, even if a single long update
  // already passes duration.
  return puffCount == 0 || duration > elapsed;
}

// ---- the standard explosion ----

void SpawnExplosion(const float pos[3], std::uint32_t colour, float size) {
  SpawnTexturedModel2(pos, 0x506464C8u, 2.4f * size, 0x64C85032u, 1.0f, 0.6);
  // A second identical model starts at a negative time and so trails the first by 0.07 s.
  if (CEffectModel* late = SpawnTexturedModel2(pos, 0x506464C8u, 2.4f * size, 0x64C85032u, 1.0f, 0.6))
    late->elapsed = -0.07;
  const float raised[3] = {pos[0], pos[1] + 0.125f * size, pos[2]};
  for (int i = 0; i < 2; ++i) {
    auto* smoke = new CSmoke(raised, 1.2f * size, 0x78F0F0F0u, nullptr, 0.012, 1.0f, 0.0f);
    // Starting at 0.2 s skips the tight beginning of the ring: the first puffs appear at a third
    // of the way out or more, and 0.4 s of emission remain.
    smoke->elapsed = 0.2;
  }
  // Both derived values are bounded. Size 6 gives 0.6 s and puffs of 4.2; size 4 would give 2.8
  // and is raised to 3.8; size 10 is held at 0.8 s and 6.5.
  new CExplode(pos, size, false, colour, -1, false, std::min(0.8, 0.1 * size), std::clamp(0.7f * size, 3.8f, 6.5f),
               0.0f);
  PlayEffectSound("ef060", 100, 0.0);
  PlayEffectSound("ef061", 100, 0.0);
}

}  // namespace efEffect
