#pragma once
#include <cstdarg>

namespace varune {

// printf-style formatting into a caller buffer of exactly 1024 characters that
// is never written past. Returns the number of characters written, or -1 when
// formatting fails or the text had to be cut (the buffer then holds the cut,
// NUL-terminated text).
int format_text(char (&buffer)[1024], const char* format, ...) __attribute__((format(printf, 2, 3)));
int vformat_text(char (&buffer)[1024], const char* format, va_list args);

}  // namespace varune
