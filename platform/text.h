#pragma once
// Text conversion between code pages and wide text, and small text tools.
// Code pages are Windows numbers, pseudo code pages included (0 CP_ACP,
// 1 CP_OEMCP, 2 CP_MACCP, 3 CP_THREAD_ACP, 42 CP_SYMBOL); callers mostly pass
// 3, which is CP932 here. Conversions never throw and never log: an
// unconvertible text gives an empty result.
#include <string>

// length: bytes of source, -1 for a terminated text (the zero is not
// converted). A null source or a length of 0 gives an empty string. A code
// page the system conversion refuses is tried through MLang.
std::wstring MultiByteToWideString(const char* source, int length, unsigned code_page);
// The other direction; length in characters, -1 for a terminated text.
std::string WideToMultiByteString(const wchar_t* source, int length, unsigned code_page);

// 0 -> the ANSI code page, 1 -> the OEM code page, 2, 3 and 42 -> what the
// system reports for them (the value itself when it reports nothing); any
// other value unchanged.
unsigned ResolveCodePage(unsigned code_page);

// The text without leading and trailing white space. Null or length 0 gives
// an empty string; length -1 means a terminated text.
std::wstring TrimWhitespace(const wchar_t* text, int length);
// Every CR LF, lone CR and lone LF becomes CR LF. Same conventions.
std::wstring NormalizeNewlines(const wchar_t* text, int length);
// Control characters dropped, except white-space ones, which become one
// space each (a CR LF pair counts as one). Same conventions.
std::wstring do_remove_no_print_char(const wchar_t* text, int length);
