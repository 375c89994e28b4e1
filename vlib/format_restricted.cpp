/*
 * Expands the format in one pass from left to right. parse_conversion checks what follows a '%',
 * and a conversion goes to snprintf if it was accepted and the next value is of its kind.
 * Everything else is copied one character at a time, and append enforces the limit.
 */
#include "vlib/format_restricted.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace varune {

namespace {

// The conversion starting at format[at] ('%'): its length and its kind
// character, or 0 when it is none that is formatted.
std::size_t parse_conversion(std::string_view format, std::size_t at, char* kind) {
  // strchr also finds the NUL that ends its set, so a '\0' inside the format has to be ruled out
  // separately.
  std::size_t i = at + 1;
  while (i < format.size() && std::strchr("-+ 0#", format[i]) && format[i] != '\0') ++i;
  for (int digits = 0; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
    // Three digits keep a width at 999 or less, which bounds the padding a data file can ask for.
    if (++digits > 3) return 0;
  }
  if (i < format.size() && format[i] == '.') {
    ++i;
    for (int digits = 0; i < format.size() && format[i] >= '0' && format[i] <= '9'; ++i) {
      if (++digits > 3) return 0;
    }
  }
  if (i >= format.size() || !std::strchr("sdiuxX", format[i]) || format[i] == '\0') return 0;
  *kind = format[i];
  return i + 1 - at;
}

}  // namespace

std::string format_restricted(std::string_view format, std::initializer_list<format_arg_t> args,
                              std::size_t limit) {
  std::string out;
  const format_arg_t* next = args.begin();
  auto append = [&](std::string_view part) {
    if (out.size() >= limit) return;
    out.append(part.substr(0, limit - out.size()));
  };
  std::vector<char> piece;
  for (std::size_t i = 0; i < format.size() && out.size() < limit; ++i) {
    const char c = format[i];
    if (c == '%' && i + 1 < format.size() && format[i + 1] == '%') {
      append("%");
      ++i;
      continue;
    }
    char kind = 0;
    const std::size_t length = c == '%' ? parse_conversion(format, i, &kind) : 0;
    const bool wants_text = kind == 's';
    if (length == 0 || next == args.end() || next->is_text != wants_text) {
      // Copies the '%' alone and goes on behind it, so in "%5%d" the second '%' still starts a
      // conversion.
      append(std::string_view(&format[i], 1));
      continue;
    }
    // The conversion is rebuilt from checked characters, with its one value.
    std::string spec(format.substr(i, length));
    int n = 0;
    if (wants_text) {
      // A string_view need not end in NUL, which "%s" requires.
      const std::string text(next->text);
      n = std::snprintf(nullptr, 0, spec.c_str(), text.c_str());
      if (n > 0) {
        piece.assign(static_cast<std::size_t>(n) + 1, '\0');
        std::snprintf(piece.data(), piece.size(), spec.c_str(), text.c_str());
      }
    } else {
      // The value is passed as long long: "%05d" becomes "%05lld".
      spec.insert(spec.size() - 1, "ll");
      const long long value = next->integer;
      n = std::snprintf(nullptr, 0, spec.c_str(), value);
      if (n > 0) {
        piece.assign(static_cast<std::size_t>(n) + 1, '\0');
        std::snprintf(piece.data(), piece.size(), spec.c_str(), value);
      }
    }
    if (n > 0) append(std::string_view(piece.data(), static_cast<std::size_t>(n)));
    ++next;
    i += length - 1;
  }
  return out;
}

}  // namespace varune
