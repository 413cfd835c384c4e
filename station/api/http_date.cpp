/*
 * Builds the date from the system's UTC clock with its own English day and month names, so the
 * text does not depend on the locale.
 */
#include "station/api/http_date.h"

#include <cstdio>

#include "platform/clock.h"

void FormatHttpDate(char* out) {
  static constexpr const char* kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  static constexpr const char* kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                            "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  SYSTEMTIME now{};
  GetSystemTime(&now);
  // wMonth counts from 1, so November (11) takes index 10.
  const unsigned month = now.wMonth >= 1 && now.wMonth <= 12 ? now.wMonth - 1u : 0u;
  std::snprintf(out, 30, "%s, %02u %s %04u %02u:%02u:%02u GMT", kDays[now.wDayOfWeek % 7], now.wDay % 100u,
                kMonths[month], now.wYear % 10000u, now.wHour % 100u, now.wMinute % 100u, now.wSecond % 100u);
}
