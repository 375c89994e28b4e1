#pragma once
// Word splitting of the battle scenario texts (battle_sim's harnesses).
#include <cstddef>
#include <exception>
#include <functional>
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

// Reads a scenario text line by line, skipping blank lines and '#'
// comments. `read_line(words, line, why)` answers false for a line it cannot
// read (with `why`, or "cannot read" when it leaves it empty); a bad number
// it throws on ends the reading as well. The error names the line.
inline bool read_scenario_lines(
    const std::string& text,
    const std::function<bool(const std::vector<std::string>&, const std::string&, std::string&)>& read_line,
    std::string& error) {
  std::istringstream in(text);
  std::string line;
  int at = 0;
  try {
    while (std::getline(in, line)) {
      ++at;
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const std::vector<std::string> w = words_of(line);
      if (w.empty() || w[0][0] == '#') continue;
      std::string why;
      if (!read_line(w, line, why)) {
        error = "line " + std::to_string(at) + ": " + (why.empty() ? "cannot read \"" + line + "\"" : why);
        return false;
      }
    }
  } catch (const std::exception&) {
    error = "line " + std::to_string(at) + ": bad number in \"" + line + "\"";
    return false;
  }
  return true;
}

}  // namespace testsupport::scenario_words
