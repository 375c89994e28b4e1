#pragma once
// Reference xorshift generators for determinism tests, written from the
// published formulas and independent of vlib/rng.h: a test compares the
// engine under test against these, never against itself.
#include <cstdint>

namespace testsupport::oracle {

// xorshift32, shifts 13, 17, 5.
inline std::uint32_t xorshift32(std::uint32_t x) {
  x ^= x << 13;
  x ^= x >> 17;
  x ^= x << 5;
  return x;
}

// xorshift64, shifts 13, 7, 17.
inline std::uint64_t xorshift64(std::uint64_t x) {
  x ^= x << 13;
  x ^= x >> 7;
  x ^= x << 17;
  return x;
}

// n steps of xorshift64.
inline std::uint64_t xorshift64_steps(std::uint64_t x, std::uint64_t n) {
  for (std::uint64_t i = 0; i < n; ++i) x = xorshift64(x);
  return x;
}

// xorshift128, shifts 11, 8, 19: one output (the new w).
struct xorshift128_t {
  std::uint32_t x = 123456789u;
  std::uint32_t y = 362436069u;
  std::uint32_t z = 521288629u;
  std::uint32_t w = 88675123u;

  std::uint32_t next() {
    const std::uint32_t t = x ^ (x << 11);
    x = y;
    y = z;
    z = w;
    w = w ^ (w >> 19) ^ (t ^ (t >> 8));
    return w;
  }
};

// Left rotation of a 32-bit word by n mod 32 bits (0 is no shift).
inline std::uint32_t rotl32(std::uint32_t v, std::uint32_t n) {
  n &= 31u;
  return n == 0 ? v : static_cast<std::uint32_t>((v << n) | (v >> (32u - n)));
}

}  // namespace testsupport::oracle
