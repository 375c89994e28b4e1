// Spinning sword skills: the smoke spiral, the spin slash, the thunder spin
// and the skill hit with smoke.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/sword_skills.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/ticks.h"

namespace efEffect {

using namespace detail_blows;

namespace {

// Two "circle_11" rings 0.08 s apart and a "circle_04" ring.
void SpinRings(const float position[3], float s, std::uint32_t colour) {
  for (int i = 0; i < 2; ++i)
    if (CPrimitive* p = SpawnPrimitive("circle_11", position, 0.4, 2.0f * s, colour)) Delay(p, 0.08 * i);
  SpawnPrimitive("circle_04", position, 0.4, 4.0f * s, 0x64FFFFFFu);
}

void SpinSounds() {
  for (const char* cue : {"ef060", "ef073", "ef704", "ef810"}) PlayEffectSound(cue, 100, 0.0);
  // The loop above already plays ef810 at once; these two lines repeat it at 0.3 and 0.6, so the
  // cue is heard three times during the spin.
  PlayEffectSound("ef810", 100, 0.3);
  PlayEffectSound("ef810", 100, 0.6);
  PlayEffectSound("ef933", 100, 0.0);
}

}  // namespace

CSwordSkill05::CSwordSkill05(const float position_[3], float scale_) : scale(scale_), smokeSize(0.2f * scale_) {
  std::copy(position_, position_ + 3, position);
  Preload({"smoke_00"});
}

bool CSwordSkill05::Update(double) {
  // Dividing by turns packs the puffs closer in time when the spiral winds more often, so the
  // angle between neighbouring puffs stays 2 pi * 0.01 / duration whatever turns is. A zero,
  // negative or non-finite turns fails the test below: nothing is spawned, but the effect still
  // runs out its duration.
  const double P = 0.01 / static_cast<double>(turns);
  if (P > 0.0 && std::isfinite(P)) {
    for (int n = ticks(Span(*this), P); n > 0; --n) {
      // Progress comes from the number of pairs spawned, not from elapsed, so several ticks in one
      // long frame still land on successive points of the spiral. At f = 0.5 the radius is 0.75 *
      // scale.
      const float f = static_cast<float>(static_cast<double>(smokes) * P / duration);
      const float rho = (f * 0.5f + 0.5f) * scale;
      const float theta = turns * kTwoPi * f;
      const float o[3] = {std::sin(theta) * rho, 0.0f, std::cos(theta) * rho};
      float at[3];
      BlowAdd3(at, position, o, 1.0f);
      SpawnRisingSmoke(at, 0xC8C85032u, 0.5, smokeSize, 0, 0.0, 5.0f, 5);
      BlowAdd3(at, position, o, -1.0f);
      SpawnRisingSmoke(at, 0xC8C85032u, 0.5, smokeSize, 0, 0.0, 5.0f, 5);
      ++smokes;
    }
  }
  return elapsed < duration;
}

void SpawnSpinSlash(const float position[3], float s) {
  SpinRings(position, s, 0x64C86432u);
  new CRotateAttack(position, 0xC8C83232u, 0xC8C84132u, 0xC8C83232u, 1.3, s / 3.0f, s);
  new CSwordSkill05(position, s);
  for (int i = 0; i < 6; ++i)
    DelayModel(SpawnTexturedModel2(position, 0x64969632u, 4.0f * s, 0x64C83232u, 1.0f, 0.5), 0.2 * i);
  SpinSounds();
  for (const char* cue : {"ef063", "ef064", "ef072"}) PlayEffectSound(cue, 100, 0.0);
}

void SpawnThunderSpin(const float position[3], float s) {
  SpinRings(position, s, 0x646464C8u);
  new CRotateAttack(position, 0xC83232C8u, 0xC83241C8u, 0xC83232C8u, 1.3, s / 3.0f, s);
  CThunderBall::Create(position, 0.9f * s, 0.7f, 1, 1.0);
  for (int i = 0; i < 30; ++i) {
    const double L = Unit() * 0.14999999 + 0.2;
    float a = (Unit() * 0.1f + 0.1f) * s;
    const float w = (Unit() * 0.03f + 0.03f) * s;
    float d[3];
    // Drawn in its own statement because C++ leaves the order of argument evaluation open; two
    // draws inside one call could change places. c1 below is split off for the same reason.
    const float e1 = UnitBelowOne() * kTwoPi;
    BlowDirection(e1, UnitBelowOne() * kTwoPi, d);
    float E[3];
    BlowAdd3(E, position, d, 2.0f * s);
    const float M[3] = {(E[0] + position[0]) / 2.0f, (E[1] + position[1]) / 2.0f, (E[2] + position[2]) / 2.0f};
    const float c1 = UnitBelowOne() * kTwoPi;
    BlowDirection(c1, UnitBelowOne() * kTwoPi, d);
    float C[3];
    // The middle point is pushed off the straight line by s/3 down to s/4: for s = 12, between 4
    // and 3.
    BlowAdd3(C, M, d, s / 3.0f + Unit() * (s / 4.0f - s / 3.0f));
    if (a == 0.0f) {
      const float pc = std::hypot(position[0] - C[0], position[1] - C[1], position[2] - C[2]);
      const float ec = std::hypot(E[0] - C[0], E[1] - C[1], E[2] - C[2]);
      a = (pc + ec) * w / 10.0f;
    }
    CLightningRun* run = CLightningRun::Create("thunder_00", position, C, E, w, 0.4f, a, 20, L);
    // Drawn before the null test, so a refused run uses up as many random numbers as a created
    // one. The negative elapsed then holds the run back by up to 0.8 s.
    const double wait = EffectRandom() * 0.8;
    if (run) run->elapsed = -wait;
  }
  SpinSounds();
  PlayEffectSound("ef153", 100, 0.0);
  PlayEffectSound("ef930b", 100, 0.0);
}

void SpawnSkillHitSmoke(const float position[3], float s) {
  SpawnSkillHit10(position, s, 0.0);
  const float raised[3] = {position[0], position[1] + 0.125f * s, position[2]};
  for (int i = 0; i < 2; ++i) {
    auto* smoke = new CSmoke(raised, s, 0x50F0F0F0u, nullptr, 0.012, 1.0f, 0.0f);
    // Both clouds begin 0.2 s into their life, so they are already partly developed when first
    // seen.
    smoke->elapsed = 0.2;
  }
}

}  // namespace efEffect
