#include "platform/random.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <tuple>
#include <vector>

namespace VARUNE_TEST_NS {

TEST(RandomSeed, RecordsDifferAndHaveNoZeroWords) {
  std::set<std::tuple<std::uint32_t, std::uint32_t, std::uint32_t, std::uint32_t>> seen;
  for (int i = 0; i < 1000; ++i) {
    RandomSeed4 r;
    GetRandomValue(r);
    for (std::uint32_t w : r.word) EXPECT_NE(w, 0u);
    EXPECT_TRUE(seen.emplace(r.word[0], r.word[1], r.word[2], r.word[3]).second);
  }
}

TEST(RandomSeed, ThreadsEachGetCompleteDistinctRecords) {
  constexpr int kThreads = 8, kEach = 500;
  std::vector<std::vector<RandomSeed4>> got(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < kEach; ++i) {
        RandomSeed4 r;
        got[t].push_back(GetRandomValue(r));
      }
    });
  for (auto& th : threads) th.join();
  std::set<std::uint32_t> words;
  for (const auto& list : got)
    for (const RandomSeed4& r : list)
      for (std::uint32_t w : r.word) words.insert(w);
  // Every draw under the lock is a fresh engine output: no record shares words
  // with another (collisions of 32-bit words are vanishingly rare here).
  EXPECT_GT(words.size(), static_cast<std::size_t>(kThreads * kEach * 4 - 4));
}

}  // namespace
