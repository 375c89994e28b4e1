#pragma once
// Number conversions with the results of the x86 truncating instructions, so
// that out-of-range and NaN inputs give fixed values instead of undefined
// behaviour: a real outside the target's range (or NaN) gives the "integer
// indefinite" value 0x80000000 / 0x8000000000000000.
//
// Every conversion of a script number (a double) to an integer goes through
// these; lua_tointeger is never used.
#include <cmath>
#include <cstdint>
#include <limits>

namespace varune {

// Truncation toward zero; NaN, infinities and values outside int32 give
// INT32_MIN.
constexpr std::int32_t to_i32(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(d);
}

// Saturating truncation toward zero: values outside int32 give INT32_MIN or
// INT32_MAX by sign, NaN gives 0.
constexpr std::int32_t to_i32_sat(double d) {
  if (d != d) return 0;
  if (d <= -2147483648.0) return std::numeric_limits<std::int32_t>::min();
  if (d >= 2147483647.0) return std::numeric_limits<std::int32_t>::max();
  return static_cast<std::int32_t>(d);
}

// Truncation toward zero kept as a real: magnitudes of 2^31 or more give
// +-2147483648.0 by sign, NaN gives 0.
constexpr double trunc_magnitude(double d) {
  if (d != d) return 0.0;
  if (d >= 2147483648.0) return 2147483648.0;
  if (d <= -2147483648.0) return -2147483648.0;
  return static_cast<double>(static_cast<std::int64_t>(d));
}

constexpr std::int64_t to_i64(double d) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// Through a 64-bit truncation, keeping the low 32 bits: -1 gives 0xFFFFFFFF,
// NaN and values outside int64 give 0.
constexpr std::uint32_t to_u32(double d) { return static_cast<std::uint32_t>(to_i64(d)); }

// Values from 2^63 up to 2^64 convert exactly; others as to_i64.
constexpr std::uint64_t to_u64(double d) {
  if (d >= 9223372036854775808.0 && d < 18446744073709551616.0)
    return static_cast<std::uint64_t>(d - 9223372036854775808.0) + 0x8000000000000000ull;
  return static_cast<std::uint64_t>(to_i64(d));
}

// An operand of the bit functions: truncated toward zero to 64 bits (signed
// when negative, unsigned otherwise), low 32 bits kept. -1 and 4294967295
// give all bits set, 4294967296 gives 0, -1.9 all bits set; NaN and values
// outside both 64-bit ranges give 0.
constexpr std::uint32_t to_bit_operand(double d) { return static_cast<std::uint32_t>(to_u64(d)); }

// Rounded to the nearest float; values whose magnitude rounds past FLT_MAX
// give the signed infinity and NaN stays NaN (as cvtsd2ss does).
constexpr float to_f32(double d) {
  // The midpoint between FLT_MAX and 2^128: from there on (ties to even)
  // the result is infinite.
  constexpr double kOverflow = 340282356779733661637539395458142568448.0;  // 0x1.ffffffp127
  if (d != d) return std::numeric_limits<float>::quiet_NaN();
  if (d >= kOverflow) return std::numeric_limits<float>::infinity();
  if (d <= -kOverflow) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(d);
}

}  // namespace varune
