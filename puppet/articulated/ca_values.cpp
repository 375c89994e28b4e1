// Keyframe value reading and interpolation.
#include "puppet/articulated/ca_values.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

namespace articulated {

namespace detail_ca_values {

// This order is also the slot order of ColorBlend::entries and VertexOffsets::corners: the readers
// use one index for both the key name and the slot.
const char* const kCorners[4] = {"LT", "RT", "LB", "RB"};

const KeyframeValue* Member(const KeyframeValue& value, const char* key) {
  const varune::variant_table_t* t = value.table_value();
  return t ? t->find(key) : nullptr;
}

bool IsInteger(const KeyframeValue& v) {
  return v.kind() == varune::variant_t::signed_integer || v.kind() == varune::variant_t::unsigned_integer;
}

float ToFloat(const KeyframeValue* v, float fallback) { return varune::cell_to_float(v, fallback); }

// The word's value from a table, or the fallback.
int Word(const KeyframeValue* v, const char* const* words, const int* values, int count, int fallback) {
  if (!v) return fallback;
  // An integer is taken as it stands, with no check against the word values. A target of 7 stays
  // 7; ReadColorBlend then fills no entry and InterpolateColorBlend blends none.
  if (IsInteger(*v)) return static_cast<int>(v->as_int());
  const std::string* text = v->text_value();
  if (!text) return fallback;
  for (int i = 0; i < count; ++i) {
    if (*text == words[i]) return values[i];
  }
  return fallback;
}

// Writes just the components the map supplies, so a fresh entry given {"rate": 0.5} keeps r, g, b
// and a at 1.
void ReadEntry(const KeyframeValue* map, ColorEntry* e) {
  if (!map) return;
  if (const KeyframeValue* rgba = Member(*map, "rgba")) ParseArgb(*rgba, &e->r, &e->g, &e->b, &e->a);
  if (const KeyframeValue* rate = Member(*map, "rate")) e->rate = ToFloat(rate, e->rate);
}

// One corner: a list [x, y] or a text "x y".
bool ReadCorner(const KeyframeValue* v, Point2* out) {
  if (!v) return false;
  if (const varune::variant_t::array_t* list = v->array_value()) {
    if (list->size() < 2) return false;
    out->x = ToFloat(&(*list)[0], 0);
    // Both forms negate y, so [3, 4] and "3 4" each give (3, -4).
    out->y = -ToFloat(&(*list)[1], 0);
    return true;
  }
  if (const std::string* text = v->text_value()) {
    const char* p = text->c_str();
    char* end = nullptr;
    const float x = std::strtof(p, &end);
    // strtof leaves end at p when it finds no number. It skips white space but no comma, so "3,4"
    // fails at the second number; out is written after both have parsed and stays untouched on
    // failure.
    if (end == p) return false;
    p = end;
    const float y = std::strtof(p, &end);
    if (end == p) return false;
    out->x = x;
    out->y = -y;
    return true;
  }
  return false;
}

// The left key shapes the whole interval. Its curve's key times are replaced by the two real frame
// times, which InterpolateBezier needs for its time axis.
KeyframeCurve KeyCurve(const CaKeyframe& left, const CaKeyframe& right) {
  KeyframeCurve c = left.curve;
  c.startKeyTime = static_cast<float>(left.time);
  c.endKeyTime = static_cast<float>(right.time);
  return c;
}

}  // namespace detail_ca_values

float Interpolate(int kind, const KeyframeCurve& curve, float t, float a, float b) {
  switch (kind) {
    case kIpLinear: return a + (b - a) * t;
    case kIpHermite: {
      const float t2 = t * t, t3 = t2 * t;
      // startValue and endValue are absolute here: the tangents are their distances from a and b,
      // so startValue == a and endValue == b give a flat start and end. The Bezier kind adds the
      // same fields to a and b as offsets instead.
      return (2 * t3 - 3 * t2 + 1) * a + (3 * t2 - 2 * t3) * b + (t3 - 2 * t2 + t) * (curve.startValue - a) +
             (t3 - t2) * (curve.endValue - b);
    }
    case kIpBezier: return InterpolateBezier(curve, t, a, b);
    // From 0 to 10 at t = 0.5, this gives 2.5 and the deceleration below gives 7.5.
    case kIpAcceleration: return a + (b - a) * t * t;
    case kIpDeceleration: return a + (b - a) * (1 - (1 - t) * (1 - t));
    default: return a;
  }
}

float InterpolateBezier(const KeyframeCurve& curve, float t, float a, float b) {
  const float k0 = curve.startKeyTime, k1 = curve.endKeyTime;
  const float target = k0 + (k1 - k0) * t;
  // The handle times are offsets from their own keys: keys 10 and 20 with startTime 3 and endTime
  // -3 put the control points at 13 and 17.
  const float p1 = curve.startTime + k0, p2 = curve.endTime + k1;
  float s = 0.5f, step = 0.25f;
  // Bisection for the curve parameter s whose time equals target; it relies on x growing with s.
  // The last step is 1/512, so s stays between 1/512 and 511/512 and the result at t = 0 or 1
  // comes close to a or b without being exactly equal.
  for (int i = 0; i < 8; ++i, step *= 0.5f) {
    const float u = 1 - s;
    const float x = u * u * u * k0 + 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s * k1;
    s += x > target ? -step : step;
  }
  const float u = 1 - s;
  return u * u * u * a + 3 * u * u * s * (a + curve.startValue) + 3 * u * s * s * (b + curve.endValue) + s * s * s * b;
}

void ParseArgb(const KeyframeValue& value, float* r, float* g, float* b, float* a) {
  std::uint32_t argb;
  if (detail_ca_values::IsInteger(value)) {
    argb = static_cast<std::uint32_t>(value.as_uint());
  } else if (const std::string* text = value.text_value()) {
    // Text without leading hexadecimal digits reads as 0, which sets all four components to 0
    // rather than leaving them alone.
    argb = static_cast<std::uint32_t>(std::strtoul(text->c_str(), nullptr, 16));
  } else {
    return;
  }
  // Example: 80FF0000 gives a = 128/255, about 0.502, r = 1, and g = b = 0.
  const float scale = 1.0f / 255.0f;
  *a = static_cast<float>((argb >> 24) & 0xFF) * scale;
  *r = static_cast<float>((argb >> 16) & 0xFF) * scale;
  *g = static_cast<float>((argb >> 8) & 0xFF) * scale;
  *b = static_cast<float>(argb & 0xFF) * scale;
}

ColorBlend ReadColorBlend(const KeyframeValue& value) {
  using namespace detail_ca_values;
  static const char* const kTargetWords[] = {"whole", "vertex"};
  static const int kTargetValues[] = {0, 1};
  static const char* const kBlendWords[] = {"mix", "mul", "add", "sub"};
  // Paired by index with kBlendWords, whose order differs from the enum: "mul" is at index 1 but
  // stands for 4. Change both arrays together.
  static const int kBlendValues[] = {kBlendMix, kBlendMul, kBlendAdd, kBlendSub};
  ColorBlend out;
  out.target = Word(Member(value, "target"), kTargetWords, kTargetValues, 2, 0);
  out.blendType = Word(Member(value, "blendType"), kBlendWords, kBlendValues, 4, 0);
  if (out.target == 1) {
    for (int i = 0; i < 4; ++i) ReadEntry(Member(value, kCorners[i]), &out.entries[i]);
  } else if (out.target == 0) {
    ReadEntry(Member(value, "color"), &out.entries[0]);
  }
  return out;
}

std::optional<VertexOffsets> ReadVertexOffsets(const KeyframeValue& value) {
  using namespace detail_ca_values;
  VertexOffsets out;
  // The first corner decides whether there is a result at all. Failures of the other three are
  // ignored, and those corners keep their initial value.
  if (!ReadCorner(Member(value, kCorners[0]), &out.corners[0])) return std::nullopt;
  for (int i = 1; i < 4; ++i) ReadCorner(Member(value, kCorners[i]), &out.corners[i]);
  return out;
}

ColorBlend InterpolateColorBlend(const CaKeyframe& left, const CaKeyframe& right, float t) {
  ColorBlend l = ReadColorBlend(left.value);
  ColorBlend r = ReadColorBlend(right.value);
  // The left key sets how many entries are blended: one for whole, four for vertex, none for any
  // other target. The right key is reshaped below to fit.
  const int n = l.target == 0 ? 1 : l.target == 1 ? 4 : 0;
  if (l.target != r.target) {
    if (r.target == 0) {
      for (int i = 1; i < 4; ++i) r.entries[i] = r.entries[0];
    } else if (r.target == 1) {
      // Four corners shrink to one entry by taking the greatest value of each component
      // separately: red values 0.2, 0.5, 0.1 and 0.4 give 0.5. The result may match no single
      // corner.
      ColorEntry m{0, 0, 0, 0, 0};
      for (const ColorEntry& e : r.entries) {
        m.r = std::max(m.r, e.r);
        m.g = std::max(m.g, e.g);
        m.b = std::max(m.b, e.b);
        m.a = std::max(m.a, e.a);
        m.rate = std::max(m.rate, e.rate);
      }
      r.entries[0] = m;
    }
  }
  const KeyframeCurve curve = detail_ca_values::KeyCurve(left, right);
  // Starting from the left value keeps its target, blend type and unblended entries; the right
  // key's blend type has no influence.
  ColorBlend out = l;
  for (int i = 0; i < n; ++i) {
    float* lf[5] = {&l.entries[i].r, &l.entries[i].g, &l.entries[i].b, &l.entries[i].a, &l.entries[i].rate};
    float* rf[5] = {&r.entries[i].r, &r.entries[i].g, &r.entries[i].b, &r.entries[i].a, &r.entries[i].rate};
    float* of[5] = {&out.entries[i].r, &out.entries[i].g, &out.entries[i].b, &out.entries[i].a,
                    &out.entries[i].rate};
    for (int k = 0; k < 5; ++k) *of[k] = Interpolate(left.ipType, curve, t, *lf[k], *rf[k]);
  }
  return out;
}

std::optional<VertexOffsets> InterpolateVertexOffsets(const CaKeyframe& left, const CaKeyframe& right, float t) {
  const std::optional<VertexOffsets> l = ReadVertexOffsets(left.value);
  const std::optional<VertexOffsets> r = ReadVertexOffsets(right.value);
  // With one side unreadable the other is returned unblended for the whole interval; with both
  // unreadable the result is empty.
  if (!l || !r) return l ? l : r;
  const KeyframeCurve curve = detail_ca_values::KeyCurve(left, right);
  VertexOffsets out;
  for (int i = 0; i < 4; ++i) {
    out.corners[i].x = Interpolate(left.ipType, curve, t, l->corners[i].x, r->corners[i].x);
    out.corners[i].y = Interpolate(left.ipType, curve, t, l->corners[i].y, r->corners[i].y);
  }
  return out;
}

}  // namespace articulated
