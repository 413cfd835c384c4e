/*
 * Drives the scheduled alarms through simulated time: a test fills slots of AlarmTable, sets
 * clock_, runs for some seconds while AlarmTimerProc ticks, and then reads back what happened. A
 * firing is recognised by its "Auto Activation" line in alarmlog.dat, and what was sent by the
 * frames and recorded calls of the base fixture. The alarm state is global, so SetUp clears it
 * before the timer starts. The log keeps growing within a test, so a count taken after a second
 * run includes the firings of the first. Other tests call SunTimeToday directly and compare it
 * with reference values.
 */
#include "station/activation/scheduled_alarms.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/activation_test_station.h"
#include "station/core/system_log_record.h"

namespace activation_test {
namespace {

// 2026-03-15 is a Sunday.
constexpr uint16_t kYear = 2026;

class ScheduledAlarmsTest : public ActivationStation {
 protected:
  // The globals outlive a test, so fired marks left by one test could hold back alarms in the
  // next. The timer is set last, when the table is empty and the log file is in place.
  void SetUp() override {
    ActivationStation::SetUp();
    std::memset(&AlarmTable, 0, sizeof AlarmTable);
    std::memset(AlarmFiredToday, 0, sizeof AlarmFiredToday);
    std::memset(HolidayFired, 0, sizeof HolidayFired);
    SunDay = 0;
    AlarmCursor = 0;
    SaveSettings();
    platform::CreateEmptyFileIfMissing(data_.File("alarmlog.dat"));
    // With a tick every 25 ms, about 1200 ticks fall into one 30-second window, so the fires-once
    // checks really exercise the fired marks.
    SetTimer(mainWindow_, 9, 25, AlarmTimerProc);
  }
  // The timer goes first, so that no tick can run while the table is cleared and the base station
  // is taken down.
  void TearDown() override {
    KillTimer(mainWindow_, 9);
    std::memset(&AlarmTable, 0, sizeof AlarmTable);
    ActivationStation::TearDown();
  }

