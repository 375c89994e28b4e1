#pragma once
// A clock source of the sys/clock.h seam that moves only when told: a
// counter in milliseconds. With RestartSecondsForTest, GetSeconds answers
// (counter - counter at the restart) / 1000.
#include <cstdint>

#include "sys/clock.h"

namespace testsupport {

struct manual_clock_t : sys::ClockSource {
  std::int64_t counter_value = 0;
  bool frequency(std::int64_t* f) override {
    *f = 1000;
    return true;
  }
  bool counter(std::int64_t* c) override {
    *c = counter_value;
    return true;
  }
  std::uint32_t milliseconds() override { return static_cast<std::uint32_t>(counter_value); }
};

}  // namespace testsupport
