// The built catalogue's answers for the large spells: the world's end, the
// camera spells and Byako's bolts.
#include "effect/catalog/b/large_spells.h"
#include "effect/catalog/built_args.h"

namespace efEffect::catalog::detail_built {

namespace detail_large_spell_answers {

Result WorldEnd(const Call& c) {
  // The dispatcher passes the two colours of its id; a plain call is white.
  const auto* colour = c.Find("colour");
  const auto* second = c.Find("second");
  return Effect(new CWorldEnd(Point(c, "position"),
                              colour ? static_cast<std::uint32_t>(colour->integer) : 0xA0D2F0u,
                              second ? static_cast<std::uint32_t>(second->integer) : 0xFFFFFFu,
                              static_cast<float>(Real(c, "size", 1.5))));
}

Result Iceberg(const Call& c) {
  const float s = Scale(c);
  const float scale[3] = {0.7f * s, 0.25f * s, 0.7f * s};
  return Effect(new CIceberg(Point(c, "position"), scale, 0.35f * s));
}

Result Catastrophe(const Call& c) { return Effect(new CCatastrophe(Point(c, "position"), 0.4f * Scale(c))); }

Result Tempest(const Call& c) { return Effect(new CTempest(Point(c, "position"), 0.6f * Scale(c))); }

Result ByakoStrikes(const Call& c) {
  SpawnByakoStrikes(Point(c, "position"), Scale(c));
  return {};
}

Result ByakoBolt(const Call& c) {
  // The travel time is the request's param1 as a float.
  SpawnByakoBolt(Point(c, "position"), Point(c, "target"), Scale(c), static_cast<int>(Integer(c, "sub_kind", 0)),
                 static_cast<double>(static_cast<float>(Real(c, "param1", 0.0))));
  return {};
}

}  // namespace detail_large_spell_answers

using namespace detail_large_spell_answers;

void LargeSpellAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CWorldEnd, WorldEnd);
  set(Builder::CIceberg, Iceberg);
  set(Builder::CCatastrophe, Catastrophe);
  set(Builder::CTempest, Tempest);
  set(Builder::SpawnByakoStrikes, ByakoStrikes);
  set(Builder::SpawnByakoBolt, ByakoBolt);
}

}  // namespace efEffect::catalog::detail_built
