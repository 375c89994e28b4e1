// The ice needle row: crystal pairs marching along a direction.
#include <algorithm>
#include <cmath>

#include "effect/catalog/a/ice.h"
#include "effect/catalog/a/parts_common.h"
#include "effect/catalog/b/catalog_b.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/easings.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"
#include "platform/log.h"
#include "render/texture.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_catalog_a;

namespace {

constexpr float kNeedlePi = 3.1415927f;

// Ignores its argument, so the alpha tween stands at its target of 1 for its whole run instead of
// approaching it.
float NeedleAlwaysOne(double) { return 1.0f; }

// One crystal of the row: a double pyramid of 3 or 4 sides standing on the
// needle point that shoots up to three times its width in the first
// quarter of its life; null when its shape cannot be built.
CEffectModel* NeedleCrystal(const float at[3], float scale, double life) {
  EffectModelParams params;
  std::copy(at, at + 3, params.position);
  params.scale[0] = params.scale[2] = scale;
  // The crystal starts with no height. The scale tween set below raises y to three times the width
  // while x and z stay at scale, so it only grows upwards.
  params.scale[1] = 0.0f;
  params.colour0 = params.colour1 = 0x006464C8u;
  params.textureWindow[2] = 2.0f;
  params.textureWindow[3] = 3.0f;
  const std::uint32_t sides = 3u + (varune::global_xorshift_next() & 1u);
  auto* m = new CEffectModel(params, 5, life);
  if (!m->model.BuildArc(sides, 2, 0.0f, kNeedlePi)) {
    // The caller only gets null here and would have no pointer left to free the model with.
    delete m;
    return nullptr;
  }
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, "ice_00")) {
    m->SetTexture(t);
    t->Release();
  }
  m->onExpiry = ShatterNeedle;
  // (unsigned)(2 × scale): a negative or non-number scale shatters without
  // glints rather than converting out of range.
  const float reach = 2.0f * scale;
  // The fraction is cut off: a scale of 1.3 gives 2.6 and so 2, while 0.4 gives 0.8 and so 0.
  m->expiryValue = reach >= 1.0f ? static_cast<std::int32_t>(std::min(reach, 2147483647.0f)) : 0;
  m->model.SetRingAlpha(255, -240, EaseLinear);
  const float one = 1.0f;
  m->alphaTween.Set(LerpValue1, NeedleAlwaysOne, &one, nullptr, 1);
  const float uv[4] = {Unit() * 0.1f, Unit() * 0.20000002f + 0.1f, 2.0f, 3.0f};
  m->textureWindowTween.Set(LerpValue4, EaseLinear, uv, nullptr, 4);
  m->axis[0] = 0.0f, m->axis[1] = 1.0f, m->axis[2] = 0.0f;
  m->alignToAxis = 1;
  const float grown[3] = {scale, 3.0f * scale, scale};
  m->scaleTween.Set(LerpValue3, EaseSqrtFirst25, grown, nullptr, 3);
  return m;
}

}  // namespace

// The total is raised to at least 1 because Update computes total - 1 unsigned, which would wrap
// to a huge count for 0.
CIceNeedle2::CIceNeedle2(const float position_[3], const float direction_[3], unsigned total_, float scale_)
    : CCatalogEffect(5), scale(scale_), total(std::max(total_, 1u)) {
  std::copy(position_, position_ + 3, position);
  std::copy(direction_, direction_ + 3, direction);
  Preload({"ice_00", "cross_00", "wind_00"});
}

bool CIceNeedle2::Update(double) {
  // An interval of zero makes no needles at all, and ticks is never asked to divide time by it.
  if (needles < total && interval != 0.0) {
    const int steps = ticks(Span(*this), interval);
    // A long update can cover several intervals and then makes several needles. The second test
    // stops the row at total even in the middle of such a batch.
    for (int k = 0; k < steps && needles < total; ++k) {
      const std::uint32_t g = needles;
      // Needles stand 1.5 × scale apart: at scale 2 with a unit direction, needle 3 lands 9 units
      // from the start.
      const float v = scale * 1.5f * static_cast<float>(g);
      const float at[3] = {position[0] + direction[0] * v, position[1] + direction[1] * v + 0.3f,
                           position[2] + direction[2] * v};
      // Both crystals of a pair share one point and are aged from the moment the needle was due.
      // With an interval of 0.1, needle 3 made at 0.35 starts at age 0.05, so the growth stays
      // even at any frame rate.
      for (int pair = 0; pair < 2; ++pair) {
        if (CEffectModel* crystal = NeedleCrystal(at, scale, crystalLife))
          crystal->elapsed = elapsed - static_cast<double>(g) * interval;
      }
      for (std::uint32_t colour : {0xA0643296u, 0xA06464C8u}) {
        const float glow = 1.4f * scale;
        if (CBillboard* b = NewBillboard("ball_02", Template(at, glow, glow, colour), 5, crystalLife)) {
          Envelope(b, 0.1f, 0.9f);
          b->depthTest = 0;
        }
      }
      for (int twice = 0; twice < 2; ++twice) {
        const float e = scale * 2.8f * (Unit() * 0.40000004f + 0.8f);
        SpawnWind(at, 0x64FFFFFFu, 0.4f * e, e, crystalLife, 2);
        SpawnWind(at, 0x64FFFFFFu, 0.2f * e, 0.7f * e, crystalLife, 2);
        // k counts within this update, not along the row: the first needle's rings start at once,
        // those of a second one in the same update 0.08 later.
        if (CPrimitive* ring = SpawnPrimitive("circle_04", at, 0.4, 1.2f * e, 0x3CFFFFFFu))
          ring->elapsed = static_cast<double>(k) * -0.08;
      }
      PlayEffectSound("ef051", 100, 0.0);
      ++needles;
    }
  }
  // The last needle is due at (total - 1) × interval and needs a full crystal life after that.
  // Four needles at 0.1 with a life of 1 keep the row until 1.3.
  const bool goesOn = elapsed < static_cast<double>(total - 1) * interval + crystalLife;
  // The shatter sounds belong to the updates the row lives on.
  if (goesOn && elapsed >= crystalLife) {
    PlayEffectSound("ef095", 100, 0.0);
    PlayEffectSound("ef376", 100, 0.0);
  }
  return goesOn;
}

CIceNeedle2* SpawnIceNeedleRow(const float position[3], float angle, float scale) {
  const double asked = static_cast<double>(scale) / 5.0;
  // One needle for each 5 units of scale. A non-number has to be caught here, since clamp would
  // let it through to the integer conversion below.
  double count = std::isnan(asked) ? 0.0 : std::clamp(asked, 0.0, 64.0);
  if (!std::isnan(asked) && (asked < 0.0 || asked > 64.0)) {
    if (EffectLogOnce("CIceNeedle2 count")) LogPrintf("CIceNeedle2: %g needles asked, %g made", asked, std::max(count, 1.0));
  }
  const float direction[3] = {std::cos(angle), 0.0f, std::sin(angle)};
  return new CIceNeedle2(position, direction, std::max(1u, static_cast<unsigned>(count)), scale);
}

}  // namespace efEffect
