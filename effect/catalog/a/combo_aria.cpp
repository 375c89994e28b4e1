// Combo bursts and aria auras.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/marks.h"
#include "effect/catalog/a/marks_common.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "vlib/convert.h"
#include "vlib/d3dx_math.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;
using namespace detail_marks;

namespace detail_marks {

// The alpha byte scaled by f (truncated).
std::uint32_t ScaledAlpha(std::uint32_t argb, float f) {
  // Expects f from 0 to 1: alpha 0xFF with 0.625 gives 159, and 0x50 with 0.8 gives 64.
  return WithAlpha(argb, static_cast<std::uint32_t>(static_cast<float>(argb >> 24) * f));
}

}  // namespace detail_marks

// ---- CCombo ----

CCombo::CCombo(const float pos_[3], std::uint32_t colour_, std::uint32_t colour2_, bool withSound_, int kind_,
               float scale_)
    : scale(scale_), colour(colour_), colour2(colour2_), kind(kind_), withSound(withSound_ ? 1 : 0) {
  pos[0] = pos_[0], pos[1] = pos_[1] + 0.3f, pos[2] = pos_[2];
}

// Three clocks of 0.02, 0.1 and 0.07 s run side by side, each giving the ticks that fall in this
// frame's span, so the spawn rate does not hang on the frame rate. The effect ends with the update
// that makes the fourth band; three wave ticks of 0.07 s fit in before that.
bool CCombo::Update(double) {
  const float s = scale;
  const double u = unit;
  if (!started) {
    started = 1;
    const float up[3] = {0.0f, 1.0f, 0.0f};
    // The disc is forced to full alpha, while the pillars below take a share of the colour's own
    // alpha byte, so a colour passed without alpha still shows the disc but gives pillars of alpha
    // 0.
    auto* disc = new CPrimitive(Template(pos, 2.0f * s, 2.0f * s, 0xFF000000u | colour), kind, 0, up, 0, 2.0 * u);
    if (Attach(disc, "circle_02")) Envelope(disc, 0.1f, 0.7f);
    if (withSound) PlayEffectSound("ef802", 100, 0.0);
  }
  for (int n = ticks(Span(*this), 0.02); n > 0; --n) {
    const double life = (EffectRandom() * 0.2 + 0.4) * u;
    const float w = (0.02f + 0.04f * Unit()) * s;
    const float h = (0.8f + 0.8f * Unit()) * s;
    const float R = (0.7f + 0.2f * Unit()) * s;
    const float a = kTwoPi * UnitBelowOne();
    const float c = std::cos(a), sn = std::sin(a);
    const float start[3] = {pos[0] + R * c, pos[1], pos[2] + R * sn};
    // With s = 1 and Unit() at 0.5, R is 0.8: the streak starts 0.8 from the axis and ends 1 away
    // and 2.5 higher at the same angle, so the streaks lean outwards.
    const float end[3] = {pos[0] + 1.25f * R * c, pos[1] + (2.0f + Unit()) * s, pos[2] + 1.25f * R * sn};
    const auto alpha = static_cast<std::uint32_t>((0.6f + 0.4f * Unit()) * 255.0f);
    StreakPrimitive("effect06", start, end, w, h, WithAlpha(colour2, alpha), kind, life, 0.2f, 0.8f);
  }
  // The count is tested on every tick, so a long frame with many ticks due cannot go past four
  // bands.
  for (int n = ticks(Span(*this), 0.1); n > 0 && bandCount < 4; --n) {
    SpawnPrimitiveFast("circle_18", pos, u, 1.6f * s, colour, kind);
    PillarShape band;
    band.scale[0] = band.scale[2] = 0.7f * s;
    band.scale[1] = 4.0f * s;
    band.target[0] = band.target[2] = s;
    band.target[1] = 0.0f;
    band.layer = kind;
    Pillar(pos, band, ScaledAlpha(colour, 0.8f), u);
    ++bandCount;
  }
  for (int n = ticks(Span(*this), 0.07); n > 0 && waveCount < 3; --n) {
    const float up[3] = {0.0f, 1.0f, 0.0f};
    auto* ring = new CPrimitive(Template(pos, 1.248f * s, 1.248f * s, colour2), kind, 0, up, 0, u);
    if (Attach(ring, "circle_18")) {
      // 4.16 / 1.248 and the wave's 2.6 / 0.78 are both 10/3; change these sizes together to keep
      // ring and wave in proportion.
      SizeTo(ring, 4.16f * s, 4.16f * s, EaseLinear);
      Envelope(ring, 0.0f, 0.7f);
      ring->depthTest = 1;
    }
    PillarShape wave;
    wave.scale[0] = wave.scale[2] = 0.78f * s;
    wave.scale[1] = 2.0f * s;
    wave.target[0] = wave.target[2] = 2.6f * s;
    wave.target[1] = 0.5f * s;
    wave.segments = 24;
    wave.top = 1.3f;
    wave.uRepeat = 4.0f;
    wave.layer = kind;
    Pillar(pos, wave, ScaledAlpha(colour2, 0.625f), u);
    ++waveCount;
  }
  return bandCount < 4;
}

