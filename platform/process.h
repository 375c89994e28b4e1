#pragma once
// Screens of the game. Every live process stands on one program-wide stack in
// creation order; the top is the current screen. A process joins the stack in
// its constructor and leaves it in its destructor.
#include <string>
#include <vector>

#include "sys/wintypes.h"

class CVirtual {
 public:
  virtual ~CVirtual() = default;
};

class CProcess : public CVirtual {
 public:
  explicit CProcess(std::string name);
  ~CProcess() override;
  CProcess(const CProcess&) = delete;
  CProcess& operator=(const CProcess&) = delete;

  // Elapsed seconds → result; only "SystemMenu"'s result is read.
  virtual int Update(double elapsed);
  virtual int Draw();
  // 1: the window procedure goes on; 0: the message is answered with 0.
  virtual int HandleMessage(sys::HWND window, sys::UINT message, sys::WPARAM wparam,
                            sys::LPARAM lparam);
  virtual void Idle() {}

  const std::string& name() const { return name_; }

  // Holders that release the process decrement the count; at 0 it is deleted.
  int AddRef() { return ++refs_; }
  int Release();

  bool active = true;
  bool visible = true;

 private:
  std::string name_;
  int refs_ = 1;
};

using ProcessStack = std::vector<CProcess*>;

// The stack, bottom first.
ProcessStack& GetProcessStack();
// Position just above the newest process with that name (byte-wise,
// case-sensitive), or the beginning when there is none.
ProcessStack::iterator FindProcess(const std::string& name);
CProcess* GetTopProcess();
// Moves the process to the top; null for null or a process not on the stack.
CProcess* RaiseProcess(CProcess* process);
bool IsTopProcess(const std::string& name);
