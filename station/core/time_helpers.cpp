/*
 * Turns RTU stamps, which carry month, day, hour and minute but no full year, into complete system
 * times, and does arithmetic on such times. The missing fields come from the station's clock, and
 * a stamp that would then lie too far ahead is moved to the year before. Differences and sums go
 * through milliseconds since the Unix epoch, so they carry across days, months and years.
 */
#include "station/core/time_helpers.h"

#include "platform/clock.h"
#include "station/core/station_globals.h"

namespace {

constexpr int64_t kFutureSlackSeconds = 14400;  // a stamp up to 4 hours ahead is this year's

int64_t MillisOf(const SYSTEMTIME& t) { return platform::UnixFromSystemTime(t) * 1000 + t.wMilliseconds; }

SYSTEMTIME FromMillis(int64_t ms) {
  int64_t seconds = ms / 1000;
  int64_t rest = ms % 1000;
  // Division rounds toward zero, so a time before 1970 leaves a negative rest: -1 ms becomes
  // second -1 and 999 ms.
  if (rest < 0) {
    rest += 1000;
    --seconds;
  }
  return platform::SystemTimeFromUnix(seconds, static_cast<uint16_t>(rest));
}

// Now (local) with the stamp's month, day, hour and minute.
SYSTEMTIME NowWithStamp(const RtuTimeStamp& stamp, SYSTEMTIME* now) {
  GetLocalTime(now);
  SYSTEMTIME t = *now;
  t.wMonth = stamp.month;
  t.wDay = stamp.day;
  t.wHour = stamp.hour;
  t.wMinute = stamp.minute;
  return t;
}

void PullBackWhenAhead(SYSTEMTIME* t, const SYSTEMTIME& now) {
  // On 1 January a stamp of 31 December first gets the new year and lies almost a year ahead, so
  // it is put back into the old one.
  if (platform::UnixFromSystemTime(*t) - platform::UnixFromSystemTime(now) > kFutureSlackSeconds) --t->wYear;
}

}  // namespace

int32_t ValidateSystemTime(SYSTEMTIME* time) {
  if (time->wMonth < 1 || time->wMonth > 12 || time->wDay < 1 || time->wDay > 31 || time->wHour > 23 ||
      time->wMinute > 59 || time->wSecond > 59) {
    return 0;
  }
  // A year out of range is not a failure: it is replaced by the current year and the result is
  // still 1.
  if (time->wYear < 2000 || time->wYear > 2099) {
    SYSTEMTIME now;
    GetLocalTime(&now);
    time->wYear = now.wYear;
  }
  return 1;
}

void CompleteRtuDateSimple(const RtuTimeStamp& stamp, SYSTEMTIME* out) {
  SYSTEMTIME now;
  SYSTEMTIME t = NowWithStamp(stamp, &now);
  PullBackWhenAhead(&t, now);
  *out = t;
}

void CompleteRtuDate(const RtuTimeStamp& stamp, uint8_t yearByte, SYSTEMTIME* out) {
  SYSTEMTIME now;
  SYSTEMTIME t = NowWithStamp(stamp, &now);
  t.wSecond = 0;
  // Only 0 leaves the year to be judged by the clock. 1 to 3 keep the current year unchecked, and
  // 24 gives 2024.
  if (yearByte == 0) {
    PullBackWhenAhead(&t, now);
  } else if (yearByte >= 4) {
    t.wYear = static_cast<uint16_t>(2000 + yearByte);
  }
  *out = t;
}

void RtuUtcToLocal(RtuTimeStamp* stamp, uint8_t* yearByte) {
  if (!UseUtcTime) return;
  SYSTEMTIME t;
  GetSystemTime(&t);
  // In January a December stamp belongs to last year; a year byte other than 0 overrides this
  // below.
  if (stamp->month == 12 && t.wMonth == 1) --t.wYear;
  const bool withYear = yearByte != nullptr && *yearByte != 0;
  if (withYear) t.wYear = static_cast<uint16_t>(2000 + *yearByte);
  t.wMonth = stamp->month;
  t.wDay = stamp->day;
  t.wHour = stamp->hour;
  t.wMinute = stamp->minute;
  const int64_t utc = platform::UnixFromSystemTime(t);
  // The offset is looked up for the stamp's own moment, not for now, so daylight saving follows
  // the stamp's date.
  const SYSTEMTIME local =
      platform::SystemTimeFromUnix(utc + platform::CurrentClock().LocalOffsetSeconds(utc), t.wMilliseconds);
  stamp->minute = static_cast<uint8_t>(local.wMinute);
  stamp->hour = static_cast<uint8_t>(local.wHour);
  stamp->day = static_cast<uint8_t>(local.wDay);
  stamp->month = static_cast<uint8_t>(local.wMonth);
  // The shift can cross New Year: 31 December 23:30 UTC at one hour ahead turns year 24 into 25. A
  // zero byte stays zero.
  if (withYear) *yearByte = static_cast<uint8_t>(local.wYear - 2000);
}

int64_t SystemTimeDiffMs(const SYSTEMTIME& a, const SYSTEMTIME& b) { return MillisOf(a) - MillisOf(b); }

SYSTEMTIME AddSecondsToSystemTime(const SYSTEMTIME& time, int32_t seconds) {
  // Widened before multiplying, since more than 2,147,483 seconds would overflow 32 bits as
  // milliseconds.
  return FromMillis(MillisOf(time) + static_cast<int64_t>(seconds) * 1000);
}
