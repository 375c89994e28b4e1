// The built catalogue's answers for the ice needle row, the thrown and
// shot projectiles, the explosions and fire blasts, the fire balls and the
// thrown wind blades, and the projectile's in-place body.
#include <cmath>

#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_sound.h"

namespace efEffect::catalog::detail_built {

namespace {

// A travel or flight time from a request: one that is not finite counts
// as none.
double ThrowTime(const Call& c) {
  const double t = Real(c, "param1", 0.0);
  return std::isfinite(t) ? t : 0.0;
}

Result ThrowIceNeedle2(const Call& c) {
  return Effect(SpawnIceNeedleRow(Point(c, "position"), static_cast<float>(Real(c, "rotation0", 0.0)), Scale(c)));
}

Result ThrowByClassCall(const Call&) {
  return {};  // the id's class call builds the whole effect
}

Result ThrowProjectile(const Call& c) {
  // Id 73: an exploding arrow raised at its midpoint by param2.
  const float* a = Point(c, "position");
  const float* b = Point(c, "target");
  const float raise = static_cast<float>(Real(c, "param2", 0.0));
  const float apex[3] = {(a[0] + b[0]) * 0.5f, (a[1] + b[1]) * 0.5f + raise, (a[2] + b[2]) * 0.5f};
  const int kind = static_cast<int>(Integer(c, "kind", 2));
  return Effect(new CProjectile(kind, a, apex, b, 1.5f * Scale(c), ThrowTime(c)));
}

Result ThrowGlowArrow(const Call& c) {
  return Effect(SpawnGlowArrow(Point(c, "position"), Point(c, "target"), Scale(c), ThrowTime(c)));
}

Result ThrowExplosionBlast(const Call& c) {
  if (const EffectRequest* r = Request(c)) SpawnExplosionBlast(*r);
  return {};
}

template <void (*Spawn)(const float*, float)>
Result ThrowAtScale(const Call& c) {
  Spawn(Point(c, "position"), Scale(c));
  return {};
}

Result ThrowElementalBurst(const Call& c) {
  SpawnElementalBurst(Point(c, "position"));
  return {};
}

Result ThrowFireball(const Call& c) {
  // Id 668: the element is the request's sub-kind.
  SpawnFireballElement(Point(c, "position"), Point(c, "target"), Scale(c), static_cast<int>(Integer(c, "sub_kind", 0)),
                       ThrowTime(c));
  return {};
}

template <void (*Spawn)(const float*, const float*, double)>
Result ThrowFireballFixed(const Call& c) {
  Spawn(Point(c, "position"), Point(c, "target"), ThrowTime(c));
  return {};
}

Result ThrowReppa(const Call& c) {
  // Id 629: at the position at once.
  return Effect(new CReppa(Point(c, "position"), Scale(c), 0.0));
}

Result ThrowCase64(const Call& c) {
  // The impact waits at the target for the first of three spinners; the
  // case plays the third spinner's "ef907" at the time reported.
  const float* from = Point(c, "position");
  const float* to = Point(c, "target");
  const float s = Scale(c);
  const double T = ThrowTime(c);
  new CReppa(to, s, T);
  for (int i = 0; i < 3; ++i) SpawnWindSpinner(from, to, 0.8f * s, 0xC86464C8u, T, 0.1 * i);
  PlayEffectSound("ef907", 100, 0.0);
  PlayEffectSound("ef907", 100, 0.1);
  Result r;
  r.time = 0.2;
  return r;
}

Result ThrowWindBlade(const Call& c) {
  // Id 63: one ring thrown at the target, the warm impact waiting for it
  // (no sparks), flying param1 seconds.
  SpawnWindBladeThrow(Point(c, "position"), Point(c, "target"), Scale(c), false, false, ThrowTime(c));
  return {};
}

Result ThrowFireSmokeRing(const Call& c) {
  // Ids 285 and 286: twenty puffs of smoke rising round the hit flash,
  // living 0.6 s, without delay.
  SpawnFireSmokeRing(Point(c, "position"), Scale(c), 0.6, 0.0);
  return {};
}

Result ThrowCase621(const Call& c) {
  SpawnBlueWindBladeThrow(Point(c, "position"), Point(c, "target"), Scale(c), false, ThrowTime(c));
  return {};
}

}  // namespace

bool ProjectileInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled) {
  if (kind != InPlace::CProjectile) return false;
  *handled = true;
  return UpdateProjectile(static_cast<CProjectile&>(effect), dt);
}

bool ProjectileInPlaceDraw(InPlace kind, CEffect& effect, bool* handled) {
  if (kind != InPlace::CProjectile) return true;
  *handled = true;
  return DrawProjectile(static_cast<CProjectile&>(effect));
}

void ProjectileAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CIceNeedle2, ThrowIceNeedle2);
  set(Builder::SpawnCase190, ThrowByClassCall);
  set(Builder::CProjectile, ThrowProjectile);
  set(Builder::SpawnCase68, ThrowGlowArrow);
  set(Builder::SpawnCase264, ThrowExplosionBlast);
  set(Builder::SpawnCase288, ThrowAtScale<SpawnFireBlast>);
  set(Builder::SpawnCase289, ThrowAtScale<SpawnFireBlastLarge>);
  set(Builder::SpawnCase88, ThrowElementalBurst);
  set(Builder::CFireball, ThrowFireball);
  set(Builder::SpawnCase78, ThrowFireballFixed<SpawnFireballRed>);
  set(Builder::SpawnCase79, ThrowFireballFixed<SpawnFireballBlue>);
  set(Builder::SpawnCase80, ThrowAtScale<SpawnHeartBurst>);
  set(Builder::CReppa, ThrowReppa);
  set(Builder::SpawnCase64, ThrowCase64);
  set(Builder::SpawnWindBladeThrow, ThrowWindBlade);
  set(Builder::SpawnFireSmokeRing, ThrowFireSmokeRing);
  set(Builder::SpawnCase621, ThrowCase621);
}

}  // namespace efEffect::catalog::detail_built
