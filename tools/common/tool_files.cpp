/*
 * Moves whole files between disk and memory and gives the text-to-binary tools their shared run:
 * read the input, pass the text to the tool's encoder, write the bytes. The output is opened only
 * after encoding has succeeded, so a bad input leaves an existing output file as it was.
 */
#include "tools/common/tool_files.h"

#include "sys/codepage.h"
#include "sys/file.h"

namespace toolfiles {

bool ReadAll(const std::string& path, std::string* bytes) {
  sys::File file;
  if (!file.Open(sys::WidePath(path), sys::FileMode::Read)) return false;
  bytes->clear();
  char buf[65536];
  for (;;) {
    std::size_t done = 0;
    if (!file.Read(buf, sizeof buf, &done)) return false;
    // A successful read of zero bytes marks the end of the file; an empty file therefore gives an
    // empty string and true.
    if (done == 0) return true;
    bytes->append(buf, done);
  }
}

bool WriteAll(const std::string& path, const void* data, std::size_t size) {
  sys::File file;
  return file.Open(sys::WidePath(path), sys::FileMode::CreateAlways) && file.Write(data, size);
}

int PackTextFile(const std::string& tool, const std::string& usage, const std::vector<std::string>& args,
                 TextEncoder encode, std::string* message) {
  if (args.size() != 2 || (!args[0].empty() && args[0][0] == '-')) {
    *message = usage;
    return 2;
  }
  std::string text;
  if (!ReadAll(args[0], &text)) {
    *message = tool + ": cannot read " + args[0] + "\n";
    return 1;
  }
  std::vector<std::uint8_t> bytes;
  if (!encode(text, &bytes, message)) return 1;
  if (!WriteAll(args[1], bytes.data(), bytes.size())) {
    *message = tool + ": cannot write " + args[1] + "\n";
    return 1;
  }
  *message = tool + ": " + std::to_string(bytes.size()) + " bytes -> " + args[1] + "\n";
  return 0;
}

LogToText::LogToText(std::string* text) {
  // The hook keeps the bare pointer, so the string must outlive this object. Nested objects must
  // end in reverse order, since each puts back the hook it found.
  previous_ = sys::SetDebugOutputHook([text](std::wstring_view t) {
    std::string s = sys::WideToUtf8(t);
    for (std::size_t p; (p = s.find("\r\n")) != std::string::npos;) s.erase(p, 1);
    *text += s;
  });
}

LogToText::~LogToText() { sys::SetDebugOutputHook(previous_); }

}  // namespace toolfiles
