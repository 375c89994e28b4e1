#pragma once
// CP932 (Shift-JIS) text helpers that respect double-byte characters: the
// trail byte of a double-byte character may look like '\' or a letter and is
// never taken for one.
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace varune::sjis {

// A byte that starts a double-byte character (0x81-0x9F, 0xE0-0xFC).
constexpr bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Bytes of the character at text[i]: 2 for a lead byte with a byte after it,
// else 1 (a lead byte at the very end stands alone).
constexpr std::size_t char_size(std::string_view text, std::size_t i) {
  return is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size() ? 2 : 1;
}

constexpr char fold_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

// Lower-cases the ASCII letters in place; the trail byte of a double-byte
// character is skipped, so it is never changed even when it looks like a
// letter. A lead byte at the very end stays as it is.
inline void lower_ascii(char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (is_lead_byte(c)) {
      if (i + 1 < length) ++i;
    } else if (c >= 'A' && c <= 'Z') {
      text[i] = static_cast<char>(c + ('a' - 'A'));
    }
  }
}

// The text with its ASCII letters upper-cased; trail bytes of double-byte
// characters are kept as they are.
inline std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const unsigned char c = static_cast<unsigned char>(out[i]);
    if (is_lead_byte(c)) {
      if (i + 1 < out.size()) ++i;
    } else if (c >= 'a' && c <= 'z') {
      out[i] = static_cast<char>(c - ('a' - 'A'));
    }
  }
  return out;
}

// The part of a path after its last '\' or '/'.
constexpr std::string_view base_name(std::string_view path) {
  std::size_t start = 0;
  for (std::size_t i = 0; i < path.size(); i += char_size(path, i))
    if (path[i] == '\\' || path[i] == '/') start = i + 1;
  return path.substr(start);
}

// The fields between any of the single-byte `separators`; empty fields are
// dropped.
inline std::vector<std::string_view> split(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size();) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      if (i > start) out.push_back(text.substr(start, i - start));
      start = ++i;
    } else {
      i += char_size(text, i);
    }
  }
  return out;
}

// Three-way comparison with ASCII letters folded to lower case; double-byte
// characters compare as they are; bytes compare unsigned.
constexpr int icompare(std::string_view a, std::string_view b) {
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n;) {
    const std::size_t w = char_size(a, i);
    for (std::size_t k = i; k < i + w && k < n; ++k) {
      const bool fold = w == 1;
      const auto x = static_cast<unsigned char>(fold ? fold_ascii(a[k]) : a[k]);
      const auto y = static_cast<unsigned char>(fold ? fold_ascii(b[k]) : b[k]);
      if (x != y) return x < y ? -1 : 1;
    }
    i += w;
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

constexpr bool iequals(std::string_view a, std::string_view b) { return a.size() == b.size() && icompare(a, b) == 0; }

// The longest prefix of at most `max_bytes` bytes that does not split a
// double-byte character.
constexpr std::string_view truncate_to(std::string_view text, std::size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  std::size_t end = 0;
  while (end < text.size()) {
    const std::size_t w = char_size(text, end);
    if (end + w > max_bytes) break;
    end += w;
  }
  return text.substr(0, end);
}

// True when a name that a script or a data file gives stays inside the folder
// it is resolved against: not empty, relative (no leading separator, no drive
// prefix such as "c:") and without a ".." component. Both '\' and '/'
// separate components.
constexpr bool is_contained_name(std::string_view name) {
  if (name.empty()) return false;
  if (name.size() >= 2 && name[1] == ':' && fold_ascii(name[0]) >= 'a' && fold_ascii(name[0]) <= 'z') return false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= name.size();) {
    if (i == name.size() || name[i] == '\\' || name[i] == '/') {
      const std::string_view part = name.substr(start, i - start);
      if (i == 0 && i < name.size()) return false;  // leading separator
      if (part == "..") return false;
      start = ++i;
    } else {
      i += char_size(name, i);
    }
  }
  return true;
}

}  // namespace varune::sjis
