// The built catalogue's answers for the marks, heals, combos and arias.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/marks.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"

namespace efEffect::catalog::detail_built {

namespace marks_answers {

// The first of the named colours a caller passes, else `otherwise`.
std::uint32_t ColourOf(const Call& c, std::initializer_list<const char*> names, std::uint32_t otherwise) {
  for (const char* name : names) {
    const Arg* a = c.Find(name);
    if (a && a->kind == ArgKind::kColour) return static_cast<std::uint32_t>(a->integer);
  }
  return otherwise;
}

float Real32(const Call& c, const char* name, double otherwise) { return static_cast<float>(Real(c, name, otherwise)); }

Result BatStatus(const Call& c) {
  return Effect(new CBatStatus(Point(c, "position"), ColourOf(c, {"smoke"}, 0xA032C832u),
                               ColourOf(c, {"bubble"}, 0x7832C832u), static_cast<int>(Integer(c, "kind", 5))));
}

// The status marks of ids 493-504: a smoke column a third of the scale high
// and the mark, in the colour pairs (smoke, bubbles) the other marks use,
// one per id.
struct StatusColours {
  std::uint32_t smoke, bubbles;
  int kind;
};
constexpr StatusColours kStatusMarks[12] = {
    {0xA032C832u, 0x7832C832u, 5}, {0xA0C86496u, 0x78C86496u, 5}, {0xA0C86432u, 0x78C86432u, 5},
    {0x78FFFFFFu, 0x5AFFFFFFu, 5}, {0xA0C83232u, 0x78C83232u, 5}, {0xA0969632u, 0x78969632u, 5},
    {0x78000000u, 0xF0000000u, 2}, {0xA03232C8u, 0x783232C8u, 5}, {0xA0643296u, 0x78643296u, 5},
    {0xA032C8C8u, 0x7832C8C8u, 5}, {0xA0C8C832u, 0x78C8C832u, 5}, {0xA0646464u, 0x78646464u, 5}};

template <int Id>
Result StatusMark(const Call& c) {
  const StatusColours& k = kStatusMarks[Id - 493];
  const float s = Scale(c);
  SpawnBatStatus(Point(c, "position"), k.smoke, s / 3.0f, s, k.bubbles, k.kind);
  return {};
}

Result MagicSquare(const Call& c) {
  // Ids 9, 513: ring size, colour, spin ("value"), duration ("time0").
  return Effect(new CMagicSquare(Point(c, "position"), ColourOf(c, {"colour"}, 0x506464C8u),
                                 Real32(c, "value", 1.0), Real(c, "time0", 1.0), Real32(c, "size", Scale(c))));
}

Result Skill(const Call& c) {
  // A skill aura of size max(3, scale), its pillars four sizes high.
  const float size = std::max(3.0f, Scale(c));
  const std::uint32_t colour = ColourOf(c, {"sub_kind_colour"}, 0x6464C8u);
  return Effect(new CSkill(Point(c, "position"), colour, Real(c, "speed", 1.0), size, 4.0f * size));
}

Result Heal(const Call& c) {
  const double width = Real(c, "width", 0.0);
  return Effect(new CHeal(Point(c, "position"), ColourOf(c, {"heal_colour"}, 0xC828C828u),
                          static_cast<int>(Integer(c, "rounds", 0)), Integer(c, "burst", 0) != 0,
                          width == 0.0 ? 1.0f : static_cast<float>(width), Scale(c)));
}

Result Enchant(const Call& c) {
  // Id 372: cycling colours, size param2 × scale; id 667: the combo's
  // colour at half alpha, the scale.
  const std::uint32_t colour = ColourOf(c, {"enchant_colour", "sub_kind_colour_c"}, 0x64000000u);
  const float size = Has(c, "sub_kind_colour_c") ? Scale(c) : Real32(c, "param2", 1.0) * Scale(c);
  return Effect(new CEffectEnchant(Point(c, "position"), colour, size));
}

Result Combo(const Call& c) {
  const std::uint32_t colour = ColourOf(c, {"colour_a", "param1_colour_a", "sub_kind_colour_c", "combo_colour"},
                                        0x646464C8u);
  const std::uint32_t colour2 = ColourOf(c, {"colour_b", "param1_colour_b", "sub_kind_colour_b", "combo_colour2"},
                                         0x783232C8u);
  return Effect(new CCombo(Point(c, "position"), colour, colour2, Integer(c, "int0", 1) != 0,
                           static_cast<int>(Integer(c, "int1", 5)), Scale(c)));
}

Result Aria(const Call& c) {
  return Effect(new CAria(Point(c, "position"), ColourOf(c, {"ring"}, 0xFFFFFFu), ColourOf(c, {"spark"}, 0xFFFFFFu),
                          ColourOf(c, {"spark2"}, 0xFFFFFFu), Real(c, "duration", 1.2), Scale(c)));
}

Result AriaOfElement(const Call& c) {
  // Id 658: the element (sub-kind) and the duration (param1).
  return Effect(SpawnAria(Point(c, "position"), static_cast<int>(Integer(c, "element", 0)), Scale(c),
                          Real(c, "duration", 1.2)));
}

Result Case129(const Call& c) {
  const EffectRequest* r = Request(c);
  return r ? Effect(SpawnAriaFromRequest(*r)) : Result{};
}

Result Sparkle(const Call& c) {
  // Ids 177 and 559-563 pass their colour.
  SpawnSparkle(Point(c, "position"), Colour(c, 0xC8FFFFFFu), Scale(c));
  return {};
}

Result Case407(const Call& c) {
  SpawnEnchantCircle(Point(c, "position"), static_cast<int>(Integer(c, "sub_kind", 0)));
  return {};
}

Result EnchantSpark(const Call& c) {
  // Id 683: a spark of the colour passed, the scale, param1 as the radius.
  SpawnEnchantSpark(Point(c, "position"), Colour(c, 0x64C86432u), Scale(c), static_cast<float>(Real(c, "param1", 0.0)));
  return {};
}

Result CutIn(const Call& c) {
  const float scale = Scale(c);
  const float scales[2] = {scale, scale};
  const float origin[3] = {0.0f, 0.0f, 0.0f};
  return Effect(new CCutIn(static_cast<int>(Integer(c, "number", 10)), static_cast<int>(Integer(c, "variant", -1)), 0,
                           1.0f, origin, scales, Integer(c, "mirror", 0) != 0, false));
}

// Ids 406 and 599 (with "sounds"): picture param1, variant param2,
// mirrored for a negative facing.
Result CutInById(const Call& c) {
  SpawnCutIn(static_cast<int>(Integer(c, "param1", 10)), static_cast<int>(Integer(c, "param2", -1)), Scale(c),
             static_cast<int>(Integer(c, "rotation0", 0)), Integer(c, "sounds", 0) != 0);
  return {};
}

}  // namespace marks_answers

using namespace marks_answers;

bool MarkInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled) {
  *handled = kind == InPlace::CSimpleHeal;
  return *handled && UpdateSimpleHeal(effect, dt);
}

void MarkAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CBatStatus, BatStatus);
  set(Builder::SpawnCase493, StatusMark<493>);
  set(Builder::SpawnCase494, StatusMark<494>);
  set(Builder::SpawnCase495, StatusMark<495>);
  set(Builder::SpawnCase496, StatusMark<496>);
  set(Builder::SpawnCase497, StatusMark<497>);
  set(Builder::SpawnCase498, StatusMark<498>);
  set(Builder::SpawnCase499, StatusMark<499>);
  set(Builder::SpawnCase500, StatusMark<500>);
  set(Builder::SpawnCase501, StatusMark<501>);
  set(Builder::SpawnCase502, StatusMark<502>);
  set(Builder::SpawnCase503, StatusMark<503>);
  set(Builder::SpawnCase504, StatusMark<504>);
  set(Builder::CMagicSquare, MagicSquare);
  set(Builder::CSkill, Skill);
  set(Builder::CHeal, Heal);
  set(Builder::CEffectEnchant, Enchant);
  set(Builder::CCombo, Combo);
  set(Builder::CAria, Aria);
  set(Builder::SpawnAriaFromRequest, Case129);
  set(Builder::SpawnSparkle, Sparkle);
  set(Builder::SpawnEnchantCircle, Case407);
  set(Builder::CCutIn, CutIn);
  set(Builder::SpawnCutIn, CutInById);
  set(Builder::SpawnEnchantSpark, EnchantSpark);
  set(Builder::SpawnAria, AriaOfElement);
}

}  // namespace efEffect::catalog::detail_built
