#pragma once
// The log file: UTF-16LE with a byte-order mark, one per user, emptied at each
// start, opened and closed for every text. Every text also goes to the
// debugger output (sys::OutputDebugStringW).
#include <cstdarg>
#include <string>

// While 0, LogPrintf, LogPrintfW and LogWriteRawA do nothing.
extern int LogEnabled;

// The same for the calling thread only, while a LogQuietScope lives on it
// (scopes nest); other threads keep writing.
class LogQuietScope {
 public:
  LogQuietScope();
  ~LogQuietScope();
  LogQuietScope(const LogQuietScope&) = delete;
  LogQuietScope& operator=(const LogQuietScope&) = delete;

 private:
  bool previous_;
};
bool LogQuietOnThisThread();

// Sets the log path once (the product's "%s.log" in the user folder) and
// returns it.
const std::wstring& LogOpen();
// The path in use (empty while none is set); sets nothing.
std::wstring LogCurrentPath();
// Test seam: points the log at a given file (empty: no file).
void LogSetPath(const std::wstring& path);

void LogWriteW(const wchar_t* text);
// Narrow text in the thread's ANSI code page (CP932).
void LogWriteA(const char* text);
void LogWriteRawA(const char* text);
// printf-style line; "\r\n" is appended.
void LogPrintf(const char* format, ...) __attribute__((format(printf, 1, 2)));
void LogVPrintf(const char* format, va_list args);
// Wide printf-style line (use %ls for wide string arguments).
void LogPrintfW(const wchar_t* format, ...);
