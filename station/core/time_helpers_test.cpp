/*
 * Checks the year completion, range check, UTC conversion and arithmetic of time_helpers.h against
 * a fake clock. The fixture sets that clock to 1 January 2026 00:30:15, one hour ahead of UTC, so
 * that stamps from late December and from a few hours ahead fall on both sides of the year change.
 * The completion and range tests run tables of cases, each a given time with the year it must lead
 * to.
 */
#include "station/core/time_helpers.h"

#include <gtest/gtest.h>

#include "station/core/station_globals.h"
#include "tests/support/fake_clock.h"

namespace {

// The day of week stays 0, so a test that expects 6 or 2 there shows that the function under test
// worked it out itself.
SYSTEMTIME Time(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s = 0, uint16_t ms = 0) {
  SYSTEMTIME t{};
  t.wYear = y;
  t.wMonth = mo;
  t.wDay = d;
  t.wHour = h;
  t.wMinute = mi;
  t.wSecond = s;
  t.wMilliseconds = ms;
  return t;
}

struct Ymdhm {
  uint16_t year, month, day, hour, minute;
};
// Compares down to the minute only. The two completion functions treat seconds differently, so
// each test checks those itself.
void ExpectTime(const SYSTEMTIME& t, Ymdhm want) {
  EXPECT_EQ(t.wYear, want.year);
  EXPECT_EQ(t.wMonth, want.month);
  EXPECT_EQ(t.wDay, want.day);
  EXPECT_EQ(t.wHour, want.hour);
  EXPECT_EQ(t.wMinute, want.minute);
}

class TimeHelpersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    clock_.SetLocalOffset(3600);
    clock_.SetLocal(2026, 1, 1, 0, 30, 15);
  }
  // The option is a global that outlives the fixture; left at 1 it would reach the tests that run
  // afterwards.
  void TearDown() override { UseUtcTime = 0; }
  testing_support::FakeClock clock_;
};

TEST_F(TimeHelpersTest, ValidateSystemTime) {
  struct Case {
    SYSTEMTIME in;
    int32_t result;
    uint16_t year;
  };
  const Case cases[] = {
      {Time(2025, 2, 31, 12, 0), 1, 2025},   // day and month are not tested against each other
      {Time(1999, 6, 1, 0, 0), 1, 2026},     // a year outside 2000..2099 becomes this year
      {Time(2100, 6, 1, 0, 0), 1, 2026},
      {Time(2030, 13, 1, 0, 0), 0, 2030},
      {Time(2030, 0, 1, 0, 0), 0, 2030},
      {Time(2030, 1, 0, 0, 0), 0, 2030},
      {Time(1999, 1, 32, 0, 0), 0, 1999},  // a refused time stays as it was
      {Time(2030, 1, 1, 24, 0), 0, 2030},
      {Time(2030, 1, 1, 0, 60), 0, 2030},
      {Time(2030, 1, 1, 0, 0, 60), 0, 2030},
  };
  for (const Case& c : cases) {
    // The function changes its argument in place, so each case works on a copy and the failure
    // message can still show the given date.
    SYSTEMTIME t = c.in;
    EXPECT_EQ(ValidateSystemTime(&t), c.result) << c.in.wMonth << "/" << c.in.wDay;
    EXPECT_EQ(t.wYear, c.year);
  }
}

TEST_F(TimeHelpersTest, CompleteRtuDateSimpleGoesBackAYearOnlyBeyondFourHoursAhead) {
  struct Case {
    RtuTimeStamp stamp;
    uint16_t year;
  };
  // The seconds of now go into the completed time, so 04:30 becomes 04:30:15, exactly 4 hours
  // after 00:30:15, and keeps the year. One minute more is beyond the limit and gives 2025.
  const Case cases[] = {
      {{50, 23, 31, 12}, 2025},  // 31 December 23:50 seen on 1 January 00:30
      {{0, 4, 1, 1}, 2026},      // 3.5 hours ahead
      {{30, 4, 1, 1}, 2026},     // exactly 4 hours ahead
      {{31, 4, 1, 1}, 2025},
  };
  for (const Case& c : cases) {
    SYSTEMTIME out{};
    CompleteRtuDateSimple(c.stamp, &out);
    ExpectTime(out, {c.year, c.stamp.month, c.stamp.day, c.stamp.hour, c.stamp.minute});
    EXPECT_EQ(out.wSecond, 15);  // seconds stay those of now
  }
}

