#pragma once
// Seeds for the game's random engines: records of four non-zero words from
// one program-wide Mersenne Twister seeded from the system's random source.
#include <cstdint>
#include <functional>

struct RandomSeed4 {
  std::uint32_t word[4];
};

RandomSeed4& GetRandomValue(RandomSeed4& out);
// Seeds the program-wide generator with a fixed number, so that a scripted
// run draws the same seeds each time.
void SeedRandomValues(std::uint32_t seed);

// Test seam: GetRandomValue hands out what the source writes (empty: the
// program-wide generator again).
void SetRandomValueSourceForTest(std::function<void(RandomSeed4&)> source);
