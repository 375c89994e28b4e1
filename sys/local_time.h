#pragma once
// The wall-clock date and time, local and UTC, and whether time-zone data
// is available (GetTimeZoneInformation's question).
#include <cstdint>

namespace sys {

struct CalendarTime {
  int year = 0, month = 0, day = 0;  // month 1..12
  int hour = 0, minute = 0, second = 0;
};

// UTC now.
CalendarTime UtcTime();
// Local time now and the offset from UTC in minutes (east positive);
// false when the zone is unknown: TZ names zone data that does not exist,
// or TZ is unset and there is no /etc/localtime.
bool LocalTime(CalendarTime* local, int* offset_minutes);

}  // namespace sys
