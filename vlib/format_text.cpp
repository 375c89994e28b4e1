/*
 * Formats through vsnprintf; the variadic form hands its arguments to the va_list form.
 */
#include "vlib/format_text.h"

#include <cstdio>

namespace varune {

int vformat_text(char (&buffer)[1024], const char* format, va_list args) {
  if (!format) {
    buffer[0] = '\0';
    return -1;
  }
  int n = std::vsnprintf(buffer, sizeof buffer, format, args);
  if (n < 0) {
    buffer[0] = '\0';
    return -1;
  }
  // n is the length of the uncut text: 1023 fits with its NUL, 1024 does not.
  return n < static_cast<int>(sizeof buffer) ? n : -1;
}

int format_text(char (&buffer)[1024], const char* format, ...) {
  va_list args;
  va_start(args, format);
  int n = vformat_text(buffer, format, args);
  va_end(args);
  return n;
}

}  // namespace varune
