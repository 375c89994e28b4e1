#pragma once
// What the marks, heals, combos and arias share. Included by their sources
// only.
#include <cstdint>

#include "effect/catalog/a/marks.h"

namespace efEffect::detail_marks {

constexpr float kMarksPi = 3.1415927f;  // π

// One catalogue-B ball stream through the built catalogue.
void BallStream(const float pos[3], std::uint32_t colour, int kind, float size, double delay);

// A lathe band of "effect09" that widens and sinks flat, clear at its top
// ring, spinning by π/20 over its life, fading by the squared 0.2 / 0.6
// envelope.
struct PillarShape {
  float scale[3] = {1.0f, 1.0f, 1.0f};
  float target[3] = {1.0f, 0.0f, 1.0f};
  int segments = 12;
  float bottom = 1.0f, top = 1.5f;
  float uRepeat = 3.0f;
  int layer = 5;
};
// Null when its mesh cannot be built (nothing shows).
CEffectModel* Pillar(const float pos[3], const PillarShape& shape, std::uint32_t colour, double life);

// A primitive of `kind` from A flying to B, (w, l) half size, lying along
// its flight and facing the viewer, envelope (in, out).
CPrimitive* StreakPrimitive(const char* texture, const float A[3], const float B[3], float w, float l,
                            std::uint32_t colour, int kind, double life, float in, float out);

// The flicker of the heals: towards (128 + v mod 127) × A / 255 of full
// alpha by |sin 10πt|, v one xorshift output.
void FlickerAlpha(CBillboard* b, std::uint32_t A);

}  // namespace efEffect::detail_marks
