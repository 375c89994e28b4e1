#pragma once
// Timer callbacks with a context: thread timers of 10 ms whose one shared
// procedure looks the timer id up in a program-wide map and calls the
// registered callback with the id and the context. The timers fire from the
// message loop of the thread that registered them (sys::DispatchTimers).
#include <cstddef>
#include <cstdint>
#include <mutex>

#include "sys/timer.h"

// The callback's result is ignored.
using TimerCallback = int (*)(std::uint32_t id, std::uintptr_t context);

struct TimerEntry {
  TimerCallback callback = nullptr;
  std::uintptr_t context = 0;
};

// The timer lock over the map; callers of UnregisterTimer hold it around
// that call and the KillTimer that goes with it.
std::recursive_mutex& TimerLock();

// A 10 ms thread timer that calls callback(id, context); returns its id, or
// 0 on failure (a null callback: ERROR_INVALID_PARAMETER).
std::uint32_t RegisterTimer(TimerCallback callback, std::uintptr_t context);
// The procedure of every such timer.
void TimerProc(sys::HWND window, sys::UINT message, sys::UINT_PTR id, sys::DWORD time);
// The entry of that id, created empty when absent.
TimerEntry& GetTimerEntry(std::uint32_t id);
// Removes the entry; returns the number removed (0 or 1). The caller also
// kills the timer (sys::KillTimer(nullptr, id)).
std::size_t UnregisterTimer(std::uint32_t id);
