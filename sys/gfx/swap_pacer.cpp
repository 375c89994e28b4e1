#include "sys/gfx/swap_pacer.h"

#include <thread>

namespace sys::gfx {

SwapPacer::SwapPacer(clock::duration tick)
    : SwapPacer(tick, [] { return clock::now(); }, [](clock::time_point t) { std::this_thread::sleep_until(t); }) {}

SwapPacer::SwapPacer(clock::duration tick, Now now, SleepUntil sleep_until)
    : tick_(tick), now_(std::move(now)), sleep_until_(std::move(sleep_until)) {}

void SwapPacer::AfterSwap() {
  const clock::time_point now = now_();
  if (interval_ <= 0 || !started_) {
    started_ = interval_ > 0;
    last_ = now;
    return;
  }
  const clock::time_point due = last_ + tick_;
  if (now >= due) {
    // A late frame starts the cadence again instead of running to catch up.
    last_ = now;
    return;
  }
  sleep_until_(due);
  last_ = due;
}

}  // namespace sys::gfx
