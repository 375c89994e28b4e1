/*
 * Timers live in one mutex-guarded map shared by all threads, keyed by window and id and tagged
 * with the thread that set them. A pump first collects the calling thread's due keys under the
 * lock, then looks each one up again just before firing it, so a callback can change the map
 * freely. Due times come from the real clock or, in tests, a virtual one.
 */
#include "sys/timer.h"

#include <atomic>
#include <map>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "sys/clock.h"

namespace sys {

namespace {

struct Timer {
  TIMERPROC proc = nullptr;
  UINT elapse = USER_TIMER_MINIMUM;
  std::uint32_t due = 0;
  std::thread::id owner;
  std::uint64_t serial = 0;  // changes when the timer is set again
};

using Key = std::pair<HWND, UINT_PTR>;

struct Timers {
  std::mutex mutex;
  std::map<Key, Timer> timers;
  UINT_PTR next_thread_id = 1;
  std::uint64_t next_serial = 1;
  TimerMessageHandler handler;
};

Timers& state() {
  static Timers* timers = new Timers;  // used from static destructors too
  return *timers;
}

std::atomic<bool> g_manual{false};
std::atomic<std::uint32_t> g_virtual_now{0};

std::uint32_t Now() { return g_manual.load() ? g_virtual_now.load() : timeGetTime(); }

// The signed difference survives the 32-bit clock wrapping: now 0xFFFFFFFB and due 5 give -10, not
// yet due. It needs periods below 2^31, which the clamp in SetTimer ensures.
bool IsDue(std::uint32_t now, std::uint32_t due) {
  return static_cast<std::int32_t>(now - due) >= 0;
}

}  // namespace

UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc) {
  if (elapse < USER_TIMER_MINIMUM) elapse = USER_TIMER_MINIMUM;
  if (elapse > USER_TIMER_MAXIMUM) elapse = USER_TIMER_MAXIMUM;
  Timers& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (!window && (id == 0 || !s.timers.count({nullptr, id}))) {
    // A new thread timer id, never one in use.
    do {
      id = s.next_thread_id++;
      if (s.next_thread_id == 0) s.next_thread_id = 1;
    } while (id == 0 || s.timers.count({nullptr, id}));
  }
  Timer& t = s.timers[{window, id}];
  t.proc = proc;
  t.elapse = elapse;
  t.due = Now() + elapse;
  t.owner = std::this_thread::get_id();
  // A fresh serial makes a pump already under way skip its entry for the timer this one replaced.
  t.serial = s.next_serial++;
  if (window) return id ? id : 1;
  return id;
}

bool KillTimer(HWND window, UINT_PTR id) {
  Timers& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  if (s.timers.erase({window, id}) == 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  return true;
}

int DispatchTimers() {
  Timers& s = state();
  const std::uint32_t now = Now();
  const std::thread::id self = std::this_thread::get_id();
  thread_local std::vector<std::pair<Key, std::uint64_t>> due;
  due.clear();
  {
    std::lock_guard<std::mutex> lock(s.mutex);
    for (auto& [key, t] : s.timers) {
      if (t.owner != self || !IsDue(now, t.due)) continue;
      // Counting from now, not from the old due time, drops missed periods: period 10, due at 100,
      // pumped at 135 fires once and is next due at 145.
      t.due = now + t.elapse;
      due.emplace_back(key, t.serial);
    }
  }
  int fired = 0;
  // A callback may set or kill timers (its own included); the list is a copy.
  std::vector<std::pair<Key, std::uint64_t>> batch;
  // The batch is local because a callback may pump again, and that nested call clears the thread's
  // shared list.
  batch.swap(due);
  for (const auto& [key, serial] : batch) {
    TIMERPROC proc = nullptr;
    TimerMessageHandler handler;
    {
      std::lock_guard<std::mutex> lock(s.mutex);
      auto it = s.timers.find(key);
      if (it == s.timers.end() || it->second.serial != serial) continue;  // killed or set anew
      proc = it->second.proc;
      if (!proc) handler = s.handler;
    }
    ++fired;
    if (proc) {
      proc(key.first, WM_TIMER, key.second, now);
    } else if (key.first && handler) {
      handler(key.first, WM_TIMER, key.second, 0);
    }
  }
  batch.clear();
  if (due.empty()) due.swap(batch);  // keep the capacity for the next pump
  return fired;
}

void SetTimerMessageHandler(TimerMessageHandler handler) {
  Timers& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.handler = std::move(handler);
}

void SetTimerTestClock(bool manual) {
  if (manual && !g_manual.load()) g_virtual_now.store(timeGetTime());
  g_manual.store(manual);
}

void AdvanceTimers(std::uint32_t milliseconds) {
  // Single steps let a 10 ms timer fire three times in 35 ms; one jump would fire it once.
  for (std::uint32_t i = 0; i < milliseconds; ++i) {
    g_virtual_now.fetch_add(1);
    DispatchTimers();
  }
}

}  // namespace sys
