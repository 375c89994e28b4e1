#pragma once
// The program-wide xorshift128 generator shared by the effects, the floor
// generator and other presentation code. No lock: main thread only.
#include <cstdint>

namespace varune {

// The next 32-bit value: t = x ^ (x << 11); x, y, z = y, z, w;
// w = w ^ (w >> 19) ^ t ^ (t >> 8); returns the new w. On first use the
// state is filled with one record of the program-wide random source.
std::uint32_t global_xorshift_next();

// Sets the four state words.
void global_xorshift_seed(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t w);
// Fills the state with a fresh record of the program-wide source (words in
// order: x, y, z, w).
void global_xorshift_reseed();

}  // namespace varune
