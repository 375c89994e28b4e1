// The built catalogue's answers for the thrown weapons, the charged strikes
// and gathering bursts, the curse rain and whirlwind column, the ground
// bursts and crush fields, and the ice bursts and thunder grids.
#include <algorithm>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/blows.h"
#include "effect/catalog/b/fields.h"
#include "effect/catalog/built_args.h"
#include "vlib/convert.h"

namespace efEffect::catalog::detail_built {

namespace {

template <void (*Spawn)(const float*, float)>
Result FieldAtScale(const Call& c) {
  Spawn(Point(c, "position"), Scale(c));
  return {};
}

template <void (*Spawn)(const float*, const float*, float)>
Result FieldToTarget(const Call& c) {
  Spawn(Point(c, "position"), Point(c, "target"), Scale(c));
  return {};
}

Result FieldFireSpear(const Call& c) {
  // Id 436: one spear thrown onto the target.
  return Effect(SpawnThrownWeapon("spear_p", Point(c, "position"), Point(c, "target")));
}

// Ids 448 and 449 pass the position alone and their picture: the weapon
// comes down onto the position.
Result FieldThrownWeapon(const Call& c) {
  const Arg* t = c.Find("texture");
  const float* at = Point(c, "position");
  SpawnThrownWeapon(t && t->text ? t->text : "spear_n", at, at);
  return {};
}

Result FieldColdGatherRow(const Call& c) {
  SpawnColdGatherRow(Point(c, "position"), Integer(c, "loud", 0) != 0, Scale(c));
  return {};
}

Result FieldChargedStrike(const Call& c) {
  SpawnChargedStrike(Point(c, "position"), Integer(c, "strong", 0) != 0, Scale(c), Integer(c, "upright", 0) != 0);
  return {};
}

Result FieldGroundBurstDiamond(const Call& c) {
  SpawnGroundBurstDiamond(Point(c, "position"), static_cast<int>(std::clamp<std::int64_t>(Integer(c, "cells", 3), 0, 6)),
                          Scale(c), Real(c, "delay", 0.0));
  return {};
}

Result FieldCrushCross(const Call& c) {
  SpawnCrushCross(Point(c, "position"), Scale(c), Real(c, "delay", 0.0));
  return {};
}

Result FieldElementExplosion(const Call& c) {
  // Id 77 names no element: the default colours, at once.
  SpawnElementExplosion(Point(c, "position"), 0, Scale(c), 0.0);
  return {};
}

Result FieldPowerCharge(const Call& c) {
  SpawnPowerCharge(Point(c, "position"), static_cast<float>(Real(c, "param1", 0.0)), Scale(c));
  return {};
}

Result FieldCurseRain(const Call& c) {
  new CCurseRain(Point(c, "position"), Scale(c));
  return {};
}

Result FieldGroundBurst(const Call& c) {
  const float s = Scale(c);
  SpawnGroundBurst(Point(c, "position"), 1, 0.4f * s, 0.8f * s, 0.3, 0.0);
  return {};
}

Result FieldIceBurst(const Call& c) {
  Result r;
  r.time = SpawnIceBurst(Point(c, "position"), 0.6f, 0.9f, 0.0f, 1.0f, 4.0f, 0.0);
  return r;
}

Result FieldIceTower(const Call& c) {
  SpawnIceTower(Point(c, "position"), Scale(c), 0.0);
  return {};
}

// Ids 412 and 413 pass a grid (2 and 4): the blue diamond bursts of the
// second catalogue. Without a grid it is the first catalogue's burst of
// the same name, one thunder ball (ids 489 and 510 pass its size).
Result FieldThunderBurst(const Call& c) {
  if (!Has(c, "grid")) {
    SpawnThunderBurst(Point(c, "position"), static_cast<float>(Real(c, "size", Scale(c))));
    return {};
  }
  SpawnThunderBurst(Point(c, "position"), static_cast<int>(Integer(c, "grid", 2)), 1.6f, true, true, 0.5f, 5.0f,
                    false, 0.0);
  return {};
}

// Ids 51 and 53 strike 3 × 3 cells; 52 and 54 take the size from param1,
// truncated (NaN gives 0, a huge one saturates), and a diamond from the
// case's param2 flag.
template <bool Loud>
Result FieldThunderGrid(const Call& c) {
  const bool sized = Has(c, "param1");
  const int n = sized ? varune::to_i32_sat(Real(c, "param1", 0.0)) : 3;
  const bool diamond = sized && Integer(c, "param2!=0", 0) != 0;
  if (Loud) SpawnThunderGridLoud(Point(c, "position"), n, 2.0f, diamond);
  else SpawnThunderGrid(Point(c, "position"), n, 1.6f, diamond);
  return {};
}

Result FieldPetalSwirl(const Call& c) {
  // Ids 404 and 405: thirty petals of 0.6 round the rising burst, 1.3 ×
  // scale out and a scale high, living about 0.6 s, as the whirlwind
  // column's lowest swirl.
  const float s = Scale(c);
  SpawnPetalSwirl(Point(c, "position"), 0.6f, 1.3f * s, s, 0.6, 0.0);
  return {};
}

Result FieldRisingSparks(const Call& c) {
  // Id 405: thirty green sparks rising from a ring of the scale's radius.
  const float s = Scale(c);
  SpawnRisingSparks(Point(c, "position"), 0.3f * s, s, 0.0);
  return {};
}

}  // namespace

void FieldAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::SpawnPetalSwirl, FieldPetalSwirl);
  set(Builder::SpawnRisingSparks, FieldRisingSparks);
  set(Builder::CFireSpear, FieldFireSpear);
  set(Builder::SpawnWeaponRain, FieldAtScale<SpawnWeaponRain>);
  set(Builder::SpawnSpearFan, FieldToTarget<SpawnSpearFan>);
  set(Builder::SpawnWeaponStorm, FieldToTarget<SpawnWeaponStorm>);
  set(Builder::SpawnThrownWeapon, FieldThrownWeapon);
  set(Builder::SpawnChargedStrikeLight, FieldAtScale<SpawnChargedStrikeLight>);
  set(Builder::SpawnChargedStrikeHeavy, FieldAtScale<SpawnChargedStrikeHeavy>);
  set(Builder::SpawnColdGatherRow, FieldColdGatherRow);
  set(Builder::SpawnElementExplosion, FieldElementExplosion);
  set(Builder::SpawnPowerCharge, FieldPowerCharge);
  set(Builder::CCurseRain, FieldCurseRain);
  set(Builder::SpawnWhirlwindColumn, FieldAtScale<SpawnWhirlwindColumn>);
  set(Builder::SpawnGroundBurst, FieldGroundBurst);
  set(Builder::SpawnChargedStrike, FieldChargedStrike);
  set(Builder::SpawnGroundBurstDiamond, FieldGroundBurstDiamond);
  set(Builder::SpawnCrushCross, FieldCrushCross);
  set(Builder::SpawnGroundSmash, FieldAtScale<SpawnGroundSmash>);
  set(Builder::SpawnCrushField, FieldAtScale<SpawnCrushField>);
  set(Builder::SpawnCrushFieldLarge, FieldAtScale<SpawnCrushFieldLarge>);
  set(Builder::SpawnSmallImpact, FieldAtScale<SpawnSmallImpact>);
  set(Builder::SpawnBlueRotateHit, FieldAtScale<SpawnBlueRotateHit>);
  set(Builder::SpawnIceBurst, FieldIceBurst);
  set(Builder::SpawnIceTower, FieldIceTower);
  set(Builder::SpawnThunderGrid, FieldThunderGrid<false>);
  set(Builder::SpawnThunderGridLoud, FieldThunderGrid<true>);
  set(Builder::SpawnThunderBurst, FieldThunderBurst);
}

}  // namespace efEffect::catalog::detail_built
