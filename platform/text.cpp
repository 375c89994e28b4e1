/*
 * Converts text between code pages and wide characters and tidies wide text. Each conversion asks
 * the system for the needed size, then converts into a buffer cut to the length really written;
 * only when the system rejects a parameter does it turn to the MLang functions, which are looked
 * up once. The tidying functions build a new string and leave the input untouched. Two of them
 * classify all characters in one call and return the text unchanged if that fails.
 */
#include "platform/text.h"

#include <cstring>
#include <cwchar>
#include <vector>

#include "platform/system_library.h"
#include "sys/chartype.h"
#include "sys/codepage.h"
#include "sys/mlang.h"

namespace {

struct MlangConverters {
  sys::ConvertINetMultiByteToUnicodeFn to_wide = nullptr;
  sys::ConvertINetUnicodeToMultiByteFn to_narrow = nullptr;
};

// Runs the lookup on first use and keeps its result. A pointer stays null when the library or the
// export is absent, so callers test it before converting.
const MlangConverters& mlang() {
  static const MlangConverters converters = [] {
    MlangConverters c;
    if (sys::HMODULE m = GetMlangModule()) {
      c.to_wide = reinterpret_cast<sys::ConvertINetMultiByteToUnicodeFn>(
          sys::GetProcAddress(m, "ConvertINetMultiByteToUnicode"));
      c.to_narrow = reinterpret_cast<sys::ConvertINetUnicodeToMultiByteFn>(
          sys::GetProcAddress(m, "ConvertINetUnicodeToMultiByte"));
    }
    return c;
  }();
  return converters;
}

std::size_t text_length(const wchar_t* text, int length) {
  return length == -1 ? std::wcslen(text) : static_cast<std::size_t>(length);
}

// A length below -1 also counts as empty, which keeps negative values out of the later casts to
// size_t.
bool empty_input(const void* text, int length) { return !text || length == 0 || length < -1; }

}  // namespace

std::wstring MultiByteToWideString(const char* source, int length, unsigned code_page) {
  if (empty_input(source, length)) return {};
  if (length == -1) length = static_cast<int>(std::strlen(source));
  if (length == 0) return {};
  int n = sys::MultiByteToWideChar(code_page, 0, source, length, nullptr, 0);
  if (n > 0) {
    std::wstring out(static_cast<std::size_t>(n) + 10, L'\0');
    int done = sys::MultiByteToWideChar(code_page, 0, source, length, out.data(),
                                        static_cast<int>(out.size()));
    out.resize(done > 0 ? static_cast<std::size_t>(done) : 0);
    return out;
  }
  // The error is read before mlang() runs, because loading the library could replace it. Any other
  // error ends here with an empty result.
  if (sys::GetLastError() != sys::ERROR_INVALID_PARAMETER || !mlang().to_wide) return {};
  unsigned cp = ResolveCodePage(code_page);
  sys::DWORD mode = 0;
  int src = length, m = 0;
  if (mlang().to_wide(&mode, cp, source, &src, nullptr, &m) != sys::S_OK || m <= 0) return {};
  std::wstring out(static_cast<std::size_t>(m) + 10, L'\0');
  // The measuring call receives mode and src by pointer and may change them, so both are set
  // afresh for the real conversion.
  mode = 0;
  src = length;
  int done = static_cast<int>(out.size());
  if (mlang().to_wide(&mode, cp, source, &src, out.data(), &done) != sys::S_OK) return {};
  out.resize(done > 0 ? static_cast<std::size_t>(done) : 0);
  return out;
}

