// Time helpers: the short time stamps RTUs report, their completion to a full
// local time, and SYSTEMTIME arithmetic. All read the clock through
// platform/clock.h and keep no state.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

#pragma pack(push, 1)
// The time stamp RTUs report and records keep: plain numbers, not BCD. A year,
// when a frame carries one, travels in a separate byte as year - 2000.
struct RtuTimeStamp {
  uint8_t minute;  // 0..59
  uint8_t hour;    // 0..23
  uint8_t day;     // 1..31
  uint8_t month;   // 1..12
};
#pragma pack(pop)
static_assert(sizeof(RtuTimeStamp) == 4);

// 0 when month, day, hour, minute or second is out of range (the time stays
// as it was); else 1, after replacing a year outside 2000..2099 by the
// current local year. Day and month are not tested against each other.
int32_t ValidateSystemTime(SYSTEMTIME* time);

// A full local time from a stamp without a year: now with the stamp's month,
// day, hour and minute, one year back when that lies more than 4 hours after now.
void CompleteRtuDateSimple(const RtuTimeStamp& stamp, SYSTEMTIME* out);
// The same with a year byte and seconds 0: byte 0 applies the 4-hour rule,
// 1..3 keep the current year, 4 and above give the year 2000 + byte.
void CompleteRtuDate(const RtuTimeStamp& stamp, uint8_t yearByte, SYSTEMTIME* out);
// While the "UTC Time" option is on, converts a stamp reported in UTC to
// local time in place (and a given non-zero year byte with it); else nothing.
void RtuUtcToLocal(RtuTimeStamp* stamp, uint8_t* yearByte);

// a - b in milliseconds, both taken as they stand.
int64_t SystemTimeDiffMs(const SYSTEMTIME& a, const SYSTEMTIME& b);
// The time moved by seconds (negative moves back), day of week recomputed.
SYSTEMTIME AddSecondsToSystemTime(const SYSTEMTIME& time, int32_t seconds);
