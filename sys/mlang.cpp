/*
 * Converts text between wchar_t and the code pages named here by handing it to iconv. Both public
 * functions look up the iconv name, settle the input length and run the shared loop into a
 * std::string. They then report the size needed or copy the result out, and copy only when all of
 * it fits. Each call opens and closes its own descriptor, so nothing carries over between calls.
 */
#include "sys/mlang.h"

#include <iconv.h>

#include <cerrno>
#include <cstring>
#include <cwchar>
#include <string>
#include <vector>

namespace sys {

namespace {

// Null marks a code page not handled here; both converters answer it with E_FAIL. The UTF-16 and
// UTF-32 names spell out the byte order, so iconv adds no byte order mark on output.
const char* encoding_name(DWORD cp) {
  switch (cp) {
    case 1200: return "UTF-16LE";
    case 1201: return "UTF-16BE";
    case 12000: return "UTF-32LE";
    case 12001: return "UTF-32BE";
    case 65000: return "UTF-7";
    case 51932: return "EUC-JP-MS";
    case 51936: return "EUC-CN";
    case 51949: return "EUC-KR";
    case 54936: return "GB18030";
    case 50225: return "ISO-2022-KR";
    case 28591: return "ISO-8859-1";
    case 28592: return "ISO-8859-2";
    case 28593: return "ISO-8859-3";
    case 28594: return "ISO-8859-4";
    case 28595: return "ISO-8859-5";
    case 28596: return "ISO-8859-6";
    case 28597: return "ISO-8859-7";
    case 28598: return "ISO-8859-8";
    case 28599: return "ISO-8859-9";
    case 28605: return "ISO-8859-15";
    default: return nullptr;
  }
}

// Converts all of `in`; invalid input becomes `bad` (one per unit skipped).
bool convert(const char* to, const char* from, const char* in, std::size_t in_len,
             std::size_t in_unit, const std::string& bad, std::string* out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  out->clear();
  char* src = const_cast<char*>(in);
  std::size_t left = in_len;
  char chunk[1024];
  // A pass yields at most one chunk. iconv advances src and left itself, so after E2BIG (chunk
  // full) the next pass resumes where it stopped.
  while (left > 0) {
    char* o = chunk;
    std::size_t o_left = sizeof(chunk);
    std::size_t r = iconv(cd, &src, &left, &o, &o_left);
    out->append(chunk, sizeof(chunk) - o_left);
    if (r != static_cast<std::size_t>(-1)) break;
    if (errno == E2BIG) continue;
    out->append(bad);
    // Invalid and cut-off input both land here. The smaller value keeps left from wrapping: 3
    // bytes of UTF-16 give one character, then the odd byte is skipped alone.
    std::size_t skip = left < in_unit ? left : in_unit;
    src += skip;
    left -= skip;
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
  }
  // Encodings with shift states, such as UTF-7 and ISO-2022-KR, may need closing bytes; a call
  // without input but with an output buffer writes them.
  char* o = chunk;
  std::size_t o_left = sizeof(chunk);
  if (iconv(cd, nullptr, nullptr, &o, &o_left) != static_cast<std::size_t>(-1))
    out->append(chunk, sizeof(chunk) - o_left);
  iconv_close(cd);
  return true;
}

}  // namespace

HRESULT ConvertINetMultiByteToUnicode(DWORD* mode, DWORD encoding, const char* src, int* src_count,
                                      wchar_t* dst, int* dst_count) {
  if (mode) *mode = 0;
  const char* name = encoding_name(encoding);
  if (!name || !src_count || !dst_count || (!src && *src_count != 0)) return E_FAIL;
  // A negative count means terminated text; the terminator is neither counted nor converted.
  std::size_t len = *src_count < 0 ? std::strlen(src) : static_cast<std::size_t>(*src_count);
  std::string bytes;
  const wchar_t bad = 0xFFFD;
  // Width of one code unit, so that skipping bad input stays aligned: 2 bytes for UTF-16, 4 for
  // UTF-32, otherwise 1.
  std::size_t unit = (encoding == 1200 || encoding == 1201) ? 2 : (encoding >= 12000 && encoding <= 12001) ? 4 : 1;
  if (!convert("WCHAR_T", name, src, len, unit,
               std::string(reinterpret_cast<const char*>(&bad), sizeof(bad)), &bytes))
    return E_FAIL;
  std::size_t n = bytes.size() / sizeof(wchar_t);
  *src_count = static_cast<int>(len);
  if (!dst) {
    *dst_count = static_cast<int>(n);
    return S_OK;
  }
  // A negative capacity counts as 0, so only an empty result fits it.
  if (n > static_cast<std::size_t>(*dst_count < 0 ? 0 : *dst_count)) return E_FAIL;
  std::memcpy(dst, bytes.data(), n * sizeof(wchar_t));
  *dst_count = static_cast<int>(n);
  return S_OK;
}

HRESULT ConvertINetUnicodeToMultiByte(DWORD* mode, DWORD encoding, const wchar_t* src,
                                      int* src_count, char* dst, int* dst_count) {
  if (mode) *mode = 0;
  const char* name = encoding_name(encoding);
  if (!name || !src_count || !dst_count || (!src && *src_count != 0)) return E_FAIL;
  std::size_t len = *src_count < 0 ? std::wcslen(src) : static_cast<std::size_t>(*src_count);
  std::string bytes;
  std::string bad = "?";
  // The replacement goes straight into the encoded output, so it must already be in the target
  // encoding: 3F 00 for 1200, 00 3F for 1201. The explicit lengths keep the zero bytes.
  if (encoding == 1200) bad = std::string("?\0", 2);
  if (encoding == 1201) bad = std::string("\0?", 2);
  if (encoding == 12000) bad = std::string("?\0\0\0", 4);
  if (encoding == 12001) bad = std::string("\0\0\0?", 4);
  if (!convert(name, "WCHAR_T", reinterpret_cast<const char*>(src), len * sizeof(wchar_t),
               sizeof(wchar_t), bad, &bytes))
    return E_FAIL;
  *src_count = static_cast<int>(len);
  if (!dst) {
    *dst_count = static_cast<int>(bytes.size());
    return S_OK;
  }
  if (bytes.size() > static_cast<std::size_t>(*dst_count < 0 ? 0 : *dst_count)) return E_FAIL;
  std::memcpy(dst, bytes.data(), bytes.size());
  *dst_count = static_cast<int>(bytes.size());
  return S_OK;
}

}  // namespace sys
