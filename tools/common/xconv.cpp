/*
 * Converts an X file to its binary encoding wholly in memory, between one read and one write. The
 * output is opened only after the conversion has succeeded, so a failed one leaves an existing
 * output file alone. Status 2 means bad arguments, 1 a failed read, conversion or write.
 */
#include "tools/common/xconv.h"

#include <cstdint>

#include "render/xfile.h"
#include "tools/common/tool_files.h"

namespace xconv {

int Run(const std::vector<std::string>& args, std::string* message) {
  static const char kUsage[] = "usage: xconv [--float64] <input.x> <output.x>\n";
  bool float64 = false;
  std::vector<std::string> files;
  for (const std::string& a : args) {
    if (a == "--float64") {
      float64 = true;
    } else if (!a.empty() && a[0] == '-') {
      *message = "xconv: unknown option " + a + "\n" + kUsage;
      return 2;
    } else {
      files.push_back(a);
    }
  }
  if (files.size() != 2) {
    *message = kUsage;
    return 2;
  }
  std::string text;
  if (!toolfiles::ReadAll(files[0], &text)) {
    *message = "xconv: cannot read " + files[0] + "\n";
    return 1;
  }
  std::vector<std::uint8_t> binary;
  std::string error;
  if (FAILED(WriteBinaryXFile(text.data(), text.size(), &binary, &error, float64))) {
    *message = "xconv: " + files[0] + ": " + error + "\n";
    return 1;
  }
  if (!toolfiles::WriteAll(files[1], binary.data(), binary.size())) {
    *message = "xconv: cannot write " + files[1] + "\n";
    return 1;
  }
  *message = "";
  // Success is silent: the message is emptied, so no earlier text of the caller's remains.
  return 0;
}

}  // namespace xconv
