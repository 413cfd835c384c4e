/*
 * Runs the row builders of the three log windows against a temporary station. A test writes the
 * data file a builder reads, or fills the client's in-memory copy of the log, calls the builder
 * and compares its rows, counts, texts and colours. Builders and tests also meet in run-time
 * globals such as AlarmLogCount, IsClientStation and RtuCount. The fixture resets those before
 * each test, so a test sets just what differs from a fresh server station.
 */
#include "station/logs/log_window_rows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "station/core/channel_settings.h"
#include "station/logs/logs_test_fixture.h"
#include "station/logs/system_log_heading.h"
#include "tests/support/report_capture.h"

namespace {

class LogWindowRowsTest : public LogsTest {
 protected:
  // The copy lengths count the terminating zero ("0000042" is 7 characters, 8 bytes), so each text
  // ends inside its field. Code, flag and state are the inputs that choose a row's colour and ack
  // text.
  static SystemLogRecord Record(uint8_t code, uint8_t outOfSync, uint8_t state) {
    SystemLogRecord rec{};
    std::memcpy(rec.sequence, "0000042", 8);
    std::memcpy(rec.date, "03/15/26", 9);
    std::memcpy(rec.time, "12:34:56", 9);
    std::memcpy(rec.source, "Z3", 3);
    platform::CopyU16(rec.text, sizeof rec.text, u"Activation, Wail");
    rec.eventCode = code;
    rec.outOfSync = outOfSync;
    rec.state = state;
    return rec;
  }
  // rtu.dat of n records, record i numbered i + 1, channel c of record i at minute c and second i % 60.
  void WriteRtuFile(uint32_t n) const {
    std::string bytes(static_cast<size_t>(n) * kRtuRecordSize, '\0');
    for (uint32_t i = 0; i < n; ++i) {
      char* rec = bytes.data() + static_cast<size_t>(i) * kRtuRecordSize;
      // The remainder keeps the number at three digits, so text and terminator fit the 4 bytes
      // given: i = 319 writes "320".
      std::snprintf(rec, 4, "%03u", (i + 1) % 1000);
      for (uint16_t c = 0; c < 4; ++c) {
        // The third value of a SYSTEMTIME is the day of the week, left 0 here; the 15 after it is
        // the day of the month.
        const SYSTEMTIME t{2026, 3, 0, 15, 9, c, static_cast<uint16_t>(i % 60), 0};
        // The four channel times lie one after the other, 16 bytes each, so channel 3 is written
        // at 26844 + 48 = 26892.
        std::memcpy(rec + 26844 + 16 * c, &t, sizeof t);
      }
    }
    ASSERT_TRUE(platform::WriteFileAtomic(DataFile("rtu.dat"), bytes));
  }
};

TEST_F(LogWindowRowsTest, RowColourAndAckTextFollowCodeSyncFlagAndState) {
  struct Case {
    uint8_t code, outOfSync, state;
    uint32_t colour;
    int ackText;
  };
  // For codes 2 and 96 the state picks the colour, and the flag set in the second case changes
  // nothing. For code 16 the flag decides: out of sync gives one colour in all three states, in
  // sync gives another colour and no ack text. Code 37 stays black with and without the flag.
  const Case cases[] = {
      {2, 0, 0, LogRgb(255, 0, 0), kSystemLogUnackedText},
      {2, 1, 1, LogRgb(73, 200, 6), kSystemLogAckedText},
      {96, 0, 2, LogRgb(65, 105, 225), kSystemLogResetText},
      {16, 1, 0, LogRgb(0, 200, 200), kSystemLogUnackedText},
      {16, 1, 1, LogRgb(0, 200, 200), kSystemLogAckedText},
      {16, 1, 2, LogRgb(0, 200, 200), 0},
      {16, 0, 0, LogRgb(148, 0, 211), 0},
      {32, 1, 1, LogRgb(0, 200, 200), kSystemLogAckedText},
      {32, 0, 0, LogRgb(0, 0, 0), 0},
      {37, 0, 0, LogRgb(0, 0, 0), 0},
      {37, 1, 1, LogRgb(0, 0, 0), 0},
      {0, 0, 1, LogRgb(0, 0, 0), 0},
  };
  for (const Case& c : cases) {
    const SystemLogRowStyle style = ChooseSystemLogRowStyle(Record(c.code, c.outOfSync, c.state));
    // The casts make a failure print numbers; a uint8_t would be streamed as a character.
    EXPECT_EQ(style.colour, c.colour) << int(c.code) << "/" << int(c.outOfSync) << "/" << int(c.state);
    EXPECT_EQ(style.ackText, c.ackText) << int(c.code) << "/" << int(c.outOfSync) << "/" << int(c.state);
  }
  const SystemLogRowTexts row = MakeSystemLogRow(Record(2, 0, 0));
  EXPECT_EQ(row.sequence, "0000042");
  EXPECT_EQ(row.dateTime, "03/15/26 12:34:56");
  EXPECT_EQ(row.source, "Z3");
  EXPECT_EQ(row.text, u"Activation, Wail");
  EXPECT_EQ(row.ackStatus, u"Unacked");
  EXPECT_EQ(MakeSystemLogRow(Record(2, 0, 2)).ackStatus, u"Reset");
}

TEST_F(LogWindowRowsTest, ListReadStopsAtAnEmptySequenceAndSetsTheCount) {
  WriteRecords(5);
  std::string bytes = Contents(DataFile("alarmlog.dat"));
  bytes[2 * kSystemLogRecordSize] = '\0';  // record 2 has no sequence text
  bytes += std::string(100, 'x');          // and a partial record at the end
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("alarmlog.dat"), bytes));

  // The empty third record ends the list although two whole records follow it, so the rows and the
  // count are both 2.
  auto rows = ReadLogListRecords(LogListCount::kRows);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(Sequence(rows[1]), "0000002");
  EXPECT_EQ(AlarmLogCount.load(), 2u);
  // The same file still gives 2 rows, but this mode counts its five whole records; the 100 stray
  // bytes add none.
  rows = ReadLogListRecords(LogListCount::kFileRecords);
  EXPECT_EQ(rows.size(), 2u);
  EXPECT_EQ(AlarmLogCount.load(), 5u);  // the whole records of the file

  // An empty file lists nothing and counts 0; a missing one keeps the file count.
  WriteRecords(0);
  // The 9 is planted so that a count set to 0 can be told from one left alone.
  AlarmLogCount = 9;
  EXPECT_TRUE(ReadLogListRecords(LogListCount::kRows).empty());
  EXPECT_EQ(AlarmLogCount.load(), 0u);
  std::remove(DataFile("alarmlog.dat").c_str());
  AlarmLogCount = 9;
  EXPECT_TRUE(ReadLogListRecords(LogListCount::kFileRecords).empty());
  EXPECT_EQ(AlarmLogCount.load(), 9u);
}

