#pragma once
// The program-wide xorshift128 generator shared by the effects, the floor
// generator and other presentation code. No lock: main thread only.
#include <cstdint>

namespace varune {

// The next 32-bit value: t = x ^ (x << 11); x, y, z = y, z, w;
// w = w ^ (w >> 19) ^ t ^ (t >> 8); returns the new w.
std::uint32_t global_xorshift_next();

// Sets the four state words; the start-up code seeds it from one random
// record. Until then the generator runs from fixed non-zero words.
void global_xorshift_seed(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w);

}  // namespace varune
