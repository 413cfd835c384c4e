/*
 * Compares two times of day as seconds since midnight.
 */
#include "station/activation/time_due.h"

namespace {
int32_t SecondOfDay(const SYSTEMTIME& t) { return t.wHour * 3600 + t.wMinute * 60 + t.wSecond; }
}  // namespace

int32_t IsTimeDue(const SYSTEMTIME& now, const SYSTEMTIME& target) {
  const int32_t n = SecondOfDay(now);
  const int32_t t = SecondOfDay(target);
  if (n - t >= 1 && n - t <= 29) return 1;
  // Target 86390 (23:59:50) and now 5 give 86400 - 86390 + 5 = 15, due. Targets below 86371 have a
  // window that ends before midnight.
  return t >= 86371 && 86400 - t + n <= 29 ? 1 : 0;
}
