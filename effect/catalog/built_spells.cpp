// The built catalogue's answers for the large spells: the laser, the
// shikigami card, the last curse and the resonance, the element bursts and
// flash rings, the fire spirals and wind vortices, the smoke screen and the
// petal and maple storms.
#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/spells.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/in_place.h"

namespace efEffect::catalog::detail_built {

namespace {

Result SpellLaser(const Call& c) {
  const float* p = Point(c, "position");
  const float s = Scale(c);
  SpawnFlash(p, 0xC86432u, 3.0f * s, 0x00C83232u, 2.0, 0.0);
  return Effect(new CLaser(p, static_cast<float>(Real(c, "rotation0", 0.0)), 200.0f, s, 2.0));
}

template <void (*Spawn)(const float*, float)>
Result SpellAtScale(const Call& c) {
  Spawn(Point(c, "position"), Scale(c));
  return {};
}

template <void (*Spawn)(const float*)>
Result SpellAt(const Call& c) {
  Spawn(Point(c, "position"));
  return {};
}

Result SpellElementBurst(const Call& c) {
  SpawnElementBurst(Point(c, "position"), static_cast<int>(Integer(c, "variant", 0)), Scale(c),
                    static_cast<int>(Integer(c, "level", 1)));
  return {};
}

template <int Speed>
Result SpellFireSpiral(const Call& c) {
  SpawnFireSpiral(Point(c, "position"), Scale(c), Speed);
  return {};
}

Result SpellWindVortex(const Call& c) {
  SpawnWindVortex(Point(c, "position"), 0xC8C85032u, Scale(c), 3, 3.2f);
  return {};
}

Result SpellWindVortexFlat(const Call& c) {
  SpawnWindVortexFlat(Point(c, "position"), Scale(c), 3.2f);
  return {};
}

}  // namespace

bool SpellInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled) {
  *handled = true;
  if (kind == InPlace::CLastCurse) return UpdateLastCurse(static_cast<CLastCurse&>(effect), dt);
  if (kind == InPlace::CResonance) return UpdateResonance(static_cast<CResonance&>(effect), dt);
  *handled = false;
  return false;
}

void SpellAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CLaser, SpellLaser);
  set(Builder::SpawnCase714, SpellAtScale<SpawnShikigami>);
  set(Builder::SpawnVariantBurst, SpellElementBurst);
  set(Builder::SpawnCase580, SpellAtScale<SpawnFlashRings>);
  set(Builder::SpawnCase428, SpellFireSpiral<1>);
  set(Builder::SpawnCase675, SpellFireSpiral<2>);
  set(Builder::SpawnCase676, SpellAtScale<SpawnFireSpiralRings>);
  set(Builder::SpawnCase441, SpellWindVortex);
  set(Builder::SpawnCase443, SpellWindVortexFlat);
  set(Builder::SpawnCase4, SpellAt<SpawnSmokeScreen>);
  set(Builder::SpawnCase587, SpellAt<SpawnSakuraColumn>);
  set(Builder::SpawnCase588, SpellAt<SpawnSakuraStorm>);
  set(Builder::SpawnCase594, SpellAt<SpawnMapleStorm>);
  set(Builder::SpawnCase591, SpellAtScale<SpawnSakuraBurst>);
  // The sakura arrow's impact (592) asks with a size of its own.
  set(Builder::SpawnSakuraBurst, [](const Call& c) {
    SpawnSakuraBurst(Point(c, "position"), static_cast<float>(Real(c, "size", Scale(c))));
    return Result{};
  });
  set(Builder::SpawnCase593, SpellAt<SpawnMapleBurstColumn>);
}

}  // namespace efEffect::catalog::detail_built
