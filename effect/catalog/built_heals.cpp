// The built catalogue's answers for the heals and cures of the second
// catalogue: the healing spiral, the point cure, the bad-status cure, the
// revival and their composites.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/heals.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"

namespace efEffect::catalog::detail_built {

namespace {

// An explicit "size" wins and the request's scale is only the fallback. The point cure, the
// bad-status cure and the revival size themselves through this, while the other builders here read
// Scale directly.
float HealScale(const Call& c) { return static_cast<float>(Real(c, "size", Scale(c))); }

Result HealHealing(const Call& c) {
  // The dispatcher passes the height as "size2" (twice the scale) or as the
  // request's number ("param1"), the grade as "int0", "real0", "size3".
  const float s = Scale(c);
  // "size2" wins when present, then "param1". With neither, the height is twice the scale, so a
  // scale of 1.5 gives 3.0.
  const double height = Has(c, "size2") ? Real(c, "size2", 2.0 * s) : Real(c, "param1", 2.0 * s);
  // The grade is clamped while still 64 bits wide, before it narrows to int. A value of 2^32 + 1
  // therefore becomes 64 instead of wrapping to 1, and -3 becomes 0.
  return Effect(new CHealing(Point(c, "position"), static_cast<float>(Real(c, "real0", 0.9)), Colour(c, 0xC86464C8u),
                             static_cast<int>(std::clamp<std::int64_t>(Integer(c, "int0", 0), 0, 64)),
                             static_cast<float>(Real(c, "size3", 0.0)), s, static_cast<float>(height)));
}

Result HealPointCure(const Call& c) {
  return Effect(new CPointCure(Point(c, "position"), Colour(c, 0xC8C86496u), Integer(c, "large", 0) != 0,
                               static_cast<float>(Real(c, "cross_scale", 1.0)), HealScale(c)));
}

// HealAnswers also registers this builder for SpawnCase421, so the defaults below are that
// effect's look too. Changing one changes both.
Result HealCureBadStatus(const Call& c) {
  return Effect(new CCureBadStatus(Point(c, "position"), Colour(c, 0x78FFFFFFu),
                                   static_cast<float>(Real(c, "spread", 1.0)), HealScale(c)));
}

Result HealRevival(const Call& c) {
  // "flashes" takes precedence over the request's param1, and 0.0 stands in when neither is given.
  // RevivalFlashCount turns the real number into the count the constructor takes.
  const int flashes = RevivalFlashCount(Real(c, "flashes", Real(c, "param1", 0.0)));
  // "blue" defaults to 1, so a call that doesn't mention it gets true here; it has to pass 0 to
  // turn the flag off.
  return Effect(new CRevival(Point(c, "position"), flashes, static_cast<float>(Real(c, "flash_size", 0.0)),
                             Integer(c, "blue", 1) != 0, HealScale(c)));
}

// The spawner is a template argument, so each instantiation is an ordinary function with the
// builder signature. HealAnswers can then register any spawner taking a point and a scale without
// a wrapper of its own.
template <void (*Spawn)(const float*, float)>
Result HealAt(const Call& c) {
  Spawn(Point(c, "position"), Scale(c));
  // The spawner returns nothing, so the Result stays empty and the caller gets no effect to hold.
  return {};
}

// The third value is the request's number (a height or an angle), or the
// "angle" a case passes instead (84, 602, 603).
template <void (*Spawn)(const float*, float, float)>
Result HealAtNumber(const Call& c) {
  Spawn(Point(c, "position"), Scale(c), static_cast<float>(Real(c, "angle", Real(c, "param1", 0.0))));
  return {};
}

Result HealCase5(const Call& c) {
  SpawnComboAura(Point(c, "position"), Scale(c), static_cast<int>(Integer(c, "sub_kind", 0)));
  return {};
}

Result HealSakura(const Call& c) {
  // Ids 710-713 and 586 pass the whole row; an id without one a shower of
  // the picture it names at the scale.
  const Arg* t = c.Find("texture");
  // The scale feeds only the fallbacks for "v1" and "v0": at scale 2 they are 1.0 and 20.0. A row
  // that passes both is not scaled again.
  const float s = Scale(c);
  // Kept in a variable because the height at[1] is also the default floor.
  const float* at = Point(c, "position");
  double duration = Real(c, "duration", Real(c, "param1", 2.0));
  // A zero, whether from "duration" or from a param1 left at 0, counts as not given and becomes
  // 2.0.
  if (duration == 0.0) duration = 2.0;
  double delay = Real(c, "delay", Real(c, "param2", 0.0));
  // NaN compares false with everything, so the test for a negative delay would let it through;
  // isfinite catches it and infinity as well. All of these start the shower at once.
  if (!std::isfinite(delay) || delay < 0.0) delay = 0.0;
  // Clamped before narrowing to int, as the grade is in HealHealing.
  const int limit = static_cast<int>(std::clamp<std::int64_t>(Integer(c, "i0", 120), 0, 100000));
  // The argument can exist without text, so both pointers are tested before the name is used;
  // otherwise the picture is "leaf00".
  return Effect(new CSakura(t && t->text ? t->text : "leaf00", at, static_cast<float>(Real(c, "v1", 0.5 * s)),
                            Colour(c, 0xD2FFFFFFu), static_cast<float>(Real(c, "v0", 10.0 * s)), limit,
                            static_cast<float>(Real(c, "floor", at[1])), static_cast<int>(Integer(c, "i1", 2)),
                            Integer(c, "i2", 1) != 0, duration, delay));
}

Result HealLeafShower(const Call& c) {
  // Id 586: the shower over its target, as the dispatcher lays it out.
  const Arg* t = c.Find("texture");
  // Unlike HealSakura, this does not fall back to param2 for the delay, nor to param1 for the
  // duration.
  double delay = Real(c, "delay", 0.0);
  if (!std::isfinite(delay) || delay < 0.0) delay = 0.0;
  const float* at = Point(c, "position");
  const int limit = static_cast<int>(std::clamp<std::int64_t>(Integer(c, "i0", 100), 0, 100000));
  // The fallbacks here are fixed numbers and the request's scale is never read. This spawner
  // returns its effect, so the caller receives it in the Result.
  return Effect(SpawnLeafShower(t && t->text ? t->text : "sakura", at, static_cast<float>(Real(c, "v1", 0.4)),
                                Colour(c, 0xF0643296u), static_cast<float>(Real(c, "v0", 12.0)), limit,
                                static_cast<float>(Real(c, "floor", at[1])), static_cast<int>(Integer(c, "i1", 5)),
                                Real(c, "duration", 1.5), delay));
}

// Without a target the drain ends where it starts, so the spawners still get a point for both
// ends.
const float* Target(const Call& c) { return Has(c, "target") ? Point(c, "target") : Point(c, "position"); }

template <void (*Spawn)(const float*, const float*, float)>
Result HealDrain(const Call& c) {
  // The orbs fly from the request's position to its target.
  Spawn(Point(c, "position"), Target(c), Scale(c));
  return {};
}

Result HealCase566(const Call& c) {
  // This spawner takes a delay as a fourth argument, so it doesn't fit the HealDrain template.
  SpawnDrainGreen(Point(c, "position"), Target(c), Scale(c), Real(c, "delay", 0.0));
  return {};
}

Result HealCase155(const Call& c) {
  const EffectRequest* r = Request(c);
  // Everything below is read from the request itself, so without one nothing is spawned and the
  // Result is empty.
  if (!r) return {};
  // Named arguments such as "size" or "angle" have no effect here. Only the first components of
  // the rotation and the scale are used.
  SpawnDrainSwarm(r->position, r->rotation[0], r->param1.AsFloat(), r->param2.AsFloat(), r->scale[0]);
  return {};
}

Result HealCase314(const Call& c) {
  SpawnRisingMotesViolet(Point(c, "position"), Scale(c));
  return {};
}

Result HealBallStream(const Call& c) {
  // Catalogue A passes the kind as "count" and the size as "scale".
  SpawnBallStream(Point(c, "position"), Colour(c, 0x7832C832u), Scale(c), static_cast<int>(Integer(c, "count", 5)),
                  Real(c, "delay", 0.0));
  return {};
}

Result HealPoisonVortex(const Call& c) {
  // Ids 94 and 397: the vortex winds in over the case's delay.
  const float s = Scale(c);
  double delay = Real(c, "delay", 0.9);
  // An unusable delay becomes 0, not the default 0.9, which applies only when no delay is passed.
  if (!std::isfinite(delay) || delay < 0.0) delay = 0.0;
  // The default radius grows with the scale, 8.0 at scale 2, while the default sweep is one full
  // turn in radians.
  SpawnPoisonVortex(Point(c, "position"), s, static_cast<float>(Real(c, "radius", 4.0 * s)),
                    static_cast<float>(Real(c, "sweep", 6.28318548)), delay);
  return {};
}

Result HealBatPoison(const Call& c) {
  // Id 582: a dark cloud beside the purple one it is built as.
  const float s = Scale(c) / 3.0f;
  // The dark cloud is built first and is not part of the Result; the caller gets only the second
  // cloud.
  if (Integer(c, "dark", 0) != 0) new CBatPoison(Point(c, "position"), 0xA0000000u, 0x78000000u, 2, s, 0.6f);
  // The cast keeps the low 32 bits, so a bubble colour that arrives as a negative integer still
  // yields its bit pattern: -1 becomes 0xFFFFFFFF.
  return Effect(new CBatPoison(Point(c, "position"), Colour(c, 0xA0C86496u),
                               static_cast<std::uint32_t>(Integer(c, "bubble_colour", 0x78C86496)),
                               static_cast<int>(Integer(c, "bubble_kind", 5)), s, 0.6f));
}

Result HealBatFailItem(const Call& c) {
  const std::uint32_t smoke = Colour(c, 0xA0B4B4B4u);
  // The second colour keeps the smoke's lower three bytes and replaces the top one, so 0xA0B4B4B4
  // gives 0x78B4B4B4. A colour passed in therefore tints both.
  return Effect(new CBatFailItem(Point(c, "position"), smoke, (smoke & 0x00FFFFFFu) | 0x78000000u, Scale(c) / 3.0f,
                                 0.8f));
}

Result HealCase35(const Call& c) {
  const float s = Scale(c);
  // The third value has a fixed part: scale 3 gives 6.6, and scale 0 still gives 3.3.
  SpawnWindSpiral(Point(c, "position"), s, 1.1f * s + 3.3f, 0.0);
  return {};
}

Result HealDowner(const Call& c) {
  // Height 3; the streaks fall within the scale plus one of the point.
  return Effect(new CDowner(Point(c, "position"), Colour(c, 0xC8969632u), 3.0f, Scale(c) + 1.0f));
}

Result HealBubblePool(const Call& c) {
  // A negative count becomes 0 and a huge one stops at 1000, again before the narrowing.
  const auto count = static_cast<int>(std::clamp<std::int64_t>(Integer(c, "count", 60), 0, 1000));
  SpawnBubblePool(Point(c, "position"), Colour(c, 0xA0C86496u), Scale(c), count);
  return {};
}

Result HealMotes(const Call& c) {
  // Ids 83, 312, 403, 453 and 464 pass their colour, radius and kind.
  SpawnRisingMotes(Point(c, "position"), Colour(c, 0xC8C8C8C8u), static_cast<float>(Real(c, "radius", Scale(c))),
                   static_cast<int>(Integer(c, "kind", 5)));
  return {};
}

}  // namespace

// The return value means something only when *handled is true; a false with *handled false just
// says the kind belongs elsewhere.
bool HealInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled) {
  *handled = kind == InPlace::CSakura || kind == InPlace::CBatBlind;
  // The casts are unchecked, so kind must match the effect's real type.
  if (kind == InPlace::CBatBlind) return UpdateBatBlind(static_cast<CBatBlind&>(effect), dt);
  // CBatBlind has already returned, so *handled is true here only for CSakura. The && keeps the
  // cast and the update from running for other kinds.
  return *handled && UpdateSakura(static_cast<CSakura&>(effect), dt);
}

