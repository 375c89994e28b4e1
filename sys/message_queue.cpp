/*
 * Keeps one process-wide queue, owned by the first thread that peeks, gets or sends. Posted
 * messages wait in a list until the owner takes and dispatches them. A send on the owning thread
 * calls the procedure directly, while one from another thread waits in a second list and blocks
 * until the owner pumps. One mutex guards the shared state and is released before a window
 * procedure or hook runs, so those can call back into the queue. A window must be created or
 * attached before messages are aimed at it.
 */
#include "sys/message_queue.h"

#include "sys/debug_output.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "sys/clock.h"

namespace sys {

// The body of the handles that CreateMessageWindow makes (other windows
// are handles of the platform's own objects).
struct WindowTag {
  int unused = 0;
};

namespace {

struct SentMessage {
  HWND window;
  UINT message;
  WPARAM wparam;
  LPARAM lparam;
  std::promise<LRESULT> result;
};

struct Queue {
  std::mutex lock;
  std::condition_variable arrived;
  std::map<HWND, WNDPROC> windows;
  std::set<HWND> own_handles;  // made by CreateMessageWindow
  std::deque<MSG> posted;
  std::deque<std::shared_ptr<SentMessage>> sent;
  // Kept apart from the posted list, so that WM_QUIT comes after the matching messages; a second
  // quit replaces the first code.
  std::optional<int> quit_code;
  std::optional<std::thread::id> owner;
  MessagePump pump;
  // With a pump installed the owner does not wait on the condition variable, so other threads call
  // this besides notifying it.
  std::function<void()> waker;
  std::function<void()> idle;
};

Queue& TheQueue() {
  static Queue queue;
  return queue;
}

// The first thread that uses the queue owns it.
bool OwnerCheck(Queue& q) {
  std::lock_guard<std::mutex> guard(q.lock);
  if (!q.owner) q.owner = std::this_thread::get_id();
  return *q.owner == std::this_thread::get_id();
}

WNDPROC ProcedureOf(Queue& q, HWND window) {
  std::lock_guard<std::mutex> guard(q.lock);
  auto it = q.windows.find(window);
  return it == q.windows.end() ? nullptr : it->second;
}

bool Matches(const MSG& m, HWND filter, UINT first, UINT last) {
  if (filter && m.hwnd != filter) return false;
  // Both bounds 0 mean no range at all; otherwise both ends are included.
  if (first == 0 && last == 0) return true;
  return m.message >= first && m.message <= last;
}

// Runs the messages other threads sent, on the owning thread.
void RunSentMessages(Queue& q) {
  for (;;) {
    std::shared_ptr<SentMessage> s;
    {
      std::lock_guard<std::mutex> guard(q.lock);
      if (q.sent.empty()) return;
      s = q.sent.front();
      q.sent.pop_front();
    }
    // Looked up only now, as the window may have been destroyed since the send; its sender then
    // gets 0.
    WNDPROC proc = ProcedureOf(q, s->window);
    s->result.set_value(proc ? proc(s->window, s->message, s->wparam, s->lparam) : 0);
  }
}

bool Waiting(Queue& q) { return !q.posted.empty() || !q.sent.empty() || q.quit_code.has_value(); }

// The hooks are copied so that they run unlocked and may post or replace themselves. The idle hook
// runs on each call, even with a timeout of 0; sent messages are handled last, after the wait.
void Pump(Queue& q, int timeout_ms) {
  MessagePump pump;
  std::function<void()> idle;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    pump = q.pump;
    idle = q.idle;
  }
  if (idle) idle();
  if (pump) {
    pump(timeout_ms);
  } else if (timeout_ms > 0) {
    std::unique_lock<std::mutex> guard(q.lock);
    // The predicate sees a message that came before the wait began, whose notification would
    // otherwise be lost.
    q.arrived.wait_for(guard, std::chrono::milliseconds(timeout_ms), [&] { return Waiting(q); });
  }
  RunSentMessages(q);
}

// Takes the next matching message into *msg (removing it when asked);
// WM_QUIT once nothing else waits.
bool TakeMessage(Queue& q, MSG* msg, HWND filter, UINT first, UINT last, bool remove) {
  std::lock_guard<std::mutex> guard(q.lock);
  for (auto it = q.posted.begin(); it != q.posted.end(); ++it) {
    if (!Matches(*it, filter, first, last)) continue;
    *msg = *it;
    if (remove) q.posted.erase(it);
    return true;
  }
  // The filter and range do not apply to WM_QUIT, so a filtered loop ends too.
  if (q.quit_code) {
    *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(static_cast<std::intptr_t>(*q.quit_code)), 0, timeGetTime()};
    if (remove) q.quit_code.reset();
    return true;
  }
  return false;
}

}  // namespace

HWND CreateMessageWindow(WNDPROC procedure) {
  if (!procedure) return nullptr;
  Queue& q = TheQueue();
  HWND window = new WindowTag();
  {
    std::lock_guard<std::mutex> guard(q.lock);
    q.own_handles.insert(window);
    q.windows[window] = procedure;
  }
  // Sent once the window is registered, since the lookup would otherwise find no procedure, and
  // after the lock is released, since the mutex is not recursive.
  SendMessage(window, WM_CREATE, 0, 0);
  return window;
}

