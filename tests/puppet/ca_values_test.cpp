// Interpolation kinds, colours, colour blends and corner offsets of
// articulated keys.
#include <gtest/gtest.h>

#include <cmath>

#include "puppet/articulated/ca_values.h"

namespace VARUNE_TEST_NS {

using namespace articulated;
using varune::variant_t;
using varune::variant_table_t;

// Builds the nested tables that keys carry, so a test can write one inline and put tables inside
// tables.
KeyframeValue Table(std::initializer_list<std::pair<const char*, KeyframeValue>> members) {
  variant_table_t t;
  for (const auto& [k, v] : members) t.set(k, v);
  return variant_t::make_table(std::move(t));
}
KeyframeValue Text(const char* s) { return variant_t::make_text(s); }
KeyframeValue Num(float f) { return variant_t::make_float(f); }

// The curve keeps its defaults, so keys made here suit the kinds that don't read it, such as
// linear.
CaKeyframe Key(int time, int ip, KeyframeValue value) {
  CaKeyframe k;
  k.time = time;
  k.ipType = ip;
  k.value = std::move(value);
  return k;
}

TEST(CaValues, InterpolationKinds) {
  KeyframeCurve flat;
  // All cases run from 2 to 10, a span of 8. At t = 0.5 acceleration gives 2 + 8 * 0.25 = 4 and
  // deceleration 2 + 8 * 0.75 = 8. The unknown kind 7 and kIpInvalid hold the left value like
  // kIpNone, even at t = 0.9.
  struct Case {
    int kind;
    float t, expect;
  } cases[] = {
      {kIpNone, 0.5f, 2},        {kIpLinear, 0.25f, 4}, {kIpAcceleration, 0.5f, 4},
      {kIpDeceleration, 0.5f, 8}, {7, 0.5f, 2},          {kIpInvalid, 0.9f, 2},
      {kIpLinear, 1.0f, 10},
  };
  for (const Case& c : cases) EXPECT_FLOAT_EQ(Interpolate(c.kind, flat, c.t, 2, 10), c.expect) << c.kind;
  // Hermite with the curve's values at the two ends is the smooth step.
  KeyframeCurve ends;
  // The end values must match the two keys; the slopes stay at their defaults. At t = 0.5 the
  // result is 2 + 8 * (0.75 - 0.25) = 6.
  ends.startValue = 2;
  ends.endValue = 10;
  for (float t : {0.0f, 0.1f, 0.5f, 0.8f, 1.0f}) {
    EXPECT_NEAR(Interpolate(kIpHermite, ends, t, 2, 10), 2 + 8 * (3 * t * t - 2 * t * t * t), 1e-5f) << t;
  }
}

TEST(CaValues, BezierWithAFlatCurveFollowsTheLine) {
  KeyframeCurve c;
  c.startKeyTime = 4;
  c.endKeyTime = 12;
  for (int i = 0; i <= 16; ++i) {
    const float t = static_cast<float>(i) / 16;
    // Eight halving steps: s within 1/256 of t.
    EXPECT_NEAR(InterpolateBezier(c, t, -3, 5), -3 + 8 * t, 8.0f / 256 + 1e-5f) << t;
  }
  // An eased curve stays between the keys and starts slowly.
  c.startTime = 4;
  // The handles reach 4 inwards from each key, half of the key distance 12 - 4 = 8, and leave the
  // values alone. That bends the line into an S, below it at 0.1 and above it at 0.9.
  c.endTime = -4;
  EXPECT_LT(Interpolate(kIpBezier, c, 0.1f, 0, 1), 0.1f);
  EXPECT_GT(Interpolate(kIpBezier, c, 0.9f, 0, 1), 0.9f);
}

TEST(CaValues, ArgbFromTextAndIntegers) {
  // Starting from -1, a component that was not written would show up in the checks.
  float r = -1, g = -1, b = -1, a = -1;
  // Text is hex with alpha first: 80 is alpha 128/255 and FF is red. The integer below has the
  // same layout.
  ParseArgb(Text("80FF0000"), &r, &g, &b, &a);
  EXPECT_FLOAT_EQ(r, 1);
  EXPECT_FLOAT_EQ(g, 0);
  EXPECT_FLOAT_EQ(b, 0);
  EXPECT_FLOAT_EQ(a, 128.0f / 255);
  ParseArgb(variant_t::make_uint(0xFF00FF40u), &r, &g, &b, &a);
  EXPECT_FLOAT_EQ(a, 1);
  EXPECT_FLOAT_EQ(g, 1);
  EXPECT_FLOAT_EQ(b, 64.0f / 255);
  // Another kind leaves the components alone.
  ParseArgb(Num(5), &r, &g, &b, &a);
  EXPECT_FLOAT_EQ(b, 64.0f / 255);
}

TEST(CaValues, ColorBlendWordsAndDefaults) {
  // A value that is no table gives the defaults: the whole target, blend type 0 and full rate.
  ColorBlend d = ReadColorBlend(KeyframeValue());
  EXPECT_EQ(d.target, 0);
  EXPECT_EQ(d.blendType, 0);
  EXPECT_FLOAT_EQ(d.entries[3].rate, 1);
  struct Case {
    const char* word;
    // Words are matched with their case, so "Mix" is unknown and falls back to 0.
    int mode;
  } blends[] = {{"mix", kBlendMix}, {"mul", kBlendMul}, {"add", kBlendAdd}, {"sub", kBlendSub}, {"Mix", 0}};
  for (const Case& c : blends) {
    EXPECT_EQ(ReadColorBlend(Table({{"blendType", Text(c.word)}})).blendType, c.mode) << c.word;
  }
  // A whole colour fills entry 0 alone; entry 1 keeps its default of 1.
  ColorBlend whole = ReadColorBlend(
      Table({{"target", Text("whole")}, {"color", Table({{"rgba", Text("FF102030")}, {"rate", Num(0.25f)}})}}));
  EXPECT_FLOAT_EQ(whole.entries[0].r, 16.0f / 255);
  EXPECT_FLOAT_EQ(whole.entries[0].rate, 0.25f);
  EXPECT_FLOAT_EQ(whole.entries[1].r, 1);
  // RB is entry 3. A corner may give a rate without a colour, and corners not named keep rate 1.
  ColorBlend vertex = ReadColorBlend(Table({{"target", Text("vertex")}, {"RB", Table({{"rate", Num(0.5f)}})}}));
  EXPECT_EQ(vertex.target, 1);
  EXPECT_FLOAT_EQ(vertex.entries[3].rate, 0.5f);
  EXPECT_FLOAT_EQ(vertex.entries[0].rate, 1);
  // An unknown target word falls back to whole, while an integer is taken as the target itself.
  EXPECT_EQ(ReadColorBlend(Table({{"target", Text("corner")}})).target, 0);
  EXPECT_EQ(ReadColorBlend(Table({{"target", variant_t::make_int(1)}})).target, 1);
}

TEST(CaValues, WholeToVertexTakesTheLargestCornerOnTheRight) {
  auto corner = [](const char* rgba, float rate) { return Table({{"rgba", Text(rgba)}, {"rate", Num(rate)}}); };
  CaKeyframe left = Key(0, kIpLinear,
                        Table({{"target", Text("whole")}, {"blendType", Text("add")},
                               {"color", Table({{"rgba", Text("00000000")}, {"rate", Num(0)}})}}));
  // The maximum is taken per component, not per corner: red from LT, green from RT, blue from LB,
  // alpha 0x40 from RB, and rate 0.9 from RT.
  CaKeyframe right = Key(10, kIpLinear,
                         Table({{"target", Text("vertex")}, {"blendType", Text("mul")},
                                {"LT", corner("10FF0000", 0.2f)}, {"RT", corner("2000FF00", 0.9f)},
                                {"LB", corner("300000FF", 0.1f)}, {"RB", corner("40000000", 0.3f)}}));
  const ColorBlend mid = InterpolateColorBlend(left, right, 0.5f);
  // The left key decides the target and the blend type; the right key's "vertex" and "mul" are
  // ignored. Halfway from 0, the rate is 0.9 / 2 = 0.45.
  EXPECT_EQ(mid.target, 0);
  EXPECT_EQ(mid.blendType, kBlendAdd);
  EXPECT_FLOAT_EQ(mid.entries[0].r, 0.5f);
  EXPECT_FLOAT_EQ(mid.entries[0].g, 0.5f);
  EXPECT_FLOAT_EQ(mid.entries[0].b, 0.5f);
  EXPECT_FLOAT_EQ(mid.entries[0].a, 0.5f * 0x40 / 255);
  EXPECT_FLOAT_EQ(mid.entries[0].rate, 0.45f);

  // Vertex to whole: the right key's single entry spreads to the corners.
  const ColorBlend back = InterpolateColorBlend(right, left, 1.0f);
  for (const ColorEntry& e : back.entries) EXPECT_FLOAT_EQ(e.rate, 0);
}

TEST(CaValues, VertexOffsets) {
  // The text's y is negated when read, so "3 -4" becomes (3, 4). Repeated spaces are accepted, and
  // a corner that can't be read stays at 0.
  auto offsets = ReadVertexOffsets(Table({{"LT", Text("3 -4")}, {"RB", Text("1.5  2")}, {"LB", Text("x")}}));
  ASSERT_TRUE(offsets);
  EXPECT_FLOAT_EQ(offsets->corners[0].x, 3);
  EXPECT_FLOAT_EQ(offsets->corners[0].y, 4);
  EXPECT_FLOAT_EQ(offsets->corners[3].x, 1.5f);
  EXPECT_FLOAT_EQ(offsets->corners[3].y, -2);
  EXPECT_FLOAT_EQ(offsets->corners[2].x, 0);
  variant_t::array_t pair{Num(-1), Num(2)};
  auto listed = ReadVertexOffsets(Table({{"LT", variant_t::make_array(pair)}}));
  ASSERT_TRUE(listed);
  EXPECT_FLOAT_EQ(listed->corners[0].y, -2);
  // A table without LT counts as no offsets at all, and so does plain text.
  EXPECT_FALSE(ReadVertexOffsets(Table({{"RT", Text("1 1")}})));
  EXPECT_FALSE(ReadVertexOffsets(Text("1 1")));

  CaKeyframe a = Key(0, kIpLinear, Table({{"LT", Text("0 0")}, {"RT", Text("4 4")}}));
  // RT is missing here and counts as 0, so halfway its x is (4 + 0) / 2 = 2. The kind on this
  // right key has no effect; the left key's linear kind is used.
  CaKeyframe b = Key(8, kIpNone, Table({{"LT", Text("2 -2")}}));
  CaKeyframe none = Key(9, kIpLinear, Num(1));
  auto mid = InterpolateVertexOffsets(a, b, 0.5f);
  ASSERT_TRUE(mid);
  EXPECT_FLOAT_EQ(mid->corners[0].x, 1);
  EXPECT_FLOAT_EQ(mid->corners[0].y, 1);
  EXPECT_FLOAT_EQ(mid->corners[1].x, 2);
  // With offsets on one side alone, they are taken unblended: x is 2, not 1.
  auto one = InterpolateVertexOffsets(none, b, 0.5f);
  ASSERT_TRUE(one);
  EXPECT_FLOAT_EQ(one->corners[0].x, 2);
  EXPECT_FALSE(InterpolateVertexOffsets(none, none, 0.5f));
}

}  // namespace VARUNE_TEST_NS
