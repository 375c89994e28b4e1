/*
 * Carries narrow, wide and printf-style text to the log. The printf-style functions format into
 * per-thread buffers, narrow text is widened by LogWriteA, and both kinds end in LogWriteW, which
 * passes them to the debugger output, the watch and the end of the file. One mutex guards the
 * path, the watch call and the file write, so texts from several threads do not mix in the file.
 * Until LogOpen or LogSetPath supplies a path, text reaches only the debugger output and the
 * watch.
 */
#include "platform/log.h"
#include "platform/log_watch.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>
#include <mutex>
#include <vector>

#include "platform/file_path.h"
#include "sys/codepage.h"
#include "sys/debug_output.h"
#include "sys/file.h"

int LogEnabled = 1;

namespace detail_log {
thread_local bool quiet = false;
bool On() { return LogEnabled && !quiet; }
}  // namespace detail_log

// The earlier value is saved instead of assuming false, so the end of an inner scope leaves the
// outer one quiet.
LogQuietScope::LogQuietScope() : previous_(detail_log::quiet) { detail_log::quiet = true; }
LogQuietScope::~LogQuietScope() { detail_log::quiet = previous_; }
bool LogQuietOnThisThread() { return detail_log::quiet; }

namespace {

constexpr std::size_t kBufferChars = 131072;
// Leaves room behind the text for "\r\n" and the terminator: the last index written is 131066 + 2
// = 131068, inside the 131072 of the buffer.
constexpr std::size_t kMaxFormatted = 131066;
constexpr std::size_t kMaxConverted = 131070;

// Built on first use, so code that logs during static initialisation finds a constructed mutex.
std::mutex& log_mutex() {
  static std::mutex m;
  return m;
}

std::wstring& log_path() {
  static std::wstring path;
  return path;
}

// A character above 0xFFFF becomes a surrogate pair, low byte first: 0x1F600 leaves 0xF600, which
// gives D83D and DE00, written as 3D D8 00 DE. Values past 0x10FFFF become U+FFFD.
void append_utf16le(std::string& out, const wchar_t* text) {
  for (const wchar_t* p = text; *p; ++p) {
    std::uint32_t c = static_cast<std::uint32_t>(*p);
    if (c >= 0x10000 && c <= 0x10FFFF) {
      c -= 0x10000;
      std::uint16_t hi = static_cast<std::uint16_t>(0xD800 + (c >> 10));
      std::uint16_t lo = static_cast<std::uint16_t>(0xDC00 + (c & 0x3FF));
      out.push_back(static_cast<char>(hi & 0xFF));
      out.push_back(static_cast<char>(hi >> 8));
      out.push_back(static_cast<char>(lo & 0xFF));
      out.push_back(static_cast<char>(lo >> 8));
    } else {
      if (c > 0xFFFF) c = 0xFFFD;
      out.push_back(static_cast<char>(c & 0xFF));
      out.push_back(static_cast<char>(c >> 8));
    }
  }
}

// A log file that cannot be written is said once per path on standard
// error (with the system's reason); the game goes on without it.
void report_unwritable(const std::wstring& path, int err) {
  static std::wstring said;  // under the log lock
  if (said == path) return;
  said = path;
  const std::string line =
      "varune: cannot write the log file \"" + sys::WideToUtf8(path) + "\": " + std::strerror(err) + "\n";
  std::fputs(line.c_str(), stderr);
  std::fflush(stderr);
}

}  // namespace

const std::wstring& LogOpen() {
  {
    std::lock_guard<std::mutex> lock(log_mutex());
    if (!log_path().empty()) return log_path();
  }
  // Resolved outside the log lock: the resolver may log.
  wchar_t name[64];
  std::swprintf(name, 64, L"%ls.log", L"brevane_1");
  std::vector<wchar_t> buffer(kFilePathChars);
  FormatFilePathW(buffer.data(), UserPathTable, 0, name);
  // Another thread may have set a path while the lock was free; the path stored first is kept.
  std::lock_guard<std::mutex> lock(log_mutex());
  std::wstring& path = log_path();
  if (path.empty()) path = buffer.data();
  return path;
}

