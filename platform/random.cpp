/*
 * Draws four-word seeds from one Mersenne Twister that the first use creates, or from a test
 * source when one is set. One mutex guards both, so concurrent callers take turns.
 */
#include "platform/random.h"

#include <mutex>
#include <random>

namespace {

std::mutex& seed_lock() {
  static std::mutex lock;
  return lock;
}

std::mt19937& seed_engine() {
  static std::mt19937 engine = [] {
    std::random_device source;
    std::mt19937 e(source());
    e.discard(100);
    return e;
  }();
  return engine;
}

std::function<void(RandomSeed4&)>& random_test_source() {
  static std::function<void(RandomSeed4&)> source;
  return source;
}

}  // namespace

void SetRandomValueSourceForTest(std::function<void(RandomSeed4&)> source) {
  std::lock_guard<std::mutex> guard(seed_lock());
  random_test_source() = std::move(source);
}

void SeedRandomValues(std::uint32_t seed) {
  std::lock_guard<std::mutex> guard(seed_lock());
  std::mt19937& engine = seed_engine();
  engine.seed(seed);
  // The same 100 discarded draws as at creation.
  engine.discard(100);
}

RandomSeed4& GetRandomValue(RandomSeed4& out) {
  std::lock_guard<std::mutex> guard(seed_lock());
  if (random_test_source()) {
    // Runs with the lock held, so the source must not call back into these functions.
    random_test_source()(out);
    return out;
  }
  std::mt19937& engine = seed_engine();
  for (auto& w : out.word) w = static_cast<std::uint32_t>(engine());
  for (auto& w : out.word) {
    // A zero word is redrawn up to four times.
    for (int retry = 0; retry < 4 && w == 0; ++retry) w = static_cast<std::uint32_t>(engine());
  }
  return out;
}
