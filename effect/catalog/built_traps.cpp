// The built catalogue's answers for the web trap, the ground fire and its
// bubbles, the square trap, and the yin-yang mark's and flower light's
// bodies.
#include "effect/catalog/b/traps.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"

namespace efEffect::catalog::detail_built {

namespace detail_trap_answers {

Result SetTrap(const Call& c) { return Effect(new CSetTrap(Point(c, "position"), Scale(c))); }

Result GroundFire(const Call& c) {
  // Id 282 the fire, 283 ("smoke") the smoke.
  return Effect(SpawnGroundFire(Point(c, "position"), Scale(c), Integer(c, "smoke", 0) != 0));
}

Result SquareTrap(const Call& c) {
  return Effect(new CSquareTrap(Point(c, "position"), Colour(c, 0xC832C832u), Scale(c)));
}

template <void (*Spawn)(const float*, float)>
Result TrapAtScale(const Call& c) {
  Spawn(Point(c, "position"), Scale(c));
  return {};
}

Result WindBurst(const Call& c) {
  // The burst lasts param1 seconds.
  SpawnWindBurst(Point(c, "position"), Scale(c), Real(c, "param1", 0.0));
  return {};
}

Result BubbleHit(const Call& c) {
  if (const EffectRequest* r = Request(c)) SpawnBubbleHit(r->position, r->scale[0]);
  else SpawnBubbleHit(Point(c, "position"), Scale(c));
  return {};
}

}  // namespace detail_trap_answers

using namespace detail_trap_answers;

bool TrapInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled) {
  *handled = kind == InPlace::CYinyang || kind == InPlace::CFlowerLight;
  if (kind == InPlace::CYinyang) return UpdateYinyang(static_cast<efEffect::CYinyang&>(effect), dt);
  if (kind == InPlace::CFlowerLight) return UpdateFlowerLight(static_cast<efEffect::CFlowerLight&>(effect), dt);
  return false;
}

void TrapAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CSetTrap, SetTrap);
  set(Builder::CGroundFire, GroundFire);
  set(Builder::CSquareTrap, SquareTrap);
  set(Builder::SpawnWebBreak, TrapAtScale<SpawnWebBreak>);
  set(Builder::SpawnWindBurst, WindBurst);
  set(Builder::SpawnRisingBubble, TrapAtScale<SpawnRisingBubble>);
  set(Builder::SpawnBubbleHit, BubbleHit);
}

}  // namespace efEffect::catalog::detail_built
