// The built catalogue's answers for the effects their owners keep: the
// field marks, the trap marks, the capture and the seal charms, the galaxy
// ball, the energy ball, the magma and the machine-gun shot.
#include "effect/catalog/b/field_marks.h"
#include "effect/catalog/built_args.h"
#include "effect/dispatch/in_place.h"
#include "effect/dispatch/request.h"

namespace efEffect::catalog::detail_built {

namespace detail_kept_answers {

Result Trap(const Call& c) {
  auto* trap = new CTrap(Point(c, "position"), Scale(c), Colour(c, 0x64FFFFFFu), Integer(c, "flag1", 0) != 0,
                         Integer(c, "flag2", 0) != 0);
  trap->largeMotes = Integer(c, "flag3", 0) != 0 ? 1 : 0;
  return Effect(trap);
}

Result Twinkle(const Call& c) { return Effect(new CTwinkle(Point(c, "position"), Scale(c))); }

Result CircleTrap(const Call& c) { return Effect(new CCircleTrap(Point(c, "position"), Scale(c))); }

Result Hokaku(const Call& c) {
  // Id 600 builds two: the first ring at half alpha turning back, then the
  // second in the full colour.
  const float* at = Point(c, "position");
  const std::uint32_t colour = Colour(c, 0x64787878u);
  const float s = Scale(c);
  if (Integer(c, "second", 0) == 0) {
    const std::uint32_t half = ((colour >> 25) << 24) | (colour & 0x00FFFFFFu);
    return Effect(new CHokaku(at, half, -1.0f, 1.0, 1.3f * s));
  }
  return Effect(new CHokaku(at, colour, 1.0f, 1.0, s));
}

Result CaptureInflow(const Call& c) {
  SpawnCaptureInflow(Point(c, "position"), Colour(c, 0x64787878u), Scale(c), Real(c, "delay", 0.0));
  return {};
}

Result SealCharm(const Call& c) {
  // Ids 654-656 call it once per charm with its delay; the time reported is
  // when that charm settles.
  Result r;
  r.time = SpawnSealCharm(Point(c, "position"), static_cast<int>(Integer(c, "sub_kind", 0)), Scale(c),
                          Integer(c, "param1!=0", 0) != 0, Real(c, "delay", 0.0));
  return r;
}

Result GalaxyBall(const Call& c) {
  // Id 424 passes variant 1 for 3 s, id 661 variant 0 for 2 s.
  SpawnGalaxyBall(Point(c, "position"), static_cast<int>(Integer(c, "variant", 0)), Scale(c),
                  Real(c, "duration", 2.0));
  return {};
}

Result MachineGun(const Call& c) {
  const EffectRequest* r = Request(c);
  return r ? Effect(SpawnMachineGun(*r)) : Result{};
}

}  // namespace detail_kept_answers

using namespace detail_kept_answers;

bool KeptInPlaceUpdate(InPlace kind, CEffect& effect, double dt, bool* handled) {
  *handled = true;
  switch (kind) {
    case InPlace::CEnergyBall: return UpdateEnergyBall(static_cast<CEnergyBall&>(effect), dt);
    case InPlace::CMagma: return UpdateMagma(static_cast<CMagma&>(effect), dt);
    case InPlace::CMagicBarrier: return UpdateMagicBarrier(static_cast<CMagicBarrier&>(effect), dt);
    case InPlace::CEncount: return UpdateEncount(static_cast<CEncount&>(effect), dt);
    default: *handled = false; return false;
  }
}

void KeptAnswers(Answers_t& a) {
  auto set = [&a](Builder b, BuilderFn fn) { a[static_cast<std::size_t>(b)] = fn; };
  set(Builder::CTrap, Trap);
  set(Builder::CTwinkle, Twinkle);
  set(Builder::CCircleTrap, CircleTrap);
  set(Builder::CHokaku, Hokaku);
  set(Builder::SpawnCaptureInflow, CaptureInflow);
  set(Builder::SpawnSealCharm, SealCharm);
  set(Builder::SpawnGalaxyBall, GalaxyBall);
  set(Builder::SpawnCase209, MachineGun);
}

}  // namespace efEffect::catalog::detail_built
