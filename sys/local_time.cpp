/*
 * Reads the system clock and breaks it into calendar fields, in UTC or local time. LocalTime asks
 * ZoneKnown first, because the C library quietly falls back to UTC when zone data is missing,
 * which would then pass for local time.
 */
#include "sys/local_time.h"

#include <sys/stat.h>

#include <cctype>
#include <ctime>
#include <string>

#include "sys/file.h"

namespace sys {

namespace {

CalendarTime FromTm(const std::tm& t) {
  // tm counts years from 1900 and months from 0, so 124 and 0 become 2024 and 1.
  return CalendarTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}

bool FileExists(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Whether the C library has real zone data for this process.
bool ZoneKnown() {
  std::string tz = GetEnv("TZ");
  // Unset and empty TZ mean different things here, so presence is asked for apart from the text.
  const bool set = std::getenv("TZ") != nullptr;
  if (!set) return FileExists("/etc/localtime");
  if (tz.empty()) return true;  // TZ="" is UTC by definition
  if (tz[0] == ':') tz.erase(0, 1);
  // A POSIX rule ("IST-5:30", "JST-9") carries its own offset.
  if (!tz.empty() && tz.find('/') == std::string::npos) {
    for (char c : tz) {
      if (std::isdigit(static_cast<unsigned char>(c))) return true;
    }
  }
  if (tz.empty()) return FileExists("/etc/localtime");
  if (tz[0] == '/') return FileExists(tz);
  if (tz.find("..") != std::string::npos) return false;
  std::string dir = GetEnv("TZDIR");
  if (dir.empty()) dir = "/usr/share/zoneinfo";
  return FileExists(dir + "/" + tz);
}

}  // namespace

CalendarTime UtcTime() {
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  ::gmtime_r(&now, &t);
  return FromTm(t);
}

bool LocalTime(CalendarTime* local, int* offset_minutes) {
  if (!ZoneKnown()) return false;
  ::tzset();
  const std::time_t now = std::time(nullptr);
  std::tm t{};
  if (!::localtime_r(&now, &t)) return false;
  if (local) *local = FromTm(t);
  // tm_gmtoff is in seconds east of UTC: 19800 becomes 330.
  if (offset_minutes) *offset_minutes = static_cast<int>(t.tm_gmtoff / 60);
  return true;
}

}  // namespace sys
