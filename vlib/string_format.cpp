#include "vlib/string_format.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "vlib/string_cast.h"

namespace varune {

namespace {

// Formats into `out` (size bytes, may be 0); the characters the whole text
// has, or a negative count on an error.
int write_short(char* out, std::size_t size, const char* format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  const int count = std::vsnprintf(out, size, format, copy);
  va_end(copy);
  return count;
}

// The characters the format produces, or a negative count on an error.
int measure(const char* format, std::va_list args) { return write_short(nullptr, 0, format, args); }

// Writes at most `count` characters at `out` (room for count + 1); how many
// were written.
std::uint32_t write(char* out, int count, const char* format, std::va_list args) {
  std::va_list copy;
  va_copy(copy, args);
  int written = std::vsnprintf(out, static_cast<std::size_t>(count) + 1, format, copy);
  va_end(copy);
  if (written < 0) written = 0;
  return static_cast<std::uint32_t>(std::min(count, written));
}

}  // namespace

basic_string_t<char>& vprintf_string(basic_string_t<char>& target, const char* format, std::va_list args) {
  basic_string_t<char> made;
  // Short texts are formatted once, on the stack, and copied; longer ones
  // are measured there and formatted again into their block.
  char short_text[256];
  const int count = format ? write_short(short_text, sizeof short_text, format, args) : -1;
  if (count > 0 && static_cast<std::size_t>(count) < sizeof short_text) {
    made = basic_string_t<char>::allocate(static_cast<std::size_t>(count));
    std::memcpy(made.mutable_data(), short_text, static_cast<std::size_t>(count));
  } else if (count > 0) {
    made = basic_string_t<char>::allocate(static_cast<std::size_t>(count));
    made.shrink(write(made.mutable_data(), count, format, args));
  }
  // The old value goes only now: the arguments may have pointed into it.
  basic_string_t<char> old = std::move(target);
  target = std::move(made);
  return target;
}

basic_string_t<char>& printf_string(basic_string_t<char>& target, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  vprintf_string(target, format, args);
  va_end(args);
  return target;
}

basic_string_t<char>& append_printf(basic_string_t<char>& target, const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  if (target.empty()) {
    vprintf_string(target, format, args);
    va_end(args);
    return target;
  }
  const int count = format ? measure(format, args) : -1;
  if (count > 0) {
    const std::uint32_t old_length = target.length();
    basic_string_t<char> made = basic_string_t<char>::allocate(std::size_t{old_length} + static_cast<std::size_t>(count));
    char* out = made.mutable_data();
    std::memcpy(out, target.data(), old_length);
    made.shrink(old_length + write(out + old_length, count, format, args));
    basic_string_t<char> old = std::move(target);
    target = std::move(made);
  }
  va_end(args);
  return target;
}

basic_string_t<char> concat_strings(const char* first, std::ptrdiff_t first_length, const char* second,
                                    std::ptrdiff_t second_length) {
  auto resolve = [](const char* text, std::ptrdiff_t length) -> std::size_t {
    if (!text) return 0;
    return length < 0 ? std::strlen(text) : static_cast<std::size_t>(length);
  };
  const std::size_t a = resolve(first, first_length);
  const std::size_t b = resolve(second, second_length);
  basic_string_t<char> made = basic_string_t<char>::allocate(a + b);
  if (char* out = made.mutable_data()) {
    if (a) std::memcpy(out, first, a);
    if (b) std::memcpy(out + a, second, b);
  }
  return made;
}

std::wstring to_wstring(const basic_string_t<char>& text) {
  if (text.empty()) return {};
  return string_cast_wide(text);
}

basic_string_t<char> from_wstring(const std::wstring& text) { return string_cast_narrow(text.data(), text.size()); }

}  // namespace varune
