#pragma once
// Formatting of texts that come from data files: a printf-style format
// whose conversions are not trusted.
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace varune {

// One value handed to format_restricted: a text or an integer.
struct format_arg_t {
  format_arg_t(std::string_view text) : text(text), is_text(true) {}
  format_arg_t(const char* text) : text(text ? text : ""), is_text(true) {}
  format_arg_t(const std::string& text) : text(text), is_text(true) {}
  format_arg_t(int value) : integer(value) {}
  format_arg_t(long value) : integer(value) {}
  format_arg_t(long long value) : integer(value) {}
  format_arg_t(unsigned value) : integer(value) {}

  std::string_view text;
  std::int64_t integer = 0;
  bool is_text = false;
};

// The conversions of the format take the values in order: "%s" a text,
// "%d", "%i", "%u", "%x" and "%X" an integer, each with the flags "-+ 0#",
// a width and a precision in digits. A conversion whose value is not of
// its kind, or that has no value left, is copied as it stands (the value
// waits for the next conversion); "%%" gives "%"; every other "%" ("%n",
// "%p", "%ls", a "*" width) is copied as it stands. The result is cut to
// `limit` bytes.
std::string format_restricted(std::string_view format, std::initializer_list<format_arg_t> args,
                              std::size_t limit = 1023);

}  // namespace varune
