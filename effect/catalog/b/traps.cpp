// The square trap and the yin-yang mark.
#include <algorithm>
#include <cmath>

#include "effect/catalog/b/blow_parts.h"
#include "effect/catalog/b/traps.h"
#include "effect/dispatch/in_place.h"
#include "effect/engine/billboard_shapes.h"
#include "effect/shared/ticks.h"
#include "effect/shared/tracks.h"

namespace efEffect {

using namespace detail_blows;

namespace detail_traps {

// Builds two floor marks out of short-lived pieces spawned at fixed intervals. An update asks
// ticks how many intervals of a stream the frame's span passed and spawns one piece for each, so
// the look of a mark is the overlap of the pieces still alive. The marks keep no pointers to their
// pieces, only settings and, for the yin-yang mark, toggle bytes that FlipLook turns over. Size,
// alpha and motion tracks are set right after a piece is made, and only if it is not null.
const float kTrapUp[3] = {0.0f, 1.0f, 0.0f};

// A flat piece at `at` lying on the floor, depth tested.
CPrimitive* FloorPiece(const char* texture, const float at[3], float w, float h, std::uint32_t colour, int kind,
                       double life, float rotation = 0.0f) {
  // Attach can hand back null, so callers must test the result too before setting tracks.
  CPrimitive* p = Attach(new CPrimitive(Template(at, w, h, colour, rotation), kind, 0, kTrapUp, 0, life), texture);
  if (p) p->depthTest = 1;
  return p;
}

// Stands the piece along its travel from `from` to `to`, facing the eye.
void AlongTravel(CPrimitive* p, const float from[3], const float to[3]) {
  // Pass the same two points the move track uses, or the piece leans away from its path.
  D3DXVECTOR3 d(to[0] - from[0], to[1] - from[1], to[2] - from[2]);
  D3DXVec3Normalize(&d, &d);
  p->axis[0] = d.x, p->axis[1] = d.y, p->axis[2] = d.z;
  p->orient = 1;
  p->faceCamera = 1;
}

// The darkening look (kind 6) while the toggle is clear, the glowing one
// (kind 5) while set; the toggle flips.
int FlipLook(std::uint8_t& toggle, std::uint32_t dark, std::uint32_t glow, std::uint32_t* colour) {
  // The old value picks the look: toggle 0 gives kind 6 with `dark` and stores 1, the next call
  // gives kind 5 with `glow` and stores 0.
  const bool set = toggle != 0;
  toggle = set ? 0 : 1;
  *colour = set ? glow : dark;
  return set ? 5 : 6;
}

}  // namespace detail_traps

using namespace detail_traps;

// ---- CSquareTrap ----

CSquareTrap::CSquareTrap(const float position_[3], std::uint32_t colour_, float size_)
    : CCatalogEffect(16, 0.0, 1), size(size_), colour(colour_) {
  std::copy(position_, position_ + 3, position);
  Preload({"square01", "square02", "square03"});
}

// `at` is read without a test, so it must not be null.
void CSquareTrap::SetPosition(const D3DXVECTOR3* at) { position[0] = at->x, position[1] = at->y, position[2] = at->z; }

// Read when a piece is spawned, so the new size shows in later pieces only.
void CSquareTrap::SetScale(float scale) { size = scale; }

// Only zero or not zero counts; the value does not scale the colour's alpha.
void CSquareTrap::SetAlpha(int alpha) { ending = alpha == 0 ? 1 : 0; }

void CSquareTrap::SetSwitch(int on, int value) {
  (void)value;
  shown = on != 0 ? 1 : 0;
}

bool CSquareTrap::Update(double) {
  // Tested before `shown`, so a hidden trap can still be ended.
  if (ending) return false;
  if (!shown) return true;
  // Each stream takes its own share of this alpha, cut to a whole number: 128 gives 60 for the
  // shadow, 38 for the flicker and 89 for the frame.
  const std::uint32_t a = colour >> 24;
  const std::uint32_t rgb = colour & 0x00FFFFFFu;
  const float s = size;
  // Lives are longer than the intervals, which keeps the mark unbroken: 0.5 s against 0.2 s here
  // leaves two or three shadows overlapping.
  for (int i = ticks(Span(*this), 0.2); i > 0; --i) {
    if (CPrimitive* p = FloorPiece("square01", position, 1.2f * s, 1.2f * s, WithAlpha(0, 120u * a / 255u), 2, 0.5))
      Envelope(p, 0.1f, 0.7f);
  }
  const auto flicker = static_cast<std::uint32_t>(static_cast<float>(a) * 0.3f);
  for (int i = ticks(Span(*this), 0.1); i > 0; --i) {
    if (CPrimitive* p = FloorPiece("square03", position, 0.9f * s, 0.9f * s, WithAlpha(rgb, flicker), 5, 0.5))
      Envelope(p, 0.1f, 0.7f);
  }
  const auto frame = static_cast<std::uint32_t>(static_cast<float>(a) * 0.7f);
  for (int i = ticks(Span(*this), 0.9); i > 0; --i) {
    // Starts at size zero and grows to `s` through SizeTo.
    if (CPrimitive* p = FloorPiece("square02", position, 0.0f, 0.0f, WithAlpha(rgb, frame), 5, 2.4)) {
      SizeTo(p, s, s, EaseRoot2);
      Envelope(p, 0.1f, 0.7f);
    }
  }
  return true;
}

// ---- the yin-yang mark ----

bool UpdateYinyang(CYinyang& mark, double dt) {
  const float* at = mark.position;
  const float s = mark.scale;
  const double T = mark.elapsed;
  // The sign, turning slowly as its overlapping pieces follow one another.
  const int signs = ticks(Span(mark), 0.03);
  for (int k = 0; k < signs; ++k) {
    // The start angle follows the moment within the frame, not the frame's end, so several pieces
    // from one long frame still fan out evenly. With T 1.0, dt 0.06 and k 1 it is 0.5 × 0.97 =
    // 0.485.
    const float rho = 0.5f * static_cast<float>((T - dt) + k * 0.03);
    CPrimitive* p = FloorPiece("yinyang", at, 0.9f * s, 0.9f * s, 0x24FFFFFFu, 2, 0.5, rho);
    if (!p) continue;
    const float turn = rho + 0.1f;
    p->channels[CHANNEL_ROTATION].Set(LerpValue1, EaseLinear, &turn, nullptr, 1);
    Envelope(p, 0.3f, 0.7f);
  }
  for (int i = ticks(Span(mark), 0.7); i > 0; --i) {
    std::uint32_t colour;
    // The toggle flips before the piece is made, so a null piece still uses up its turn.
    const int kind = FlipLook(mark.ringToggle, 0xE0808080u, 0x70808080u, &colour);
    CPrimitive* p = FloorPiece("circle_04", at, 0.8f * s, 0.8f * s, colour, kind, 2.4);
    if (!p) continue;
    SizeTo(p, 1.2f * s, 1.2f * s, EaseRoot2);
    Envelope(p, 0.1f, 0.7f);
  }
  for (int i = ticks(Span(mark), 0.05); i > 0; --i) {
    std::uint32_t colour;
    const int kind = FlipLook(mark.sparkToggle, 0xF0808080u, 0x60808080u, &colour);
    // The random draws stand in separate statements to fix their order; swapping them changes the
    // values each one gets.
    const float w = (Unit() * 0.2f + 0.2f) * s;
    // Between 0.81 and 0.9 of `s`, just inside the edge of the sign.
    const float R = (Unit() * 0.10000002f + 0.9f) * 0.90000004f * s;
    const float phi = UnitBelowOne() * kTwoPi;
    const float start[3] = {at[0] + R * std::cos(phi), at[1], at[2] + R * std::sin(phi)};
    CPrimitive* p = FloorPiece("ball_03", start, 0.1f * w, 2.0f * w, colour, kind, 1.2);
    if (!p) continue;
    const float rise = (Unit() * 0.9000001f + 1.8f) * s * 0.5f;
    // Ends at 1.125 times the starting radius and 0.9 to 1.35 `s` higher, so the sparks lean
    // outward as they rise.
    const float to[3] = {at[0] + 1.125f * R * std::cos(phi), at[1] + rise, at[2] + 1.125f * R * std::sin(phi)};
    MoveTo(p, to, EaseLinear);
    Envelope(p, 0.2f, 0.8f);
    AlongTravel(p, start, to);
  }
  for (int i = ticks(Span(mark), 0.05); i > 0; --i) {
    std::uint32_t colour;
    const int kind = FlipLook(mark.moteToggle, 0x5A808080u, 0x3C808080u, &colour);
    const float phi = UnitBelowOne() * kTwoPi;
    // The radius itself is uniform, with no square root, so motes crowd towards the centre.
    const float r = Unit() * s;
    const float start[3] = {at[0] + r * std::cos(phi), at[1], at[2] + r * std::sin(phi)};
    const float w = (Unit() * 0.2f + 0.2f) * s;
    CBillboard* b = NewBillboard(kind == 6 ? "ball_03" : "ball_02", Template(start, w, 2.0f * w, colour), kind, 1.4);
    if (!b) continue;
    const float to[3] = {start[0], start[1] + (Unit() * 0.5f + 2.0f) * s, start[2]};
    MoveTo(b, to, EaseLinear);
    Envelope(b, 0.1f, 0.7f);
    b->depthTest = 1;
  }
  return true;
}

}  // namespace efEffect