TEST_F(LogWindowRowsTest, ClientListsTheDownloadedCopyToItsEnd) {
  // SetUp left alarmlog.dat empty, so rows listed here can have come from the mirror alone.
  IsClientStation = 1;
  std::memset(AlarmLogMirror, 0, sizeof AlarmLogMirror);
  // The fourth record stays zeroed, and its empty sequence text ends the list after three.
  for (uint32_t i = 0; i < 3; ++i) AlarmLogMirror[i] = Record(2, 0, 0);
  const auto rows = ReadLogListRecords(LogListCount::kRows);
  EXPECT_EQ(rows.size(), 3u);
  EXPECT_EQ(AlarmLogCount.load(), 3u);
  // A full mirror has no empty record to stop at, so the read has to end at the array's size.
  for (uint32_t i = 0; i < kAlarmLogMirrorRecords; ++i) AlarmLogMirror[i] = Record(2, 0, 0);
  EXPECT_EQ(ReadLogListRecords(LogListCount::kRows).size(), kAlarmLogMirrorRecords);
  // SetUp does not clear the mirror, so the test empties it again for those that follow.
  std::memset(AlarmLogMirror, 0, sizeof AlarmLogMirror);
}

TEST_F(LogWindowRowsTest, CommandLogLineAndColour) {
  const SystemLogRecord inSync = Record(16, 0, 1);
  EXPECT_TRUE(IsCommandLogRecord(inSync));
  EXPECT_FALSE(IsCommandLogRecord(Record(32, 0, 1)));
  // The first comma comes from the line's format, the second from the record's own text; the
  // closing blank belongs to the format too.
  EXPECT_EQ(CommandLogLine(inSync), u"03/15/26 12:34:56 Z3, Activation, Wail ");
  EXPECT_EQ(CommandLogColour(inSync), LogRgb(208, 101, 220));
  EXPECT_EQ(CommandLogColour(Record(16, 1, 1)), LogRgb(0, 200, 200));
}

