/*
 * Converts text between narrow code pages and wchar_t with iconv. The public converters resolve
 * pseudo code pages, convert the whole source into a temporary buffer and then copy it out, so
 * asking for the size costs as much as converting. Descriptor supplies the iconv handle, normally
 * from a per-thread cache, because a handle carries state that two threads must not share. The
 * string helpers at the end skip the size protocol and use the same two conversion loops.
 */
#include "sys/codepage.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <map>
#include <vector>

namespace sys {

unsigned GetACP() { return CP_SJIS; }
unsigned GetOEMCP() { return CP_SJIS; }
unsigned GetMacCP() { return 10001; }

namespace {

// Resolves pseudo code pages; returns 0 for code pages with no conversion.
unsigned real_code_page(unsigned cp) {
  // CP_ACP and CP_THREAD_ACP become 932 here, while CP_SYMBOL becomes 0, which callers test for
  // and reject.
  switch (cp) {
    case CP_ACP:
    case CP_THREAD_ACP: return GetACP();
    case CP_OEMCP: return GetOEMCP();
    case CP_MACCP: return GetMacCP();
    case CP_SYMBOL: return 0;
    default: return cp;
  }
}

// The result may point into buf, as for 1252, which becomes "CP1252", so buf must outlive the use
// of the name. Null marks a code page that is not to be opened.
const char* iconv_name(unsigned cp, std::string& buf) {
  switch (cp) {
    case 932: return "CP932";
    case 65001: return "UTF-8";
    case 20127: return "ASCII";
    case 28591: return "ISO-8859-1";
    case 20932: return "EUC-JP";
    case 50220: return "ISO-2022-JP";
    case 10001: return "MACJAPANESE";
    case 1200:
    case 1201:
    case 12000:
    case 12001: return nullptr;  // not narrow code pages
    default:
      buf = "CP" + std::to_string(cp);
      return buf.c_str();
  }
}

// One cached descriptor per thread, code page and direction. After the
// thread's cache is gone (conversions from static destructors at exit) a
// descriptor is opened for the one call and closed after it.
struct DescriptorCache {
  // The key is the code page and the direction, true meaning to wide. Failed opens are stored as
  // -1 too, so an unknown code page is tried once per thread.
  std::map<std::pair<unsigned, bool>, iconv_t> map;
  bool* gone;
  explicit DescriptorCache(bool* flag) : gone(flag) {}
  ~DescriptorCache() {
    *gone = true;
    for (auto& [key, cd] : map)
      if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

iconv_t open_descriptor(unsigned cp, bool to_wide) {
  std::string buf;
  const char* name = iconv_name(cp, buf);
  if (!name) return reinterpret_cast<iconv_t>(-1);
  return to_wide ? iconv_open("WCHAR_T", name) : iconv_open(name, "WCHAR_T");
}

class Descriptor {
 public:
  Descriptor(unsigned cp, bool to_wide) {
    // A plain bool has no destructor, so it can still be read after the holder below has been
    // destroyed and has set it. Using the holder's map at that point would touch a dead object.
    thread_local bool gone = false;
    if (gone) {
      cd_ = open_descriptor(cp, to_wide);
      owned_ = true;
      return;
    }
    thread_local DescriptorCache holder(&gone);
    auto key = std::make_pair(cp, to_wide);
    auto it = holder.map.find(key);
    if (it == holder.map.end()) it = holder.map.emplace(key, open_descriptor(cp, to_wide)).first;
    cd_ = it->second;
    // A reused handle may still hold the shift state of an earlier conversion; this call puts it
    // back to the initial state.
    if (valid()) iconv(cd_, nullptr, nullptr, nullptr, nullptr);
  }
  ~Descriptor() {
    // Cached handles stay open for later calls; DescriptorCache closes them when the thread ends.
    if (owned_ && valid()) iconv_close(cd_);
  }
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t get() const { return cd_; }

 private:
  iconv_t cd_ = reinterpret_cast<iconv_t>(-1);
  bool owned_ = false;
};

bool is_sjis_lead(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Converts the whole source; fails only for an unknown code page.
bool narrow_to_wide(unsigned cp, const char* src, size_t len, std::vector<wchar_t>& out) {
  Descriptor desc(cp, true);
  if (!desc.valid()) return false;
  iconv_t cd = desc.get();
  const wchar_t bad = (cp == 932) ? L'\x30FB' : L'\xFFFD';
  out.clear();
  out.reserve(len + 1);
  char* in = const_cast<char*>(src);
  size_t in_left = len;
  wchar_t chunk[256];
  while (in_left > 0) {
    char* o = reinterpret_cast<char*>(chunk);
    size_t o_left = sizeof(chunk);
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    size_t produced = (sizeof(chunk) - o_left) / sizeof(wchar_t);
    out.insert(out.end(), chunk, chunk + produced);
    // A result other than -1 means the input was consumed. On -1, in and in_left already stand at
    // the first unconverted byte, and the output made before it has been kept.
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // Invalid or incomplete sequence: one replacement per character.
    out.push_back(bad);
    size_t skip = 1;
    // In CP932 a bad pair such as 0x81 0x20 is dropped as a unit and gives one U+30FB, while a
    // lead byte alone at the end skips 1. Other code pages move on by one byte. Since in_left
    // shrinks either way, the loop ends.
    if (cp == 932 && in_left >= 2 && is_sjis_lead(static_cast<unsigned char>(*in))) skip = 2;
    in += skip;
    in_left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  return true;
}

bool wide_to_narrow(unsigned cp, const wchar_t* src, size_t len, std::string& out,
                    const char* default_char, bool* used_default) {
  Descriptor desc(cp, false);
  if (!desc.valid()) return false;
  iconv_t cd = desc.get();
  const char* dflt = default_char ? default_char : "?";
  out.clear();
  out.reserve(len * 2 + 1);
  char* in = reinterpret_cast<char*>(const_cast<wchar_t*>(src));
  size_t in_left = len * sizeof(wchar_t);
  char chunk[512];
  while (in_left > 0) {
    char* o = chunk;
    size_t o_left = sizeof(chunk);
    size_t r = iconv(cd, &in, &in_left, &o, &o_left);
    out.append(chunk, sizeof(chunk) - o_left);
    if (r != static_cast<size_t>(-1)) break;
    if (errno == E2BIG) continue;
    // One unmappable wide character gives one copy of the default text, which may be longer than
    // one byte.
    out.append(dflt);
    if (used_default) *used_default = true;
    in += sizeof(wchar_t);
    in_left -= in_left >= sizeof(wchar_t) ? sizeof(wchar_t) : in_left;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Flush any shift state (stateful encodings).
  char* o = chunk;
  size_t o_left = sizeof(chunk);
  // ISO-2022-JP gets its escape back to ASCII here when the text ends in kanji; stateless code
  // pages add nothing.
  if (iconv(cd, nullptr, nullptr, &o, &o_left) != static_cast<size_t>(-1))
    out.append(chunk, sizeof(chunk) - o_left);
  return true;
}

}  // namespace

bool GetCPInfoEx(unsigned code_page, CodePageInfo* info) {
  unsigned cp = real_code_page(code_page);
  // The pseudo values 0 to 3 are accepted without opening a descriptor; other values must resolve
  // to a page that iconv knows.
  bool known = code_page <= CP_THREAD_ACP ||
               (cp != 0 && Descriptor(cp, true).valid());
  if (!info || !known) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return false;
  }
  info->code_page = cp;
  switch (cp) {
    case 932:
    case 936:
    case 949:
    case 950:
    case 20932: info->max_char_size = 2; break;
    case 65001: info->max_char_size = 4; break;
    default: info->max_char_size = 1; break;
  }
  return true;
}

int MultiByteToWideChar(unsigned code_page, DWORD, const char* src, int src_len, wchar_t* dst,
                        int dst_size) {
  if (!src || src_len == 0 || src_len < -1 || dst_size < 0 || (dst && dst == reinterpret_cast<const void*>(src))) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  unsigned cp = real_code_page(code_page);
  size_t len = src_len == -1 ? std::strlen(src) + 1 : static_cast<size_t>(src_len);
  std::vector<wchar_t> out;
  if (cp == 0 || !narrow_to_wide(cp, src, len, out)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = static_cast<int>(out.size());
  if (!dst || dst_size == 0) return n;
  // A short buffer still receives the characters that fit, yet the call returns 0, so callers must
  // not take the contents as complete.
  if (n > dst_size) {
    std::memcpy(dst, out.data(), static_cast<size_t>(dst_size) * sizeof(wchar_t));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, out.data(), static_cast<size_t>(n) * sizeof(wchar_t));
  return n;
}

int WideCharToMultiByte(unsigned code_page, DWORD, const wchar_t* src, int src_len, char* dst,
                        int dst_size, const char* default_char, bool* used_default) {
  if (!src || src_len == 0 || src_len < -1 || dst_size < 0) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  // Cleared up front, because the conversion loop sets it on a replacement and does not reset it.
  if (used_default) *used_default = false;
  unsigned cp = real_code_page(code_page);
  size_t len = src_len == -1 ? std::wcslen(src) + 1 : static_cast<size_t>(src_len);
  std::string out;
  if (cp == 0 || !wide_to_narrow(cp, src, len, out, default_char, used_default)) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  int n = static_cast<int>(out.size());
  if (!dst || dst_size == 0) return n;
  if (n > dst_size) {
    std::memcpy(dst, out.data(), static_cast<size_t>(dst_size));
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return 0;
  }
  std::memcpy(dst, out.data(), static_cast<size_t>(n));
  return n;
}

namespace {
std::wstring to_wide(unsigned cp, std::string_view text) {
  std::vector<wchar_t> out;
  if (text.empty() || !narrow_to_wide(cp, text.data(), text.size(), out)) return {};
  return std::wstring(out.begin(), out.end());
}
std::string to_narrow(unsigned cp, std::wstring_view text) {
  std::string out;
  if (text.empty() || !wide_to_narrow(cp, text.data(), text.size(), out, nullptr, nullptr)) return {};
  return out;
}
}  // namespace

std::wstring Cp932ToWide(std::string_view text) { return to_wide(932, text); }
std::string WideToCp932(std::wstring_view text) { return to_narrow(932, text); }
std::wstring Utf8ToWide(std::string_view text) { return to_wide(65001, text); }
std::string WideToUtf8(std::wstring_view text) { return to_narrow(65001, text); }
// The text passes through wide characters on the way, and one that CP932 lacks comes out as '?'.
std::string Utf8ToCp932(std::string_view text) { return WideToCp932(Utf8ToWide(text)); }
std::string Cp932ToUtf8(std::string_view text) { return WideToUtf8(Cp932ToWide(text)); }

}  // namespace sys
