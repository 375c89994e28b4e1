#pragma once
// Paces presents to a fixed tick when the GL context cannot wait for the
// display (offscreen and dummy video drivers, or a refused swap interval),
// so that a present with an interval of one still shows at most one frame
// per tick, as a synchronised present does.

#include <chrono>
#include <functional>

namespace sys::gfx {

class SwapPacer {
 public:
  using clock = std::chrono::steady_clock;
  using Now = std::function<clock::time_point()>;
  using SleepUntil = std::function<void(clock::time_point)>;

  explicit SwapPacer(clock::duration tick = std::chrono::microseconds(16667));
  SwapPacer(clock::duration tick, Now now, SleepUntil sleep_until);

  // interval 0 presents at once; anything else waits for the next tick.
  void SetInterval(int interval) { interval_ = interval; }
  int Interval() const { return interval_; }

  // Called after each swap; waits when the last one was less than a tick ago.
  void AfterSwap();

 private:
  clock::duration tick_;
  Now now_;
  SleepUntil sleep_until_;
  int interval_ = 0;
  bool started_ = false;
  clock::time_point last_{};
};

}  // namespace sys::gfx
