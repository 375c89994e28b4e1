// Thrust hits: the spear cones, running pulses and impact sets of the
// thrust, and its composites.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/hits.h"
#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/dispatch/request.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "render/geometry.h"

namespace efEffect {

using namespace detail_blows;

namespace {

// Builds thrust hits out of short-lived cones, rings, sparks and sounds laid along one direction.
// The spawn functions turn a direction or an angle into one-shot pieces plus a running effect
// object, whose Update emits further pieces at fixed intervals until it returns false. The
// spawners here hand those objects half or five times the caller's scale as their size, so
// distances inside them are not in the caller's units. Waiting is done by starting a piece with a
// negative elapsed time or by passing the delay to a helper. Cone builders may return null, and
// each caller decides whether that skips one piece or ends the effect.
void ThrustRings(CEffectModel* m, const float top[3], const float bottom[3]) {
  m->model.SetRingColor(top[0], top[1], top[2], 0.0f, bottom[0], bottom[1], bottom[2], 0.0f, EaseLinear);
}

}  // namespace

// The direction is stored as given, without normalising, so its length scales the offsets in
// Update. The angle-based spawners pass unit vectors.
CHitThrust3::CHitThrust3(const float position_[3], const float direction_[3], bool cold_, float size_)
    : size(size_), cold(cold_ ? 1 : 0) {
  std::copy(position_, position_ + 3, position);
  std::copy(direction_, direction_ + 3, direction);
  Preload({"ball_02", "explo_00", "circle_11", "effect06", "effect09"});
}

// Runs three layers: a pair of cones once at the start, pulses that move forward every 0.045 s,
// and impact sets at the hit point every 0.035 s. Pieces carry their own lifetimes, so the last
// ones are still fading after the effect ends at 0.35 s.
bool CHitThrust3::Update(double) {
  const float white[3] = {1.0f, 1.0f, 1.0f};
  const std::uint32_t bright = cold ? 0xFF87CDEBu : 0xFFFF6446u;
  if (crossed(Span(*this), 0.005)) {
    float at[3];
    // The pair starts 2.25 units behind the hit point. That distance and the cone height of 3 are
    // fixed; only the width follows size.
    BlowAdd3(at, position, direction, -2.25f);
    const float red[3] = {200.0f / 255.0f, 50.0f / 255.0f, 50.0f / 255.0f};
    const float blue[3] = {50.0f / 255.0f, 50.0f / 255.0f, 200.0f / 255.0f};
    for (int i = 0; i < 2; ++i) {
      CEffectModel* m =
          BlowModel({at, {0.0f, 3.0f, 0.0f}, 0.0f, bright, bright, {0.0f, 0.01f, 2.0f, 1.0f}, 0.3, 16, 0.1f, 1.4f,
                     "effect06"},
                    false);
      // A spear cone that cannot be built ends the thrust.
      if (!m) return false;
      ModelAlphaBytes(m, 100, 100);
      ModelAlign(m, direction);
      const float to[3] = {2.0f * size, 3.0f, 2.0f * size};
      ModelScaleTo(m, to, EaseRoot2);
      // Opposite signs make the two cones turn against each other, each by its own random angle of
      // up to an eighth of a turn.
      const float turn = Unit() * 0.7853982f;
      ModelSpin(m, i == 0 ? turn : -turn, EaseLinear);
      ModelWindow(m, 0.3f, 0.4f);
      ThrustRings(m, white, cold ? blue : red);
    }
  }
  for (int n = ticks(Span(*this), 0.045); n > 0; --n) {
    // Progress is capped at 1 because the last update may run past 0.35 s. It carries the pulse
    // forward while its final width shrinks: with size 0.5 at 0.175 s, p is 0.5, so the pulse sits
    // 0.75 ahead and opens to about 0.71.
    const float p = std::min(static_cast<float>(elapsed / 0.35), 1.0f);
    float at[3];
    BlowAdd3(at, position, direction, size * p * 3.0f);
    const std::uint32_t c = cold ? 0x006464C8u : 0x00C86432u;
    const float rotation = Unit() * kTwoPi;
    CEffectModel* m = BlowModel(
        {at, {0.0f, 2.0f, 0.0f}, rotation, c, c, {0.0f, 0.01f, 6.0f, 1.0f}, 0.225, 20, 0.4f, 1.0f, "effect06"}, false);
    // A missing pulse is skipped, unlike a missing opening cone, which ends the effect.
    if (!m) continue;
    ModelAlphaBytes(m, 150, 100);
    ModelAlign(m, direction);
    const float w = std::sqrt(std::max(0.0f, 1.0f - p)) * 2.0f * size;
    const float to[3] = {w, 2.0f, w};
    ModelScaleTo(m, to, EaseRoot2);
    ModelWindow(m, 0.35f, 0.4f);
    const float warm[3] = {1.0f, 100.0f / 255.0f, 70.0f / 255.0f};
    const float icy[3] = {30.0f / 255.0f, 145.0f / 255.0f, 1.0f};
    ThrustRings(m, white, cold ? icy : warm);
  }
  if (impactSets < 4u) {
    for (int n = ticks(Span(*this), 0.035); n > 0; --n) {
      const float rotation = Unit() * kTwoPi;
      if (CEffectModel* m = BlowModel({position, {size, 0.0f, size}, rotation, bright, bright,
                                       {0.0f, 0.01f, 3.0f, 0.8f}, 0.2, 16, 1.0f, 1.0f, "effect01"},
                                      false)) {
        ModelAlphaBytes(m, 50, 100);
        ModelAlign(m, direction);
        // The cone collapses into a line as it shoots out: its width goes from size to zero while
        // its height grows from zero to six times size.
        const float to[3] = {0.0f, 6.0f * size, 0.0f};
        ModelScaleTo(m, to, EaseRoot2);
        const float window[4] = {0.0f, 0.0f, 1.0f, 1.0f};
        m->textureWindowTween.Set(LerpValue4, EaseRoot2, window, nullptr, 4);
        ModelWindow(m, 0.3f, 0.6f);
        const float ring[3] = {cold ? 135.0f / 255.0f : 200.0f / 255.0f, cold ? 205.0f / 255.0f : 80.0f / 255.0f,
                               cold ? 235.0f / 255.0f : 50.0f / 255.0f};
        ThrustRings(m, ring, ring);
      }
      if (CPrimitive* r = OrientedPrimitive("circle_11", position, 0.0f, 0.0f, cold ? 0x646464C8u : 0x64C89664u,
                                            static_cast<double>(0.4f), direction)) {
        SizeTo(r, 1.3f * size, 1.3f * size, EaseRoot2);
        Envelope(r, 0.2f, 0.3f);
      }
      // Counted even when the cone or the ring could not be made, so failures use up the allowance
      // too.
      ++impactSets;
    }
  }
  return elapsed < 0.35;
}

int SpawnSparkShower(const float position[3], std::uint32_t colour, float scale) {
  // Zero means white here, which is what SpawnThrustHitRings relies on when it passes 0u.
  const std::uint32_t rgb = colour == 0u ? 0xFFFFFFu : colour;
  for (int i = 0; i < 24; ++i) {
    const double life = EffectRandom() * 0.1 + 0.4;
    // At scale 1 the length lies between 0.84 and about 1.37. The width is 0.2 to 2 percent of
    // that length, so it grows with the streak.
    const float length = scale * 0.35f * (Unit() * 0.99999988f + 1.6f) * 1.5f;
    const float rotation = Unit() * kTwoPi;
    const float width = (Unit() * 0.018f + 0.002f) * length;
    // (x mod 80) − 96 as a byte: 160 to 239.
    const std::uint32_t alpha = static_cast<std::uint8_t>(BlowX() % 80u - 96u);
    const float stretch = Unit() * 0.5f + 2.7f;
    CBillboard* b = SpawnSparkStreak(position, WithAlpha(rgb, alpha), life, length, width, rotation, stretch);
    // The wait is drawn before the null test, so a failed streak uses up as many random numbers as
    // a good one. As a negative start time it spreads the 24 streaks over 0.2 s.
    const double wait = EffectRandom() * 0.2;
    if (b) b->elapsed = -wait;
  }
  return 0;
}

CHitThrust3* SpawnThrustHit(const float position[3], const float direction[3], float scale, double delay) {
  auto* hit = new CHitThrust3(position, direction, false, 0.5f * scale);
  // The effect's clock starts below zero by the same delay that the sounds receive, which keeps
  // picture and sound together.
  hit->elapsed = -delay;
  PlayEffectSound("ef704", 100, delay);
  PlayEffectSound("ef044", 100, delay);
  return hit;
}

CHitThrust3* SpawnThrustHitAt(const float position[3], float scale, float angle) {
  // The angle lies in the ground plane, from +z towards +x: 0 gives (0, 0, 1) and a quarter turn
  // gives (1, 0, 0).
  const float d[3] = {std::sin(angle), 0.0f, std::cos(angle)};
  return SpawnThrustHit(position, d, scale, 0.0);
}

void SpawnThrustHitRings(const float position[3], const float direction[3], float scale) {
  for (int i = 0; i < 2; ++i)
    if (CPrimitive* p = SpawnPrimitive("circle_11", position, 0.4, 2.0f * scale, 0x646464C8u, direction))
      Delay(p, 0.08 * i);
  SpawnPrimitive("circle_04", position, 0.4, 4.0f * scale, 0x64FFFFFFu, direction);
  SpawnSparkShower(position, 0u, scale);
  // The cold variant is created directly because SpawnThrustHit builds the warm one and plays its
  // own pair of sounds.
  new CHitThrust3(position, direction, true, 0.5f * scale);
  for (const char* cue : {"ef704", "ef933", "ef061", "ef806"}) PlayEffectSound(cue, 100, 0.0);
}

void SpawnThrustHitRingsAt(const float position[3], float scale, float angle) {
  const float d[3] = {std::sin(angle), 0.0f, std::cos(angle)};
  SpawnThrustHitRings(position, d, scale);
}

void SpawnThunderThrust(const float position[3], float scale, float angle) {
  EffectRequest strike;
  std::copy(position, position + 3, strike.position);
  strike.rotation[0] = angle;
  // The strike gets its own proportions of the common scale: a scale of 2 gives 0.6 here and 4 in
  // param1.
  strike.scale[0] = 0.3f * scale;
  strike.param1 = 2.0f * scale;
  SpawnThunderStrike(strike, 1);
  SpawnThrustHitRingsAt(position, scale, angle);
}

// ---- gathering strike ----

namespace {

// A wide white "effect06" cone whose height axis runs back along the
// direction; null when its mesh cannot be built.
CEffectModel* GatherCone(const float at[3], float wide, float tall, double life, const float direction[3]) {
  CEffectModel* m = BlowModel(
      {at, {wide, tall, wide}, 0.0f, 0xFFFFFFFFu, 0xFFFFFFFFu, {0.0f, 0.0f, 3.0f, 1.0f}, life, 32, 1.2f, 0.6f,
       "effect06"},
      false);
  if (!m) return nullptr;
  ModelAlphaBytes(m, 0, 150);
  ModelWindow(m, 0.1f, 0.7f);
  ModelAlign(m, direction);
  return m;
}

}  // namespace

// The strike comes one interval after the last pulse begins: three pulses start at 0, 0.15 and
// 0.30 s, and the strike falls at 0.45 s, while the last pulse is still showing.
CGodPower::CGodPower(const float position_[3], const float direction_[3], int pulses, float scale_)
    : strikeTime(pulses * 0.15), scale(scale_) {
  std::copy(position_, position_ + 3, position);
  D3DXVECTOR3 d(direction_[0], direction_[1], direction_[2]);
  // Unit length matters twice: offsets are meant as multiples of scale, and Update compares the y
  // component with exactly 1.
  D3DXVec3Normalize(&d, &d);
  direction[0] = d.x, direction[1] = d.y, direction[2] = d.z;
  Preload({"effect06", "ball_02"});
  for (int i = 0; i < pulses; ++i) {
    CEffectModel* m = GatherCone(position, 3.6f * scale, -2.0f, 0.3, direction);
    if (!m) continue;
    float to[3];
    BlowAdd3(to, position, direction, 0.6f * scale);
    MoveModel(m, to, EaseRoot2);
    const float narrow[3] = {0.6f * scale, -8.0f, 0.6f * scale};
    ModelScaleTo(m, narrow, EaseRoot2);
    // All pulses are made up front and held back by their delays, so Update has nothing to emit
    // before the strike. A pulse whose cone failed has already left the loop and plays no sound.
    DelayModel(m, 0.15 * i);
    PlayEffectSound("ef109", 100, 0.15 * i);
    PlayEffectSound("ef70z", 100, 0.15 * i);
  }
}

bool CGodPower::Update(double dt) {
  if (elapsed < strikeTime) return true;
  // True only on the update that passes strikeTime. For a strike at 0.45 s with dt 0.02, an
  // elapsed time of 0.46 qualifies because the previous one was 0.44; the next update does not.
  if (elapsed - dt < strikeTime) {
    SpawnSparkShower(position, 0u, scale);
    new CHitThrust2(position, direction, true, 0.5f * scale);
    for (const char* cue : {"ef044", "ef048", "ef082", "ef703", "ef931", "ef933"}) PlayEffectSound(cue, 100, 0.0);
  }
  static constexpr std::uint32_t kSparkles[12] = {0x64FFFFFFu, 0x6464FA14u, 0x6432C832u, 0x646464C8u,
                                                  0x643232C8u, 0x64643296u, 0x64969632u, 0x64C86432u,
                                                  0x64C85032u, 0x64C83232u, 0x64C86496u, 0x64FFFFFFu};
  for (int n = ticks(Span(*this), 0.02); n > 0 && sparkles < 24u; --n) {
    if (CBillboard* b = NewBillboard("ball_02", Template(position, scale, scale, kSparkles[sparkles % 12u]), 5, 0.4)) {
      float to[3];
      BlowAdd3(to, position, direction, 5.0f * scale);
      MoveTo(b, to, EaseLinear);
      Envelope(b, 0.1f, 0.7f);
      b->depthTest = 0;
    }
    // Counting failed sparkles as well lets the end test below be reached. The 24 sparkles go
    // through the 12 colours exactly twice.
    ++sparkles;
  }
  for (int n = ticks(Span(*this), 0.1); n > 0 && cones < 3; --n) {
    float base[3];
    // Cones begin ahead of the hit point and fall back onto it while widening sixfold. A thrust
    // pointing straight up gets no lead, so its cones widen in place.
    BlowAdd3(base, position, direction, direction[1] == 1.0f ? 0.0f : 0.8f * scale);
    // A cone that cannot be built still counts.
    if (CEffectModel* m = GatherCone(base, 0.8f * scale, -8.0f, 0.4, direction)) {
      MoveModel(m, position, EaseSquare);
      const float wide[3] = {4.8f * scale, -2.0f, 4.8f * scale};
      ModelScaleTo(m, wide, EaseSquare);
    }
    ++cones;
  }
  // Both sets must be finished. Sparkles need about 0.48 s against 0.3 s for the cones, so they
  // normally decide the end.
  return !(sparkles >= 24u && cones >= 3);
}

// ---- piercing thrust ----

namespace {

// A spear cone of the piercing thrust: warm, graded from pale gold at its
// tip ring to red, drawn without a depth test; null when its mesh cannot
// be built.
CEffectModel* PiercingCone(const float at[3], const float scale[3], double life, float top, float bottom,
                           const float direction[3]) {
  CEffectModel* m = BlowModel(
      {at, {scale[0], scale[1], scale[2]}, 0.0f, 0xFFFF6446u, 0xFFFF6446u, {0.0f, 0.0f, 3.0f, 1.0f}, life, 32, top,
       bottom, "effect06"},
      false);
  // The constructor merely goes without its cone on null, while Update stops the whole effect.
  if (!m) return nullptr;
  ModelAlphaBytes(m, 0, 150);
  m->model.SetRingColor(1.0f, 230.0f / 255.0f, 180.0f / 255.0f, 0.0f, 200.0f / 255.0f, 50.0f / 255.0f,
                        50.0f / 255.0f, 0.0f, EaseLinear);
  ModelWindow(m, 0.1f, 0.7f);
  ModelAlign(m, direction);
  m->depthTest = 0;
  return m;
}

}  // namespace

CAzusaSkill7::CAzusaSkill7(const float position_[3], const float direction_[3], float size_) : size(size_) {
  std::copy(position_, position_ + 3, position);
  std::copy(direction_, direction_ + 3, direction);
  Preload({"effect06"});
  const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f), d(direction[0], direction[1], direction[2]);
  D3DXVECTOR3 axis;
  float angle = 0.0f;
  RotationBetween(&up, &d, &axis, &angle);
  // Keeps the rotation that carries +y onto the thrust direction, so Update can lay out sparks
  // around a vertical axis and turn them into place.
  D3DXMatrixRotationAxis(&turn, &axis, angle);
  const float S = size;
  float at[3];
  BlowAdd3(at, position, direction, 0.5f * S);
  const float opening[3] = {0.3f * S, -0.5f * S, 0.3f * S};
  if (CEffectModel* m = PiercingCone(at, opening, 0.56, 1.2f, 0.0f, direction)) {
    float to[3];
    BlowAdd3(to, position, direction, 2.0f * S);
    MoveModel(m, to, EaseRoot2);
    // The opening cone thins to a line and stretches to four times its height while it moves from
    // half a size ahead to two sizes ahead.
    const float line[3] = {0.0f, -2.0f * S, 0.0f};
    ModelScaleTo(m, line, EaseRoot2);
  }
  for (const char* cue : {"ef073", "ef044", "ef082", "ef703", "ef810", "ef933"}) PlayEffectSound(cue, 100, 0.0);
}

