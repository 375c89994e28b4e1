#pragma once
// Whole-file reads and writes of the data tools (native paths).
#include <cstdint>
#include <string>
#include <vector>

#include "sys/debug_output.h"

namespace toolfiles {

bool ReadAll(const std::string& path, std::string* bytes);
bool WriteAll(const std::string& path, const void* data, std::size_t size);

// The run of a text-to-binary tool, "<tool> <input> <output>": reads the
// text, encodes it and writes the bytes; the message is the usage (2), the
// failure (1) or "<tool>: N bytes -> <output>" (0).
using TextEncoder = bool (*)(const std::string& text, std::vector<std::uint8_t>* out, std::string* message);
int PackTextFile(const std::string& tool, const std::string& usage, const std::vector<std::string>& args,
                 TextEncoder encode, std::string* message);

// Log lines into a text while it lives, "\r\n" as "\n" (the tools write
// no log file; their log goes to the error text).
class LogToText {
 public:
  explicit LogToText(std::string* text);
  ~LogToText();
  LogToText(const LogToText&) = delete;
  LogToText& operator=(const LogToText&) = delete;

 private:
  sys::DebugOutputHook previous_;
};

}  // namespace toolfiles
