/*
 * Reads, waits on and sets time through one replaceable source, and converts between Unix seconds
 * and calendar fields. The global functions at the end fetch the current source on each call, so a
 * newly installed one takes effect at once. Wall time travels as signed microseconds, split into
 * seconds and a remainder that is never negative before it becomes a SYSTEMTIME. Tick counts come
 * from the monotonic clock and do not follow changes to the wall time.
 */
#include "platform/clock.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <ctime>
#include <thread>

namespace platform {
namespace {

class RealClock final : public ClockSource {
 public:
  int64_t UtcMicros() override {
    timespec ts{};
    clock_gettime(CLOCK_REALTIME, &ts);
    return static_cast<int64_t>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
  }
  int32_t LocalOffsetSeconds(int64_t utcSeconds) override {
    time_t t = static_cast<time_t>(utcSeconds);
    tm local{};
    localtime_r(&t, &local);
    return static_cast<int32_t>(local.tm_gmtoff);
  }
  uint64_t MonotonicMillis() override {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
  }
  void SleepMillis(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  bool SetUtcMicros(int64_t micros) override {
    timespec ts{};
    ts.tv_sec = static_cast<time_t>(micros / 1000000);
    ts.tv_nsec = static_cast<long>(micros % 1000000) * 1000L;
    return clock_settime(CLOCK_REALTIME, &ts) == 0;
  }
};

RealClock g_real;
std::atomic<ClockSource*> g_source{&g_real};
std::atomic<void (*)()> g_advanceHook{nullptr};

// Days from 1970-01-01 to the given civil date (proleptic Gregorian).
int64_t DaysFromCivil(int64_t y, unsigned m, unsigned d) {
  // January and February count as months of the year before, so the year starts in March and a
  // leap day is its last day.
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  // Day of the March-based year. For 1970-01-01 this is (153 * 10 + 2) / 5 = 306, in year 369 of
  // era 4; the return line then gives 584388 + 135080 - 719468 = 0.
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<int64_t>(doe) - 719468;
}

}  // namespace

void InstallClock(ClockSource* source) {
  g_source.store(source ? source : &g_real);
  // Comes after the store, so the hook already reads the new source.
  NotifyClockAdvanced();
}

ClockSource& CurrentClock() { return *g_source.load(); }

void SetClockAdvanceHook(void (*hook)()) { g_advanceHook.store(hook); }

void NotifyClockAdvanced() {
  if (auto hook = g_advanceHook.load()) hook();
}

SYSTEMTIME SystemTimeFromUnix(int64_t seconds, uint16_t milliseconds) {
  int64_t days = seconds / 86400;
  int64_t rem = seconds % 86400;
  // Division rounds toward zero, so times before 1970 need a borrow: -1 second becomes day -1 and
  // 86399 seconds, which is 1969-12-31 23:59:59.
  if (rem < 0) {
    rem += 86400;
    --days;
  }
  // Civil date from days (inverse of DaysFromCivil).
  const int64_t z = days + 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(z - era * 146097);
  // Takes the leap days out before dividing by 365. The last term matters on the final day of an
  // era: for doe 146096 it gives 145999 / 365 = 399, where 146000 would give 400.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t y = static_cast<int64_t>(yoe) + era * 400;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  const unsigned d = doy - (153 * mp + 2) / 5 + 1;
  // mp counts from March as 0, so 10 and 11 are January and February, and the year goes up by one
  // for them below.
  const unsigned m = mp < 10 ? mp + 3 : mp - 9;
  SYSTEMTIME st{};
  st.wYear = static_cast<uint16_t>(y + (m <= 2));
  st.wMonth = static_cast<uint16_t>(m);
  st.wDay = static_cast<uint16_t>(d);
  // 1970-01-01 was a Thursday.
  int64_t dow = (days + 4) % 7;
  if (dow < 0) dow += 7;
  st.wDayOfWeek = static_cast<uint16_t>(dow);
  st.wHour = static_cast<uint16_t>(rem / 3600);
  st.wMinute = static_cast<uint16_t>((rem % 3600) / 60);
  st.wSecond = static_cast<uint16_t>(rem % 60);
  st.wMilliseconds = milliseconds;
  return st;
}

int64_t UnixFromSystemTime(const SYSTEMTIME& st) {
  return DaysFromCivil(st.wYear, st.wMonth, st.wDay) * 86400 + st.wHour * 3600 + st.wMinute * 60 + st.wSecond;
}

}  // namespace platform

void GetSystemTime(SYSTEMTIME* out) {
  const int64_t us = platform::CurrentClock().UtcMicros();
  int64_t s = us / 1000000;
  int64_t rest = us % 1000000;
  if (rest < 0) {
    rest += 1000000;
    --s;
  }
  *out = platform::SystemTimeFromUnix(s, static_cast<uint16_t>(rest / 1000));
}

void GetLocalTime(SYSTEMTIME* out) {
  // One reference serves both reads, so the instant and its offset come from the same source.
  auto& clock = platform::CurrentClock();
  const int64_t us = clock.UtcMicros();
  int64_t s = us / 1000000;
  int64_t rest = us % 1000000;
  if (rest < 0) {
    rest += 1000000;
    --s;
  }
  *out = platform::SystemTimeFromUnix(s + clock.LocalOffsetSeconds(s), static_cast<uint16_t>(rest / 1000));
}

int64_t UnixTimeNow() {
  const int64_t us = platform::CurrentClock().UtcMicros();
  // Rounds down on both sides of 1970: -1 microsecond gives second -1, not 0.
  return us >= 0 ? us / 1000000 : -((-us + 999999) / 1000000);
}

uint32_t GetTickCount() { return static_cast<uint32_t>(platform::CurrentClock().MonotonicMillis()); }

uint64_t GetTickCount64() { return platform::CurrentClock().MonotonicMillis(); }

void Sleep(uint32_t ms) { platform::CurrentClock().SleepMillis(ms); }

BOOL SetSystemClock(const SYSTEMTIME& utc) {
  if (utc.wMonth < 1 || utc.wMonth > 12 || utc.wDay < 1 || utc.wDay > 31 || utc.wHour > 23 || utc.wMinute > 59 ||
      utc.wSecond > 59 || utc.wMilliseconds > 999) {
    return FALSE;
  }
  const int64_t micros = platform::UnixFromSystemTime(utc) * 1000000 + static_cast<int64_t>(utc.wMilliseconds) * 1000;
  // Refusing times before 1970 also keeps the nanosecond part in RealClock::SetUtcMicros from
  // going negative.
  if (micros < 0) return FALSE;
  return platform::CurrentClock().SetUtcMicros(micros) ? TRUE : FALSE;
}
