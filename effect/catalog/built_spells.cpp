// The built catalogue's answers for the large spells: the laser, the
// shikigami card, the last curse and the resonance, the element bursts and
// flash rings, the fire spirals and wind vortices, the smoke screen and the
// petal and maple storms.
#include <algorithm>

#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/spells.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/in_place.h"

namespace efEffect::catalog::detail_built {

namespace {

Result SpellLaser(const Call& c) {
  return Effect(new CLaser(Point(c, "position"), static_cast<float>(Real(c, "rotation0", 0.0)), 200.0f, Scale(c), 2.0));
}

Result SpellFlash(const Call& c) {
  // The start colour's RGB and the end colour as passed (id 220: 0xC86432
  // to 0xC83232 over 2 s, three times the scale).
  SpawnFlash(Point(c, "position"), Colour(c, 0xC86432u) & 0x00FFFFFFu,
             static_cast<float>(Real(c, "size", 3.0 * Scale(c))),
             static_cast<std::uint32_t>(Integer(c, "end_colour", 0x00C83232)), Real(c, "life", 2.0),
             Real(c, "delay", 0.0));
  return {};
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

Result SpellFireSpiral(const Call& c) {
  // Ids 428 and 675 pass the speed factor (1 and 2).
  SpawnFireSpiral(Point(c, "position"), Scale(c), static_cast<float>(Real(c, "speed", 1.0)));
  return {};
}

Result SpellWindVortex(const Call& c) {
  // Ids 441 and 442 pass their colour, count and flare.
  SpawnWindVortex(Point(c, "position"), Colour(c, 0xC8C85032u), Scale(c),
                  static_cast<int>(std::clamp<std::int64_t>(Integer(c, "count", 3), 0, 64)),
                  static_cast<float>(Real(c, "flare", 3.2)));
  return {};
}

Result SpellMapleBurst(const Call& c) {
  // Id 593 passes each burst's point, size and delay.
  SpawnMapleBurst(Point(c, "position"), static_cast<float>(Real(c, "size", 4.0)), Real(c, "delay", 0.0));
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
  set(Builder::SpawnShikigami, SpellAtScale<SpawnShikigami>);
  set(Builder::SpawnElementBurst, SpellElementBurst);
  set(Builder::SpawnFlashRings, SpellAtScale<SpawnFlashRings>);
  set(Builder::SpawnFireSpiral, SpellFireSpiral);
  set(Builder::SpawnFireSpiralRings, SpellAtScale<SpawnFireSpiralRings>);
  set(Builder::SpawnWindVortex, SpellWindVortex);
  set(Builder::SpawnWindVortexFlat, SpellWindVortexFlat);
  set(Builder::SpawnSmokeScreen, SpellAt<SpawnSmokeScreen>);
  set(Builder::SpawnSakuraColumn, SpellAt<SpawnSakuraColumn>);
  set(Builder::SpawnSakuraStorm, SpellAt<SpawnSakuraStorm>);
  set(Builder::SpawnMapleStorm, SpellAt<SpawnMapleStorm>);
  // Id 591 at its scale; the sakura arrow's impact (592) asks with a size
  // of its own.
  set(Builder::SpawnSakuraBurst, [](const Call& c) {
    SpawnSakuraBurst(Point(c, "position"), static_cast<float>(Real(c, "size", Scale(c))));
    return Result{};
  });
  set(Builder::SpawnMapleBurst, SpellMapleBurst);
  set(Builder::SpawnFlash, SpellFlash);
}

}  // namespace efEffect::catalog::detail_built
