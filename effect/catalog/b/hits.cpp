// The fatal hit, the impact composites of melee blows and the aura ring of
// ten particles.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/parts_common.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

namespace detail_hits {

using namespace detail_catalog_a;

// Builds hit visuals from short-lived billboards, sparks and sounds, nearly all of them started in
// one call and staggered by delays. CFatalHit is the exception: its constructor fires the opening
// flash, then Update adds crossed streaks over three ticks, using the position, colour and length
// stored by the constructor. SpawnImpactBurst layers rings on sparks and passes the scattered
// balls to SpawnImpactDebris, while SpawnCrossImpact repeats a full impact at twelve points.
// Billboards that could not be made are skipped, so a composite may come out thinner but still
// finishes.
constexpr float kPi = 3.1415927f;

// SpawnBillboard held back by `delay`.
void Glow(const char* texture, const float pos[3], double life, float size, std::uint32_t colour, int kind,
          double delay) {
  // The spawn may yield null, so the delay is applied inside the test.
  if (CBillboard* b = SpawnBillboard(texture, pos, life, size, colour, kind)) Delay(b, delay);
}

// A billboard growing from nothing to (size, size) by √t, alpha (0, 0.7).
void Star(const char* texture, const float pos[3], float size, std::uint32_t colour, double life, double delay) {
  // The template starts at zero size and the size track supplies the growth: with a life of 0.2,
  // half the size is reached after 0.05.
  CBillboard* b = NewBillboard(texture, Template(pos, 0.0f, 0.0f, colour), 5, life);
  if (!b) return;
  SizeTo(b, size, size, EaseRoot2);
  Envelope(b, 0.0f, 0.7f);
  b->depthTest = 0;
  Delay(b, delay);
}

}  // namespace detail_hits

// ---- CFatalHit ----

CFatalHit::CFatalHit(const float position_[3], std::uint32_t colour_, float s, std::uint32_t sparkColour)
    : length(7.5f * 0.8f * s), colour((colour_ & 0xFFFFFFu) | ((3u * ((colour_ >> 24) / 5u)) << 24)) {
  using namespace detail_hits;
  // Copied because Update still needs the point on later frames, when the caller's array may be
  // gone.
  std::copy(position_, position_ + 3, position);
  Preload({"ball_03", "circle_11", "hit1", "hit2"});
  const float s2 = 0.8f * s;
  const std::uint32_t c24 = colour_ & 0xFFFFFFu;
  // Halves the alpha: the shift carries its lowest bit into the red byte and the mask removes it
  // again, so 0xC8 becomes 0x64.
  const std::uint32_t half = c24 | ((colour_ >> 1) & 0x7F000000u);
  // Dividing before multiplying keeps the scaled alphas within a byte: 200 gives 40, hence 160 for
  // the stars and 120 for the streaks.
  const std::uint32_t a5 = (colour_ >> 24) / 5u;
  for (int i = 0; i < 2; ++i) {
    Glow("ball_03", position, 0.4, 2.0f * s2, 0x78F0F0F0u, 6, 0.05 * i);
    Glow("circle_11", position, 0.4, 2.0f * s2, half, 5, 0.05 * i);
  }
  for (int j = 0; j < 2; ++j) Star("hit1", position, 2.0f * s2, c24 | ((4u * a5) << 24), 0.2, 0.05 * j);
  SpawnHitSparks(position, sparkColour, 0.1f, 1.5f * s2, 1.0, 0.0);
  PlayEffectSound("sb021", 100, 0.0);
  PlayEffectSound("sb023", 100, 0.0);
}

bool CFatalHit::Update(double) {
  using namespace detail_hits;
  // A long frame can owe several steps, so the loop catches up instead of spawning one pair per
  // frame.
  for (int n = ticks(Span(*this), 0.04); n > 0; --n) {
    for (int i = 0; i < 2; ++i) {
      // The two streaks lie at 45 and 135 degrees plus the effect's own angle, which makes a
      // right-angled cross.
      const float rotation = static_cast<float>(i) * kPi / 2.0f + kPi / 4.0f + angle;
      // Starts with no width and a twentieth of the length as height, then stretches to full
      // length while thinning to nothing. With s = 1 the length is 6, so at thickness 1 the height
      // starts at 0.3.
      CBillboard* b = NewBillboard("ball_03", Template(position, 0.0f, length / 20.0f * thickness, colour, rotation),
                                   5, 0.2);
      if (!b) continue;
      SizeTo(b, length, 0.0f, EaseLinear);
      Envelope(b, 0.1f, 0.7f);
      b->depthTest = 0;
    }
    // The count lives across updates and also advances when a billboard failed, so the effect ends
    // after three steps whatever was made; steps still owed are dropped.
    if (++steps >= 3) return false;
  }
  return true;
}

// ---- impact composites ----

void SpawnImpactBurst(const float position[3], float s) {
  using namespace detail_hits;
  SpawnHitSparks(position, 0xC8643296u, 0.1f, 0.7f * s, 1.0, 0.1);
  // Rings start 0.05 apart, the last pair at 0.25, so the flash pulses while earlier rings are
  // still fading.
  for (int i = 0; i < 6; ++i) {
    Glow("circle_11", position, 0.4, 1.54f * s, 0x50644BC8u, 5, 0.05 * i);
    Glow("circle_02", position, 0.4, 1.54f * s, 0x80808080u, 6, 0.05 * i);
  }
  for (int i = 0; i < 4; ++i) Glow("circle_04", position, 0.4, 1.82f * s, 0x50FFFFFFu, 5, 0.08 * i);
  for (int i = 0; i < 3; ++i) Glow("circle_30", position, 0.3, 1.6f * s, 0x64C86496u, 5, 0.05 * i);
  SpawnImpactDebris(position, s, 0xC8643296u);
}