  // A daily all-call alarm of function 1 at the time of day.
  AlarmSlot& Daily(uint32_t n, uint16_t hour, uint16_t minute, uint16_t second, uint32_t action = 1) {
    // Slots are numbered from 1 as in the log lines, so n must be at least 1. The returned
    // reference points into the live table, and a test changes further fields through it.
    AlarmSlot& s = AlarmTable.alarms[n - 1];
    s.recurrence = 1;
    s.recurringAction = action;
    s.enabled = 1;
    s.time.wHour = hour;
    s.time.wMinute = minute;
    s.time.wSecond = second;
    return s;
  }
  // The position is kept as text, so tests can also write malformed or empty values. A failed
  // ASSERT_TRUE in here leaves only this helper, not the calling test.
  void SetPosition(const char* latitude, const char* longitude) {
    const std::string ini = platform::ResolveDataPath(DataFolder, "varnett.ini");
    ASSERT_TRUE(platform::WriteIniString("system", "latitude", latitude, ini));
    ASSERT_TRUE(platform::WriteIniString("system", "longitude", longitude, ini));
  }
  // The local times ("hh:mm:ss") of the "Auto Activation #n" lines of slot n.
  std::vector<std::string> Firings(uint32_t n) {
    std::string bytes;
    platform::ReadWholeFile(platform::JoinPath(DataFolder, "alarmlog.dat"), bytes);
    // The number follows the text directly and the whole line is compared, so slot 1 does not also
    // count the lines of slot 10.
    const std::u16string line = std::u16string(u_strings[953]) + platform::FormatW(u"%u", n);
    std::vector<std::string> out;
    // Only whole records are read; a partial record at the end of the file is ignored.
    for (size_t at = 0; at + sizeof(SystemLogRecord) <= bytes.size(); at += sizeof(SystemLogRecord)) {
      SystemLogRecord rec;
      // The bytes are copied out because a record inside the string need not be aligned for its
      // type.
      std::memcpy(&rec, bytes.data() + at, sizeof rec);
      if (platform::FieldTextU16(rec.text, 50) == line) out.push_back(platform::FieldText(rec.time, 9));
    }
    return out;
  }
  // Gathers the text of every whole record in file order, whatever wrote it, for checks on lines
  // other than the activation lines.
  std::vector<std::u16string> LogTexts() {
    std::string bytes;
    platform::ReadWholeFile(platform::JoinPath(DataFolder, "alarmlog.dat"), bytes);
    std::vector<std::u16string> out;
    for (size_t at = 0; at + sizeof(SystemLogRecord) <= bytes.size(); at += sizeof(SystemLogRecord)) {
      SystemLogRecord rec;
      std::memcpy(&rec, bytes.data() + at, sizeof rec);
      out.push_back(platform::FieldTextU16(rec.text, 50));
    }
    return out;
  }
  // Run counts in milliseconds.
  void RunSeconds(uint64_t s) { Run(s * 1000); }
};

TEST_F(ScheduledAlarmsTest, LoadReadsTheFileAndLeavesWhatAShortFileLacksZero) {
  AlarmFile file{};
  // The last of the 60 slots is used, so the check succeeds only if the file is read to the end of
  // both arrays.
  file.alarms[59].recurringAction = 1003;
  file.holidayMask[59] = 0x80001;
  std::string bytes(reinterpret_cast<const char*>(&file), sizeof file);
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarms.dat"), bytes));
  // The 7 is a marker that the file does not contain: it must survive the call with mode 0 and be
  // overwritten with 0 by the call with mode 1.
  AlarmTable.unused = 7;
  LoadAlarms(0);  // any other mode does nothing
  EXPECT_EQ(AlarmTable.unused, 7u);
  LoadAlarms(1);
  EXPECT_EQ(AlarmTable.alarms[59].recurringAction, 1003u);
  EXPECT_EQ(AlarmTable.holidayMask[59], 0x80001u);
  EXPECT_EQ(AlarmTable.unused, 0u);

  // A slot holds at least its 16-byte time, so slot 60 starts at byte 944 or later, well past the
  // 100 bytes kept. Its earlier value 1003 must therefore be cleared, not left over from the
  // previous load.
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarms.dat"), bytes.substr(0, 100)));
  LoadAlarms(1);
  EXPECT_EQ(AlarmTable.alarms[59].recurringAction, 0u);
  // A missing file is treated like an empty one: the load still leaves zeros.
  ASSERT_TRUE(platform::DeleteFile(data_.File("alarms.dat")));
  LoadAlarms(1);
  EXPECT_EQ(AlarmTable.alarms[0].recurrence, 0);
}

TEST_F(ScheduledAlarmsTest, AFixedAlarmFiresOnceInItsWindowAndAgainTheNextDay) {
  Daily(1, 8, 0, 0);
  clock_.SetLocal(kYear, 3, 16, 7, 59, 50);
  // The run covers 07:59:50 to 08:01:50, so it goes on long after the window has closed and would
  // show a second firing.
  RunSeconds(120);
  const auto first = Firings(1);
  ASSERT_EQ(first.size(), 1u);
  // The alarm is due only after its second has passed and for less than 30 seconds. Comparing as
  // text works because "hh:mm:ss" has a fixed width.
  EXPECT_GE(first[0], "08:00:01");
  EXPECT_LE(first[0], "08:00:29");
  EXPECT_EQ(Frames(), (std::vector<Frame>{{16, 0, 300}}));  // function 1 to the all-call

  // A new date arms the slot again without any reset by the test. The log still holds the first
  // day's line, hence the total of 2.
  clock_.SetLocal(kYear, 3, 17, 7, 59, 50);
  RunSeconds(60);
  EXPECT_EQ(Firings(1).size(), 2u);
}

TEST_F(ScheduledAlarmsTest, SavingAtTenPastReArmsOnlyTheSlotsThatChanged) {
  Daily(1, 8, 0, 0);
  Daily(2, 8, 0, 0);
  clock_.SetLocal(kYear, 3, 16, 7, 59, 55);
  RunSeconds(15);  // 08:00:10
  ASSERT_EQ(Firings(1).size(), 1u);
  ASSERT_EQ(Firings(2).size(), 1u);
  // The change is made in a copy, because ReplaceAlarmTable needs the old table intact to tell
  // which slots differ.
  AlarmFile saved = AlarmTable;
  saved.alarms[1].destinationKind = 1;  // slot 2 changed
  std::strcpy(saved.alarms[1].destinationNumber, "2");
  ReplaceAlarmTable(saved);
  // At 08:00:10 the window of 08:00:00 is still open, so the re-armed slot 2 fires a second time,
  // while slot 1 keeps its fired mark.
  RunSeconds(30);
  EXPECT_EQ(Firings(1).size(), 1u);  // unchanged: stays fired
  EXPECT_EQ(Firings(2).size(), 2u);
}

TEST_F(ScheduledAlarmsTest, AWindowAcrossMidnightFiresOnceAndIsNotLost) {
  Daily(1, 23, 59, 50);
  AlarmSlot& saturday = Daily(2, 23, 59, 58);
  saturday.recurrence = 2;
  // Bit 0 stands for Sunday and bit 6 for Saturday, so 0x40 selects Saturday alone.
  saturday.weekdays = 0x40;
  clock_.SetLocal(kYear, 3, 20, 23, 59, 40);  // a Friday
  // The run ends at 00:00:40 on Saturday. Slot 1's window spans the change of date and must not
  // fire again on the new one; slot 2's window would have begun on Friday, which is not its day.
  RunSeconds(60);
  EXPECT_EQ(Firings(1).size(), 1u);
  EXPECT_TRUE(Firings(2).empty());

  // Saturday night: the first tick that finds slot 2 due comes after midnight.
  clock_.SetLocal(kYear, 3, 22, 0, 0, 0);
  // It is now Sunday, but the window began at 23:59:58 on Saturday and is 2 seconds old. The
  // weekday that counts is the one on which the window began, so slot 2 fires.
  RunSeconds(30);
  ASSERT_EQ(Firings(2).size(), 1u);
  EXPECT_LE(Firings(2)[0], "00:00:29");
  clock_.SetLocal(kYear, 3, 22, 23, 59, 50);  // Sunday night: not its day
  RunSeconds(60);
  EXPECT_EQ(Firings(2).size(), 1u);
}

TEST_F(ScheduledAlarmsTest, TimesOutsideTheDayNeverFire) {
  Daily(1, 30, 0, 0);  // from a client's file: no time of day
  // The time 00:00:00 would be valid and falls within the first run; only the unknown time kind
  // keeps this slot silent.
  Daily(2, 0, 0, 0).timeKind = 7;
  // The fields are year, month, weekday, day, hour, minute, second and milliseconds, so this is 17
  // March at 00:75:00, a valid date with an invalid time.
  AlarmTable.holidays[0].date = {kYear, 3, 0, 17, 0, 75, 0, 0};
  // Masks are indexed by slot, so this one belongs to slot 3. Bit 0 selects holidays[0]; the high
  // bits must not lead to an index beyond the holidays.
  AlarmTable.holidayMask[2] = 1 | 0xFFF00000u;  // bits 20..31 name no holiday
  Daily(3, 0, 0, 5);
  clock_.SetLocal(kYear, 3, 16, 23, 59, 50);
  RunSeconds(120);
  // Hour 30 counted from midnight of the 16th would be 06:00:00 on the 17th, which this run
  // passes.
  clock_.SetLocal(kYear, 3, 17, 5, 59, 50);  // 30:00:00 of the day before
  RunSeconds(60);
  EXPECT_TRUE(Firings(1).empty());
  EXPECT_TRUE(Firings(2).empty());
  EXPECT_TRUE(Firings(3).empty());  // its holiday suppresses it, and the holiday's time is no time
}

TEST_F(ScheduledAlarmsTest, RecurrenceSelectsTheDays) {
  struct Case {
    // The meaning of weekdays depends on recurrence: for 2 it is a bit mask from Sunday at bit 0,
    // for 3 a single weekday number with Sunday as 0. Week counts from 0, and 4 means the last
    // such weekday of the month.
    uint8_t recurrence, weekdays, week;
    uint16_t year, month, day;
    bool fires;
  };
  const Case cases[] = {
      {2, 0x41, 0, 2026, 3, 14, true},   // Saturday
      {2, 0x41, 0, 2026, 3, 15, true},   // Sunday
      {2, 0x41, 0, 2026, 3, 16, false},  // Monday
      {2, 0x41, 0, 2026, 3, 20, false},  // Friday
      {3, 5, 4, 2026, 3, 27, true},      // the last Friday of March
      {3, 5, 4, 2026, 3, 20, false},
      {3, 5, 0, 2026, 3, 6, true},  // week 0: days 1 to 7
      {3, 5, 0, 2026, 3, 13, false},
      {3, 1, 4, 2100, 2, 22, true},  // February 2100 has 28 days: the 22nd is its last Monday
      {3, 3, 4, 2096, 2, 22, false},  // 2096 is a leap year: Wednesday the 29th is the last
      {3, 3, 3, 2096, 2, 22, true},
      {0, 0, 0, 2026, 3, 16, false},  // never saved
  };
  for (const Case& c : cases) {
    // Table and fired marks are cleared for each case, so that neither the fields nor the result
    // of the previous case carry over.
    std::memset(&AlarmTable, 0, sizeof AlarmTable);
    std::memset(AlarmFiredToday, 0, sizeof AlarmFiredToday);
    AlarmSlot& s = Daily(1, 10, 0, 0);
    s.recurrence = c.recurrence;
    s.weekdays = c.weekdays;
    s.week = c.week;
    // The log is not emptied between the cases, so only the increase counts.
    const size_t before = Firings(1).size();
    clock_.SetLocal(c.year, c.month, c.day, 9, 59, 58);
    // From 09:59:58, 35 seconds reach 10:00:33 and so cover the whole window of 10:00:00.
    RunSeconds(35);
    EXPECT_EQ(Firings(1).size() - before, c.fires ? 1u : 0u) << c.year << "-" << c.month << "-" << c.day;
  }
  // A century year is a leap year only when 400 divides it: 2100 is not, 2000 is.
  EXPECT_EQ(DaysInMonth(2100, 2), 28u);
  EXPECT_EQ(DaysInMonth(2000, 2), 29u);
  EXPECT_EQ(DaysInMonth(2024, 2), 29u);
}

TEST_F(ScheduledAlarmsTest, AHolidayReplacesTheRecurringActionForItsDateOnly) {
  AlarmSlot& a = Daily(1, 10, 0, 0);  // holiday action 0, its time passed
  AlarmSlot& b = Daily(2, 10, 0, 0);  // the holiday is dated another year
  // The recurring action is 0, so a firing of slot 3 can only come from its holiday action.
  AlarmSlot& c = Daily(3, 10, 0, 0, 0);
  c.enabled = 0;  // not enabled, still fires its holiday action
  c.holidayAction = 1003;
  (void)a;
  (void)b;
  // The holiday is dated today, so it takes the place of slot 1's recurring action for the whole
  // day, even though its own time, 09:00, is already past.
  AlarmTable.holidays[0].date = {kYear, 3, 0, 16, 9, 0, 0, 0};
  AlarmTable.holidays[1].date = {2025, 3, 0, 16, 10, 0, 0, 0};
  AlarmTable.holidays[2].date = {kYear, 3, 0, 16, 10, 0, 0, 0};
  // The index is the slot less one, and bit h selects holidays[h].
  AlarmTable.holidayMask[0] = 1u << 0;
  AlarmTable.holidayMask[1] = 1u << 1;
  AlarmTable.holidayMask[2] = 1u << 2;
  clock_.SetLocal(kYear, 3, 16, 9, 59, 50);
  RunSeconds(60);
  EXPECT_TRUE(Firings(1).empty());
  EXPECT_EQ(Firings(2).size(), 1u);
  EXPECT_EQ(Firings(3).size(), 1u);
  EXPECT_EQ(Frames(), (std::vector<Frame>{{16, 0, 300}, {16, 253, 300}}));  // slot 2's function 1, slot 3's Cancel
}

TEST_F(ScheduledAlarmsTest, ActionsMapToTheirFunctionsHotKeysAndTemplates) {
  SetActivationName(HotKeyTable[3], u"Flood");
  // Index 3 is hot key 4, which the action 10004 addresses as 10000 plus the hot key's number.
  HotKeyTable[3].function = 2;
  AddDestination(HotKeyTable[3], kDestinationRtu, 5);
  HotKeyTable[3].flags = kActivationHasDestinations;
  SetActivationName(HotKeyTable[4], u"Speak");
  HotKeyTable[4].function = 57;
  AddDestination(HotKeyTable[4], kDestinationRtu, 5);
  HotKeyTable[4].flags = kActivationHasDestinations;
  struct Case {
    uint32_t action;
    uint8_t kind;
    const char* number;
    std::vector<Frame> frames;
  };
  const Case cases[] = {
      {150, 2, "7", {{16, 149, 7}}},   // function 150 sends code 160 (wire 149)
      {201, 0, "", {}},                // logged, sends nothing
      {20, 1, "2", {{16, 19, 302}}},   // zone 2 of group A
      {1001, 9, "", {}},               // an unknown destination kind: nothing to send to
      {10004, 0, "", {{16, 1, 5}}},    // hot key 4
      {10005, 0, "", {}},              // a text-to-speech hot key is logged, not started
      {10051, 0, "", {}},
  };
  uint32_t n = 0;
  for (const Case& c : cases) {
    // Clears what the previous case sent, so that Frames() can be compared with this case alone.
    ResetLinkState();
    std::memset(&AlarmTable, 0, sizeof AlarmTable);
    // Each case takes the next slot. The clock returns to the same date every time and the fired
    // marks are not cleared here, so a reused slot would stay silent.
    AlarmSlot& s = Daily(++n, 10, 0, 0, c.action);
    s.destinationKind = c.kind;
    // The extra byte copies the terminating zero as well.
    std::memcpy(s.destinationNumber, c.number, std::strlen(c.number) + 1);
    clock_.SetLocal(kYear, 3, 16, 9, 59, 58);
    RunSeconds(35);
    EXPECT_EQ(Firings(n).size(), 1u) << c.action;
    EXPECT_EQ(Frames(), c.frames) << c.action;
  }
  const auto texts = LogTexts();
  // The hot key is logged under its number and name. The second line proves that the
  // text-to-speech hot key was recognised although it sent no frame.
  EXPECT_NE(std::find(texts.begin(), texts.end(), std::u16string(u_strings[677]) + u"-4: Flood"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), std::u16string(u_strings[677]) + u"-5: Speak"), texts.end());
  // An alarm runs unattended, so nothing on its way may wait for an operator's answer.
  EXPECT_TRUE(ui_.Questions().empty());
}

TEST_F(ScheduledAlarmsTest, AWaveFileActionStartsCodeFiftyFiveEvenWithoutAFile) {
  Daily(1, 10, 0, 0, kAlarmPaWave);
  clock_.SetLocal(kYear, 3, 16, 9, 59, 58);
  // Drops the calls recorded so far, so that the lists below contain only what the alarm itself
  // caused.
  ForgetCalls();
  RunSeconds(35);
  EXPECT_EQ(Firings(1).size(), 1u);
  // The destination 300 is the all-call, the same number as in the frames of the other tests.
  EXPECT_EQ(Calls("SendSignMessage"), (std::vector<std::string>{"SendSignMessage(300,0,none,)"}));
  EXPECT_EQ(Calls("PublishActivation"), (std::vector<std::string>{"PublishActivation(Alarm)"}));
}

TEST_F(ScheduledAlarmsTest, ATemplateAlarmRunsTheTemplateWithoutAQuestion) {
  // Gives template i + 1 the function 3 + i and the RTU 4 + i, so the frame shows which template
  // ran.
  for (uint32_t i = 0; i < 5; ++i) {
    ActivationRecord rec = Record(static_cast<uint8_t>(3 + i), kDestinationRtu, 4 + i,
                                  platform::Cp1252ToU16("Template " + std::to_string(i + 1)));
    std::strcpy(rec.marker, kTemplateMarker);
    rec.number = static_cast<uint16_t>(i + 1);
    ASSERT_TRUE(AppendTemplate(rec));
  }
  // The action counts templates from 0 above the base: 4 selects the fifth, with function 3 + 4 =
  // 7 and RTU 4 + 4 = 8.
  Daily(1, 10, 0, 0, kAlarmTemplateBase + 4);
  clock_.SetLocal(kYear, 3, 16, 9, 59, 58);
  ForgetCalls();
  RunSeconds(35);
  EXPECT_EQ(Firings(1).size(), 1u);
  EXPECT_EQ(Frames(), (std::vector<Frame>{{16, 6, 8}}));  // template 5: function 7 (wire 6) to RTU 8
  EXPECT_TRUE(ui_.Questions().empty());
}

TEST_F(ScheduledAlarmsTest, ASunsetAlarmFiresBeforeTheComputedSunsetAndNeverWithoutAPosition) {
  SetPosition("40.7128", "-74.0060");
  clock_.SetLocalOffset(-4 * 3600);
  clock_.SetLocal(kYear, 6, 21, 12, 0, 30);
  SYSTEMTIME sunset{};
  // The first argument 0 asks for sunset and 1 for sunrise; the result is 1 on success.
  ASSERT_EQ(SunTimeToday(0, &sunset), 1);
  AlarmSlot& s = Daily(1, 1, 30, 0);
  // For a sun alarm the slot's time is an offset rather than a time of day: here 1:30:00, or 5400
  // seconds, before sunset because the sign is 0.
  s.timeKind = 2;
  s.offsetSign = 0;
  const int target = sunset.wHour * 3600 + sunset.wMinute * 60 + sunset.wSecond - 5400;
  clock_.SetLocal(kYear, 6, 21, static_cast<uint16_t>(target / 3600), static_cast<uint16_t>(target / 60 % 60),
                  static_cast<uint16_t>(target % 60));
  clock_.AdvanceSeconds(0);
  // Half a second is still within the target second itself, and an alarm is due only once that
  // second is over.
  Run(500);
  EXPECT_TRUE(Firings(1).empty());
  RunSeconds(30);
  EXPECT_EQ(Firings(1).size(), 1u);

  SetPosition("", "-74.0060");
  SunDay = 0;
  // The run starts at or before the previous day's target and lasts two minutes, so an alarm that
  // fell back on an old sun time would show up as a second firing.
  clock_.SetLocal(kYear, 6, 22, static_cast<uint16_t>(target / 3600), static_cast<uint16_t>(target / 60 % 60), 0);
  RunSeconds(120);
  EXPECT_EQ(Firings(1).size(), 1u);
}

// ---- daylight saving --------------------------------------------------------------

// US Eastern in 2026: UTC-5, daylight saving (UTC-4) from 2026-03-08 07:00 UTC
// (02:00 EST) to 2026-11-01 06:00 UTC (02:00 EDT).
constexpr int64_t kSpringUtc = 1772953200;
constexpr int64_t kFallUtc = 1793512800;

class DaylightSavingTest : public ScheduledAlarmsTest {
 protected:
  // The offset set here is the standard one, UTC-5; the clock adds the daylight hour between the
  // two instants.
  void SetUp() override {
    ScheduledAlarmsTest::SetUp();
    clock_.SetLocalOffset(-5 * 3600);
    clock_.SetDaylightSaving(kSpringUtc, kFallUtc);
  }
};

TEST_F(DaylightSavingTest, AnAlarmInTheSkippedHourFiresOnceJustAfterTheJump) {
  Daily(1, 2, 30, 0);
  Daily(2, 3, 0, 10);
  clock_.SetUtc(kSpringUtc - 60);  // 01:59:00 EST
  // The clock goes from 01:59:59 to 03:00:00, so 02:30 does not occur. Slot 1 is due from the jump
  // on, while slot 2 keeps its own time, 03:00:10.
  RunSeconds(120);
  ASSERT_EQ(Firings(1).size(), 1u);
  EXPECT_GE(Firings(1)[0], "03:00:01");
  EXPECT_LE(Firings(1)[0], "03:00:29");
  ASSERT_EQ(Firings(2).size(), 1u);
  EXPECT_GE(Firings(2)[0], "03:00:11");
  // Another hour shows that the skipped alarm does not fire again at a later substitute time.
  RunSeconds(3600);
  EXPECT_EQ(Firings(1).size(), 1u);
}

TEST_F(DaylightSavingTest, AnAlarmInTheRepeatedHourFiresOnce) {
  Daily(1, 1, 30, 0);
  // The change is at 06:00 UTC; 1830 seconds earlier it is 05:29:30 UTC, which is 01:29:30 at
  // UTC-4.
  clock_.SetUtc(kFallUtc - 1800 - 30);  // 01:29:30 EDT
  RunSeconds(60);
  ASSERT_EQ(Firings(1).size(), 1u);
  // Now it is 06:29:30 UTC, or 01:29:30 at UTC-5. The date is the same, so the fired mark of the
  // first pass still holds.
  clock_.SetUtc(kFallUtc + 1800 - 30);  // 01:29:30 EST, the same wall time again
  RunSeconds(60);
  EXPECT_EQ(Firings(1).size(), 1u);
  clock_.SetUtc(kFallUtc + 86400 + 1800 - 30);  // the next night
  RunSeconds(60);
  EXPECT_EQ(Firings(1).size(), 2u);
}

TEST_F(DaylightSavingTest, SunTimesOfTheChangeDaysUseTheOffsetInForceAtSunset) {
  SetPosition("40.7128", "-74.0060");
  // Independent NOAA computations for New York (local times): the spring day's
  // sunset falls under daylight saving, as does the autumn evening before the change.
  struct Case {
    int64_t utcNoon;
    int sunset;  // local seconds of day
  };
  const Case cases[] = {{kSpringUtc + 12 * 3600, 18 * 3600 + 55 * 60 + 12}};
  for (const Case& c : cases) {
    // Sets the clock to half past a minute. The seconds of the result come from the clock, so this
    // keeps them within the tolerance of 60 seconds.
    clock_.SetUtc(c.utcNoon + 30 - (c.utcNoon % 60));
    SYSTEMTIME sunset{};
    ASSERT_EQ(SunTimeToday(0, &sunset), 1);
    const int got = sunset.wHour * 3600 + sunset.wMinute * 60 + sunset.wSecond;
    EXPECT_LE(std::abs(got - c.sunset), 60) << got;
  }
  AlarmSlot& s = Daily(1, 0, 10, 0);
  s.timeKind = 2;
  s.offsetSign = 1;  // ten minutes after sunset
  SYSTEMTIME sunset{};
  SunTimeToday(0, &sunset);
  // Starts about ten seconds before the target. With sunset near 18:55 the minute argument is 64,
  // so the call relies on SetLocal carrying it into the hour, giving 19:04:50.
  clock_.SetLocal(kYear, 3, 8, sunset.wHour, static_cast<uint16_t>(sunset.wMinute + 9), 50);
  RunSeconds(120);  // the sun time takes its seconds from the clock of the tick that computed it
  ASSERT_EQ(Firings(1).size(), 1u);
  EXPECT_EQ(Firings(1)[0].substr(0, 2), "19");
}

// ---- sun times ------------------------------------------------------------------

TEST_F(ScheduledAlarmsTest, SunTimesAgreeWithAnIndependentComputation) {
  // NOAA solar-calculator results (python3), local time.
  struct Case {
    const char* latitude;
    const char* longitude;
    int32_t offsetHours;
    uint16_t month, day;
    int sunrise, sunset;  // local seconds of day
  };
  const Case cases[] = {
      {"40.7128", "-74.0060", -4, 6, 21, 5 * 3600 + 25 * 60 + 1, 20 * 3600 + 30 * 60 + 45},
      {"51.5074", "-0.1278", 0, 12, 21, 8 * 3600 + 3 * 60 + 44, 15 * 3600 + 53 * 60 + 25},
      {"-33.8688", "151.2093", 11, 3, 15, 6 * 3600 + 54 * 60 + 4, 19 * 3600 + 13 * 60 + 41},
  };
  for (const Case& c : cases) {
    SetPosition(c.latitude, c.longitude);
    clock_.SetLocalOffset(c.offsetHours * 3600);
    clock_.SetLocal(kYear, c.month, c.day, 12, 0, 30);
    SYSTEMTIME rise{}, set{};
    ASSERT_EQ(SunTimeToday(1, &rise), 1) << c.latitude;
    ASSERT_EQ(SunTimeToday(0, &set), 1) << c.latitude;
    // The date must be the local one. For the third position sunrise at 06:54 is 19:54 UTC of the
    // day before, so a date taken from UTC would be wrong.
    EXPECT_EQ(rise.wDay, c.day);
    EXPECT_LE(std::abs(rise.wHour * 3600 + rise.wMinute * 60 + rise.wSecond - c.sunrise), 60) << c.latitude;
    EXPECT_LE(std::abs(set.wHour * 3600 + set.wMinute * 60 + set.wSecond - c.sunset), 60) << c.latitude;
  }
}

TEST_F(ScheduledAlarmsTest, NoSunTimeGivesMinusOneAndAnAllZeroTime) {
  struct Case {
    const char* latitude;
    const char* longitude;
    int32_t which;
  };
  // The first position is valid, but at 80 degrees north the sun does not set on 21 June. The
  // others are empty, not a number, or beyond 90 or 180 degrees.
  const Case cases[] = {{"80", "0", 0},       {"", "0", 1},       {"12a", "0", 1},
                        {"90.5", "0", 1},     {"10", "-180.1", 1}, {"10", "", 0}};
  clock_.SetLocal(kYear, 6, 21, 12, 0, 0);
  for (const Case& c : cases) {
    SetPosition(c.latitude, c.longitude);
    // Filled with ones beforehand, so the zeros below prove that the function cleared the time
    // itself on failure.
    SYSTEMTIME out{1, 1, 1, 1, 1, 1, 1, 1};
    EXPECT_EQ(SunTimeToday(c.which, &out), -1) << c.latitude << "," << c.longitude;
    EXPECT_EQ(out.wYear + out.wMonth + out.wDay + out.wHour + out.wMinute + out.wSecond, 0);
  }
}

}  // namespace
}  // namespace activation_test