std::wstring LogCurrentPath() {
  std::lock_guard<std::mutex> lock(log_mutex());
  return log_path();
}

void LogSetPath(const std::wstring& path) {
  std::lock_guard<std::mutex> lock(log_mutex());
  log_path() = path;
}

namespace {
std::atomic<void (*)(const wchar_t*)> g_log_watch{nullptr};
}  // namespace

void LogSetWatch(void (*watch)(const wchar_t* text)) { g_log_watch.store(watch); }

// Tests neither LogEnabled nor the quiet flag; the printf-style functions and LogWriteRawA do that
// before they get here.
void LogWriteW(const wchar_t* text) {
  if (!text || text[0] == 0) return;
  sys::OutputDebugStringW(text);
  std::lock_guard<std::mutex> lock(log_mutex());
  if (void (*watch)(const wchar_t*) = g_log_watch.load()) watch(text);
  const std::wstring& path = log_path();
  if (path.empty()) return;
  sys::File file;
  if (!file.Open(path, sys::FileMode::OpenAlways)) {
    report_unwritable(path, errno);
    return;
  }
  std::int64_t pos = 0;
  if (!file.Seek(0, 2, &pos)) {
    report_unwritable(path, errno);
    return;
  }
  std::string bytes;
  // An end position of 0 means the file is new or emptied, so the byte-order mark goes in front of
  // this text.
  if (pos == 0) bytes = "\xFF\xFE";
  append_utf16le(bytes, text);
  if (!file.Write(bytes.data(), bytes.size())) report_unwritable(path, errno);
}

void LogWriteA(const char* text) {
  if (!text || text[0] == 0) return;
  std::size_t len = std::strlen(text);
  std::wstring wide = sys::Cp932ToWide(std::string_view(text, len));
  if (wide.size() > kMaxConverted - 1) wide.resize(kMaxConverted - 1);
  LogWriteW(wide.c_str());
}

void LogWriteRawA(const char* text) {
  if (detail_log::On()) LogWriteA(text);
}

void LogVPrintf(const char* format, va_list args) {
  if (!detail_log::On()) return;
  thread_local std::vector<char> buffer(kBufferChars);
  int n = std::vsnprintf(buffer.data(), kMaxFormatted + 1, format, args);
  // vsnprintf returns the length it wanted, not what it stored: a result of 200000 is cut to
  // 131066 so the line end stays in the buffer. A format error gives 0 and logs an empty line.
  std::size_t len = n < 0 ? 0 : std::min<std::size_t>(static_cast<std::size_t>(n), kMaxFormatted);
  buffer[len] = '\r';
  buffer[len + 1] = '\n';
  buffer[len + 2] = 0;
  LogWriteA(buffer.data());
}

void LogPrintf(const char* format, ...) {
  if (!detail_log::On()) return;
  va_list args;
  va_start(args, format);
  LogVPrintf(format, args);
  va_end(args);
}

void LogPrintfW(const wchar_t* format, ...) {
  if (!detail_log::On()) return;
  thread_local std::vector<wchar_t> buffer(kBufferChars);
  va_list args;
  va_start(args, format);
  int n = std::vswprintf(buffer.data(), kMaxFormatted + 1, format, args);
  va_end(args);
  std::size_t len;
  if (n >= 0) {
    len = static_cast<std::size_t>(n);
  } else {
    // vswprintf fails on truncation; keep what fits.
    buffer[kMaxFormatted] = 0;
    // The terminator forced in above keeps this search inside the buffer.
    len = std::wcslen(buffer.data());
  }
  buffer[len] = L'\r';
  buffer[len + 1] = L'\n';
  buffer[len + 2] = 0;
  LogWriteW(buffer.data());
}
