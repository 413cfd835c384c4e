/*
 * Sends clock replies through the decoder table's baseClock entry and checks the status text,
 * events, map colour, stamps and outgoing queue. ClockReply builds its reply relative to the test
 * clock, so a test chooses a difference rather than a date. Events() hands over what was logged
 * since its last call; a bare call therefore discards the events of the preparation.
 */
#include "station/controllers/base_clock_check.h"

#include <cstring>

#include "platform/clock.h"
#include "station/controllers/controllers_test_station.h"
#include "station/controllers/decoder_helpers.h"
#include "station/core/rtu_map_state.h"

namespace controllers_test {
namespace {

// The RTU number of the record and its map entry; the frames carry the base's own number, 905.
constexpr uint32_t kUnit = 9;

class BaseClockTest : public ControllersStation {
 protected:
  void SetUp() override {
    ControllersStation::SetUp();
    rec_ = FreshRecord(kUnit);
    std::strcpy(rec_.unitType, "BASE-905");
  }
  // A clock reply from base 905 whose clock is offsetMs from the station's.
  static std::vector<uint8_t> ClockReply(int64_t offsetMs) {
    const int64_t ms = platform::CurrentClock().UtcMicros() / 1000 + offsetMs;
    // Split into whole seconds and the remaining milliseconds, so that offsets such as 300,900 ms
    // survive the conversion.
    const SYSTEMTIME t = platform::SystemTimeFromUnix(ms / 1000, static_cast<uint16_t>(ms % 1000));
    const uint16_t fields[8] = {t.wYear, t.wMonth, t.wDayOfWeek, t.wDay, t.wHour, t.wMinute, t.wSecond,
                                t.wMilliseconds};
    // The kind comes first, which puts the eight fields at info[1..16], each low byte first.
    std::vector<uint8_t> r{11};
    for (uint16_t v : fields) {
      r.push_back(static_cast<uint8_t>(v & 0xFF));
      r.push_back(static_cast<uint8_t>(v >> 8));
    }
    return r;
  }
  // The length is passed apart from the bytes, so a test can declare a reply empty although its
  // kind byte is there.
  void Check(const std::vector<uint8_t>& info, uint8_t length) {
    DecodedLinkFrame f = Frame(905, info);
    FamilyDecoders().baseClock(&f, kUnit, length, &rec_);
  }
  uint8_t ColourClass() {
    return ReadRtuMapEntry(kUnit - 1).colourClass;
  }
  RtuRecord rec_;
};

TEST_F(BaseClockTest, ThreeHundredWholeSecondsPass) {
  struct Case {
    int64_t offsetMs;
    const char* result;
  } cases[] = {{300000, "Pass"}, {-300000, "Pass"}, {300900, "Pass"}, {301000, "Fail"}, {-301000, "Fail"}};
  for (const Case& c : cases) {
    // A fresh record for each case keeps one verdict from influencing the next.
    rec_ = FreshRecord(kUnit);
    Check(ClockReply(c.offsetMs), 17);
    EXPECT_EQ(Text(rec_.timeSyncText, 25), c.result) << c.offsetMs;
  }
}

TEST_F(BaseClockTest, TheTimeCheckSettingChoosesOnlyTheColour) {
  for (const char* setting : {"DISABLED", "ENABLED"}) {
    rec_ = FreshRecord(kUnit);
    std::strcpy(rec_.timeCheckEnable, setting);
    Events();
    Check(ClockReply(600000), 17);
    EXPECT_EQ(Text(rec_.timeSyncText, 25), "Fail");
    EXPECT_EQ(Events(), (std::vector<Event>{{18, 0, 0}}));
    const bool enabled = std::strcmp(setting, "ENABLED") == 0;
    EXPECT_EQ(ColourClass(), enabled ? kMapRed : kMapGreen);
    EXPECT_EQ(rec_.mapCode, enabled ? 3u : 2u);
  }
  // The loop leaves the record at Fail, so the next late reply is a repeated failure: it is logged
  // with a 1 and must not touch the change time.
  const SYSTEMTIME changed = rec_.changeTimes[kTimeSyncChangeTime];
  Run(5000);
  Check(ClockReply(600000), 17);
  EXPECT_EQ(Events(), (std::vector<Event>{{18, 0, 1}}));
  EXPECT_EQ(std::memcmp(&changed, &rec_.changeTimes[kTimeSyncChangeTime], sizeof changed), 0);
}

TEST_F(BaseClockTest, RepliesWithoutTimeOrWithoutADatePass) {
  std::vector<uint8_t> notADate = ClockReply(0);
  // Byte 3 is the low byte of the month, the second field.
  notADate[3] = 13;  // month 13
  // In turn: length 0, the kind alone, a clock of zeros, and an impossible month.
  const std::vector<std::pair<std::vector<uint8_t>, uint8_t>> replies = {
      {{11}, 0}, {{11}, 1}, {std::vector<uint8_t>(17, 0), 17}, {notADate, 17}};
  for (const auto& [info, length] : replies) {
    rec_ = FreshRecord(kUnit);
    // Starting from a failure makes the return to Pass, its event and the cleared stamps visible.
    Check(ClockReply(600000), 17);
    ASSERT_EQ(Text(rec_.timeSyncText, 25), "Fail");
    Events();
    Check(info, length);
    EXPECT_EQ(Text(rec_.timeSyncText, 25), "Pass");
    EXPECT_EQ(Events(), (std::vector<Event>{{17, 0, 0}}));
    EXPECT_EQ(rec_.lastReportStamp.month, 0);
    EXPECT_EQ(rec_.changeTimes[kTimeSyncChangeTime].wYear, 0);
  }
}

TEST_F(BaseClockTest, CompletesOnlyTheHeadAwaitingThisBase) {
  // The head awaits base 906 while the reply comes from 905, so it stays queued.
  AwaitReply(12, 906);
  Check(ClockReply(0), 17);
  EXPECT_EQ(Count(), 1u);
  AwaitReply(1, 905);
  // The right base, but the entry is no longer in the state of awaiting a reply.
  Entry(0).state = QueueEntryState::kReady;
  Check(ClockReply(0), 17);
  EXPECT_EQ(Count(), 1u);
  AwaitReply(1, 905);  // an activation, whose empty acknowledgement comes this road
  // A reply without time still reaches the completion at the end of the check.
  Check({11}, 1);
  EXPECT_EQ(Count(), 0u);
}

TEST_F(BaseClockTest, StampIsTheBaseClockInLocalTime) {
  // The base reads 23:58 UTC on 31 December; the station is two hours ahead of UTC.
  clock_.SetUtc(platform::UnixFromSystemTime(SYSTEMTIME{2026, 12, 4, 31, 23, 58, 0, 0}));
  // 23:58 plus two hours is 01:58 on 1 January, so minute, hour, day and month must all come from
  // the converted time.
  clock_.SetLocalOffset(7200);
  Check(ClockReply(0), 17);
  EXPECT_EQ(rec_.lastReportStamp.minute, 58);
  EXPECT_EQ(rec_.lastReportStamp.hour, 1);
  EXPECT_EQ(rec_.lastReportStamp.day, 1);
  EXPECT_EQ(rec_.lastReportStamp.month, 1);
  EXPECT_EQ(Text(rec_.timeSyncText, 25), "Pass");
  EXPECT_EQ(rec_.changeTimes[kTimeSyncChangeTime].wYear, 2027);  // the station's local time of the change
}

}  // namespace
}  // namespace controllers_test
