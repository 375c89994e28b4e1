#pragma once
// Word splitting of the battle scenario texts (battle_sim's harnesses).
#include <cstddef>
#include <sstream>
#include <string>
#include <vector>

namespace testsupport::scenario_words {

inline std::vector<std::string> words_of(const std::string& line) {
  std::istringstream in(line);
  std::vector<std::string> words;
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

// The line after its first `words` words (empty when nothing follows).
inline std::string rest_after(const std::string& line, std::size_t words) {
  std::size_t at = 0;
  for (std::size_t i = 0; i < words; ++i) {
    at = line.find_first_not_of(' ', at);
    at = line.find(' ', at);
    if (at == std::string::npos) return "";
  }
  const std::size_t from = line.find_first_not_of(' ', at);
  return from == std::string::npos ? "" : line.substr(from);
}

// A number in C notation (decimal, 0x hex, leading 0 octal).
inline long long number(const std::string& s) { return std::stoll(s, nullptr, 0); }

}  // namespace testsupport::scenario_words
