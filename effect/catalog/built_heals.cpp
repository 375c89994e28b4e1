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

float HealScale(const Call& c) { return static_cast<float>(Real(c, "size", Scale(c))); }

Result HealHealing(const Call& c) {
  // The dispatcher passes the height as "size2" (twice the scale) or as the
  // request's number ("param1"), the grade as "int0", "real0", "size3".
  const float s = Scale(c);
  const double height = Has(c, "size2") ? Real(c, "size2", 2.0 * s) : Real(c, "param1", 2.0 * s);
  return Effect(new CHealing(Point(c, "position"), static_cast<float>(Real(c, "real0", 0.9)), Colour(c, 0xC86464C8u),
                             static_cast<int>(std::clamp<std::int64_t>(Integer(c, "int0", 0), 0, 64)),
                             static_cast<float>(Real(c, "size3", 0.0)), s, static_cast<float>(height)));
}

Result HealPointCure(const Call& c) {
  return Effect(new CPointCure(Point(c, "position"), Colour(c, 0xC8C86496u), Integer(c, "large", 0) != 0,
                               static_cast<float>(Real(c, "cross_scale", 1.0)), HealScale(c)));
}

Result HealCureBadStatus(const Call& c) {
  return Effect(new CCureBadStatus(Point(c, "position"), Colour(c, 0x78FFFFFFu),
                                   static_cast<float>(Real(c, "spread", 1.0)), HealScale(c)));
}

Result HealRevival(const Call& c) {
  const int flashes = RevivalFlashCount(Real(c, "flashes", Real(c, "param1", 0.0)));
  return Effect(new CRevival(Point(c, "position"), flashes, static_cast<float>(Real(c, "flash_size", 0.0)),
                             Integer(c, "blue", 1) != 0, HealScale(c)));
}

template <void (*Spawn)(const float*, float)>
Result HealAt(const Call& c) {
  Spawn(Point(c, "position"), Scale(c));
  return {};
}

template <void (*Spawn)(const float*, float, float)>
Result HealAtNumber(const Call& c) {
  Spawn(Point(c, "position"), Scale(c), static_cast<float>(Real(c, "param1", 0.0)));
  return {};
}

Result HealCase5(const Call& c) {
  SpawnComboAura(Point(c, "position"), Scale(c), static_cast<int>(Integer(c, "sub_kind", 0)));
  return {};
}

Result HealCase392(const Call& c) {
  // The small heal under the leaves (the leaves are the case's own).
  SpawnHealSmall(Point(c, "position"), Scale(c), static_cast<float>(Real(c, "param1", 0.0)));
  return {};
}

Result HealSakura(const Call& c) {
  // Ids 710-713 and 586 pass the whole row; an id without one a shower of
  // the picture it names at the scale.
  const Arg* t = c.Find("texture");
  const float s = Scale(c);
  const float* at = Point(c, "position");
  double duration = Real(c, "duration", Real(c, "param1", 2.0));
  if (duration == 0.0) duration = 2.0;
  double delay = Real(c, "delay", Real(c, "param2", 0.0));
  if (!std::isfinite(delay) || delay < 0.0) delay = 0.0;
  const int limit = static_cast<int>(std::clamp<std::int64_t>(Integer(c, "i0", 120), 0, 100000));
  return Effect(new CSakura(t && t->text ? t->text : "leaf00", at, static_cast<float>(Real(c, "v1", 0.5 * s)),
                            Colour(c, 0xD2FFFFFFu), static_cast<float>(Real(c, "v0", 10.0 * s)), limit,
                            static_cast<float>(Real(c, "floor", at[1])), static_cast<int>(Integer(c, "i1", 2)),
                            Integer(c, "i2", 1) != 0, duration, delay));
}

const float* Target(const Call& c) { return Has(c, "target") ? Point(c, "target") : Point(c, "position"); }

template <void (*Spawn)(const float*, const float*, float)>
Result HealDrain(const Call& c) {
  // The orbs fly from the request's position to its target.
  Spawn(Point(c, "position"), Target(c), Scale(c));
  return {};
}