bool AttachWindowProcedure(HWND window, WNDPROC procedure) {
  if (!window || !procedure) return false;
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> guard(q.lock);
  q.windows[window] = procedure;
  return true;
}

bool DestroyWindow(HWND window) {
  Queue& q = TheQueue();
  if (!ProcedureOf(q, window)) return false;
  // The window must still be registered here, or its procedure would not hear WM_DESTROY.
  SendMessage(window, WM_DESTROY, 0, 0);
  std::lock_guard<std::mutex> guard(q.lock);
  q.windows.erase(window);
  // Drops what still waits for the window, so that GetMessage does not hand out its dead handle.
  for (auto it = q.posted.begin(); it != q.posted.end();) {
    it = it->hwnd == window ? q.posted.erase(it) : it + 1;
  }
  // Only handles made by CreateMessageWindow are freed; attached ones belong to their makers.
  if (q.own_handles.erase(window)) delete window;
  return true;
}

bool IsWindow(HWND window) { return window && ProcedureOf(TheQueue(), window) != nullptr; }

LRESULT DefWindowProc(HWND window, UINT message, WPARAM, LPARAM) {
  if (message == WM_CLOSE) DestroyWindow(window);
  return 0;
}

bool PostMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  // The menu layer's frame message carries the address of a local: a posted
  // copy would outlive it.
  if (message == 1104) {
    OutputDebugStringW(L"PostMessage: message 1104 is dispatched only, never posted\n");
    return false;
  }
  Queue& q = TheQueue();
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    if (window && !q.windows.count(window)) return false;
    q.posted.push_back(MSG{window, message, wparam, lparam, timeGetTime()});
    waker = q.waker;
  }
  q.arrived.notify_all();
  // Called unlocked, and not on the owning thread, which is running rather than waiting when it
  // posts.
  if (waker && !IsMessageThread()) waker();
  return true;
}

LRESULT SendMessage(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  Queue& q = TheQueue();
  if (OwnerCheck(q)) {
    WNDPROC proc = ProcedureOf(q, window);
    return proc ? proc(window, message, wparam, lparam) : 0;
  }
  auto s = std::make_shared<SentMessage>();
  s->window = window;
  s->message = message;
  s->wparam = wparam;
  s->lparam = lparam;
  std::future<LRESULT> result = s->result.get_future();
  std::function<void()> waker;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    if (!q.windows.count(window)) return 0;
    q.sent.push_back(s);
    waker = q.waker;
  }
  q.arrived.notify_all();
  if (waker) waker();
  // Blocks without a time limit until the owner runs the message or the queue is reset, so the
  // caller must not hold a lock that the window's procedure needs.
  return result.get();
}

void PostQuitMessage(int exit_code) {
  Queue& q = TheQueue();
  {
    std::lock_guard<std::mutex> guard(q.lock);
    q.quit_code = exit_code;
  }
  q.arrived.notify_all();
}

bool PeekMessage(MSG* msg, HWND filter, UINT first, UINT last, UINT remove) {
  Queue& q = TheQueue();
  if (!msg || !OwnerCheck(q)) return false;
  Pump(q, 0);
  return TakeMessage(q, msg, filter, first, last, (remove & PM_REMOVE) != 0);
}

int GetMessage(MSG* msg, HWND filter, UINT first, UINT last) {
  Queue& q = TheQueue();
  if (!msg || !OwnerCheck(q)) return -1;
  RunSentMessages(q);
  for (;;) {
    if (TakeMessage(q, msg, filter, first, last, true)) return msg->message == WM_QUIT ? 0 : 1;
    // Short waits, so that the idle hook (timers) runs while nothing comes.
    Pump(q, 10);
  }
}

bool TranslateMessage(const MSG*) { return false; }

LRESULT DispatchMessage(const MSG* msg) {
  if (!msg || !msg->hwnd) return 0;
  Queue& q = TheQueue();
  WNDPROC proc = ProcedureOf(q, msg->hwnd);
  return proc ? proc(msg->hwnd, msg->message, msg->wParam, msg->lParam) : 0;
}

void SetMessagePump(MessagePump pump) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> guard(q.lock);
  q.pump = std::move(pump);
}

void SetMessagePumpWaker(std::function<void()> waker) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> guard(q.lock);
  q.waker = std::move(waker);
}

void SetMessageIdleHook(std::function<void()> hook) {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> guard(q.lock);
  q.idle = std::move(hook);
}

// Before a thread owns the queue the answer is true for each caller, and asking does not claim it.
bool IsMessageThread() {
  Queue& q = TheQueue();
  std::lock_guard<std::mutex> guard(q.lock);
  return !q.owner || *q.owner == std::this_thread::get_id();
}

void ResetMessageQueue() {
  Queue& q = TheQueue();
  std::deque<std::shared_ptr<SentMessage>> sent;
  {
    std::lock_guard<std::mutex> guard(q.lock);
    for (HWND h : q.own_handles) delete h;
    q.own_handles.clear();
    q.windows.clear();
    q.posted.clear();
    sent.swap(q.sent);
    q.quit_code.reset();
    q.owner.reset();
    q.pump = nullptr;
    q.waker = nullptr;
    q.idle = nullptr;
  }
  // Answered after the lock is released: senders still blocked in SendMessage wake up with 0
  // instead of waiting for ever.
  for (auto& s : sent) s->result.set_value(0);
}

}  // namespace sys
