// Fuzz target of the HTTP client's text encoders: any bytes through
// Base64Encode (both forms), UrlEscape and UrlUnescape (string and buffer
// forms), with round trips checked.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/http_client.h"

namespace {

// Undoes both output forms, with line breaks and the url-safe "%2b" and "%2f" put back first. A
// character outside the alphabet aborts, so this also checks the encoder's output.
std::string decode_base64(std::string text) {
  for (std::size_t at; (at = text.find("\r\n")) != std::string::npos;) text.erase(at, 2);
  for (std::size_t at; (at = text.find("%2b")) != std::string::npos;) text.replace(at, 3, "+");
  for (std::size_t at; (at = text.find("%2f")) != std::string::npos;) text.replace(at, 3, "/");
  static const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  std::uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    if (c == '=') break;
    const std::size_t v = alphabet.find(c);
    if (v == std::string::npos) std::abort();
    bits = bits << 6 | static_cast<std::uint32_t>(v);
    count += 6;
    // At most 12 bits wait here, so older ones may shift out of the 32 unharmed. For "YWJj", two
    // characters give 12 bits: one byte leaves and 4 bits stay for the next.
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string bytes(reinterpret_cast<const char*>(data), size);

  for (bool url_safe : {false, true}) {
    const std::string encoded = Base64Encode(data, size, url_safe);
    if (decode_base64(encoded) != bytes) std::abort();
    if (!url_safe && encoded.find('%') != std::string::npos) std::abort();
  }

  const std::string escaped = UrlEscape(bytes);
  for (char c : escaped)
    if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7F) std::abort();
  if (UrlUnescape(escaped) != bytes) std::abort();
  (void)UrlUnescape(bytes);

  // The buffer forms over the text up to its first zero byte.
  std::string text(bytes.c_str());
  // The limit runs from 0 to 31. With 0 the buffer gets room for the longest escape, three
  // characters a byte, and the ending zero.
  const std::size_t maximum = size ? data[0] % 32 : 0;
  std::vector<char> out(maximum ? maximum : 3 * text.size() + 1);
  UrlEscape(text.c_str(), out.data(), maximum);
  // The ending zero must lie inside the buffer, even where the limit cut the text.
  if (std::strlen(out.data()) >= out.size()) std::abort();
  std::vector<char> plain(kUrlUnescapeMax);
  UrlUnescape(text.c_str(), plain.data());
  if (std::strlen(plain.data()) >= kUrlUnescapeMax) std::abort();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  // Whole, broken and cut-off escapes. The 120 bytes of 0xFB encode as "+/v7" forty times, so both
  // characters that the url-safe form replaces occur.
  for (const std::string& s : {std::string("abc"), std::string("a=1&b=x%20y"), std::string("\x8A\x6D%41+%"),
                              std::string("%zz%4"), std::string(120, '\xFB')})
    seeds.emplace_back(s.begin(), s.end());
  return seeds;
}