void HealAnswers(Answers_t& a) {
  // Each builder's enum value is its index in the table. Slots not named below keep what they
  // held, and setting a builder twice keeps the last function.
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CHealing, HealHealing);
  set(Builder::CPointCure, HealPointCure);
  set(Builder::CCureBadStatus, HealCureBadStatus);
  set(Builder::SpawnCase421, HealCureBadStatus);  // its neutral values
  set(Builder::CRevival, HealRevival);
  set(Builder::SpawnComboAura, HealCase5);
  set(Builder::SpawnImpactCombo, HealAtNumber<SpawnImpactCombo>);
  set(Builder::SpawnMagicHitBlueSet, HealAtNumber<SpawnMagicHitBlueSet>);
  set(Builder::SpawnMagicHitOrange, HealAtNumber<SpawnMagicHitOrange>);
  set(Builder::SpawnMagicHitOrangeSet, HealAtNumber<SpawnMagicHitOrangeSet>);
  set(Builder::SpawnHealSmall, HealAtNumber<SpawnHealSmall>);
  set(Builder::SpawnAreaHealing, HealAtNumber<SpawnAreaHealing>);
  set(Builder::SpawnHealSmallViolet, HealAtNumber<SpawnHealSmallViolet>);
  set(Builder::SpawnCureWhite, HealAt<SpawnCureWhite>);
  set(Builder::SpawnCureRain, HealAt<SpawnCureRain>);
  set(Builder::SpawnHealRain, HealAtNumber<SpawnHealRain>);
  set(Builder::CSakura, HealSakura);
  set(Builder::SpawnLeafHealing, HealAtNumber<SpawnLeafHealing>);
  set(Builder::SpawnDrainBlue, HealDrain<SpawnDrainBlue>);
  set(Builder::SpawnDrainPurple, HealDrain<SpawnDrainPurple>);
  set(Builder::SpawnDrainBlue2, HealDrain<SpawnDrainBlue2>);
  set(Builder::SpawnDrainPurple2, HealDrain<SpawnDrainPurple2>);
  set(Builder::SpawnDrainGreen, HealCase566);
  set(Builder::SpawnDrainSwarm, HealCase155);
  set(Builder::SpawnRisingMotesViolet, HealCase314);
  set(Builder::SpawnBallStream, HealBallStream);
  set(Builder::CBatPoison, HealBatPoison);
  set(Builder::CBatFailItem, HealBatFailItem);
  set(Builder::SpawnPoisonCloud, HealAt<SpawnPoisonCloud>);
  set(Builder::SpawnPoisonStream, HealAt<SpawnPoisonStream>);
  set(Builder::SpawnPoisonPool, HealAt<SpawnPoisonPool>);
  set(Builder::SpawnPoisonSmoke, HealAt<SpawnPoisonSmoke>);
  set(Builder::SpawnWindSpiral, HealCase35);
  set(Builder::SpawnPoisonStrike, HealAt<SpawnPoisonStrike>);
  set(Builder::SpawnFortune, HealAt<SpawnFortune>);
  set(Builder::SpawnCrossSparkleBurst, HealAt<SpawnCrossSparkleBurst>);
  set(Builder::CDowner, HealDowner);
  set(Builder::SpawnDownerRed, HealAt<SpawnDownerRed>);
  set(Builder::SpawnDownerOrange, HealAt<SpawnDownerOrange>);
  set(Builder::SpawnDownerSparkle, HealAt<SpawnDownerSparkle>);
  set(Builder::SpawnSpiderWeb, HealAt<SpawnSpiderWeb>);
  set(Builder::SpawnDarkPoison, HealAt<SpawnDarkPoison>);
  set(Builder::SpawnRingSpiral, HealAt<SpawnRingSpiral>);
  set(Builder::SpawnSealRings, HealAt<SpawnSealRings>);
  set(Builder::SpawnSealRingsPulse, HealAt<SpawnSealRingsPulse>);
  set(Builder::SpawnRingImpact, HealAt<SpawnRingImpact>);
  set(Builder::SpawnRisingMotes, HealMotes);
  set(Builder::SpawnPoisonVortex, HealPoisonVortex);
  set(Builder::SpawnLeafShower, HealLeafShower);
  set(Builder::SpawnBubblePool, HealBubblePool);
}

}  // namespace efEffect::catalog::detail_built
