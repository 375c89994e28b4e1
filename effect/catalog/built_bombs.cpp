// The built catalogue's answers for the item bombs, the paper charms, the
// dark magic and the frying pan.
#include "effect/catalog/a/catalog_a.h"
#include "effect/catalog/b/bombs.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/request.h"

namespace efEffect::catalog::detail_built {

namespace {

// The cases pass no times or sizes for the charms and the dark magic: a
// plain request flies its charm for 0.5 s, strikes or holds for 1 s, with
// a charm as tall as the scale; the dark magic charges for 1 s and drops
// six small holes round one five times the scale.
constexpr double kBombsCharmFlight = 0.5;
constexpr double kBombsCharmHold = 1.0;
constexpr double kBombsDarkCharge = 1.0;
constexpr int kBombsDarkHoles = 6;
constexpr float kBombsDarkSize = 5.0f;

// The charm's end: the request's target, else its position.
const float* BombsCharmEnd(const Call& c) { return Has(c, "target") ? Point(c, "target") : Point(c, "position"); }

Result BombsLimeBomb(const Call& c) { return Effect(new CLimeBomb(Point(c, "position"), 17.0f, 3.0)); }

Result BombsSheenaBomb(const Call& c) { return Effect(new CSheenaBomb(Point(c, "position"), 17.0f, 3.0)); }

Result BombsGourai(const Call& c) {
  return Effect(new CHakutoGourai(Point(c, "position"), BombsCharmEnd(c), 0.0f, kBombsCharmFlight, kBombsCharmHold, Scale(c)));
}

Result BombsHold(const Call& c) {
  return Effect(new CHakutoHold(Point(c, "position"), BombsCharmEnd(c), 0.0f, kBombsCharmFlight, kBombsCharmHold, Scale(c)));
}

Result BombsAttack(const Call& c) {
  return Effect(new CHakutoAttack(Point(c, "position"), BombsCharmEnd(c), 0.0f, kBombsCharmFlight, Scale(c)));
}

Result BombsCase446(const Call& c) {
  CHakutoSexy::Burst(Point(c, "position"), Scale(c));
  return {};
}

Result BombsCase445(const Call& c) {
  // The burst charm's own part: a ring of fire where the charm lands, when
  // it lands.
  const EffectRequest* r = Request(c);
  if (!r) return {};
  SpawnMagicRings(r->target, 0xF0C85032u, r->scale[0], 1, 1.4f, kBombsCharmFlight);
  return {};
}

Result BombsDarkMagic(const Call& c) {
  return Effect(new CDarkMagic(Point(c, "position"), false, kBombsDarkHoles, false, kBombsDarkCharge, kBombsDarkSize * Scale(c)));
}

Result BombsMorningShot(const Call& c) { return Effect(new CMorningShot(Point(c, "position"), 3.0f)); }

}  // namespace

void BombAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CLimeBomb, BombsLimeBomb);
  set(Builder::CSheenaBomb, BombsSheenaBomb);
  set(Builder::CHakutoGourai, BombsGourai);
  set(Builder::CHakutoHold, BombsHold);
  set(Builder::SpawnCase445, BombsCase445);
  set(Builder::CHakutoAttack, BombsAttack);
  set(Builder::CHakutoSexy, BombsCase446);
  set(Builder::CDarkMagic, BombsDarkMagic);
  set(Builder::CMorningShot, BombsMorningShot);
}

}  // namespace efEffect::catalog::detail_built
