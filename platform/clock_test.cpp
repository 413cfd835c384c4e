/*
 * Checks the calendar conversions against known dates, and the global time functions against a
 * fake clock. Each FakeClock is a local object that the global functions read from while it lives,
 * so the expected values are exact and no test waits for real time to pass.
 */
#include "platform/clock.h"

#include <gtest/gtest.h>

#include "tests/support/fake_clock.h"

namespace {

TEST(Clock, CalendarConversionsRoundTrip) {
  struct Case {
    int64_t unix;
    uint16_t y, mo, d, h, mi, s, dow;
  };
  const Case cases[] = {
      {0, 1970, 1, 1, 0, 0, 0, 4},
      {951782400, 2000, 2, 29, 0, 0, 0, 2},        // leap day of a century leap year
      {1767225599, 2025, 12, 31, 23, 59, 59, 3},   // last second of a year
      {1767225600, 2026, 1, 1, 0, 0, 0, 4},
      {4107542400, 2100, 3, 1, 0, 0, 0, 1},        // 2100 is no leap year
  };
  for (const auto& c : cases) {
    // Each case is converted to fields and back, so a mistake in either direction shows up.
    SYSTEMTIME st = platform::SystemTimeFromUnix(c.unix);
    EXPECT_EQ(st.wYear, c.y) << c.unix;
    EXPECT_EQ(st.wMonth, c.mo) << c.unix;
    EXPECT_EQ(st.wDay, c.d) << c.unix;
    EXPECT_EQ(st.wHour, c.h) << c.unix;
    EXPECT_EQ(st.wMinute, c.mi) << c.unix;
    EXPECT_EQ(st.wSecond, c.s) << c.unix;
    EXPECT_EQ(st.wDayOfWeek, c.dow) << c.unix;
    EXPECT_EQ(platform::UnixFromSystemTime(st), c.unix);
  }
}

TEST(Clock, FakeClockDrivesEveryRead) {
  // The one-hour offset puts local time in the next year, which shows that the offset is applied
  // before the date is worked out.
  testing_support::FakeClock clock(1767225599, 3600);  // 2025-12-31 23:59:59 UTC, local UTC+1
  SYSTEMTIME utc{}, local{};
  GetSystemTime(&utc);
  GetLocalTime(&local);
  EXPECT_EQ(utc.wYear, 2025);
  EXPECT_EQ(local.wYear, 2026);
  EXPECT_EQ(local.wHour, 0);
  EXPECT_EQ(local.wSecond, 59);
  EXPECT_EQ(UnixTimeNow(), 1767225599);

  const uint32_t tick = GetTickCount();
  Sleep(2000);  // advances instead of waiting
  EXPECT_EQ(GetTickCount() - tick, 2000u);
  EXPECT_EQ(UnixTimeNow(), 1767225601);
}

TEST(Clock, TickCountWrapsAt32Bits) {
  testing_support::FakeClock clock;
  clock.SetTickCount(0xFFFFFFF0ull);
  const uint32_t before = GetTickCount();
  clock.AdvanceMillis(0x20);
  // The count goes from 0xFFFFFFF0 to 0x10, and unsigned subtraction still gives 0x20.
  EXPECT_EQ(static_cast<uint32_t>(GetTickCount() - before), 0x20u);
  EXPECT_EQ(GetTickCount64(), 0x100000010ull);
}

TEST(Clock, SetSystemClockRejectsBadTimeAndNeverCrashes) {
  SYSTEMTIME bad{};
  bad.wYear = 2026;
  // No fake clock is installed here; the month check fails before any source is asked to change.
  bad.wMonth = 13;
  bad.wDay = 1;
  EXPECT_EQ(SetSystemClock(bad), FALSE);
}

TEST(Clock, SetSystemClockMovesTheInstalledSourceOnly) {
  testing_support::FakeClock clock(1773576000);
  const uint64_t ticks = GetTickCount64();
  const SYSTEMTIME target = platform::SystemTimeFromUnix(1773576000 + 7200, 250);
  EXPECT_EQ(SetSystemClock(target), TRUE);
  EXPECT_EQ(platform::CurrentClock().UtcMicros(), (1773576000 + 7200) * 1000000LL + 250000);
  // Moving the wall clock must leave the tick count alone.
  EXPECT_EQ(GetTickCount64(), ticks);
}

}  // namespace
