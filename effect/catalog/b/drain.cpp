// Drain orbs (an orb leaping from the source and curving to the target
// with a ribbon trail and falling sparkles) and the rising motes.
#include <algorithm>
#include <cmath>
#include <limits>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/heals.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/engine/lightning.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

namespace {

// Null means no refusal is installed, and orbs then make their beam on their first update.
// CDrain::Update calls it only while its beam has not been made.
bool (*gBeamRefusal)() = nullptr;

// Three ARGB colours handed to CDrain: the ribbon, the billboard leading it, and the sparkles that
// drop from it. The alpha sits in the top byte, so 0xC8 gives the ribbon an alpha of 200.
struct DrainColours {
  std::uint32_t trail, head, sparkle;
};
constexpr DrainColours kCold = {0xC82828B4u, 0x78283CFFu, 0xA05050B4u};
constexpr DrainColours kWarm = {0xC8B428B4u, 0x78FF3CFFu, 0xA0B450B4u};
constexpr DrainColours kGreen = {0xC828B428u, 0x7828FF3Cu, 0xA050B450u};

// Returns the billboard it was given, so the call can wrap a new expression. If the texture fails
// to load, the billboard comes back without one instead of being dropped.
CBillboard* Textured(CBillboard* b, const char* name) {
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, name)) {
    b->SetTexture(t);
    t->Release();
  }
  return b;
}

// Staggers the orbs through a negative elapsed: with no delay, three orbs start at 0, 0.1 and 0.2.
// Each orb's cue gets the same offset, so sound and orb must be changed together. The rate does
// not stretch the stagger.
void Volley(const float source[3], const float target[3], float size, int orbs, const DrainColours& c, double rate,
            double delay) {
  for (int i = 0; i < orbs; ++i) {
    auto* orb = new CDrain(source, target, size, c.trail, c.head, c.sparkle, rate);
    orb->elapsed = -(0.1 * i + delay);
    PlayEffectSound("ef048", 100, 0.1 * i + delay);
  }
}

}  // namespace

void SetDrainBeamRefusal(bool (*refuse)()) { gBeamRefusal = refuse; }

CDrain::CDrain(const float source[3], const float target_[3], float size_, std::uint32_t trailColour_,
               std::uint32_t headColour_, std::uint32_t sparkleColour_, double rate_)
    : size(size_), rate(rate_), trailColour(trailColour_), headColour(headColour_), sparkleColour(sparkleColour_) {
  std::copy(source, source + 3, position);
  std::copy(target_, target_ + 3, target);
  const float a = UnitBelowOne() * kTwoPi;
  const float b = UnitBelowOne() * kTwoPi;
  const D3DXVECTOR3 d = DirectionFromAngles(b, a);
  // The sideways parts stay random while the height is made positive and raised. At size 0.3 the
  // vertical part is at least 2.6 before normalising, so the orb leaves mainly upward and the
  // length divided by below cannot be zero.
  float v[3] = {d.x, std::fabs(d.y) + 2.0f + 2.0f * size, d.z};
  const float n = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
  for (int k = 0; k < 3; ++k) launch[k] = v[k] / n;
}