// Takes the same two steps as MultiByteToWideString. Characters and bytes can differ in number, so
// the output size comes from the measuring call and never from length.
std::string WideToMultiByteString(const wchar_t* source, int length, unsigned code_page) {
  if (empty_input(source, length)) return {};
  if (length == -1) length = static_cast<int>(std::wcslen(source));
  if (length == 0) return {};
  int n = sys::WideCharToMultiByte(code_page, 0, source, length, nullptr, 0);
  if (n > 0) {
    std::string out(static_cast<std::size_t>(n) + 10, '\0');
    int done = sys::WideCharToMultiByte(code_page, 0, source, length, out.data(),
                                        static_cast<int>(out.size()));
    out.resize(done > 0 ? static_cast<std::size_t>(done) : 0);
    return out;
  }
  if (sys::GetLastError() != sys::ERROR_INVALID_PARAMETER || !mlang().to_narrow) return {};
  // MLang is given the actual code page number, since the pseudo values have meaning only to the
  // system conversion.
  unsigned cp = ResolveCodePage(code_page);
  sys::DWORD mode = 0;
  int src = length, m = 0;
  if (mlang().to_narrow(&mode, cp, source, &src, nullptr, &m) != sys::S_OK || m <= 0) return {};
  std::string out(static_cast<std::size_t>(m) + 10, '\0');
  mode = 0;
  src = length;
  int done = static_cast<int>(out.size());
  if (mlang().to_narrow(&mode, cp, source, &src, out.data(), &done) != sys::S_OK) return {};
  out.resize(done > 0 ? static_cast<std::size_t>(done) : 0);
  return out;
}

unsigned ResolveCodePage(unsigned code_page) {
  switch (code_page) {
    case sys::CP_ACP: return sys::GetACP();
    case sys::CP_OEMCP: return sys::GetOEMCP();
    case sys::CP_MACCP:
    case sys::CP_THREAD_ACP:
    case sys::CP_SYMBOL: {
      sys::CodePageInfo info;
      return sys::GetCPInfoEx(code_page, &info) ? info.code_page : code_page;
    }
    default: return code_page;
  }
}

std::wstring TrimWhitespace(const wchar_t* text, int length) {
  if (empty_input(text, length)) return {};
  std::size_t n = text_length(text, length);
  std::vector<std::uint16_t> types(n);
  if (n == 0 || !sys::GetStringTypeExW(1041, sys::CT_CTYPE1, text, static_cast<int>(n), types.data()))
    return std::wstring(text, n);
  // The range is half open. For a text of spaces only, begin reaches n, the second loop stops at
  // once and the result is empty.
  std::size_t begin = 0, end = n;
  while (begin < end && (types[begin] & sys::C1_SPACE)) ++begin;
  while (end > begin && (types[end - 1] & sys::C1_SPACE)) --end;
  return std::wstring(text + begin, end - begin);
}

std::wstring NormalizeNewlines(const wchar_t* text, int length) {
  if (empty_input(text, length)) return {};
  std::size_t n = text_length(text, length);
  std::wstring out;
  out.reserve(n + n / 8);
  for (std::size_t i = 0; i < n; ++i) {
    wchar_t c = text[i];
    if (c == L'\r' || c == L'\n') {
      // Skipping the LF makes the pair count as one break. The reverse order, LF then CR, counts
      // as two: "a\n\rb" becomes "a\r\n\r\nb".
      if (c == L'\r' && i + 1 < n && text[i + 1] == L'\n') ++i;
      out += L"\r\n";
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::wstring do_remove_no_print_char(const wchar_t* text, int length) {
  if (empty_input(text, length)) return {};
  std::size_t n = text_length(text, length);
  std::vector<std::uint16_t> types(n);
  if (n == 0 || !sys::GetStringTypeExW(1041, sys::CT_CTYPE1, text, static_cast<int>(n), types.data()))
    return std::wstring(text, n);
  std::wstring out;
  out.reserve(n);
  for (std::size_t i = 0; i < n; ++i) {
    // An ordinary space is no control character and is copied here. Tab and line breaks are both
    // control and space, so "a\tb\r\nc" becomes "a b c"; other control characters match neither
    // branch and vanish.
    if (!(types[i] & sys::C1_CNTRL)) {
      out.push_back(text[i]);
    } else if (types[i] & sys::C1_SPACE) {
      if (text[i] == L'\r' && i + 1 < n && text[i + 1] == L'\n') ++i;
      out.push_back(L' ');
    }
  }
  return out;
}