Result HealCase566(const Call& c) {
  SpawnDrainGreen(Point(c, "position"), Target(c), Scale(c), Real(c, "delay", 0.0));
  return {};
}

Result HealCase155(const Call& c) {
  const EffectRequest* r = Request(c);
  if (!r) return {};
  SpawnDrainSwarm(r->position, r->rotation[0], r->param1.AsFloat(), r->param2.AsFloat(), r->scale[0]);
  return {};
}

Result HealDrainClass(const Call& c) {
  // Ids 92 and 399 name the class: the blue and the purple volley.
  if (Integer(c, "drain", 0) == 2) SpawnDrainPurple2(Point(c, "position"), Target(c), Scale(c));
  else SpawnDrainBlue2(Point(c, "position"), Target(c), Scale(c));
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

Result HealBatPoisonVortex(const Call& c) {
  // Ids 94 and 397: the vortex winds in over the case's delay.
  const float s = Scale(c);
  double delay = Real(c, "delay", 0.9);
  if (!std::isfinite(delay) || delay < 0.0) delay = 0.0;
  SpawnPoisonVortex(Point(c, "position"), s, 4.0f * s, 6.28318548f, delay);
  return {};
}

Result HealBatPoison(const Call& c) {
  // Id 582: a dark cloud beside the purple one it is built as.
  if (Integer(c, "vortex", 0) != 0) return HealBatPoisonVortex(c);
  const float s = Scale(c) / 3.0f;
  if (Integer(c, "dark", 0) != 0) new CBatPoison(Point(c, "position"), 0xA0000000u, 0x78000000u, 2, s, 0.6f);
  return Effect(new CBatPoison(Point(c, "position"), Colour(c, 0xA0C86496u),
                               static_cast<std::uint32_t>(Integer(c, "bubble_colour", 0x78C86496)),
                               static_cast<int>(Integer(c, "bubble_kind", 5)), s, 0.6f));
}

Result HealBatFailItem(const Call& c) {
  const std::uint32_t smoke = Colour(c, 0xA0B4B4B4u);
  return Effect(new CBatFailItem(Point(c, "position"), smoke, (smoke & 0x00FFFFFFu) | 0x78000000u, Scale(c) / 3.0f,
                                 0.8f));
}

Result HealCase35(const Call& c) {
  const float s = Scale(c);
  SpawnWindSpiral(Point(c, "position"), s, 1.1f * s + 3.3f, 0.0);
  return {};
}

Result HealDowner(const Call& c) {
  // Height 3; the streaks fall within the scale plus one of the point.
  return Effect(new CDowner(Point(c, "position"), Colour(c, 0xC8969632u), 3.0f, Scale(c) + 1.0f));
}

Result HealBubblePool(const Call& c) {
  const auto count = static_cast<int>(std::clamp<std::int64_t>(Integer(c, "count", 60), 0, 1000));
  SpawnBubblePool(Point(c, "position"), Colour(c, 0xA0C86496u), Scale(c), count);
  return {};
}

template <int Id>
Result HealMotes(const Call& c) {
  SpawnRisingMotesFor(Id, Point(c, "position"), Scale(c));
  return {};
}

}  // namespace

bool HealInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled) {
  *handled = kind == InPlace::CSakura || kind == InPlace::CBatBlind;
  if (kind == InPlace::CBatBlind) return UpdateBatBlind(static_cast<CBatBlind&>(effect), dt);
  return *handled && UpdateSakura(static_cast<CSakura&>(effect), dt);
}

void HealAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CHealing, HealHealing);
  set(Builder::CPointCure, HealPointCure);
  set(Builder::CCureBadStatus, HealCureBadStatus);
  set(Builder::SpawnCase421, HealCureBadStatus);  // its neutral values
  set(Builder::CRevival, HealRevival);
  set(Builder::SpawnCase5, HealCase5);
  set(Builder::SpawnCase13, HealAtNumber<SpawnImpactCombo>);
  set(Builder::SpawnCase14, HealAtNumber<SpawnMagicHitBlueSet>);
  set(Builder::SpawnCase15, HealAtNumber<SpawnMagicHitOrange>);
  set(Builder::SpawnCase16, HealAtNumber<SpawnMagicHitOrangeSet>);
  set(Builder::SpawnCase20, HealAtNumber<SpawnHealSmall>);
  set(Builder::SpawnCase23, HealAtNumber<SpawnAreaHealing>);
  set(Builder::SpawnCase24, HealAtNumber<SpawnHealSmallViolet>);
  set(Builder::SpawnCase27, HealAt<SpawnCureWhite>);
  set(Builder::SpawnCase28, HealAt<SpawnCureRain>);
  set(Builder::SpawnCase390, HealAtNumber<SpawnHealRain>);
  set(Builder::SpawnCase392, HealCase392);
  set(Builder::CSakura, HealSakura);
  set(Builder::SpawnCase393, HealAtNumber<SpawnLeafHealing>);
  set(Builder::CDrain, HealDrainClass);
  set(Builder::SpawnCase315, HealDrain<SpawnDrainBlue>);
  set(Builder::SpawnCase72, HealDrain<SpawnDrainPurple>);
  set(Builder::SpawnCase316, HealDrain<SpawnDrainPurple>);
  set(Builder::SpawnCase81, HealDrain<SpawnDrainBlue2>);
  set(Builder::SpawnCase311, HealDrain<SpawnDrainBlue2>);
  set(Builder::SpawnCase82, HealDrain<SpawnDrainPurple2>);
  set(Builder::SpawnCase313, HealDrain<SpawnDrainPurple2>);
  set(Builder::SpawnCase566, HealCase566);
  set(Builder::SpawnCase155, HealCase155);
  set(Builder::SpawnCase314, HealCase314);
  set(Builder::SpawnBallStream, HealBallStream);
  set(Builder::CBatPoison, HealBatPoison);
  set(Builder::CBatFailItem, HealBatFailItem);
  set(Builder::SpawnCase29, HealAt<SpawnPoisonCloud>);
  set(Builder::SpawnCase30, HealAt<SpawnPoisonStream>);
  set(Builder::SpawnCase31, HealAt<SpawnPoisonPool>);
  set(Builder::SpawnCase32, HealAt<SpawnPoisonSmoke>);
  set(Builder::SpawnCase35, HealCase35);
  set(Builder::SpawnCase395, HealAt<SpawnPoisonStrike>);
  set(Builder::SpawnCase722, HealAt<SpawnFortune>);
  set(Builder::SpawnCase589, HealAt<SpawnCrossSparkleBurst>);
  set(Builder::CDowner, HealDowner);
  set(Builder::SpawnCase39, HealAt<SpawnDownerRed>);
  set(Builder::SpawnCase40, HealAt<SpawnDownerOrange>);
  set(Builder::SpawnCase391, HealAt<SpawnDownerSparkle>);
  set(Builder::SpawnCase93, HealAt<SpawnSpiderWeb>);
  set(Builder::SpawnCase720, HealAt<SpawnDarkPoison>);
  set(Builder::SpawnCase388, HealAt<SpawnRingSpiral>);
  set(Builder::SpawnCase647, HealAt<SpawnSealRings>);
  set(Builder::SpawnCase657, HealAt<SpawnSealRingsPulse>);
  set(Builder::SpawnCase17, HealAt<SpawnRingImpact>);
  set(Builder::SpawnCase83, HealMotes<83>);
  set(Builder::SpawnCase312, HealMotes<312>);
  set(Builder::SpawnCase403, HealMotes<403>);
  set(Builder::SpawnCase453, HealMotes<453>);
  set(Builder::SpawnCase464, HealMotes<464>);
  set(Builder::SpawnBubblePool, HealBubblePool);
}

}  // namespace efEffect::catalog::detail_built
