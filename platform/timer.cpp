/*
 * Connects system timers to registered callbacks through a map keyed by timer id. RegisterTimer
 * starts a 10 ms timer and stores its callback and context; each tick enters TimerProc, which
 * looks the id up and ignores it if unregistered. One recursive lock guards the map, and neither
 * is ever destroyed, so both remain usable during exit.
 */
#include "platform/timer.h"

#include <map>

namespace {

std::map<std::uint32_t, TimerEntry>& Timers() {
  static auto* timers = new std::map<std::uint32_t, TimerEntry>;
  return *timers;
}

}  // namespace

std::recursive_mutex& TimerLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

std::uint32_t RegisterTimer(TimerCallback callback, std::uintptr_t context) {
  if (!callback) {
    sys::SetLastError(sys::ERROR_INVALID_PARAMETER);
    return 0;
  }
  std::lock_guard<std::recursive_mutex> lock(TimerLock());
  const auto id = static_cast<std::uint32_t>(sys::SetTimer(nullptr, 0, 10, TimerProc));
  if (id == 0) return 0;
  Timers()[id] = {callback, context};
  return id;
}

void TimerProc(sys::HWND, sys::UINT, sys::UINT_PTR id, sys::DWORD) {
  TimerEntry entry;
  {
    std::lock_guard<std::recursive_mutex> lock(TimerLock());
    auto it = Timers().find(static_cast<std::uint32_t>(id));
    if (it == Timers().end()) return;
    // Copied because the callback may erase the map entry while it runs.
    entry = it->second;
  }
  // Outside the lock, so that the callback may unregister its own timer.
  if (entry.callback) entry.callback(static_cast<std::uint32_t>(id), entry.context);
}

// An unknown id gains an empty entry, whose null callback TimerProc skips. The reference stays
// valid until that id is erased, but the lock is released on return.
TimerEntry& GetTimerEntry(std::uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(TimerLock());
  return Timers()[id];
}

std::size_t UnregisterTimer(std::uint32_t id) {
  std::lock_guard<std::recursive_mutex> lock(TimerLock());
  return Timers().erase(id);
}
