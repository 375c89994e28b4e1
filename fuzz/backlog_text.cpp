// Fuzz target of the backlog's message normalisation: any bytes (as a
// script's _RecordLog text) give one to three lines, and joining two parts
// of a line never grows it by more than the separator.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "script/story_markup.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  std::vector<std::string> lines;
  varune::story::normalize_recorded_text(text.c_str(), lines);
  if (lines.empty() || lines.size() > 3) std::abort();
  const std::wstring wide(text.begin(), text.end());
  for (std::size_t i = 0; i + 1 < wide.size() && i < 64; ++i) {
    const std::wstring joined = varune::story::join_lines({wide.substr(0, i), wide.substr(i)}, 0, 2);
    if (joined.size() > wide.size() + 3) std::abort();
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  for (const char* s : {"A\r\n\r\nB\rC", "@&-a&bword!", "{1F}", "[ff0000] a \n b\n\x81\x40\n[00ff00]\nc\nd",
                        "one\ntwo\nthree\nfour\nfive", "&+a{12/ruby}\\n[", ""}) {
    seeds.emplace_back(s, s + std::char_traits<char>::length(s));
  }
  return seeds;
}
