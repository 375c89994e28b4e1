#pragma once
// CP932 (Shift-JIS) text helpers that respect double-byte characters.
#include <cstddef>

namespace varune::sjis {

// A byte that starts a double-byte character (0x81-0x9F, 0xE0-0xFC).
constexpr bool is_lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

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

}  // namespace varune::sjis
