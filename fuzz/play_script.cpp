// Fuzz target of the input scripts of a played run: any text either parses
// or is refused with a message naming a line; a parsed script has sane
// numbers.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/play_script.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  varune::app::play_script_t script;
  std::string error;
  if (!varune::app::parse_play_script(text, &script, &error)) {
    if (error.empty()) __builtin_trap();
    return 0;
  }
  if (script.frames_per_second <= 0) __builtin_trap();
  for (const auto& line : script.lines) {
    if (line.line <= 0) __builtin_trap();
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  auto bytes = [](std::string_view s) { return std::vector<std::uint8_t>(s.begin(), s.end()); };
  return {
      bytes("fps 30\nseed 7\nuntil demo: title shown true\nwait 45\nshot title\nclick 640 388\n"),
      bytes("key F4\ndown Return\nup Return\nmove 10 20\nrclick 5 5\nwheel -2\n"),
      bytes("press Return every 15 until demo: choice\nwithin 100 until demo: camp\n# comment\n\n"),
      bytes("wait -1\nshot ../x\nfps 0\n"),
  };
}