// Builds the beam if needed, moves the orb, then drops trail points and sparkles at the new
// position. The blend toward the target and both emitters run on elapsed times rate, but the
// travel step uses plain dt, so a higher rate makes the orb turn sooner without flying faster.
bool CDrain::Update(double dt) {
  const double s = rate * elapsed;
  if (!beam) {
    // Returning here comes before the movement, so a refused orb waits at its source and stays
    // alive.
    if (gBeamRefusal && gBeamRefusal()) return true;  // tried again next update
    beam = new CEffectBeam(trailColour, 1, 0.7f * size * 1.6f, trailLife, 1.0f);
    D3DTexture* t = nullptr;
    if (LoadEffectTexture(t, "beam_00")) {
      beam->SetTexture(t);
      t->Release();
    }
    beam->uMin = 0.0f;
    beam->uMax = 0.25f;
    beam->AddPoint(position);
    beam->depthTest = 0;
    BillboardParam p = Template(position, 6.0f * 0.7f * size, 6.0f * 0.7f * size, headColour);
    p.uv[1] = 0.5f;
    p.uv[2] = 0.5f;
    // The head gets a practically endless life because the flight time is not known yet; arrival
    // replaces it with a finite one. It is reached later as heads[0], so it must be the first
    // entry pushed.
    auto* head = Textured(new CBillboard(p, 5, static_cast<double>(std::numeric_limits<float>::max())), "par01");
    head->depthTest = 0;
    beam->heads.push_back(head);
  }
  const float d[3] = {target[0] - position[0], target[1] - position[1], target[2] - position[2]};
  const float dist = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
  const float f = static_cast<float>(std::min(s, 1.0));
  const float step = static_cast<float>(dt * 60.0);
  // A step covers 60 units per second, so dt of 1/60 gives 1. Once the remaining distance fits in
  // one step the orb counts as arrived, which keeps it from overshooting and circling the target.
  if (!arrived && dist > step) {
    for (int k = 0; k < 3; ++k) {
      const float n = dist > 0.0f ? d[k] / dist : 0.0f;
      // Mixes homing with the launch direction. At f = 0 it moves 0.6 of a step along launch; at f
      // = 0.5 it adds half a step toward the target and 0.3 along launch; from f = 1 on it heads
      // straight for the target, so the flight converges.
      position[k] += (n * f + launch[k] * (1.0f - f) * 0.6f) * step;
    }
  } else {
    if (!arrived && !beam->heads.empty() && beam->heads[0]) {
      CBillboard* head = beam->heads[0];
      // The life now ends trailLife after s, and out is the arrival moment as a fraction of it.
      // With s = 1 and a trailLife of 0.5, the life is 1.5 and out is about 0.667. This runs once,
      // because arrived is set just after.
      head->life = s + trailLife;
      const float in = 0.0f, out = static_cast<float>(s / (s + trailLife));
      head->channels[CHANNEL_ALPHA].Set(FadeAlpha, EaseLinear, &in, &out, 1);
    }
    arrived = 1;
    std::copy(target, target + 3, position);
  }
  // The tick count is only tested, not looped over, so a long update adds one point at most. The
  // sparkle test below works the same way, with a period of 1/45.
  if (ticks({rate * elapsedBefore, s}, 1.0 / 60.0) > 0) beam->AddPoint(position);
  if (ticks({rate * elapsedBefore, s}, 0.022222222222222223) > 0) {
    const double life = EffectRandom() * 0.2 + 0.4;
    const float w = (Unit() * 2.0f + 1.0f) * size;
    const float a = UnitBelowOne() * kTwoPi;
    const float q = Unit() * 3.0f * size;
    const float at[3] = {position[0] + std::cos(a) * q, position[1], position[2] + std::sin(a) * q};
    if (CBillboard* b = NewBillboard("ball_02", Template(at, w, w, sparkleColour), 5, life)) {
      // The sparkle falls straight down from its start: a draw of 0.5 puts the end 10 times size
      // lower.
      const float low[3] = {at[0], at[1] - (Unit() * 4.0f + 8.0f) * size, at[2]};
      MoveTo(b, low, EaseSquare);
    }
  }
  // The orb ends on the update after its arrival.
  if (arrived && wasArrived) return false;
  // Must follow the test above. Set before it, the flag would end the orb in the same update in
  // which it reaches the target.
  wasArrived = arrived;
  return true;
}

// Three orbs of size 0.3 times scale, each with its own cue from Volley, plus one cue for the
// whole cast. The purple form differs only in palette.
void SpawnDrainBlue(const float source[3], const float target[3], float scale) {
  Volley(source, target, 0.3f * scale, 3, kCold, 1.0, 0.0);
  PlayEffectSound("ef104", 100, 0.0);
}

