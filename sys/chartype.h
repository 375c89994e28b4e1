#pragma once
// Character classes shaped like GetStringTypeExW with CT_CTYPE1.
#include <cstdint>

#include "sys/error.h"

namespace sys {

constexpr DWORD CT_CTYPE1 = 1;
constexpr std::uint16_t C1_SPACE = 0x0008;
constexpr std::uint16_t C1_CNTRL = 0x0020;
constexpr std::uint16_t C1_BLANK = 0x0040;
constexpr std::uint16_t C1_DEFINED = 0x0200;

// Fills types[0..count) with the C1_* bits of each character: C1_CNTRL for
// the control characters (U+0000-001F, U+007F-009F), C1_SPACE for the
// Unicode white space, C1_BLANK for tab and the space separators, and
// C1_DEFINED for every code point below U+110000 that is not a surrogate.
// Other classes (letters, digits, punctuation) are not reported. The locale
// is accepted and ignored. False with ERROR_INVALID_PARAMETER for a null
// pointer, a negative count (other than -1 for a terminated text) or an
// info type other than CT_CTYPE1.
bool GetStringTypeExW(DWORD locale, DWORD info_type, const wchar_t* src, int count,
                      std::uint16_t* types);

}  // namespace sys
