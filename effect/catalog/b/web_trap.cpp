// The web trap, the web break and the wind burst.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/traps.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/engine/effect.h"
#include "effect/engine/effect_resources.h"
#include "effect/engine/effect_sound.h"
#include "effect/shared/easings.h"
#include "effect/shared/tracks.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "vlib/d3dx_math.h"
#include "vlib/global_xorshift.h"

namespace efEffect {

using namespace detail_blows;

namespace detail_web_trap {

// Keeps a lasting mark of three flat pieces on the floor and, apart from it, throws two one-shot
// bursts. The mark's pieces are made without Attach, so the trap itself must step, draw and delete
// them. SetAlpha(0) only sets a fade length; Update then counts a clock up to it, writes the
// falling alpha into the pieces and returns false once the clock is full. The bursts keep no hold
// on their pieces: they set size, alpha, delay and motion tracks and return.
const float kWebFlat[3] = {0.0f, 1.0f, 0.0f};
constexpr std::uint32_t kWebColour = 0xC86464C8u;

// A flat piece lying on the floor (axis up, no orientation flag).
CPrimitive* FlatPiece(const float at[3], float w, float h, std::uint32_t colour, int kind, double life,
                      float rotation = 0.0f) {
  return new CPrimitive(Template(at, w, h, colour, rotation), kind, 0, kWebFlat, 0, life);
}

// A piece the trap keeps: textured, never given to a manager.
CPrimitive* OwnedPiece(const char* texture, const float at[3], float size, std::uint32_t colour, int kind) {
  // Starts at size zero; SizeTo below makes it grow.
  CPrimitive* p = FlatPiece(at, 0.0f, 0.0f, colour, kind, 2.0);
  D3DTexture* t = nullptr;
  if (LoadEffectTexture(t, texture) && t) {
    p->SetTexture(t);
    t->Release();
  }
  SizeTo(p, size, size, EaseQuickRise);
  return p;
}

}  // namespace detail_web_trap

using namespace detail_web_trap;

// ---- CSetTrap ----

CSetTrap::CSetTrap(const float position[3], float s) : CCatalogEffect(5, 0.0, 1) {
  Preload({"circle_02", "s_spiderweb", "circle_17"});
  // Update and Draw tell the disc from the other two by its kind, so kind 6 has to stay paired
  // with shadowColour.
  pieces.push_back(OwnedPiece("circle_02", position, s, shadowColour, 6));
  pieces.push_back(OwnedPiece("s_spiderweb", position, 0.8f * s, markColour, 5));
  pieces.push_back(OwnedPiece("circle_17", position, 1.2f * s, markColour, 5));
  const struct {
    const char* texture;
    float size;
  } kFlashes[] = {{"s_spiderweb", 0.8f * s}, {"circle_17", 1.2f * s}};
  for (const auto& f : kFlashes) {
    // The flashes go to Attach and not into `pieces`, so fading the trap does not touch them.
    CPrimitive* p = Attach(FlatPiece(position, f.size, f.size, kWebColour, 5, 1.0), f.texture);
    if (!p) continue;
    Envelope(p, 0.4f, 0.6f);
    Delay(p, 1.0);
  }
  PlayEffectSound("ef109b", 100, 0.0);
  PlayEffectSound("ef075", 100, 0.0);
  PlayEffectSound("ef107", 100, 1.0);
}

CSetTrap::~CSetTrap() {
  for (CPrimitive* p : pieces) delete p;
}

void CSetTrap::SetAlpha(int alpha) {
  // Only arms the fade. A second call does not restart it, since fadeClock is left alone.
  if (alpha == 0) fadeTime = kFadeSeconds;
}

bool CSetTrap::Update(double dt) {
  // A masked update freezes the fade together with the pieces.
  if (!(updateMask & EffectUpdateMask)) dt = 0.0;
  const bool fading = fadeTime > 0.0;
  // Capped at fadeTime so that the factor below cannot drop under 0.
  if (fading) fadeClock = std::min(fadeTime, fadeClock + dt);
  for (CPrimitive* p : pieces) {
    if (!p) continue;
    if (fading) {
      const std::uint32_t c = p->kind == 6 ? shadowColour : markColour;
      // Worked out from the unfaded colour each time, so the fade does not compound. The web's
      // alpha of 200 is 150 after 0.125 of the 0.5 s.
      const auto a = static_cast<std::uint32_t>(static_cast<double>(c >> 24) * (1.0 - fadeClock / fadeTime));
      const std::uint32_t faded = (a << 24) | (c & 0x00FFFFFFu);
      // Set before the piece's own update, in its starting values as well as its current ones, so
      // an update that works from either keeps the faded alpha.
      p->current.color = faded;
      p->initial.color = faded;
      p->initialAlpha = static_cast<float>(a) / 255.0f;
    }
    p->elapsed += dt;
    p->Update(dt);  // kept past its life at its last values
  }
  // The pieces have already been given alpha 0 when this turns false.
  return !(fading && fadeClock >= fadeTime);
}

bool CSetTrap::Draw() {
  IDirect3DDevice9Ex* device = g_d3dApp ? g_d3dApp->device : nullptr;
  // Without a device nothing is drawn, but the trap lives on.
  if (!device) return true;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // Clears any world transform left by an earlier draw, which would otherwise shift the mark.
  device->SetTransform(D3DTS_WORLD, &identity);
  for (CPrimitive* p : pieces) {
    if (!p) continue;
    if (p->kind == 6) {
      // Multiplies the floor by the disc: darker below it.
      using varune::graphic::render_state_guard_t;
      render_state_guard_t src(D3DRS_SRCBLEND, D3DBLEND_ZERO);
      render_state_guard_t dest(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
      p->DrawDirect();
    } else {
      p->DrawDirect();
    }
  }
  return true;
}

// ---- web break and wind burst ----

void SpawnWebBreak(const float position[3], float s) {
  const struct {
    const char* texture;
    float size;
  } kWebs[] = {{"s_spiderweb", 0.8f * s}, {"circle_17", 1.2f * s}};
  for (const auto& w : kWebs) {
    if (CPrimitive* p = Attach(FlatPiece(position, w.size, w.size, kWebColour, 5, 1.2), w.texture))
      Envelope(p, 0.4f, 0.6f);
  }
  for (int i = 0; i < 6; ++i) {
    const float rotation = UnitBelowOne() * kTwoPi;
    CPrimitive* p = Attach(FlatPiece(position, 0.0f, 0.0f, 0x646464C8u, 5, 0.6, rotation), "s_spiderweb");
    if (!p) continue;
    SizeTo(p, 1.5f * s, 1.5f * s, EaseRoot2);
    Envelope(p, 0.0f, 0.6f);
    // The last fragment starts at 0.5 s and is over by 1.1 s, within the 1.2 s life of the web and
    // ring above.
    Delay(p, 0.1 * i);
  }
  for (const char* cue : {"ef107", "ef075b", "ef098"}) PlayEffectSound(cue, 100, 0.0);
}

void SpawnWindBurst(const float position[3], float s, double duration) {
  // One ring per full 0.1 s: a duration of 0.35 gives 3.5, cut to 3 below. Both limits come before
  // the cast, because converting NaN or a huge value to int is undefined.
  double rings = duration / 0.1;
  if (!(rings > 0.0)) rings = 0.0;  // NaN too
  if (rings > 64.0) {
    if (EffectLogOnce("SpawnWindBurst rings")) LogPrintf("SpawnWindBurst: %g wind rings asked, 64 made", rings);
    rings = 64.0;
  }
  const int n = static_cast<int>(rings);
  for (int i = 0; i < n; ++i) {
    if (CPrimitive* w = SpawnWind(position, 0xA06464C8u, 0.1f * s, 1.2f * s, 0.8, 5)) Delay(w, 0.1 * i);
  }
  const float u = 0.125f * s;
  for (int i = 0; i < 20; ++i) {
    const float q = Unit() * 0.4f + 0.1f;
    // The unsigned subtraction wraps and the cast keeps the low byte: remainders 0 to 114 become
    // alphas 140 to 254.
    const auto alpha = static_cast<std::uint8_t>(varune::global_xorshift_next() % 115u - 116u);
    const double life = EffectRandom() * 0.30000000000000004 + 0.6;
    CBillboard* b = NewBillboard("ball_03", Template(position, q, q, WithAlpha(0x6464C8u, alpha)), 5, life);
    if (!b) continue;
    const float a1 = UnitBelowOne() * kTwoPi;
    const float a2 = UnitBelowOne() * kTwoPi;
    float d[3];
    BlowDirection(a1, a2, d);
    // Between 1 and 5; together with `m` it spreads the sideways speeds.
    const float k = 5.0f - Unit() * 4.0f;
    const float m = (Unit() + 1.0f) * u;
    const float v[3] = {d[0] * k * m, (Unit() * 15.0f + 15.0f) * u + d[1] * k, d[2] * k * m};
    // A steady pull downward: an upward speed of 3 is used up after 0.1 s.
    const float g[3] = {0.0f, -30.0f, 0.0f};
    Ballistic(b, v, g, EaseLinear);
    Envelope(b, 0.0f, 0.7f);
  }
  PlayEffectSound("ef600", 100, 0.0);
}

}  // namespace efEffect
