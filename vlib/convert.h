#pragma once
// Number conversions with the results of the x86 truncating instructions, so
// that out-of-range and NaN inputs give fixed values instead of undefined
// behaviour: a real outside the target's range (or NaN) gives the "integer
// indefinite" value 0x80000000 / 0x8000000000000000.
#include <cmath>
#include <cstdint>
#include <limits>

namespace varune {

constexpr std::int32_t to_i32(double d) {
  if (!(d > -2147483649.0 && d < 2147483648.0)) return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(d);
}

constexpr std::int64_t to_i64(double d) {
  if (!(d >= -9223372036854775808.0 && d < 9223372036854775808.0)) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(d);
}

// Through a 64-bit truncation, keeping the low 32 bits.
constexpr std::uint32_t to_u32(double d) { return static_cast<std::uint32_t>(to_i64(d)); }

// Values from 2^63 up to 2^64 convert exactly; others as to_i64.
constexpr std::uint64_t to_u64(double d) {
  if (d >= 9223372036854775808.0 && d < 18446744073709551616.0)
    return static_cast<std::uint64_t>(d - 9223372036854775808.0) + 0x8000000000000000ull;
  return static_cast<std::uint64_t>(to_i64(d));
}

}  // namespace varune
