// Number conversions with the x86 results for NaN and out-of-range values.
#include "vlib/convert.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace VARUNE_TEST_NS {

using namespace varune;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// The range applies to the truncated value: 2147483647.9 still gives 2147483647, while
// 2147483648.0 is one too large and gives INT32_MIN. NaN and both infinities share that result.
TEST(Convert, ToI32TruncatesAndGivesIntMinOutsideItsRange) {
  const std::pair<double, std::int32_t> cases[] = {
      {-2.7, -2},          {2.7, 2},
      {-0.5, 0},           {2147483647.9, 2147483647},
      {-2147483648.9, -2147483647 - 1},
      {kNaN, INT32_MIN},   {1e10, INT32_MIN},
      {-1e10, INT32_MIN},  {2147483648.0, INT32_MIN},
      {kInf, INT32_MIN},   {-kInf, INT32_MIN},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(to_i32(d), want) << d;
}

// The sign picks the end of the range, so 3e9 gives INT32_MAX where to_i32 would give INT32_MIN.
// NaN has no sign to go by and becomes 0.
TEST(Convert, ToI32SatClampsBySignAndGivesZeroForNaN) {
  const std::pair<double, std::int32_t> cases[] = {
      {-2.7, -2},         {2.7, 2},          {2147483647.9, INT32_MAX}, {-2147483648.9, INT32_MIN},
      {3e9, INT32_MAX},   {-3e9, INT32_MIN}, {kInf, INT32_MAX},         {-kInf, INT32_MIN},
      {kNaN, 0},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(to_i32_sat(d), want) << d;
}

// The result is the low half of a signed 64-bit truncation: 4294967297.5 becomes 2^32 + 1 and
// leaves 1, and -1 leaves all bits set. NaN and values beyond int64 give 0x8000000000000000, whose
// low half is 0.
TEST(Convert, ToU32GoesThroughInt64) {
  const std::pair<double, std::uint32_t> cases[] = {
      {-1, 4294967295u}, {4294967295.0, 4294967295u}, {4294967296.0, 0},     {4294967297.5, 1},
      {-2.7, 4294967294u}, {kNaN, 0},                 {1e19, 0},             {-1e19, 0},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(to_u32(d), want) << d;
}

TEST(Convert, BitOperandKeepsTheLow32BitsOfA64BitTruncation) {
  const std::pair<double, std::uint32_t> cases[] = {
      {4294967296.0, 0},       {-1.9, 0xFFFFFFFFu},         {-1, 0xFFFFFFFFu},
      {4294967295.0, 0xFFFFFFFFu}, {1.9, 1},                {-4294967296.0, 0},
      // Above int64 but below 2^64: converted exactly as unsigned.
      {18446744069414584320.0, 0}, {9223372036854775808.0, 0},
      {kNaN, 0},               {1.8446744073709552e19, 0}, {-1e19, 0},
  };
  for (const auto& [d, want] : cases) EXPECT_EQ(to_bit_operand(d), want) << d;
  // The low 32 bits of this value, 2^64 - 2^32, are zero, so the table cannot tell an exact
  // conversion from an out-of-range one. The full 64 bits can.
  EXPECT_EQ(to_u64(18446744069414584320.0), 18446744069414584320ull);
}

TEST(Convert, ToF32OverflowsToInfinityWithoutUndefinedBehaviour) {
  constexpr float kMax = std::numeric_limits<float>::max();
  EXPECT_EQ(to_f32(1e300), std::numeric_limits<float>::infinity());
  EXPECT_EQ(to_f32(-1e300), -std::numeric_limits<float>::infinity());
  EXPECT_EQ(to_f32(static_cast<double>(kMax)), kMax);
  // Just below the midpoint to 2^128 still rounds to FLT_MAX; the midpoint
  // itself rounds to infinity.
  EXPECT_EQ(to_f32(std::nextafter(340282356779733661637539395458142568448.0, 0.0)), kMax);
  // This is 2^128 - 2^103, halfway between FLT_MAX and 2^128, and the tie goes to the even
  // neighbour, which is infinity.
  EXPECT_TRUE(std::isinf(to_f32(340282356779733661637539395458142568448.0)));
  EXPECT_TRUE(std::isnan(to_f32(kNaN)));
  EXPECT_EQ(to_f32(0.1), 0.1f);
}

}  // namespace