TEST_F(TimeHelpersTest, CompleteRtuDateByYearByte) {
  struct Case {
    RtuTimeStamp stamp;
    uint8_t yearByte;
    uint16_t year;
  };
  const Case cases[] = {
      {{50, 23, 31, 12}, 0, 2025},
      {{0, 12, 1, 6}, 3, 2026},  // months ahead, but 1..3 keep the current year
      {{0, 12, 1, 6}, 1, 2026},
      {{50, 23, 31, 12}, 4, 2004},
      {{50, 23, 31, 12}, 25, 2025},
  };
  for (const Case& c : cases) {
    SYSTEMTIME out{};
    CompleteRtuDate(c.stamp, c.yearByte, &out);
    ExpectTime(out, {c.year, c.stamp.month, c.stamp.day, c.stamp.hour, c.stamp.minute});
    EXPECT_EQ(out.wSecond, 0);
  }
}

TEST_F(TimeHelpersTest, RtuUtcToLocalOnlyWithTheOption) {
  RtuTimeStamp stamp{30, 23, 31, 12};
  uint8_t year = 25;
  RtuUtcToLocal(&stamp, &year);
  EXPECT_EQ(stamp.hour, 23);
  EXPECT_EQ(year, 25);

  // The stamp is still 31 December 23:30 here, because the call with the option off left it alone.
  UseUtcTime = 1;
  RtuUtcToLocal(&stamp, &year);  // 31 Dec 2025 23:30 UTC is 1 Jan 2026 00:30 at UTC+1
  EXPECT_EQ(stamp.minute, 30);
  EXPECT_EQ(stamp.hour, 0);
  EXPECT_EQ(stamp.day, 1);
  EXPECT_EQ(stamp.month, 1);
  EXPECT_EQ(year, 26);

  // Without a year byte the day and month must still roll over from 31 December to 1 January.
  RtuTimeStamp noYear{30, 23, 31, 12};
  RtuUtcToLocal(&noYear, nullptr);
  EXPECT_EQ(noYear.day, 1);
  EXPECT_EQ(noYear.month, 1);

  uint8_t zero = 0;
  RtuTimeStamp june{0, 10, 15, 6};
  RtuUtcToLocal(&june, &zero);
  EXPECT_EQ(june.hour, 11);
  EXPECT_EQ(zero, 0);  // a zero year byte is not a year and stays
}

TEST_F(TimeHelpersTest, Arithmetic) {
  // From 23:59:59.000 to 00:00:00.500 is 1000 + 500 ms. 2026 has no 29 February, so the two days
  // adjoin.
  const SYSTEMTIME a = Time(2026, 3, 1, 0, 0, 0, 500);
  const SYSTEMTIME b = Time(2026, 2, 28, 23, 59, 59, 0);
  EXPECT_EQ(SystemTimeDiffMs(a, b), 1500);
  EXPECT_EQ(SystemTimeDiffMs(b, a), -1500);

  SYSTEMTIME back = AddSecondsToSystemTime(a, -1);
  ExpectTime(back, {2026, 2, 28, 23, 59});
  EXPECT_EQ(back.wSecond, 59);
  EXPECT_EQ(back.wMilliseconds, 500);
  EXPECT_EQ(back.wDayOfWeek, 6);  // Saturday

  // 86400 seconds are one day, which must land on 29 February in the leap year 2028.
  SYSTEMTIME leap = AddSecondsToSystemTime(Time(2028, 2, 28, 12, 0), 86400);
  ExpectTime(leap, {2028, 2, 29, 12, 0});
  EXPECT_EQ(leap.wDayOfWeek, 2);  // Tuesday
}

}  // namespace
