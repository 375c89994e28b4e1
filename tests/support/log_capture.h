#pragma once
// Collects every text that reaches the log (through the debugger-output hook)
// while it lives.
#include <string>
#include <string_view>

#include "sys/codepage.h"
#include "sys/debug_output.h"

namespace testsupport {

class LogCapture {
 public:
  LogCapture() {
    previous_ = sys::SetDebugOutputHook([this](std::wstring_view t) { text_ += t; });
  }
  ~LogCapture() { sys::SetDebugOutputHook(previous_); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  const std::wstring& text() const { return text_; }
  // The text as UTF-8, for comparisons with narrow literals.
  std::string utf8() const { return sys::WideToUtf8(text_); }
  bool contains(std::string_view utf8_part) const { return utf8().find(utf8_part) != std::string::npos; }
  void clear() { text_.clear(); }

 private:
  sys::DebugOutputHook previous_;
  std::wstring text_;
};

}  // namespace testsupport
