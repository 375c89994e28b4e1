#include "platform/process.h"

#include <algorithm>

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

int CProcess::Release() {
  int left = --refs_;
  if (left == 0) delete this;
  return left;
}

ProcessStack::iterator FindProcess(const std::string& name) {
  ProcessStack& stack = GetProcessStack();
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
  auto it = std::prev(rit.base());
  std::rotate(it, it + 1, stack.end());
  return stack.back();
}

bool IsTopProcess(const std::string& name) {
  CProcess* top = GetTopProcess();
  return top && top->name() == name;
}