void SpawnImpactDebris(const float position[3], float s, std::uint32_t colour) {
  using namespace detail_hits;
  for (int i = 0; i < 32; ++i) {
    const float b0 = Unit() * kTwoPi;
    const float a0 = Unit() * kTwoPi;
    // The vector has unit length for any two angles, so r alone sets the distance from the centre.
    const float d[3] = {std::cos(a0) * std::cos(b0), std::sin(b0), std::sin(a0) * std::cos(b0)};
    // The root pushes balls outwards: a draw of 0.25 gives 0.4 s rather than 0.2 s.
    const float r = std::sqrt(Unit()) * 0.8f * s;
    const float w = 0.15f + 1.05f * Unit();
    // A negative start time staggers the balls over the first 0.2 without a separate Delay call.
    const double startElapsed = EffectRandomCore({-0.2, 0.0});
    float from[3], to[3];
    for (int k = 0; k < 3; ++k) {
      from[k] = position[k] + 0.5f * r * d[k];
      to[k] = position[k] + 0.9f * r * d[k];
    }
    CBillboard* b = NewBillboard("ball_02", Template(from, w / 2.0f, w / 2.0f, colour), 5, 0.4);
    if (!b) continue;
    SizeTo(b, w, w, EaseRoot2);
    MoveTo(b, to, EaseLinear);
    Envelope(b, 0.1f, 0.7f);
    b->depthTest = 0;
    b->elapsed = startElapsed;
  }
}

void SpawnStreakHit(const float centre[3], float s, float degrees, float flip, float stretch, double delay) {
  using namespace detail_hits;
  Glow("circle_11", centre, 0.4, 2.6f * s, 0x50644BC8u, 5, delay);
  float a = degrees;
  // Brings a negative angle up by one turn before mirroring: -30 becomes 330, and a negative flip
  // then turns that into 30.
  if (a < 0.0f) a += 360.0f;
  if (flip < 0.0f) a = 360.0f - a;
  const float t = a * 0.0174532924f;
  const float radius = 5.0f * (s + stretch);
  // The angle is measured from +y towards +x, and the streak stays in the plane of constant z.
  const float dir[3] = {std::sin(t), std::cos(t), 0.0f};
  float from[3], to[3];
  for (int k = 0; k < 3; ++k) {
    // The streak crosses the centre from one side to the other; s = 1 and stretch = 1 give a
    // radius of 10 and a path of 20.
    from[k] = centre[k] - radius * dir[k];
    to[k] = centre[k] + radius * dir[k];
  }
  if (CPrimitive* p = NewPrimitive("ball_03", Template(from, 0.03f * s, 0.03f * s * stretch, 0xC86464C8u, t + kPi),
                                   5, 0.2)) {
    MoveTo(p, to, EaseLinear);
    SizeTo(p, 0.15f * s, 2.0f * s * stretch, EaseLinear);
    std::copy(dir, dir + 3, p->axis);
    p->orient = 1;
    p->faceCamera = 1;
    Delay(p, delay);
  }
  // Half of the streak's 0.2 life: with linear motion it is passing the centre at this moment, so
  // stars, sparks and sounds go off as it arrives. Changing that life means changing this offset
  // too.
  const double later = delay + 0.1;
  const float s2 = 0.7f * s;
  for (int j = 0; j < 2; ++j) Star("hit1", centre, 2.0f * s2, 0xC86464C8u, 0.2, later + 0.05 * j);
  SpawnHitSparks(centre, 0xC83264C8u, 0.1f, s2, 1.0, later);
  SpawnHitSparks2(centre, 0x643250C8u, 1.2f * s2, 16, 0.7f, 0.8, later);
  PlayEffectSound("ef908", 100, later);
  PlayEffectSound("ef703", 100, later);
}

void SpawnCrossImpact(const float position[3], float s) {
  static const struct {
    int step;
    float x, z;
  } kRows[12] = {{0, 1, 0},  {0, -1, 0}, {0, 0, 1},  {0, 0, -1}, {1, 1, -1}, {1, -1, 1},
                 {1, 1, 1},  {1, -1, -1}, {2, 2, 0}, {2, -2, 0}, {2, 0, 2},  {2, 0, -2}};
  for (const auto& row : kRows) {
    const float p[3] = {position[0] + 5.0f * row.x, position[1], position[2] + 5.0f * row.z};
    // The step column spreads the impacts outwards: four at distance 5 at once, four diagonals at
    // 0.1, four at distance 10 at 0.2.
    const double d = 0.1 * row.step;
    SpawnImpact(p, 0xA0C85032u, s, 3.92699099f, 0xDCC85032u, 1.2f, true, d);
    SpawnBallSparks(p, 0x8CC86432u, 0.15f, 1.1f * s, 8, 0.6, d);
    SpawnMagicRings(p, 0xDCC85032u, s, 1, 1.0f, d);
  }
  // Played once for the whole pattern, outside the loop, so twelve impacts do not stack twelve
  // copies of each sound.
  for (const char* name : {"ef044", "sb001", "sb022", "ef703"}) PlayEffectSound(name, 100, 0.0);
}

void SpawnAuraRing6(const float centre[3], float radius, float scale) {
  using detail_catalog_a::kTwoPi;
  using detail_catalog_a::Unit;
  for (int i = 0; i < 10; ++i) {
    // Angles are drawn independently, so the particles share a radius and height but are not
    // evenly spaced.
    const float t = Unit() * kTwoPi;
    const float p[3] = {centre[0] + std::cos(t) * radius, centre[1], centre[2] + std::sin(t) * radius};
    SpawnRingParticle(p, scale, 0x500000FFu, 0x00FFFFFFu, 5, 1.0);
  }
}

}  // namespace efEffect
