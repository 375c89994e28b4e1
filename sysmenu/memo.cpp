/*
 * Converts a notes file between raw bytes and wide text. On reading, a leading mark picks one
 * strict decoder, unmarked bytes go through CP932, and the result passes through newline
 * normalising before the caller's string is touched. The decoders append to a local string and
 * stop at the first malformed sequence, so a failed read leaves the output as it was. On writing,
 * the text is normalised first, then tried in CP932 and compared after a trip back; a mismatch
 * sends it to marked UTF-8.
 */
#include "sysmenu/memo.h"

#include <cstdint>

#include "platform/text.h"
#include "sys/codepage.h"

namespace varune::sysmenu {

namespace {

bool starts_with(std::string_view bytes, std::string_view mark) { return bytes.substr(0, mark.size()) == mark; }

std::uint8_t byte_at(std::string_view s, std::size_t i) { return static_cast<std::uint8_t>(s[i]); }

bool valid_scalar(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

// The lead byte gives the number of continuation bytes and the smallest value that length may
// carry. E3 81 82 gives 3, then 0xC1, then 0x3042, which is above the 0x800 minimum.
bool decode_utf8(std::string_view s, std::wstring* out) {
  for (std::size_t i = 0; i < s.size();) {
    const std::uint8_t b = byte_at(s, i);
    int extra = 0;
    char32_t c = 0, minimum = 0;
    if (b < 0x80) {
      c = b;
    } else if ((b & 0xE0) == 0xC0) {
      extra = 1, c = b & 0x1F, minimum = 0x80;
    } else if ((b & 0xF0) == 0xE0) {
      extra = 2, c = b & 0x0F, minimum = 0x800;
    } else if ((b & 0xF8) == 0xF0) {
      extra = 3, c = b & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    // The last byte needed is at i + extra, so a sequence cut off by the end fails before byte_at
    // reads past it.
    if (extra && i + static_cast<std::size_t>(extra) >= s.size()) return false;
    for (int k = 1; k <= extra; ++k) {
      const std::uint8_t t = byte_at(s, i + static_cast<std::size_t>(k));
      if ((t & 0xC0) != 0x80) return false;
      c = c << 6 | (t & 0x3F);
    }
    // The minimum rejects overlong forms: C0 80 decodes to 0, below 0x80.
    if (c < minimum || !valid_scalar(c)) return false;
    out->push_back(static_cast<wchar_t>(c));
    i += 1 + static_cast<std::size_t>(extra);
  }
  return true;
}

bool decode_utf16(std::string_view s, bool big, std::wstring* out) {
  if (s.size() % 2) return false;
  auto unit = [&](std::size_t i) -> char32_t {
    const char32_t a = byte_at(s, i), b = byte_at(s, i + 1);
    return big ? (a << 8 | b) : (b << 8 | a);
  };
  for (std::size_t i = 0; i < s.size(); i += 2) {
    char32_t c = unit(i);
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 2 >= s.size()) return false;
      const char32_t low = unit(i + 2);
      if (low < 0xDC00 || low > 0xDFFF) return false;
      // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600, stored as one element; the extra
      // step of i skips the low half.
      c = 0x10000 + ((c - 0xD800) << 10) + (low - 0xDC00);
      i += 2;
    }
    out->push_back(static_cast<wchar_t>(c));
  }
  return true;
}

bool decode_utf32(std::string_view s, bool big, std::wstring* out) {
  if (s.size() % 4) return false;
  for (std::size_t i = 0; i < s.size(); i += 4) {
    char32_t c = 0;
    for (int k = 0; k < 4; ++k) {
      const char32_t b = byte_at(s, i + static_cast<std::size_t>(big ? k : 3 - k));
      c = c << 8 | b;
    }
    if (!valid_scalar(c)) return false;
    out->push_back(static_cast<wchar_t>(c));
  }
  return true;
}

std::wstring with_crlf(const std::wstring& text) {
  if (text.empty()) return text;
  return NormalizeNewlines(text.data(), static_cast<int>(text.size()));
}

}  // namespace

bool decode_memo(std::string_view bytes, std::wstring* text) {
  std::wstring out;
  bool ok = true;
  using namespace std::string_view_literals;
  // The four-byte FF FE 00 00 must be tried before FF FE, which is its prefix. The sv suffix keeps
  // the zero bytes that a plain C string would end at.
  if (starts_with(bytes, "\xEF\xBB\xBF"sv)) {
    ok = decode_utf8(bytes.substr(3), &out);
  } else if (starts_with(bytes, "\xFF\xFE\x00\x00"sv)) {
    ok = decode_utf32(bytes.substr(4), false, &out);
  } else if (starts_with(bytes, "\x00\x00\xFE\xFF"sv)) {
    ok = decode_utf32(bytes.substr(4), true, &out);
  } else if (starts_with(bytes, "\xFF\xFE"sv)) {
    ok = decode_utf16(bytes.substr(2), false, &out);
  } else if (starts_with(bytes, "\xFE\xFF"sv)) {
    ok = decode_utf16(bytes.substr(2), true, &out);
  } else if (!bytes.empty()) {
    out = sys::Cp932ToWide(bytes);
    // An empty file is valid and skips this branch, so an empty result here means the conversion
    // failed.
    ok = !out.empty();
  }
  if (!ok) return false;
  *text = with_crlf(out);
  return true;
}

std::string encode_memo(std::wstring_view text) {
  const std::wstring crlf = with_crlf(std::wstring(text));
  if (crlf.empty()) return {};
  bool used_default = false;
  // This first call measures the length and reports whether a character had to be replaced.
  const int n = sys::WideCharToMultiByte(932, 0, crlf.data(), static_cast<int>(crlf.size()), nullptr, 0, nullptr,
                                         &used_default);
  if (n > 0 && !used_default) {
    std::string cp932(static_cast<std::size_t>(n), '\0');
    sys::WideCharToMultiByte(932, 0, crlf.data(), static_cast<int>(crlf.size()), cp932.data(), n);
    // Some characters convert without a default yet come back as another one; comparing the round
    // trip catches those.
    if (sys::Cp932ToWide(cp932) == crlf) return cp932;
  }
  return "\xEF\xBB\xBF" + sys::WideToUtf8(crlf);
}

}  // namespace varune::sysmenu