bool CAzusaSkill7::Update(double) {
  const float S = size, q = 0.3f * S;
  for (int n = ticks(Span(*this), 0.01); n > 0; --n) {
    const double L = (EffectRandom() * 0.19999999999999996 + 0.4) * 0.3;
    const float w = (Unit() * 0.04f + 0.02f) * q;
    const float h = (Unit() * 0.8f + 0.8f) * q;
    const float r = Unit() * 0.20000005f + 1.0f;
    const float theta = UnitBelowOne() * kTwoPi;
    const D3DXVECTOR3 round(std::cos(theta), 0.0f, std::sin(theta)), up(0.0f, 1.0f, 0.0f);
    D3DXVECTOR3 c;
    // The point on a flat circle is tilted so that the ring stands square to the thrust. Its
    // radius is 1 to 1.2 times q: with size 5, q is 1.5 and sparks start 1.5 to 1.8 from the axis.
    D3DXVec3TransformNormal(&c, &round, &turn);
    const float p[3] = {position[0] + c.x * r * q, position[1] + c.y * r * q, position[2] + c.z * r * q};
    auto* spark = Attach(new CPrimitive(Template(p, w, h, 0x78C86432u), 5, 0, &up.x, 0, L), "effect06");
    if (!spark) continue;
    D3DXVECTOR3 g;
    D3DXVec3TransformNormal(&g, &up, &turn);
    g = g * q;
    const float k = Unit() * 2.0f + 4.0f;
    // Sparks fly parallel to the thrust for 2 to 3 times q. The end point must be taken before
    // travel is normalised below, since afterwards only its direction is left for the spark's
    // axis.
    D3DXVECTOR3 travel = g * (k * 0.5f);
    const float to[3] = {p[0] + travel.x, p[1] + travel.y, p[2] + travel.z};
    MoveTo(spark, to, EaseLinear);
    Envelope(spark, 0.2f, 0.8f);
    D3DXVec3Normalize(&travel, &travel);
    spark->axis[0] = travel.x, spark->axis[1] = travel.y, spark->axis[2] = travel.z;
    spark->orient = 1;
    spark->faceCamera = 1;
  }
  for (int n = ticks(Span(*this), 0.02); n > 0; --n) {
    float Q[3];
    // The base steps forward by a tenth of size each time, from 0.2 of size for the first pair to
    // 1.1 for the tenth. Each cone starts 0.4 of size beyond its base and draws back to it while
    // widening.
    BlowAdd3(Q, position, direction, static_cast<float>(cones + 2) * S / 10.0f);
    for (const float a : {0.7f, 0.35f}) {
      float at[3];
      BlowAdd3(at, Q, direction, 0.4f * S);
      const float from[3] = {0.2f * S * a, -8.0f * a, 0.2f * S * a};
      // A marching cone that cannot be built ends the thrust.
      CEffectModel* m = PiercingCone(at, from, 0.4, 1.2f, 0.6f, direction);
      if (!m) return false;
      MoveModel(m, Q, EaseRoot2);
      const float to[3] = {1.2f * S * a, -2.0f * a, 1.2f * S * a};
      ModelScaleTo(m, to, EaseRoot2);
    }
    if (++cones >= 10) return false;
  }
  return true;
}

