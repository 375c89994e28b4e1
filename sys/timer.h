#pragma once
// Timers shaped like SetTimer/KillTimer/WM_TIMER. A timer belongs to the
// thread that set it and fires only when that thread pumps its timers
// (DispatchTimers, which the message loop calls). As with WM_TIMER, a timer
// that is late fires once, not once per missed period, and a timer killed
// before it is dispatched does not fire.
#include <cstdint>
#include <functional>

#include "sys/error.h"
#include "sys/wintypes.h"

namespace sys {

using UINT_PTR = std::uintptr_t;
using TIMERPROC = void (*)(HWND window, UINT message, UINT_PTR id, DWORD time);

constexpr UINT WM_TIMER = 0x0113;
constexpr UINT USER_TIMER_MINIMUM = 10;
constexpr UINT USER_TIMER_MAXIMUM = 0x7FFFFFFF;

// With a window, (window, id) names the timer and an existing one is
// replaced; returns id (1 for id 0). Without a window, a thread timer: an id
// that names an existing thread timer replaces it, any other id is ignored
// and a new one is made; returns the timer id. Periods are clamped into
// USER_TIMER_MINIMUM..USER_TIMER_MAXIMUM.
UINT_PTR SetTimer(HWND window, UINT_PTR id, UINT elapse, TIMERPROC proc);
// False (ERROR_INVALID_PARAMETER) when there is no such timer.
bool KillTimer(HWND window, UINT_PTR id);

// Fires every timer of the calling thread that is due: its procedure is
// called with WM_TIMER, the id and the time in milliseconds, outside any
// lock. A window timer without a procedure goes to the timer message
// handler as WM_TIMER (wparam = id, lparam = 0), or nowhere without one.
// Returns the number of timers fired.
int DispatchTimers();

using TimerMessageHandler = std::function<void(HWND, UINT, WPARAM, LPARAM)>;
// Installs the receiver of WM_TIMER for procedure-less window timers (the
// window message queue); empty removes it.
void SetTimerMessageHandler(TimerMessageHandler handler);

// Test seam. While manual, timers read a virtual millisecond clock that
// starts at the real time and moves only through AdvanceTimers.
void SetTimerTestClock(bool manual);
// Moves the virtual clock forward one millisecond at a time and dispatches
// the calling thread's timers after each step, as a message loop that
// pumps every millisecond would.
void AdvanceTimers(std::uint32_t milliseconds);

}  // namespace sys
