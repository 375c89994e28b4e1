#pragma once
// printf-style formatting into the reference-counted string, joining two
// texts, and the string's conversions to and from wide text (the thread's
// ANSI code page). No result is ever a block of length 0: an empty result is
// the null string. Reentrant: a block another holder may see is never
// written; a new block is built and swapped in.
#include <cstdarg>
#include <cstddef>
#include <string>

#include "vlib/basic_string.h"

namespace varune {

// Formats into a new block that replaces the target's value; the old value
// is released afterwards, so the arguments may point into it. A formatting
// error or a format producing nothing leaves the target null.
basic_string_t<char>& vprintf_string(basic_string_t<char>& target, const char* format, std::va_list args);
basic_string_t<char>& printf_string(basic_string_t<char>& target, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Appends the formatted text; an empty target formats as printf_string does.
// A format producing nothing leaves the target's block as it is.
basic_string_t<char>& append_printf(basic_string_t<char>& target, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// The two ranges joined. A length of -1 measures up to the NUL; a null text
// has length 0 whatever its length says.
basic_string_t<char> concat_strings(const char* first, std::ptrdiff_t first_length, const char* second,
                                    std::ptrdiff_t second_length);

// The string as wide text (empty for the null string), and back.
std::wstring to_wstring(const basic_string_t<char>& text);
basic_string_t<char> from_wstring(const std::wstring& text);

}  // namespace varune