CAzusaSkill7* SpawnAzusaThrust(const float P[3], bool smoke, float angle, float s) {
  // A scale of zero selects the default of 6.
  if (s == 0.0f) s = 6.0f;
  const float d[3] = {std::sin(angle), 0.0f, std::cos(angle)};
  SpawnPrimitive("circle_11", P, 0.4, 3.0f * s, 0x64FF6446u, d);
  if (CPrimitive* second = SpawnPrimitive("circle_11", P, 0.4, 3.0f * s, 0x64FF6446u, d)) second->elapsed = -0.08;
  SpawnPrimitive("circle_04", P, 0.4, 6.0f * s, 0x64FFFFFFu, d);
  for (int i = 0; i < 256; ++i) {
    // Runs from 0 to just under 1 and serves as both place and time. At i = 128 it is 0.5, so the
    // mote lies around a point 2.5 scales ahead and waits an extra 0.1 s, which makes the cloud
    // sweep forward.
    const float t = static_cast<float>(i) * 0.00390625f;
    float C[3];
    BlowAdd3(C, P, d, t * 5.0f * s);
    const float beta = UnitBelowOne() * kTwoPi;
    const float alpha = UnitBelowOne() * kTwoPi;
    float u[3];
    BlowDirection(alpha, beta, u);
    float X[3];
    // The square root pushes the random distance outwards, so motes do not crowd around the line
    // of the thrust.
    BlowAdd3(X, C, u, std::sqrt(Unit()) * s * 1.7f);
    const float z = Unit() * 1.5f + 0.5f;
    if (CBillboard* b = NewBillboard("ball_02", Template(X, 0.5f * z, 0.5f * z, 0xC8C83232u), 5, 0.3)) {
      const float v = (Unit() * 1.8f + 0.6f) * z;
      const float phi = UnitBelowOne() * kTwoPi;
      const float w = Unit() * 2.0f;
      const float to[3] = {X[0] + w * std::cos(phi), X[1] + v, X[2] + w * std::sin(phi)};
      MoveTo(b, to, EaseLinear);
      SizeTo(b, z, z, EaseRoot2);
      Envelope(b, 0.1f, 0.7f);
      b->depthTest = 0;
      b->elapsed = EffectRandomBetween(0.0, -0.1) - 0.2 * t;
    }
    // Every eighth mote brings a puff at the same spot, 32 in all, delayed by the sweep alone
    // without the mote's random part.
    if (smoke && i % 8 == 0)
      if (CBillboard* puff = SpawnRisingSmoke(X, 0xC8C85032u, 0.4, s, 0, 0.0, 5.0f, 5)) puff->elapsed = -(0.2 * t);
  }
  return new CAzusaSkill7(P, d, 5.0f * s);
}

}  // namespace efEffect