void SpawnDrainPurple(const float source[3], const float target[3], float scale) {
  Volley(source, target, 0.3f * scale, 3, kWarm, 1.0, 0.0);
  PlayEffectSound("ef104", 100, 0.0);
}

// Same volley as SpawnDrainBlue; only the two cues of the cast differ.
void SpawnDrainBlue2(const float source[3], const float target[3], float scale) {
  Volley(source, target, 0.3f * scale, 3, kCold, 1.0, 0.0);
  PlayEffectSound("ef098", 100, 0.0);
  PlayEffectSound("ef103", 100, 0.0);
}

void SpawnDrainPurple2(const float source[3], const float target[3], float scale) {
  Volley(source, target, 0.3f * scale, 3, kWarm, 1.0, 0.0);
  PlayEffectSound("ef098", 100, 0.0);
  PlayEffectSound("ef103", 100, 0.0);
}

void SpawnDrainGreen(const float source[3], const float target[3], float scale, double delay) {
  // A negative delay would give the first orb a positive elapsed and start it partway through its
  // flight. The finite check is needed as well, since NaN passes a plain comparison with zero and
  // would spoil elapsed.
  if (!std::isfinite(delay) || delay < 0.0) delay = 0.0;
  Volley(source, target, 0.3f * scale, 3, kGreen, 1.0, delay);
  PlayEffectSound("ef098", 100, delay);
  PlayEffectSound("ef103", 100, delay);
}

void SpawnDrainSwarm(const float target[3], float angle, float reach, float rise, float scale) {
  const float source[3] = {target[0] + angle * reach, target[1] + rise, target[2]};
  // Six orbs at half the usual size, starting 0.1 apart up to 0.5. Rate 2 completes the turn
  // toward the target in half the elapsed time.
  Volley(source, target, 0.15f * scale, 6, kWarm, 2.0, 0.0);
  PlayEffectSound("ef098", 100, 0.0);
  PlayEffectSound("ef103", 100, 0.0);
}

int SpawnRisingMotes(const float position[3], std::uint32_t colour, float radius, int kind) {
  const std::uint32_t a = colour >> 24;
  // Squares the alpha over 255, floors it, then takes 0.6 of it and truncates: 200 gives 156, then
  // 93. The result is at most 153, so it fits the top byte when shifted back.
  const auto faded = static_cast<std::uint32_t>(std::floor(static_cast<double>(a * a) / 255.0) * 0.6);
  const std::uint32_t c = (faded << 24) | (colour & 0x00FFFFFFu);
  for (int i = 0; i < 120; ++i) {
    const float theta = UnitBelowOne() * kTwoPi;
    // The square root spreads the motes evenly over the disc's area; a plain draw would crowd them
    // at the centre. A draw of 0.25 lands at half the radius.
    const float t = std::sqrt(Unit()) * radius;
    const float at[3] = {position[0] + std::cos(theta) * t, position[1], position[2] + std::sin(theta) * t};
    const float m = (Unit() * 0.2f + 0.2f) * radius;
    CBillboard* b = NewBillboard("ball_02", Template(at, m, 2.0f * m, c), kind, 1.0);
    if (!b) continue;
    b->depthTest = 1;
    const float up[3] = {at[0], at[1] + (Unit() * 0.25f + 1.0f) * radius, at[2]};
    MoveTo(b, up, EaseLinear);
    Envelope(b, 0.1f, 0.7f);
    // Motes start one after another, the last at 1.19, and each lives 1.0, so the column runs for
    // about 2.2.
    Delay(b, 0.01 * i);
  }
  return PlayEffectSound("ef077b", 100, 0.0);
}

int SpawnRisingMotesViolet(const float position[3], float radius) {
  return SpawnRisingMotes(position, 0xC8643296u, radius, 5);
}

}  // namespace efEffect
