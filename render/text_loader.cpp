/*
 * Cuts a text into tokens, skips // comments and feeds a reader's Parse. SetText keeps two copies
 * of equal layout: the tokenizer writes NULs into the working copy, while comment skipping and
 * line counting read the untouched one at the same offsets. Parse gets the first token and can
 * pull the rest through NextToken or the Read methods; Error reports the current token's line.
 * Keywords and numbers are converted by free functions that keep no state.
 */
#include "render/text_loader.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "platform/file_access.h"
#include "platform/log.h"
#include "platform/text.h"
#include "sys/codepage.h"
#include "vlib/sjis.h"

namespace detail_text_loader {

constexpr std::size_t kMessageLimit = 8192;  // the whole line, NUL included
constexpr std::size_t kCallerLimit = 4096;   // the caller's part

// The next character: a lead byte with a byte after it counts as two.
char* CharNext(char* p) {
  return varune::sjis::is_lead_byte(static_cast<unsigned char>(*p)) && p[1] != 0 ? p + 2 : p + 1;
}

bool IsLineEnd(char c) { return c == '\r' || c == '\n'; }

// A keyword's number is its position here, so "@texture" is 0 and "none" is 28; inserting or
// moving an entry renumbers those after it.
constexpr std::string_view kKeywords[] = {
    "@texture", "@material", "@blend", "@layer", "@zenable", "@zwrite", "@cull", "@poket", "@clip",
    "@trans", "@water", "@reflect", "@reflect_caster", "@bump", "@bumpmap", "@cubemap", "@normalmap",
    "@multi", "@scroll", "@anime", "@caster", "@receiver", "@zbias", "@trace", "@effect_only",
    "@normal_light", "@fog_disable", "@light_disable",
    "none", "copy", "copya", "copym", "mask", "step", "multi", "anti", "alpha0", "alpha", "alpha2",
    "alpha3", "add0", "add", "sub",
    "true", "false", "usew", "only", "cw", "ccw", "cw_ccw", "ccw_cw",
    "@title", "@bg_image", "@bg_color", "@bg_form", "@sky", "@camera", "@camera_pos", "@camera_axis",
    "@camera_angle", "@camera_zoom", "@camera_speed", "@camera_offset", "@perspective", "@light",
    "@light_diffuse", "@light_specular", "@light_ambient", "@light_dir", "@ambient", "@specular", "@fog",
    "@shadow", "@shadowmap", "@glare",
    "flat", "pipe", "sphere", "landscape",
};
static_assert(sizeof kKeywords / sizeof kKeywords[0] == kTextKeywordCount);
static_assert(kTextKeywordCount == 79);

// printf into a string of any length.
std::string FormatV(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  const int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return std::string();
  std::string out(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(out.data(), out.size(), format, args);
  out.resize(static_cast<std::size_t>(n));
  return out;
}

std::string Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string Format(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string out = FormatV(format, args);
  va_end(args);
  return out;
}

// The longest prefix of at most limit - 1 bytes that keeps double-byte
// characters whole.
std::string Cut(const std::string& text, std::size_t limit) {
  return std::string(varune::sjis::truncate_to(text, limit - 1));
}

}  // namespace detail_text_loader

CTextLoader::CTextLoader(const char* reader_name) : name(reader_name ? reader_name : ""), file_name("*") {}

CTextLoader::~CTextLoader() = default;

// Passed as an argument, not as the format, so a percent sign in a file name or token prints as it
// is.
void CTextLoader::Report(const char* message) { LogPrintf("%s", message); }

const char* CTextLoader::Delimiters() { return ", \t\r\n"; }

bool CTextLoader::IsComment(const char* t) { return t && t[0] == '/' && t[1] == '/'; }

bool CTextLoader::IsDirective(const char* t) { return t && t[0] == '@'; }

bool CTextLoader::IsNumberStart(const char* t) {
  return t && ((t[0] >= '0' && t[0] <= '9') || t[0] == '+' || t[0] == '-');
}

bool CTextLoader::IsNumberChar(const char* t) { return IsNumberStart(t) || (t && t[0] == '.'); }

bool CTextLoader::LoadFile(const char* path) {
  const std::wstring wide = path ? MultiByteToWideString(path, -1, sys::CP_THREAD_ACP) : std::wstring();
  sys::LocalBlock block = LoadFileBlockW(path ? wide.c_str() : nullptr);
  // A file that yields no data fails here, before the earlier text and file name are replaced.
  if (!block || block.size() == 0) return false;
  file_name = path;
  return SetText(block.data(), block.size());
}

bool CTextLoader::SetText(const void* data, std::size_t length) {
  // Two closing NULs: for "ab" the token ends at offset 2 and position_ becomes 3, where the next
  // call finds the end.
  std::vector<char> copy(length + 2, '\0');
  if (length) std::memcpy(copy.data(), data, length);
  text = copy;
  work = copy.data();
  work_size_ = copy.size();
  pushed_back = 0;
  position_ = nullptr;
  token = TokenizeText(work, Delimiters());
  SkipComments();
  const bool ok = Parse(token);
  // The working copy dies on return, so the pointers into it are cleared; a token that Parse wants
  // to keep has to be copied before then.
  work = nullptr;
  token = nullptr;
  position_ = nullptr;
  work_size_ = 0;
  return ok;
}

const char* CTextLoader::NextToken() {
  // A token put back is handed out once more without moving on in the text.
  if (pushed_back) {
    pushed_back = 0;
    return token;
  }
  token = TokenizeText(nullptr, Delimiters());
  SkipComments();
  return token;
}

char* CTextLoader::TokenizeText(char* start, const char* delimiters) {
  char* p = start ? start : position_;
  // strchr also finds the terminating NUL, so without the test for 0 the end of the text would
  // count as a delimiter.
  auto is_delimiter = [delimiters](char c) { return c != 0 && std::strchr(delimiters, c) != nullptr; };
  while (p && is_delimiter(*p)) p = detail_text_loader::CharNext(p);
  if (!p || *p == 0) {
    position_ = nullptr;
    return nullptr;
  }
  char* begin = p;
  char* end = p;
  // A quoted token may hold delimiters: "a b" is one token, without its quotes. There is no
  // escape, and a missing closing quote takes the rest of the text.
  if (*p == '"') {
    begin = end = p + 1;
    while (*end != 0 && *end != '"') end = detail_text_loader::CharNext(end);
  } else {
    while (*end != 0 && !is_delimiter(*end)) ++end;
  }
  // `end` is at most the first of the two closing NULs, so the byte after
  // it is still inside the copy.
  *end = 0;
  position_ = end + 1;
  return begin;
}

void CTextLoader::SkipComments() {
  const std::size_t length = text.size() >= 2 ? text.size() - 2 : 0;
  while (token && IsComment(token)) {
    // The tokenizer may have overwritten the line end after the token with a NUL, so it is looked
    // up in text. In "// a\r\nb" the CR is at 4, and tokenizing restarts at 6 with "b".
    std::size_t i = static_cast<std::size_t>(token - work);
    while (i < length && !detail_text_loader::IsLineEnd(text[i])) ++i;
    if (i >= length) {
      token = nullptr;
      position_ = nullptr;
      return;
    }
    i += text[i] == '\r' && i + 1 < length && text[i + 1] == '\n' ? 2 : 1;
    token = TokenizeText(work + i, Delimiters());
  }
}

int CTextLoader::LineOf(std::size_t offset) const {
  const std::size_t length = text.size() >= 2 ? text.size() - 2 : 0;
  int line = 1;
  // A line end lies at its CR or lone LF; the offset's line is the one
  // whose end is not before it.
  for (std::size_t i = 0; i < length && i < offset; ++i) {
    if (text[i] == '\r') {
      if (i + 1 < length && text[i + 1] == '\n') ++i;
    } else if (text[i] != '\n') {
      continue;
    }
    if (line < INT_MAX) ++line;
  }
  return line;
}

void CTextLoader::Error(const char* format, ...) {
  // Without a token the largest offset makes LineOf count to the end, so the text's last line is
  // reported.
  const std::size_t offset =
      token && work ? static_cast<std::size_t>(token - work) : std::numeric_limits<std::size_t>::max();
  const std::string head = detail_text_loader::Cut(
      detail_text_loader::Format("%s: error: file(%s): line(%d): ", name.c_str(), file_name.c_str(),
                                 LineOf(offset)),
      detail_text_loader::kMessageLimit);
  va_list args;
  va_start(args, format);
  const std::string body =
      detail_text_loader::Cut(detail_text_loader::FormatV(format, args), detail_text_loader::kCallerLimit);
  va_end(args);
  const std::string message = detail_text_loader::Cut(head + body, detail_text_loader::kMessageLimit);
  Report(message.c_str());
}

bool CTextLoader::ReadInt(int* out) {
  const char* t = NextToken();
  // A failed read leaves the output alone, but the token stays consumed, a directive included.
  if (!t || IsDirective(t) || !IsNumberStart(t)) return false;
  *out = TextTokenInt(t);
  return true;
}

bool CTextLoader::ReadReal(float* out) {
  const char* t = NextToken();
  if (!t || IsDirective(t) || !IsNumberChar(t)) return false;
  *out = TextTokenReal(t);
  return true;
}

bool CTextLoader::ReadName(const char** out) {
  const char* t = NextToken();
  if (!t || IsDirective(t)) return false;
  *out = t;
  return true;
}

int CTextLoader::ReadOptionalInt(int* out) {
  const char* t = NextToken();
  if (!t) return 0;
  if (IsDirective(t)) {
    // The directive goes back for the next NextToken. 0 means no value was given, and -1 a token
    // that is no number, which stays consumed.
    PutBack();
    return 0;
  }
  if (!IsNumberStart(t)) return -1;
  *out = TextTokenInt(t);
  return 1;
}

int CTextLoader::ReadOptionalReal(float* out) {
  const char* t = NextToken();
  if (!t) return 0;
  if (IsDirective(t)) {
    PutBack();
    return 0;
  }
  if (!IsNumberChar(t)) return -1;
  *out = TextTokenReal(t);
  return 1;
}

int TextTokenInt(const char* token) {
  if (!token) return 0;
  // Base 10 stops at the first other character: "12.7" gives 12 and "0x10" gives 0. Values beyond
  // int are clamped, so "3000000000" gives 2147483647.
  const long long v = std::strtoll(token, nullptr, 10);
  if (v > INT_MAX) return INT_MAX;
  if (v < INT_MIN) return INT_MIN;
  return static_cast<int>(v);
}

float TextTokenReal(const char* token) {
  if (!token) return 0.0f;
  const double v = std::strtod(token, nullptr);
  if (std::isnan(v)) return std::numeric_limits<float>::quiet_NaN();
  // Casting a value outside a float's range would be undefined, so it is caught first: "1e39"
  // becomes infinity.
  if (v > std::numeric_limits<float>::max()) return std::numeric_limits<float>::infinity();
  if (v < -std::numeric_limits<float>::max()) return -std::numeric_limits<float>::infinity();
  return static_cast<float>(v);
}

int FindTextKeyword(const char* token) {
  if (!token) return -1;
  const std::string_view t(token);
  for (int i = 0; i < kTextKeywordCount; ++i)
    if (varune::sjis::iequals(t, detail_text_loader::kKeywords[i])) return i;
  return -1;
}

// An out-of-range number gives an empty view, so FindTextKeyword's -1 may be passed straight in.
std::string_view TextKeywordName(int keyword) {
  return keyword >= 0 && keyword < kTextKeywordCount ? detail_text_loader::kKeywords[keyword] : std::string_view();
}

std::string TextLoaderMessage(std::string_view utf8) { return sys::Utf8ToCp932(utf8); }
