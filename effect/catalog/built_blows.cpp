// The built catalogue's answers for the blows of the second catalogue:
// melee hits and dust, skill hits, fire bombs, spark balls and spinning
// attacks, and the bodies of the skill hit and the ground wave the
// dispatcher places itself.
#include <cfloat>
#include <cmath>

#include "effect/catalog/b/blows.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"

namespace efEffect::catalog::detail_built {

namespace {

const float kBlowUp[3] = {0.0f, 1.0f, 0.0f};

float BlowSize(const Call& c, double factor) { return static_cast<float>(Real(c, "size", factor * Scale(c))); }
float BlowFacing(const Call& c) { return static_cast<float>(Real(c, "rotation0", 0.0)); }
// The spark functions take their streak angle in degrees; a request's
// rotation is in radians.
float BlowFacingDegrees(const Call& c) { return static_cast<float>(Real(c, "rotation0", 0.0) * 57.29577951308232); }

// ---- melee ----

Result BlowRotateHit(const Call& c) {
  // Catalogue A's arrows and the dispatcher pass colour, size and "time0".
  return Effect(new CRotateHit(Point(c, "position"), Colour(c, 0xC8C83232u), Real(c, "time0", 0.3), BlowSize(c, 3.0)));
}

Result BlowDownHitEx(const Call& c) { return Effect(new CDownHitEx(Point(c, "position"), BlowSize(c, 1.0))); }

Result BlowDirImpact(const Call& c) {
  const float a = BlowFacing(c);
  const float d[3] = {std::sin(a), 0.0f, std::cos(a)};
  return Effect(new CDirImpact(Point(c, "position"), d, static_cast<float>(Real(c, "length", 15.0))));
}

Result BlowCase552(const Call&) {
  return {};  // the case builds its CDirImpact from its list
}

Result BlowCase550(const Call& c) {
  // The thrust cones 0.05 s after the rotating hit the case builds.
  if (const EffectRequest* r = Request(c)) SpawnThrustCones(r->position, r->rotation[0], 0.05);
  return {};
}

template <void (*Spawn)(const float*, float)>
Result BlowAtScale(const Call& c) {
  Spawn(Point(c, "position"), Scale(c));
  return {};
}

template <void (*Spawn)(const float*)>
Result BlowAt(const Call& c) {
  Spawn(Point(c, "position"));
  return {};
}

// Ids 623 and 624 pass the variant 1, 542 and 546 none (0).
template <void (*Spawn)(const float*, float, int)>
Result BlowIbuki(const Call& c) {
  Spawn(Point(c, "position"), Scale(c), static_cast<int>(Integer(c, "variant", 0)));
  return {};
}

Result BlowCase553(const Call& c) {
  SpawnDirThrust(Point(c, "position"), BlowFacing(c));
  return {};
}

// ---- skill hits ----

Result BlowSkillHit10(const Call& c) {
  return Effect(NewSkillHit10(Point(c, "position"), kBlowUp, Integer(c, "int0", 1) != 0,
                              static_cast<float>(Real(c, "strength", 0.1 * Scale(c)))));
}

Result BlowCase181(const Call& c) {
  SpawnSkillHit10(Point(c, "position"), Scale(c), 0.0);
  return {};
}

Result BlowSkillHit1(const Call& c) { return Effect(new CSkillHit1(Point(c, "position"), Scale(c))); }

// ---- fire ----

Result BlowMolotov(const Call& c) {
  const float* p = Point(c, "position");
  if (Has(c, "blue_size")) {
    SpawnBlueMolotov(p, static_cast<int>(Integer(c, "blue_size", 0)));
    return {};
  }
  const float s = Scale(c);
  return Effect(new CMolotov(p, 0.3f + s / 20.0f, 3.0f * s, 15, 0xA0C85032u, 0xC8F0321Fu, 0.035, 1.4, s, s));
}

Result BlowFire(const Call& c) {
  // Ids 60 (blue) and 215: s' = scale / 6, low kind. Id 668 (with a
  // target) leaves its pillars to the fire ball.
  if (Has(c, "target")) return {};
  const float s = Scale(c) / 6.0f;
  const bool blue = Integer(c, "blue", 0) != 0;
  return Effect(new CFire(Point(c, "position"), 0.45f * s, 9.0f * s, 13, blue ? 0xA06464C8u : 0xA0C85032u,
                          blue ? 0xC83232C8u : 0xC8F0321Fu, 1, 0.035, 1.4, 3.0f * s, 3.0f * s));
}

Result BlowMoveFire(const Call& c) {
  const bool blue = Integer(c, "blue", 0) != 0;
  return Effect(new CMoveFire(Point(c, "position"), Point(c, Has(c, "end") ? "end" : "target"),
                              blue ? 0x786464C8u : 0xA0C85032u, Real(c, "param1", 0.5), Scale(c)));
}

// ---- spark balls ----

Result BlowSparkBall(const Call& c) {
  // Catalogue A's arrows: flag, size, real0 (angle), real1 (flip), real2
  // (length), size2 (bolts), int0 (rings), int1 (colour set), time0.
  // A request without a turn of its own draws no streaks.
  const float angle = Has(c, "real0")       ? static_cast<float>(Real(c, "real0", 0.0))
                      : Has(c, "rotation0") ? BlowFacingDegrees(c)
                                            : FLT_MAX;
  SpawnSparkBall(Point(c, "position"), Integer(c, "flag", 1) != 0, BlowSize(c, 1.0), angle,
                 static_cast<float>(Real(c, "real1", 1.0)), static_cast<float>(Real(c, "real2", 3.0)),
                 static_cast<float>(Real(c, "size2", 0.0)), Integer(c, "int0", 0) != 0,
                 static_cast<int>(Integer(c, "int1", 0)), Real(c, "time0", 0.0));
  return {};
}

template <void (*Spawn)(const float*, float, float, float)>
Result BlowSparkBurst(const Call& c) {
  // The facing turned into degrees, param1 the flip; ids 248 and 268-270
  // pass no turn (the streaks stand upright) and no flip (1).
  Spawn(Point(c, "position"), Scale(c), BlowFacingDegrees(c), static_cast<float>(Real(c, "param1", 1.0)));
  return {};
}

Result BlowSparkBurstAny(const Call& c) {
  // Ids 252 and 434: the medium burst's values (sound, streaks 1.4 long, a
  // swirl of 1.5 × scale, no rings, the warm colours), streaks upright.
  // Id 144 passes its thrust impact's values, the angle in radians.
  if (!Has(c, "angle")) {
    const float s = Scale(c);
    SpawnSparkBurst(Point(c, "position"), true, s, 0.0f, 1.0f, 1.4f, 1.5f * s, false, 0);
    return {};
  }
  SpawnSparkBurst(Point(c, "position"), Integer(c, "flag", 0) != 0, static_cast<float>(Real(c, "size", Scale(c))),
                  static_cast<float>(Real(c, "angle", 0.0) * 57.29577951308232),
                  static_cast<float>(Real(c, "real0", 1.0)), static_cast<float>(Real(c, "real1", 1.4)),
                  static_cast<float>(Real(c, "size2", 0.0)), Integer(c, "int0", 0) != 0,
                  static_cast<int>(Integer(c, "int1", 0)));
  return {};
}

Result BlowIceBall(const Call& c) {
  // Ids 308-310: the facing turned into degrees, param1 the flip; streaks
  // 1.4 long, shards and rings.
  SpawnIceBall(Point(c, "position"), true, Scale(c), BlowFacingDegrees(c), static_cast<float>(Real(c, "param1", 1.0)),
               1.4f, 1, true);
  return {};
}

Result BlowSparkBallBolts(const Call& c) {
  SpawnSparkBallBolts(Point(c, "position"), Scale(c), 0.0, 0.1);
  return {};
}

Result BlowModelImpact(const Call& c) {
  SpawnModelImpact(Point(c, "position"), Scale(c), 0.0);
  return {};
}

Result BlowSmokeSwirl(const Call& c) {
  // Id 669: the swirl the bursts make, in their warm colour, radius 2 × scale.
  const float s = Scale(c);
  SpawnSmokeSwirl(Point(c, "position"), 0xC8DC4669u, s, 0.0f, 2.0f * s, 0.0);
  return {};
}

Result BlowIceShards(const Call& c) {
  SpawnIceShards(Point(c, "position"), Scale(c), 0.0);
  return {};
}

// ---- spinning attacks ----

Result BlowRotateAttack(const Call& c) {
  const float s = Scale(c);
  return Effect(new CRotateAttack(Point(c, "position"), 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, s / 3.0f, s));
}

Result BlowRotateBlow(const Call& c) {
  const float s = Scale(c);
  return Effect(new CRotateBlow(Point(c, "position"), Integer(c, "blue", 1) != 0, 0.9, s / 3.0f, s));
}

Result BlowSwordSkill(const Call& c) {
  // The slash 8 scales out along the facing, 8 scales high.
  const float s = Scale(c);
  return Effect(new CSwordSkill(Point(c, "position"), static_cast<float>(Real(c, "distance", 8.0 * s)),
                                static_cast<float>(Real(c, "height", 8.0 * s)), BlowFacing(c),
                                Integer(c, "bolts", 0) != 0));
}

}  // namespace

bool BlowInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled) {
  *handled = false;
  if (kind == InPlace::CSkillHit10) {
    auto& hit = static_cast<efEffect::CSkillHit10&>(effect);
    if (!hit.placed) {
      const float at[3] = {hit.position[0], hit.position[1], hit.position[2]};
      SetUpSkillHit10(hit, at, kBlowUp, true, 0.1f * hit.scale);
    }
    *handled = true;
    return UpdateSkillHit10(hit, dt);
  }
  if (kind == InPlace::CWaveImpact) {
    *handled = true;
    return UpdateWaveImpact(static_cast<efEffect::CWaveImpact&>(effect), dt);
  }
  return false;
}

void BlowAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CRotateHit, BlowRotateHit);
  set(Builder::CDownHitEx, BlowDownHitEx);
  set(Builder::CDirImpact, BlowDirImpact);
  set(Builder::SpawnCase552, BlowCase552);
  set(Builder::SpawnThrustCones, BlowCase550);
  set(Builder::SpawnDustPuff, BlowAtScale<SpawnDustPuff>);
  set(Builder::SpawnDustSmoke, BlowAtScale<SpawnDustSmoke>);
  set(Builder::SpawnIbukiStrike, BlowAtScale<SpawnIbukiStrike>);
  set(Builder::SpawnIbukiBurstSmall, BlowIbuki<SpawnIbukiBurstSmall>);
  set(Builder::SpawnIbukiBurstLarge, BlowIbuki<SpawnIbukiBurstLarge>);
  set(Builder::SpawnRotateHit, BlowAt<SpawnRotateHit>);
  set(Builder::SpawnRotateHitBurst, BlowAt<SpawnRotateHitBurst>);
  set(Builder::SpawnDirThrust, BlowCase553);
  set(Builder::SpawnDownHitCombo, BlowAtScale<SpawnDownHitCombo>);
  set(Builder::SpawnIbukiBlast, BlowAtScale<SpawnIbukiBlast>);
  set(Builder::CSkillHit10, BlowSkillHit10);
  set(Builder::SpawnSkillHit10, BlowCase181);
  set(Builder::SpawnSkillHit10Ring, BlowAtScale<SpawnSkillHit10Ring>);
  set(Builder::SpawnSkillHit10Line, BlowAtScale<SpawnSkillHit10Line>);
  set(Builder::CSkillHit1, BlowSkillHit1);
  set(Builder::CMolotov, BlowMolotov);
  set(Builder::SpawnMolotov, BlowAtScale<SpawnMolotov>);
  set(Builder::SpawnMolotovSmall, BlowAtScale<SpawnMolotovSmall>);
  set(Builder::SpawnMolotovLarge, BlowAtScale<SpawnMolotovLarge>);
  set(Builder::CFire, BlowFire);
  set(Builder::CMoveFire, BlowMoveFire);
  set(Builder::SpawnSparkBall, BlowSparkBall);
  set(Builder::SpawnSparkBurstSmall, BlowSparkBurst<SpawnSparkBurstSmall>);
  set(Builder::SpawnSparkBurstMedium, BlowSparkBurst<SpawnSparkBurstMedium>);
  set(Builder::SpawnSparkBurstLarge, BlowSparkBurst<SpawnSparkBurstLarge>);
  set(Builder::SpawnSparkBallBurst, BlowAtScale<SpawnSparkBallBurst>);
  set(Builder::CRotateAttack, BlowRotateAttack);
  set(Builder::SpawnRotateAttack, BlowAtScale<SpawnRotateAttack>);
  set(Builder::SpawnRotateAttack2, BlowAtScale<SpawnRotateAttack2>);
  set(Builder::CRotateBlow, BlowRotateBlow);
  set(Builder::SpawnCase205, BlowAtScale<SpawnRotateBlow>);
  set(Builder::SpawnSparkBurst, BlowSparkBurstAny);
  set(Builder::SpawnIceBall, BlowIceBall);
  set(Builder::SpawnSparkBallBolts, BlowSparkBallBolts);
  set(Builder::SpawnModelImpact, BlowModelImpact);
  set(Builder::SpawnSmokeSwirl, BlowSmokeSwirl);
  set(Builder::SpawnIceShards, BlowIceShards);
  set(Builder::CSwordSkill, BlowSwordSkill);
}

}  // namespace efEffect::catalog::detail_built
