// The built catalogue's answers for the ice needle row, the thrown and
// shot projectiles, the explosions and fire blasts, the fire balls and the
// thrown wind blades, and the projectile's in-place body.
#include <cmath>

#include "effect/catalog/b/catalog_b.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"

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
  // Id 629: at the position at once; id 64: at its target, waiting the
  // travel time ("delay") for the first spinner.
  double delay = Real(c, "delay", 0.0);
  if (!std::isfinite(delay)) delay = 0.0;
  return Effect(new CReppa(Point(c, "position"), Scale(c), delay));
}

Result ThrowWindSpinner(const Call& c) {
  double life = Real(c, "life", 0.0);
  if (!std::isfinite(life)) life = 0.0;
  SpawnWindSpinner(Point(c, "position"), Point(c, "target"), static_cast<float>(Real(c, "size", Scale(c))),
                   Colour(c, 0xC86464C8u), life, Real(c, "delay", 0.0));
  return {};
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
  set(Builder::SpawnGlowArrow, ThrowGlowArrow);
  set(Builder::SpawnExplosionBlast, ThrowExplosionBlast);
  set(Builder::SpawnFireBlast, ThrowAtScale<SpawnFireBlast>);
  set(Builder::SpawnFireBlastLarge, ThrowAtScale<SpawnFireBlastLarge>);
  set(Builder::SpawnElementalBurst, ThrowElementalBurst);
  set(Builder::SpawnFireballElement, ThrowFireball);
  set(Builder::SpawnFireballRed, ThrowFireballFixed<SpawnFireballRed>);
  set(Builder::SpawnFireballBlue, ThrowFireballFixed<SpawnFireballBlue>);
  set(Builder::SpawnHeartBurst, ThrowAtScale<SpawnHeartBurst>);
  set(Builder::CReppa, ThrowReppa);
  set(Builder::SpawnWindSpinner, ThrowWindSpinner);
  set(Builder::SpawnWindBladeThrow, ThrowWindBlade);
  set(Builder::SpawnFireSmokeRing, ThrowFireSmokeRing);
  set(Builder::SpawnBlueWindBladeThrow, ThrowCase621);
}

}  // namespace efEffect::catalog::detail_built
