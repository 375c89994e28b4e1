/*
 * Keeps the live processes on one stack: the constructor pushes at the top, the destructor erases,
 * and the finders search from the top down. Lifetime is a reference count that Release lowers,
 * while Hold and Unhold bracket a running call. The draw hooks form a separate list in which
 * removal blanks an entry and the next run unlinks it.
 */
#include "platform/process.h"

#include <algorithm>
#include <list>

ProcessStack& GetProcessStack() {
  static ProcessStack stack;
  return stack;
}

CProcess::CProcess(std::string name) : name_(std::move(name)) { GetProcessStack().push_back(this); }

CProcess::~CProcess() {
  ProcessStack& stack = GetProcessStack();
  auto it = std::find(stack.begin(), stack.end(), this);
  if (it != stack.end()) stack.erase(it);
}

int CProcess::Update(double) { return 1; }
int CProcess::Draw() { return 1; }
int CProcess::HandleMessage(sys::HWND, sys::UINT, sys::WPARAM, sys::LPARAM) { return 1; }

// refs_ includes the holds, so left equal to holds_ means no owner remains. With one owner and one
// hold, refs_ goes from 2 to 1, the process leaves the stack and 0 is returned; Unhold then
// deletes it, and the destructor finds nothing to erase.
int CProcess::Release() {
  const int left = --refs_;
  if (left == 0) {
    delete this;
    return 0;
  }
  if (left == holds_) {
    ProcessStack& stack = GetProcessStack();
    auto it = std::find(stack.begin(), stack.end(), this);
    if (it != stack.end()) stack.erase(it);
  }
  return left - holds_;
}

void CProcess::Hold() {
  ++refs_;
  ++holds_;
}

void CProcess::Unhold() {
  --holds_;
  if (--refs_ == 0) delete this;
}

ProcessStack::iterator FindProcess(const std::string& name) {
  ProcessStack& stack = GetProcessStack();
  // The result is one past the match, so the process itself is *(it - 1). For [A, B, A] and "A"
  // the result is end().
  for (auto it = stack.end(); it != stack.begin(); --it) {
    if ((*(it - 1))->name() == name) return it;
  }
  return stack.begin();
}

CProcess* GetTopProcess() {
  ProcessStack& stack = GetProcessStack();
  return stack.empty() ? nullptr : stack.back();
}

CProcess* RaiseProcess(CProcess* process) {
  if (!process) return nullptr;
  ProcessStack& stack = GetProcessStack();
  auto rit = std::find(stack.rbegin(), stack.rend(), process);
  if (rit == stack.rend()) return nullptr;
  // base() points one past the match, hence the step back. Raising A in [A, B, C] rotates to [B,
  // C, A]; the others keep their order.
  auto it = std::prev(rit.base());
  std::rotate(it, it + 1, stack.end());
  return stack.back();
}

bool IsTopProcess(const std::string& name) {
  CProcess* top = GetTopProcess();
  return top && top->name() == name;
}

FrameState& GetFrameState() {
  static FrameState state;
  return state;
}

FramePressRecord& GetFramePressRecord() {
  static FramePressRecord record;
  return record;
}

namespace {

struct DrawHook {
  ToplevelDrawFunction function;
  void* argument;
};

std::list<DrawHook>& DrawHooks() {
  static std::list<DrawHook> hooks;
  return hooks;
}

}  // namespace

void AddToplevelDrawHook(ToplevelDrawFunction function, void* argument) {
  DrawHooks().push_back(DrawHook{function, argument});
}

bool RemoveToplevelDrawHook(ToplevelDrawFunction function, void* argument) {
  std::list<DrawHook>& hooks = DrawHooks();
  for (auto it = hooks.rbegin(); it != hooks.rend(); ++it) {
    if (it->function && it->function == function && it->argument == argument) {
      // The node stays linked because RunToplevelDrawHooks may be standing on it.
      it->function = nullptr;
      return true;
    }
  }
  return false;
}

void RunToplevelDrawHooks() {
  std::list<DrawHook>& hooks = DrawHooks();
  // A hook may add hooks (they run this frame) or clear any hook.
  for (auto it = hooks.begin(); it != hooks.end();) {
    if (it->function) {
      it->function(it->argument);
      ++it;
    } else {
      it = hooks.erase(it);
    }
  }
}

bool HasToplevelDrawHooks() { return !DrawHooks().empty(); }

void ClearToplevelDrawHooks() { DrawHooks().clear(); }