// ---- CAria ----

CAria::CAria(const float pos_[3], std::uint32_t ringColour_, std::uint32_t sparkColour_, std::uint32_t sparkColour2_,
             double duration_, float scale)
    : duration(duration_), size(0.75f * scale), ringColour(ringColour_), sparkColour(sparkColour_),
      sparkColour2(sparkColour2_) {
  pos[0] = pos_[0], pos[1] = pos_[1], pos[2] = pos_[2] - 1.0f;
  PlayEffectSound("ef805", 100, 0.0);
}

bool CAria::Update(double) {
  const float k = sizeScale * size;
  const auto A = static_cast<std::uint32_t>(alpha);
  // With a duration of 1.2 s the rings start between 0.3 and 1.1 s; with 0.4 s or less none
  // appear.
  if (ringsOn && elapsed > 0.3 && elapsed < duration - 0.1) {
    for (int n = ticks(Span(*this), 0.2); n > 0; --n) {
      CBillboard* b = NewBillboard("circle_17", Template(pos, 0.0f, 0.0f, WithAlpha(ringColour, A)), 5, 0.6);
      if (!b) continue;
      SizeTo(b, 2.4f * k, 2.4f * k, EaseSquare);
      Envelope(b, 0.0f, 0.7f);
      b->depthTest = 0;
    }
  }
  for (int n = ticks(Span(*this), 0.03); n > 0; --n) {
    const struct {
      float base, widthFactor;
      std::uint32_t rgb;
    } kShards[3] = {{3.0f, 0.005f, ringColour}, {1.6f, 0.05f, sparkColour}, {1.6f, 0.05f, sparkColour2}};
    for (const auto& shard : kShards) {
      const float h = (shard.base + Unit()) * k;
      // Width follows height: with k = 1 and Unit() at 0.5 the first shard is 3.5 high and about
      // 0.026 wide, the other two 2.1 and about 0.16.
      const float w = (shard.widthFactor + shard.widthFactor * Unit()) * h;
      const std::uint32_t v = varune::global_xorshift_next();
      // The remainder keeps the base at 160..254 before the aura's alpha scales it: a base of 200
      // at A = 128 gives 100.
      const std::uint32_t a = (160u + v % 95u) * A / 255u;
      const float rotation = kTwoPi * Unit();
      const float pivot = 1.8f + 0.6f * Unit();
      SpawnSparkBallIn(pos, WithAlpha(shard.rgb, a), h, w, rotation, pivot, EffectRandom() * 0.1 + 0.5);
    }
  }
  return elapsed < duration;
}

// Takes the point as it is, without the 1 that the constructor takes off z. Like the other
// setters, it shows only in parts spawned by later updates.
void CAria::SetPosition(const D3DXVECTOR3* position) {
  pos[0] = position->x, pos[1] = position->y, pos[2] = position->z;
}

void CAria::SetScale(float scale) { sizeScale = scale; }

// An alpha outside a byte would spill into the colour bytes.
void CAria::SetAlpha(int value) { alpha = std::clamp(value, 0, 255); }

// Stops the rings only; the shards go on until the duration is over.
void CAria::SetSwitch(int on, int) { ringsOn = on != 0 ? 1 : 0; }

void AriaColours(int element, std::uint32_t out[3]) {
  static const std::uint32_t kTable[8][3] = {
      {0xFFFFFFu, 0xFFFFFFu, 0xFFFFFFu}, {0xFF6446u, 0xC83232u, 0xC86432u}, {0x6464C8u, 0x3232C8u, 0x643296u},
      {0x64F064u, 0x64F064u, 0x32C832u}, {0x969632u, 0xC89664u, 0x3C3C14u}, {0xC86496u, 0x643296u, 0x28143Cu},
      {0xC86432u, 0x502814u, 0x502814u}, {0x5FBEFFu, 0x6464C8u, 0x3232C8u}};
  // Elements outside 1..7 use row 0, plain white. The rows carry no alpha; Update puts it in when
  // it spawns a part.
  const int row = element >= 1 && element <= 7 ? element : 0;
  std::copy(kTable[row], kTable[row] + 3, out);
}

CAria* SpawnAria(const float pos[3], int element, float scale, double duration) {
  std::uint32_t c[3];
  AriaColours(element, c);
  return new CAria(pos, c[0], c[1], c[2], duration, scale);
}

CAria* SpawnAriaFromRequest(const EffectRequest& request) {
  // A zero param2 selects the default of 1.2 s, so a request cannot ask for an aura of no length.
  const double duration = request.param2.IsZero() ? 1.2 : static_cast<double>(request.param2.AsFloat());
  return SpawnAria(request.position, varune::to_i32(request.param1.AsFloat()), request.scale[0], duration);
}

}  // namespace efEffect
