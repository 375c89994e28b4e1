/*
 * Pins down the exact results of the float helpers: the global xorshift generator, random floats
 * in a range, polar conversion, period wrapping, rounding and stepping to the next lower double.
 * Many checks compare for exact equality, so a change in precision or in the order of operations
 * can fail them. The random tests share one global state, so they seed it first and then depend on
 * how many outputs have been drawn.
 */
#include "vlib/fmath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

#include "vlib/global_xorshift.h"

namespace VARUNE_TEST_NS {

using varune::float_range_t;

// Nine significant digits are enough to tell any two different floats apart, so comparing the
// texts is as strict as comparing the values.
std::string g9(float v) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.9g", static_cast<double>(v));
  return buffer;
}

void seed_standard() { varune::global_xorshift_seed(123456789u, 362436069u, 521288629u, 88675123u); }

TEST(FloatMath, XorshiftAndUnitFloatsFromTheStandardState) {
  seed_standard();
  EXPECT_EQ(varune::global_xorshift_next(), 3701687786u);
  EXPECT_EQ(varune::global_xorshift_next(), 458299110u);
  EXPECT_EQ(varune::global_xorshift_next(), 2500872618u);

  // Seeding again makes the floats come from the three integers above: 3701687786 / 2^32 is about
  // 0.861866.
  seed_standard();
  EXPECT_EQ(g9(varune::random_unit_float({0.0f, 1.0f})), "0.861866355");
  EXPECT_EQ(g9(varune::random_unit_float({0.0f, 1.0f})), "0.106706075");
  EXPECT_EQ(g9(varune::random_unit_float({0.0f, 1.0f})), "0.582279801");
}

TEST(FloatMath, UnitFloatReachesItsUpperBoundAndStillAdvances) {
  // With x = y = z = 0 the next output is w ^ (w >> 19): 0xFFFFE000 gives
  // 0xFFFFFFFF and 0xFFFFE07F gives 0xFFFFFF80 = 4294967168, both of which
  // round to 2^32 in float; 0xFFFFE080 gives 0xFFFFFF7F = 4294967167, which does not.
  varune::global_xorshift_seed(0, 0, 0, 0xFFFFE000u);
  EXPECT_EQ(varune::random_unit_float({0.0f, 1.0f}), 1.0f);
  varune::global_xorshift_seed(0, 0, 0, 0xFFFFE07Fu);
  EXPECT_EQ(varune::random_unit_float({0.0f, 1.0f}), 1.0f);
  varune::global_xorshift_seed(0, 0, 0, 0xFFFFE080u);
  EXPECT_LT(varune::random_unit_float({0.0f, 1.0f}), 1.0f);

  seed_standard();
  // Equal bounds leave one possible result, yet an output must still be drawn so that later values
  // do not depend on the bounds.
  EXPECT_EQ(varune::random_unit_float({2.0f, 2.0f}), 2.0f);
  // One step went: the next output is the standard sequence's second.
  EXPECT_EQ(varune::global_xorshift_next(), 458299110u);
  // Bounds the other way round still give values between them.
  seed_standard();
  const float v = varune::random_unit_float({1.0f, -1.0f});
  EXPECT_LE(v, 1.0f);
  EXPECT_GE(v, -1.0f);
}

TEST(FloatMath, LengthsPowersAndPolar) {
  EXPECT_EQ(varune::sqrt_float(3.0f, 4.0f), 5.0f);
  EXPECT_EQ(varune::sqrt_float(-3.0f, -4.0f), 5.0f);
  EXPECT_TRUE(std::isinf(varune::sqrt_float(1e20f, 0.0f)));  // the square overflows in float
  EXPECT_EQ(varune::pow_wrapper(0.0f, 0), 1.0);
  // A negative exponent gives the reciprocal.
  EXPECT_EQ(varune::pow_wrapper(2.0f, -1), 0.5);
  EXPECT_EQ(varune::pow_wrapper(3.0f, -1), 1.0 / 3.0);  // not rounded to float
  const float v[2] = {0.0f, 0.0f};
  // The 9s show that to_polar really writes both zeros for a zero vector.
  float out[2] = {9.0f, 9.0f};
  varune::to_polar(out, v);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 0.0f);
  const float w[2] = {0.0f, 2.0f};
  varune::to_polar(out, w);
  // The first output is the angle and the second the length: (0, 2) points a quarter turn from the
  // x axis.
  EXPECT_FLOAT_EQ(out[0], 1.5707964f);
  EXPECT_EQ(out[1], 2.0f);
  EXPECT_EQ(varune::cos_float(0.0f), 1.0f);
  EXPECT_EQ(varune::sin_float(0.0f), 0.0f);
  EXPECT_FLOAT_EQ(varune::asin_float(1.0f), 1.5707964f);
}

