/*
 * Parses "name = value" text into a row, stopping at the first bad line. parse_room_row cuts the
 * text into lines, strips comments and blanks, finds the column by name and hands the value to
 * parse_value with that column's range. Values travel as 32-bit patterns, so signed and unsigned
 * columns share one path up to row.set.
 */
#include "stratum/room_text.h"

#include <cstdint>
#include <limits>

namespace varune::stratum {

namespace detail_room_text {

std::string_view trim(std::string_view s) {
  // '\r' counts as blank, so text with CRLF line ends parses the same.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return s;
}

// A decimal in [lo, hi] or a 0x-hexadecimal 32-bit word.
bool parse_value(std::string_view s, std::int64_t lo, std::int64_t hi, std::uint32_t& out) {
  // Hexadecimal gives the raw bits and skips lo and hi: 0xFFFFFFFF in a signed column means -1. A
  // bare "0x" falls through to the decimal branch and fails there at the 'x'.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    std::uint64_t v = 0;
    s.remove_prefix(2);
    if (s.size() > 8) return false;
    for (char c : s) {
      int d;
      if (c >= '0' && c <= '9') d = c - '0';
      else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
      else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
      else return false;
      v = v * 16 + static_cast<std::uint64_t>(d);
    }
    out = static_cast<std::uint32_t>(v);
    return true;
  }
  bool negative = false;
  if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
    negative = s[0] == '-';
    s.remove_prefix(1);
  }
  // Ten digits hold 4294967295, the largest key, and keep v well inside 64 bits. Leading zeros
  // count towards the ten.
  if (s.empty() || s.size() > 10) return false;
  std::int64_t v = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < lo || v > hi) return false;
  out = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace detail_room_text

// Lines before a bad one are already stored in row when this returns false, so a caller that needs
// all or nothing passes a copy.
bool parse_room_row(std::string_view text, roominf_t& row, std::string& error) {
  using namespace detail_room_text;
  bool seen[roominf_t::column_count] = {};
  int line_no = 0;
  while (!text.empty()) {
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    ++line_no;
    // Cut before the search for '=', so an '=' inside a comment does not count.
    if (const std::size_t hash = line.find('#'); hash != std::string_view::npos) line = line.substr(0, hash);
    line = trim(line);
    if (line.empty()) continue;
    const std::string where = "line " + std::to_string(line_no) + ": ";
    const std::size_t eq = line.find('=');
    if (eq == std::string_view::npos) {
      error = where + "expected 'name = value'";
      return false;
    }
    const std::string_view name = trim(line.substr(0, eq));
    const std::string_view value = trim(line.substr(eq + 1));
    int column = -1;
    for (int c = 0; c < roominf_t::column_count; ++c)
      if (name == roominf_t::column_names[c]) column = c;
    if (column < 0) {
      error = where + "unknown name '" + std::string(name) + "'";
      return false;
    }
    if (seen[column]) {
      error = where + "'" + std::string(name) + "' is given twice";
      return false;
    }
    seen[column] = true;
    const bool is_key = column == roominf_t::key;
    const std::int64_t lo = is_key ? 0 : std::numeric_limits<std::int32_t>::min();
    const std::int64_t hi = is_key ? std::numeric_limits<std::uint32_t>::max() : std::numeric_limits<std::int32_t>::max();
    std::uint32_t v = 0;
    if (!parse_value(value, lo, hi, v)) {
      error = where + "bad value '" + std::string(value) + "' for " + std::string(name);
      return false;
    }
    row.set(column, static_cast<std::int32_t>(v));
  }
  return true;
}

}  // namespace varune::stratum