TEST_F(LogWindowRowsTest, LastCommunicationTableShowsConfiguredChannelsAndSkipsGroupAddresses) {
  settings_->channels[0].mode = 1;
  settings_->channels[1].mode = 0;  // disabled
  settings_->channels[2].mode = 2;
  settings_->channels[3].mode = 8;  // the START/STOP link
  const auto columns = LastCommColumns();
  ASSERT_EQ(columns.size(), 2u);
  char16_t name[64] = {};
  GetChannelModeName(2, name, false, sizeof name);
  EXPECT_EQ(columns[0].channel, 0u);
  EXPECT_EQ(columns[1].channel, 2u);
  // Titles number the channels from 1, so channel 2 is headed "Ch3".
  EXPECT_EQ(columns[1].title, u"  Ch3 " + std::u16string(name));

  RtuCount = 320;
  WriteRtuFile(320);
  WriteMapping({{1, "017"}});
  auto rows = ReadLastCommRows();
  // 300 to 316 are 17 numbers, which leaves 303 rows of the 320 records.
  ASSERT_EQ(rows.size(), 320u - 17u);
  EXPECT_EQ(rows[0].site, "017");
  // Row 298 is record 299, the last before the gap; the next row jumps to record 317.
  EXPECT_EQ(rows[298].site, "299");
  EXPECT_EQ(rows[299].site, "317");  // 300 to 316 are the group addresses
  EXPECT_EQ(rows[0].times[2], "03-15-2026  09:02:00");
  // Record 317 has i = 316, and 316 % 60 = 16 gives the seconds; channel 3 gives the minute.
  EXPECT_EQ(rows[299].times[3], "03-15-2026  09:03:16");

  settings_->extendedRange = 1;
  EXPECT_EQ(ReadLastCommRows().size(), 320u);
  // A short file ends the table at its last whole record.
  WriteRtuFile(10);
  // RtuCount is still 320, so it is the file's end that stops the table here.
  EXPECT_EQ(ReadLastCommRows().size(), 10u);
}

TEST_F(LogWindowRowsTest, AudibleAlarmSettingIsStoredInTheSettingsFile) {
  std::string base(kBaseRecordSize, '\0');
  base[190] = 'E';
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("base.dat"), base));
  EXPECT_TRUE(StoreAudibleAlarmSetting(false));
  // Both places are checked after each change, since the file and the active record must carry the
  // same byte.
  EXPECT_EQ(Contents(DataFile("base.dat"))[190], 'D');
  EXPECT_EQ(settings_->audibleAlarmFlag, 'D');
  EXPECT_TRUE(StoreAudibleAlarmSetting(true));
  EXPECT_EQ(Contents(DataFile("base.dat"))[190], 'E');
  EXPECT_EQ(settings_->audibleAlarmFlag, 'E');
  // Without base.dat nothing is written.
  std::remove(DataFile("base.dat").c_str());
  EXPECT_FALSE(StoreAudibleAlarmSetting(false));
  EXPECT_FALSE(platform::FileExists(DataFile("base.dat")));
}

TEST_F(LogWindowRowsTest, LinePrinterHeadingLines) {
  clock_.SetLocal(2026, 3, 15, 7, 8, 9);
  // One lambda prints both headings, so the two captures differ only in the LinePrinterLogging
  // flag.
  const auto headings = [] {
    PrintSystemLogHeading();
    WriteSystemLogHeading();
  };
  // Line printing off: only the closing line, which callers give only while it is on.
  EXPECT_EQ(testing_support::CaptureReportLines(headings).lines.size(), 1u);
  LinePrinterLogging = 1;
  const testing_support::CapturedReport report = testing_support::CaptureReportLines(headings);
  ASSERT_EQ(report.lines.size(), 2u);
  EXPECT_EQ(report.lines[0], u" \n\r03/15/26 07:08:09 System Log\n\r");
  // The closing line ends in a form feed (0x0C), which moves a printer on to a new page.
  EXPECT_EQ(report.lines[1], u"System Log 03/15/26 07:08:09\n\r\x0C");
  EXPECT_EQ(report.colours, (std::vector<uint32_t>{0, 0}));
}

}  // namespace
