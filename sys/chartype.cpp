/*
 * Classifies characters by fixed ranges instead of a locale table. The bits come from independent
 * tests, so a tab gets C1_DEFINED, C1_CNTRL, C1_SPACE and C1_BLANK together, 0x0268.
 */
#include "sys/chartype.h"

#include <cwchar>

namespace sys {

namespace {

bool is_space(std::uint32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

bool is_blank(std::uint32_t c) {
  return c == 0x09 || c == 0x20 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

}  // namespace

bool GetStringTypeExW(DWORD, DWORD info_type, const wchar_t* src, int count, std::uint16_t* types) {
  if (!src || !types || count < -1 || info_type != CT_CTYPE1) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  // A count of -1 includes the terminating zero, so types needs wcslen(src) + 1 entries; a count
  // of 0 writes nothing and still succeeds.
  std::size_t n = count == -1 ? std::wcslen(src) + 1 : static_cast<std::size_t>(count);
  for (std::size_t i = 0; i < n; ++i) {
    auto c = static_cast<std::uint32_t>(src[i]);
    std::uint16_t t = 0;
    if (c < 0x110000 && !(c >= 0xD800 && c <= 0xDFFF)) t |= C1_DEFINED;
    if (c <= 0x1F || (c >= 0x7F && c <= 0x9F)) t |= C1_CNTRL;
    if (is_space(c)) t |= C1_SPACE;
    if (is_blank(c)) t |= C1_BLANK;
    types[i] = t;
  }
  return true;
}

}  // namespace sys
