// The built catalogue's answers for the thrown weapons, the charged strikes
// and gathering bursts, the curse rain and whirlwind column, the ground
// bursts and crush fields, and the ice bursts and thunder grids.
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

// Ids 448 and 449 forward the position alone: the weapon comes down onto it.
template <bool Spear>
Result FieldThrownWeapon(const Call& c) {
  const float* at = Point(c, "position");
  SpawnThrownWeapon(Spear ? "spear_n" : "sword_n", at, at);
  return {};
}

template <bool Loud>
Result FieldColdGatherRow(const Call& c) {
  SpawnColdGatherRow(Point(c, "position"), Loud, Scale(c));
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

// Ids 51 and 53 strike 3 × 3 cells; 52 and 54 take the size from param1,
// truncated (NaN gives 0, a huge one saturates), and a diamond from the
// case's param2 flag.
// Ids 412 and 413: the blue diamond bursts of sizes 2 and 4.
template <int N>
Result FieldThunderBurst(const Call& c) {
  SpawnThunderBurst(Point(c, "position"), N, 1.6f, true, true, 0.5f, 5.0f, false, 0.0);
  return {};
}

template <bool Loud, bool Sized>
Result FieldThunderGrid(const Call& c) {
  const int n = Sized ? varune::to_i32_sat(Real(c, "param1", 0.0)) : 3;
  const bool diamond = Sized && Integer(c, "param2!=0", 0) != 0;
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
  set(Builder::SpawnCase438, FieldAtScale<SpawnWeaponRain>);
  set(Builder::SpawnCase439, FieldToTarget<SpawnSpearFan>);
  set(Builder::SpawnCase440, FieldToTarget<SpawnWeaponStorm>);
  set(Builder::SpawnCase448, FieldThrownWeapon<true>);
  set(Builder::SpawnCase449, FieldThrownWeapon<false>);
  set(Builder::SpawnCase87, FieldAtScale<SpawnChargedStrikeLight>);
  set(Builder::SpawnCase387, FieldAtScale<SpawnChargedStrikeHeavy>);
  set(Builder::SpawnCase492, FieldColdGatherRow<false>);
  set(Builder::SpawnCase565, FieldColdGatherRow<true>);
  set(Builder::SpawnCase77, FieldElementExplosion);
  set(Builder::SpawnCase444, FieldPowerCharge);
  set(Builder::SpawnCase422, FieldCurseRain);
  set(Builder::SpawnCase466, FieldAtScale<SpawnWhirlwindColumn>);
  set(Builder::SpawnCase544, FieldGroundBurst);
  set(Builder::SpawnCase55, FieldAtScale<SpawnGroundSmash>);
  set(Builder::SpawnCase411, FieldAtScale<SpawnCrushField>);
  set(Builder::SpawnCase56, FieldAtScale<SpawnCrushFieldLarge>);
  set(Builder::SpawnCase431, FieldAtScale<SpawnSmallImpact>);
  set(Builder::SpawnCase432, FieldAtScale<SpawnBlueRotateHit>);
  set(Builder::SpawnCase48, FieldIceBurst);
  set(Builder::SpawnIceBurst, FieldIceBurst);
  set(Builder::SpawnCase50, FieldIceTower);
  set(Builder::SpawnCase51, (FieldThunderGrid<false, false>));
  set(Builder::SpawnCase53, (FieldThunderGrid<true, false>));
  set(Builder::SpawnCase52, (FieldThunderGrid<false, true>));
  set(Builder::SpawnCase54, (FieldThunderGrid<true, true>));
  set(Builder::SpawnCase412, FieldThunderBurst<2>);
  set(Builder::SpawnCase413, FieldThunderBurst<4>);
}

}  // namespace efEffect::catalog::detail_built
