/*
 * Checks, on zeroed heap records, which times InitRtuTimestamps fills and which it leaves, and how
 * BaseUnitOwnAddress parses unit types. A fake clock fixes the local time, so filled fields can be
 * compared with exact values. It must be set before InitRtuTimestamps reads it.
 */
#include "station/core/rtu_record.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "tests/support/fake_clock.h"

namespace {

TEST(RtuRecord, InitRtuTimestampsFillsOnlyUnsetChangeTimes) {
  testing_support::FakeClock clock;
  clock.SetLocal(2026, 4, 2, 9, 15, 30);
  // make_unique value-initialises the record, so every month starts at 0 and counts as unset.
  auto rec = std::make_unique<RtuRecord>();
  rec->changeTimes[3].wMonth = 7;  // set before: kept
  rec->changeTimes[3].wYear = 2024;
  rec->furtherChangeTimes[6].wYear = 2025;  // a year without a month counts as unset
  InitRtuTimestamps(rec.get());

  const auto isNow = [](const SYSTEMTIME& t) {
    return t.wYear == 2026 && t.wMonth == 4 && t.wDay == 2 && t.wHour == 9 && t.wMinute == 15 && t.wSecond == 30;
  };
  // Entry 3 alone had a month beforehand, so it alone must differ from the clock's time.
  for (int k = 0; k < 17; ++k) EXPECT_EQ(isNow(rec->changeTimes[k]), k != 3) << k;
  EXPECT_EQ(+rec->changeTimes[3].wYear, 2024);
  EXPECT_TRUE(isNow(rec->state27308.changed));
  for (const SYSTEMTIME& t : rec->furtherChangeTimes) EXPECT_TRUE(isNow(t));
  for (const RtuStateBlock& c : rec->channelStates) EXPECT_TRUE(isNow(c.changed));
  // The input and output blocks and the state at 27800 are not change times of this kind.
  for (const RtuStateBlock& s : rec->states) EXPECT_EQ(s.changed.wMonth, 0);
  for (const RtuStateBlock& s : rec->furtherStates) EXPECT_EQ(s.changed.wMonth, 0);
  EXPECT_EQ(+rec->state27800.changed.wMonth, 0);
  EXPECT_EQ(+rec->lastCommunication.wMonth, 0);
}

TEST(RtuRecord, BaseUnitOwnAddress) {
  auto rec = std::make_unique<RtuRecord>();
  struct Case {
    const char* type;
    uint32_t address;
  };
  // Only three characters after the prefix are read, so the x in "BASE-007x" is ignored; the
  // prefix match is case-sensitive.
  for (const Case& c : {Case{"BASE-903", 903}, Case{"BASE-007x", 7}, Case{"BASE-9", 0}, Case{"base-903", 0},
                        Case{"KTW Repeater", 0}, Case{"", 0}}) {
    std::memset(rec->unitType, 0, sizeof rec->unitType);
    std::strncpy(rec->unitType, c.type, sizeof rec->unitType - 1);
    EXPECT_EQ(BaseUnitOwnAddress(*rec), c.address) << c.type;
  }
}

}  // namespace