TEST(FloatMath, WrapToPeriod) {
  const float two_pi = 6.2831855f;
  EXPECT_EQ(g9(varune::wrap_to_period(-0.5f, two_pi)), "5.78318548");
  EXPECT_EQ(varune::wrap_to_period(7.0f, two_pi), 7.0f - two_pi);
  EXPECT_EQ(varune::wrap_to_period(3.0f, two_pi), 3.0f);
  // The input is just over two periods below zero, so three periods are added before the remainder
  // is taken, giving about 5.283.
  EXPECT_EQ(varune::wrap_to_period(-2.0f * two_pi - 1.0f, two_pi), std::fmod(-2.0f * two_pi - 1.0f + two_pi * 3.0f, two_pi));
  // A zero or negative period gives 0, while a NaN or infinite period gives NaN.
  EXPECT_EQ(varune::wrap_to_period(1.0f, 0.0f), 0.0f);
  EXPECT_EQ(varune::wrap_to_period(1.0f, -1.0f), 0.0f);
  EXPECT_TRUE(std::isnan(varune::wrap_to_period(1.0f, NAN)));
  EXPECT_TRUE(std::isnan(varune::wrap_to_period(NAN, two_pi)));
  EXPECT_TRUE(std::isnan(varune::wrap_to_period(1.0f, INFINITY)));
  // Infinite values do not become NaN: positive infinity gives the period itself, so the result is
  // not always below the period, and negative infinity gives 0.
  EXPECT_EQ(varune::wrap_to_period(INFINITY, two_pi), two_pi);
  EXPECT_EQ(varune::wrap_to_period(-INFINITY, two_pi), 0.0f);
}

TEST(FloatMath, RoundHalfEven) {
  struct case_t {
    float x;
    float expected;
  };
  // Ties go to the even neighbour: 2.5 to 2 but 3.5 to 4. At 16777216, which is 2^24, adding 0.5
  // is lost in float and the value stays. The comparison accepts either sign of zero for -0.5.
  const case_t cases[] = {{2.5f, 2.0f},  {-2.5f, -2.0f}, {3.5f, 4.0f}, {0.5f, 0.0f}, {1.5f, 2.0f},
                          {-1.5f, -2.0f}, {2.4f, 2.0f},  {2.6f, 3.0f}, {-2.6f, -3.0f}, {7.0f, 7.0f},
                          {16777216.0f, 16777216.0f}, {-0.5f, 0.0f}, {1.4999f, 1.0f}, {559.8f, 560.0f},
                          // x + 0.5 rounds up in single precision first
                          {0.49999997f, 1.0f}};
  for (const case_t& c : cases) EXPECT_EQ(varune::round_half_even(c.x), c.expected) << c.x;
  EXPECT_TRUE(std::isnan(varune::round_half_even(NAN)));
}

TEST(FloatMath, NextDownStepsOverZeroAndKeepsTheEnds) {
  // Both zeros step to the negative number closest to zero, not from one zero to the other.
  EXPECT_EQ(varune::next_down(0.0), -4.9406564584124654e-324);
  EXPECT_EQ(varune::next_down(-0.0), -4.9406564584124654e-324);
  EXPECT_EQ(varune::next_down(1.0), 0.99999999999999989);
  EXPECT_EQ(varune::next_down(-1.0), -1.0000000000000002);
  // Positive infinity steps down to the largest finite double; negative infinity has nothing below
  // it and stays.
  EXPECT_EQ(varune::next_down(HUGE_VAL), 1.7976931348623157e308);
  EXPECT_EQ(varune::next_down(-HUGE_VAL), -HUGE_VAL);
  EXPECT_TRUE(std::isnan(varune::next_down(NAN)));
  EXPECT_EQ(varune::next_down(4.9406564584124654e-324), 0.0);
}

TEST(FloatMath, PolarToVectorUsesTheFloatCosineAndSine) {
  const float half_pi = 1.57079632679489661923f;
  const varune::float_pair_t v = varune::polar_to_vector(half_pi, 2.0f);
  // The float half_pi is not exactly a quarter turn, so its cosine is not exactly 0; the expected
  // value is computed with the same helper.
  EXPECT_EQ(v.x, 2.0f * varune::cos_float(half_pi));
  EXPECT_EQ(v.y, 2.0f * varune::sin_float(half_pi));
  const varune::float_pair_t zero = varune::polar_to_vector(0.0f, 0.0f);
  EXPECT_EQ(zero.x, 0.0f);
  EXPECT_EQ(zero.y, 0.0f);
}

}  // namespace VARUNE_TEST_NS
