// The screen fade (a full-screen fill that fades in, holds and fades out)
// and the field fade (a timer that keeps the registry busy). The effect
// lights are the engine's (effect/engine/effect_light.h).
#include <cmath>

#include "effect/catalog/a/catalog_a.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"

namespace efEffect {

CScreenFade::CScreenFade(std::uint32_t colour_, double duration_, double fadeIn, double fadeOut)
    : CCatalogEffect(8), duration(duration_), colour(colour_), maxAlpha(static_cast<std::int32_t>(colour_ >> 24)) {
  const float in = static_cast<float>(fadeIn), out = static_cast<float>(fadeOut);
  // The two window times travel as the track's parameters; the total duration is supplied later,
  // when FillColour evaluates the track.
  fadeTrack.Set(FadeWindow, EaseLinear, &in, &out, 1);
}

bool CScreenFade::Update(double) { return duration > elapsed; }

std::uint32_t CScreenFade::FillColour() const {
  const float one = 1.0f;
  float e = 0.0f;
  // The track is run on a base value of 1, so e is a plain factor for maxAlpha: 200 at 0.5 gives
  // 100. The clamp below keeps the result within one byte.
  InvokeScalarChannel(&e, &one, duration, fadeTrack, elapsed);
  const double scaled = static_cast<double>(maxAlpha) * e;
  const std::uint32_t a = scaled >= 255.0 ? 255u : scaled > 0.0 ? static_cast<std::uint32_t>(scaled) : 0u;
  std::uint32_t r = (colour >> 16) & 0xFFu, g = (colour >> 8) & 0xFFu, b = colour & 0xFFu;
  // Mode 6 blends by colour and ignores source alpha, so the fade has to be multiplied into the
  // channels: red 200 at alpha 128 becomes 100.
  if (blendMode == 6) {
    r = r * a / 255u;
    g = g * a / 255u;
    b = b * a / 255u;
  }
  return (a << 24) | (r << 16) | (g << 8) | b;
}

bool CScreenFade::Draw() {
  using namespace varune::graphic;
  texture_stage_guard_t modulate(0, D3DTSS_COLOROP, D3DTOP_MODULATE);
  render_state_guard_t blend(D3DRS_ALPHABLENDENABLE, TRUE);
  render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  render_state_guard_t dest(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  render_state_guard_t zTest(D3DRS_ZENABLE, FALSE);
  render_state_guard_t zWrite(D3DRS_ZWRITEENABLE, FALSE);
  const std::uint32_t fill = FillColour();
  // The inner guards override the outer blend factors for their own block, so the fill must be
  // issued inside it. Destination ONE adds the fill, weighted by its alpha, to the screen.
  if (blendMode == 5) {
    render_state_guard_t adds(D3DRS_DESTBLEND, D3DBLEND_ONE);
    D3D_ColorFill(static_cast<const float*>(nullptr), fill);
  } else if (blendMode == 6) {
    render_state_guard_t zero(D3DRS_SRCBLEND, D3DBLEND_ZERO);
    // The screen is multiplied by one minus the fill colour: a red of 100 leaves 155/255 of the
    // red already there.
    render_state_guard_t darkens(D3DRS_DESTBLEND, D3DBLEND_INVSRCCOLOR);
    D3D_ColorFill(static_cast<const float*>(nullptr), fill);
  } else {
    D3D_ColorFill(static_cast<const float*>(nullptr), fill);
  }
  return true;
}

CFieldFade::CFieldFade(double duration_, float target_, double delay_)
    : CCatalogEffect(16), duration(duration_), delay(delay_), target(target_) {}

CFieldFade* CFieldFade::Create(double duration, float target, double delay) {
  // With neither a delay nor a duration there is nothing to time, so no effect is made and callers
  // get null.
  if (duration == 0.0 && delay == 0.0) return nullptr;
  return new CFieldFade(duration, target, delay);
}

bool CFieldFade::Update(double) {
  if (elapsed < delay) return true;
  // Ends a pure delay, and guards the division below. With delay 1 and duration 2, elapsed 2 gives
  // t = 0.5 and the effect ends at 3.
  if (duration == 0.0) return false;
  const double t = std::min(1.0, (elapsed - delay) / duration);
  return t < 1.0;
}

}  // namespace efEffect
