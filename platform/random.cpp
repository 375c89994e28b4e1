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

}  // namespace

RandomSeed4& GetRandomValue(RandomSeed4& out) {
  std::lock_guard<std::mutex> guard(seed_lock());
  std::mt19937& engine = seed_engine();
  for (auto& w : out.word) w = static_cast<std::uint32_t>(engine());
  for (auto& w : out.word) {
    for (int retry = 0; retry < 4 && w == 0; ++retry) w = static_cast<std::uint32_t>(engine());
  }
  return out;
}
