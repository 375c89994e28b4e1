#pragma once
// Values between two keys of an articulated animation: the six
// interpolation kinds, ARGB colours, colour blends ("VCOL") and corner
// offsets ("VERT").
#include <optional>

#include "puppet/articulated/ca_project.h"

namespace articulated {

// Player blend modes of a colour blend.
enum BlendMode : int { kBlendNone = 0, kBlendMix = 1, kBlendAdd = 2, kBlendSub = 3, kBlendMul = 4 };

struct ColorEntry {
  float r = 1, g = 1, b = 1, a = 1, rate = 1;
};

struct ColorBlend {
  int target = 0;     // 0 whole, 1 vertex
  int blendType = 0;  // BlendMode
  ColorEntry entries[4];  // LT, RT, LB, RB
};

struct VertexOffsets {
  Point2 corners[4];  // LT, RT, LB, RB; y points down
};

// A value between a (left key) and b (right key) at t in [0, 1]; kinds
// outside 0..5 give a.
float Interpolate(int kind, const KeyframeCurve& curve, float t, float a, float b);
// Solves the curve's time in eight halving steps between the key frame
// numbers curve.startKeyTime and curve.endKeyTime.
float InterpolateBezier(const KeyframeCurve& curve, float t, float a, float b);

// 0xAARRGGBB from an integer or a hexadecimal text; other kinds leave the
// components as they were.
void ParseArgb(const KeyframeValue& value, float* r, float* g, float* b, float* a);
ColorBlend ReadColorBlend(const KeyframeValue& value);
std::optional<VertexOffsets> ReadVertexOffsets(const KeyframeValue& value);

ColorBlend InterpolateColorBlend(const CaKeyframe& left, const CaKeyframe& right, float t);
std::optional<VertexOffsets> InterpolateVertexOffsets(const CaKeyframe& left, const CaKeyframe& right, float t);

}  // namespace articulated
