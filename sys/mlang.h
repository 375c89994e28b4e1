#pragma once
// Stand-in for MLang's two string converters: the code pages that the
// system conversion (MultiByteToWideChar) refuses but MLang knows, such as
// the Unicode encodings 1200/1201/12000/12001, UTF-7 (65000), EUC (51932,
// 51936, 51949), GB18030 (54936), ISO-2022-KR (50225) and the ISO-8859
// pages (28591-28599, 28605). Reached through the "mlang.dll" module of
// sys/library.h, as the program looks the functions up by name.
#include "sys/error.h"

namespace sys {

// mode: the conversion state (kept 0; the encodings here need none).
// src_count: bytes (or characters) of src, -1 for a terminated text; on
// return, what was consumed. With no destination *dst_count receives the
// size needed; otherwise at most *dst_count units are written and
// *dst_count receives the count written. Unknown encoding: E_FAIL; a
// destination that is too small: E_FAIL as well.
HRESULT ConvertINetMultiByteToUnicode(DWORD* mode, DWORD encoding, const char* src, int* src_count,
                                      wchar_t* dst, int* dst_count);
HRESULT ConvertINetUnicodeToMultiByte(DWORD* mode, DWORD encoding, const wchar_t* src,
                                      int* src_count, char* dst, int* dst_count);

using ConvertINetMultiByteToUnicodeFn = HRESULT (*)(DWORD*, DWORD, const char*, int*, wchar_t*,
                                                    int*);
using ConvertINetUnicodeToMultiByteFn = HRESULT (*)(DWORD*, DWORD, const wchar_t*, int*, char*,
                                                    int*);

}  // namespace sys
