#pragma once
// Code-page conversion shaped like MultiByteToWideChar/WideCharToMultiByte.
// Narrow text is CP932 unless a code page says otherwise; wide text is wchar_t.
#include <string>
#include <string_view>

#include "sys/error.h"

namespace sys {

constexpr unsigned CP_ACP = 0;
constexpr unsigned CP_OEMCP = 1;
constexpr unsigned CP_MACCP = 2;
constexpr unsigned CP_THREAD_ACP = 3;
constexpr unsigned CP_SYMBOL = 42;
constexpr unsigned CP_SJIS = 932;
constexpr unsigned CP_UTF8 = 65001;

// The ANSI, OEM and Mac code pages of this system (a Japanese one).
unsigned GetACP();
unsigned GetOEMCP();
unsigned GetMacCP();

// As IsDBCSLeadByte for the ANSI code page (CP932): 0x81-0x9F, 0xE0-0xFC.
constexpr bool IsDBCSLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// As GetCPInfoEx: the code page a value stands for (the pseudo code pages
// 0-3 resolved) and its longest character in bytes. False with
// ERROR_INVALID_PARAMETER for CP_SYMBOL and code pages with no conversion.
struct CodePageInfo {
  unsigned code_page = 0;
  unsigned max_char_size = 0;
};
bool GetCPInfoEx(unsigned code_page, CodePageInfo* info);

// Returns the number of characters written (or needed when dst is null or
// dst_size is 0). A source length of -1 converts up to and including the
// terminating zero. Unknown code page: 0 with ERROR_INVALID_PARAMETER; a
// destination that is too small: 0 with ERROR_INSUFFICIENT_BUFFER. Invalid
// bytes are replaced (U+30FB for CP932, U+FFFD otherwise), as the system does
// without MB_ERR_INVALID_CHARS.
int MultiByteToWideChar(unsigned code_page, DWORD flags, const char* src, int src_len,
                        wchar_t* dst, int dst_size);
// The other direction; unmappable characters become '?'.
int WideCharToMultiByte(unsigned code_page, DWORD flags, const wchar_t* src, int src_len,
                        char* dst, int dst_size, const char* default_char = nullptr,
                        bool* used_default = nullptr);

// Whole-string helpers over CP932 (empty on failure).
std::wstring Cp932ToWide(std::string_view text);
std::string WideToCp932(std::wstring_view text);
std::string WideToUtf8(std::wstring_view text);
std::wstring Utf8ToWide(std::string_view text);
// UTF-8 (source literals) to CP932 bytes.
std::string Utf8ToCp932(std::string_view text);
std::string Cp932ToUtf8(std::string_view text);

}  // namespace sys
