/*
 * Drives the system log through its public functions and checks what they leave in alarmlog.dat,
 * the monthly archive, the CSV log, the log windows and the recorded notices. Some tests log
 * events and read the result back; others write alarmlog.dat themselves, with chosen sequences and
 * states, and then load, trim, pair or acknowledge. The log's run-time state is global, so a test
 * that logs into a file it wrote first loads AlarmLogSequence and AlarmLogCount from it or sets
 * them by hand. Expected dates rest on the fixture's clock, which stands at 03/15/26 12:00:00
 * until a test moves it.
 */
#include "station/logs/system_log.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>

#include "platform/messages.h"
#include "station/core/report_output.h"
#include "station/logs/logs_test_fixture.h"
#include "tests/support/rename_watch.h"
#include "tests/support/report_capture.h"

using ::testing::HasSubstr;

namespace {

class SystemLogTest : public LogsTest {};

TEST_F(SystemLogTest, FreeTextIsAnAcknowledgedRecordOfTheOwnStation) {
  WriteSystemLog(0, 0, u"Operator logged in");
  const auto log = Log();
  ASSERT_EQ(log.size(), 1u);
  const SystemLogRecord& rec = log[0];
  EXPECT_EQ(Sequence(rec), "0000001");
  EXPECT_EQ(platform::FieldText(rec.date, 9), "03/15/26");
  EXPECT_EQ(platform::FieldText(rec.time, 9), "12:00:00");
  // A free text starts in state 1, yet its acknowledge date and time stay at zeros.
  EXPECT_EQ(platform::FieldText(rec.ackDate, 9), "00/00/00");
  EXPECT_EQ(platform::FieldText(rec.ackTime, 9), "00:00:00");
  EXPECT_EQ(Source(rec), "905");
  EXPECT_EQ(rec.state, 1);
  EXPECT_EQ(Text(rec), u"Operator logged in");
  EXPECT_EQ(AlarmLogCount.load(), 1u);
  // The archive of the month holds the same record, and every client is told.
  const auto archive = Records(DataFile("AlarmLog03_26.DAT"));
  ASSERT_EQ(archive.size(), 1u);
  // The comparison covers the whole record, including the bytes behind the terminators, so both
  // files must receive identical bytes.
  EXPECT_EQ(std::memcmp(&archive[0], &rec, sizeof rec), 0);
  // Only the system log's bits are compared; other change bits in the word do not matter.
  for (auto& word : ClientChangeWord) EXPECT_EQ(word.load() & kChangedSystemLog, kChangedSystemLog);
  // Notify 0: no notices.
  const NoticeCalls calls = TakeNoticeCalls();
  EXPECT_TRUE(calls.eventEmails.empty());
  EXPECT_TRUE(calls.alarmMassNotifications.empty());
}

TEST_F(SystemLogTest, NotifiedTextGoesToEmailAndMassNotification) {
  WriteSystemLog(1, 16, u"Activation");
  const NoticeCalls calls = TakeNoticeCalls();
  ASSERT_EQ(calls.eventEmails.size(), 1u);
  ASSERT_EQ(calls.alarmMassNotifications.size(), 1u);
  EXPECT_EQ(calls.eventEmails[0].eventCode, 16);
}

TEST_F(SystemLogTest, SequenceWrapsAfterSevenDigits) {
  // The counter holds the last number written, so the next record gets 9999999 and the one after
  // it wraps to 0000000, which keeps the text at seven digits.
  AlarmLogSequence = 9999998;
  WriteSystemLog(0, 0, u"a");
  WriteSystemLog(0, 0, u"b");
  const auto log = Log();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(Sequence(log[0]), "9999999");
  EXPECT_EQ(Sequence(log[1]), "0000000");
}

TEST_F(SystemLogTest, LongTextIsCutTo49Characters) {
  const std::u16string sixty(60, u'x');
  WriteSystemLog(0, 0, sixty.c_str());
  // Event 36 takes its text from eventData, so the same cut is checked for a numbered event.
  LogSystemEvent(36, 905, 0, sixty.c_str(), 0, 0, nullptr);
  for (const auto& rec : Log()) {
    EXPECT_EQ(Text(rec), std::u16string(49, u'x'));
    // Index 49 must hold the terminator: 49 characters and the zero fill 50 places.
    EXPECT_EQ(rec.text[49], 0);
  }
}

TEST_F(SystemLogTest, SourceOfANumberedEvent) {
  // RTU 12 is shown as site 17.
  WriteMapping({{12, "017"}});
  struct Case {
    uint32_t number;
    bool zone;
    const char* source;
  };
  // With the group base at 300, number 300 is ALL, 303 gives 303 - 300 = Z3 and 316 gives Z16,
  // while 317 is already printed as a plain number. 999 is DZ only with the zone flag; without it
  // 999 gives an empty text, as 600 does. RTU 12 shows its mapped site 017, and the unmapped 5 its
  // own number.
  const Case cases[] = {{300, false, "ALL"}, {303, false, "Z3"}, {316, false, "Z16"}, {999, true, "DZ"},
                        {305, true, "Z5"},  {905, false, "905"}, {0, false, "000"},   {12, false, "017"},
                        {5, false, "005"},  {999, false, ""},    {317, false, "317"}, {600, false, ""}};
  for (const Case& c : cases) {
    char source[4];
    SystemLogSource(c.number, c.zone, source);
    EXPECT_EQ(std::string(source), c.source) << c.number;
  }
  // The group names follow the base: once it is 800, number 803 gives 803 - 800 = Z3.
  GroupAddressBase = 800;
  char source[4];
  SystemLogSource(800, false, source);
  EXPECT_EQ(std::string(source), "ALL");
  SystemLogSource(803, false, source);
  EXPECT_EQ(std::string(source), "Z3");
}

TEST_F(SystemLogTest, RepeatedFailureHoldsBackOnlyTheSuppressedNotice) {
  // Each test that reads systemlog.csv sets this key first.
  SetIni("logging", "system_mode", "indefinite");
  settings_->emailNoRepeat = 1;
  // The fifth argument marks a repeated failure. Together with emailNoRepeat it holds back the
  // e-mail alone; the record, the CSV line and the mass notification still go out.
  LogSystemEvent(2, 12, 0, nullptr, 1, 0, nullptr);
  EXPECT_EQ(Log().size(), 1u);
  NoticeCalls calls = TakeNoticeCalls();
  EXPECT_TRUE(calls.eventEmails.empty());
  EXPECT_EQ(calls.alarmMassNotifications.size(), 1u);
  EXPECT_THAT(platform::U16ToUtf8(Utf16(Contents(LogFile("systemlog.csv")))), HasSubstr("Power Fail"));

  // Not a repeat: both notices go.
  LogSystemEvent(2, 12, 0, nullptr, 0, 0, nullptr);
  // TakeNoticeCalls also empties the recorded calls, so one mass notification here means one since
  // the last take, not two in total.
  calls = TakeNoticeCalls();
  EXPECT_EQ(calls.eventEmails.size(), 1u);
  EXPECT_EQ(calls.alarmMassNotifications.size(), 1u);
  EXPECT_EQ(AlarmLogChanged.load(), 1);
}

TEST_F(SystemLogTest, UnwritableLogStillArchivesAndWritesTheCsvLine) {
  SetIni("logging", "system_mode", "indefinite");
  // Appending does not create a missing alarmlog.dat, so deleting the file is enough to make the
  // write fail.
  ASSERT_TRUE(platform::DeleteFile(DataFile("alarmlog.dat")));
  WriteSystemLog(0, 0, u"lost from the working log");
  // The count moves only with a successful append, so it stays at 0 although the archive and the
  // CSV log got the text.
  EXPECT_EQ(AlarmLogCount.load(), 0u);
  EXPECT_FALSE(platform::FileExists(DataFile("alarmlog.dat")));
  EXPECT_EQ(Records(DataFile("AlarmLog03_26.DAT")).size(), 1u);
  EXPECT_THAT(platform::U16ToUtf8(Utf16(Contents(LogFile("systemlog.csv")))), HasSubstr("lost from the working log"));
  EXPECT_THAT(ErrorLog(), HasSubstr("File error"));

  // A numbered event is dropped altogether.
  EXPECT_EQ(LogSystemEvent(16, 5, 7, nullptr, 0, 0, nullptr), 0u);
  EXPECT_EQ(Records(DataFile("AlarmLog03_26.DAT")).size(), 1u);
  EXPECT_TRUE(TakeNoticeCalls().eventEmails.empty());
}

TEST_F(SystemLogTest, ClientStationWritesOnlyItsArchiveAndCsv) {
  SetIni("logging", "system_mode", "indefinite");
  IsClientStation = 1;
  // On a client station numbered events take the same route as the free text, so all three records
  // reach the station's own archive while alarmlog.dat stays empty.
  WriteSystemLog(0, 0, u"client text");
  LogSystemEvent(2, 12, 0, nullptr, 0, 0, nullptr);
  LogSystemEvent(1, 12, 0, nullptr, 0, 0, nullptr);
  EXPECT_TRUE(Log().empty());
  EXPECT_EQ(Records(DataFile("AlarmLog03_26.DAT")).size(), 3u);
  const std::string csv = platform::U16ToUtf8(Utf16(Contents(LogFile("systemlog.csv"))));
  EXPECT_THAT(csv, HasSubstr("client text"));
  EXPECT_THAT(csv, HasSubstr("Power Pass"));
  // The downloaded copy of the server's log is not touched.
  EXPECT_EQ(AlarmLogMirror[0].state, 0);
  EXPECT_EQ(AlarmLogMirror[0].sequence[0], 0);
}

TEST_F(SystemLogTest, LinePrinterLineStaysOutOfARunningReport) {
  LinePrinterLogging = 1;
  // The report is in progress once its first line is out. The log's printer line, written from the
  // same thread, must not appear among the captured lines, and the archive count below shows that
  // the record itself was still logged.
  const testing_support::CapturedReport report = testing_support::CaptureReportLines([] {
    PrintReportLine(u"own line", 1);
    WriteSystemLog(0, 0, u"printed");
  });
  EXPECT_EQ(report.lines, std::vector<std::u16string>{u"own line"});
  EXPECT_EQ(Records(DataFile("AlarmLog03_26.DAT")).size(), 1u);
}

TEST_F(SystemLogTest, WindowsHearOfNewRecords) {
  platform::SetUiThread();
  std::u16string shown;
  int commandLogRefreshes = 0;
  const HWND systemLog = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
    // The message lends the record by address for the length of the call, so the text is copied
    // out here.
    if (msg == kSystemLogAppendMessage) shown = Text(*reinterpret_cast<const SystemLogRecord*>(lParam));
    return 0;
  });
  const HWND commandLog = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == kLogRefreshMessage) ++commandLogRefreshes;
    return 0;
  });
  SystemLogWindow = systemLog;
  CommandLogWindow = commandLog;
  LogSystemEvent(16, 5, 255, nullptr, 0, 0, nullptr);
  // Checked before any messages are pumped, because the append message is sent and has been
  // handled when LogSystemEvent returns. The Command Log's refresh is posted and needs
  // PumpMessages first.
  EXPECT_EQ(shown, u"Activation, Quiet Test");
  platform::PumpMessages();
  EXPECT_EQ(commandLogRefreshes, 1);
  // Event 32 is no activation, so the Command Log gets no second refresh and the count stays at 1.
  LogSystemEvent(32, 5, 0, nullptr, 0, 0, nullptr);
  platform::PumpMessages();
  EXPECT_EQ(commandLogRefreshes, 1);
  platform::DestroyWindowHandle(systemLog);
  platform::DestroyWindowHandle(commandLog);
}

TEST_F(SystemLogTest, LoadRestoresSequenceCountAndUnackedFlag) {
  // Three records from 41 on carry 41, 42 and 43, so the load must restore 43 and the next event
  // must be 44.
  WriteRecords(3, 41);
  LoadAlarmLogState();
  EXPECT_EQ(AlarmLogSequence.load(), 43u);
  EXPECT_EQ(AlarmLogCount.load(), 3u);
  EXPECT_EQ(UnackedEventPending.load(), 0u);
  LogSystemEvent(2, 12, 0, nullptr, 0, 0, nullptr);
  EXPECT_EQ(Sequence(Log()[3]), "0000044");
  // The Power Fail just logged is unacknowledged, and loading again derives the flag from the
  // file.
  LoadAlarmLogState();
  EXPECT_EQ(UnackedEventPending.load(), 1u);

  // An empty file starts at 0; a last sequence of 9,999,999 too.
  WriteRecords(0);
  LoadAlarmLogState();
  EXPECT_EQ(AlarmLogSequence.load(), 0u);
  // After a restart at 0 the next record would be 0000001.
  WriteRecords(1, 9999999);
  LoadAlarmLogState();
  EXPECT_EQ(AlarmLogSequence.load(), 0u);
}

TEST_F(SystemLogTest, LoadDoesNothingOnAClientStation) {
  WriteRecords(3, 41);
  IsClientStation = 1;
  // The 7 is a marker: a load that ran would replace it with the file's 3 records.
  AlarmLogCount = 7;
  LoadAlarmLogState();
  EXPECT_EQ(AlarmLogCount.load(), 7u);
  EXPECT_EQ(AlarmLogSequence.load(), 0u);
}

TEST_F(SystemLogTest, TrimKeepsTheNewest500RecordsAbove1000) {
  // Exactly 1,000 records is still within the limit, so nothing is trimmed.
  WriteRecords(1000);
  LoadAlarmLogState();
  EXPECT_EQ(AlarmLogCount.load(), 1000u);

  WriteRecords(1001);
  LoadAlarmLogState();
  const auto log = Log();
  ASSERT_EQ(log.size(), 500u);
  // Of 1,001 records the newest 500 stay, so the first one left is 1001 - 500 + 1 = 502.
  EXPECT_EQ(Sequence(log.front()), "0000502");
  EXPECT_EQ(Sequence(log.back()), "0001001");
  EXPECT_EQ(AlarmLogCount.load(), 500u);
  WriteSystemLog(0, 0, u"next");
  // Trimming does not affect the numbering, which goes on from the last record kept.
  EXPECT_EQ(Sequence(Log().back()), "0001002");
}

TEST_F(SystemLogTest, TrimNeverDropsARecordMissingFromTheArchive) {
  // The archive cannot be written while a folder holds its name.
  const std::string archive = DataFile("AlarmLog03_26.DAT");
  // Every attempt to write the archive now fails, while appending to alarmlog.dat still works.
  ASSERT_TRUE(platform::CreateFolder(archive));
  WriteRecords(999);
  LoadAlarmLogState();
  WriteSystemLog(0, 0, u"not archived 1");
  WriteSystemLog(0, 0, u"not archived 2");
  ASSERT_EQ(Log().size(), 1001u);
  // Two more records are needed before the unarchived ones would be dropped.
  std::string bytes = Contents(DataFile("alarmlog.dat"));
  // The two unarchived records are the last of 1,001 and start after 999 whole records. Moved to
  // the front, they fall among the 501 oldest, which a trim would drop.
  const std::string unarchived = bytes.substr(999 * kSystemLogRecordSize);
  std::string moved = bytes.substr(0, 999 * kSystemLogRecordSize);
  moved = unarchived + moved;  // the two records now lie among the oldest
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("alarmlog.dat"), moved));

  // The trim is put off as a whole while a record it would drop cannot be archived, so the file
  // keeps all 1,001.
  LoadAlarmLogState();
  EXPECT_EQ(Log().size(), 1001u) << "a record missing from the archive was dropped";

  // With the name free again, the load first archives the two records and then trims. Their order
  // is kept, and the other dropped records are not archived again.
  std::filesystem::remove(archive);
  LoadAlarmLogState();
  EXPECT_EQ(Log().size(), 500u);
  const auto archived = Records(archive);
  ASSERT_EQ(archived.size(), 2u);
  EXPECT_EQ(Text(archived[0]), u"not archived 1");
  EXPECT_EQ(Text(archived[1]), u"not archived 2");
}

TEST_F(SystemLogTest, OddSizedLogIsReadToItsLastWholeRecord) {
  WriteRecords(3, 10);
  // The 50 extra bytes are less than one record, as an interrupted write could leave them.
  std::string bytes = Contents(DataFile("alarmlog.dat")) + std::string(50, '\x7F');
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("alarmlog.dat"), bytes));
  LoadAlarmLogState();
  EXPECT_EQ(AlarmLogCount.load(), 3u);
  EXPECT_EQ(AlarmLogSequence.load(), 12u);
  // The next record lands on the record boundary, replacing the fragment.
  WriteSystemLog(0, 0, u"aligned");
  // The exact length of four records shows that the fragment was overwritten and not left in
  // between, which would shift every later record off its boundary.
  EXPECT_EQ(platform::FileSize(DataFile("alarmlog.dat")), 4 * static_cast<int64_t>(kSystemLogRecordSize));
  const auto log = Log();
  EXPECT_EQ(Text(log[3]), u"aligned");
  EXPECT_EQ(Sequence(log[3]), "0000013");
  EXPECT_THAT(ErrorLog(), HasSubstr("partial record"));
}

TEST_F(SystemLogTest, CorruptedRecordIsSkippedAndLogged) {
  // The records carry 20, 21 and 22, all acknowledged.
  WriteRecords(3, 20, 1);
  std::string bytes = Contents(DataFile("alarmlog.dat"));
  // Record 3 (the last) is overwritten with garbage and record 2 left unacknowledged.
  std::memset(bytes.data() + 2 * kSystemLogRecordSize, 'Z', kSystemLogRecordSize);
  // This is the state byte of the second record, counted from that record's start.
  bytes[kSystemLogRecordSize + 150] = 0;
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("alarmlog.dat"), bytes));
  LoadAlarmLogState();
  // The last record is unreadable, so the sequence comes from the one before it, 21. The count
  // still includes the damaged record because it occupies its place in the file.
  EXPECT_EQ(AlarmLogSequence.load(), 21u);
  EXPECT_EQ(AlarmLogCount.load(), 3u);
  EXPECT_EQ(UnackedEventPending.load(), 1u);
  EXPECT_THAT(ErrorLog(), HasSubstr("corrupted"));
  // Pairing walks past it without touching it.
  LogSystemEvent(2, 12, 0, nullptr, 0, 0, nullptr);
  LogSystemEvent(1, 12, 0, nullptr, 0, 0, nullptr);
  const auto log = Log();
  ASSERT_EQ(log.size(), 5u);
  // The Power Fail was appended at index 3, behind the damaged record, and the Power Pass at index
  // 4 cleared it to state 2.
  EXPECT_EQ(log[3].state, 2);
  EXPECT_EQ(std::string(log[2].sequence, 8), std::string(8, 'Z'));
}

TEST_F(SystemLogTest, PairingRewritesOnlyTheStateOfTheRecordsItClears) {
  // Without a mapping RTU 12 is logged under its own number, so its source matches the "012" set
  // below.
  WriteMapping({});
  WriteRecords(4, 1, 0);
  std::string bytes = Contents(DataFile("alarmlog.dat"));
  auto set = [&](size_t i, const char* source, uint8_t code, uint8_t state) {
    char* rec = bytes.data() + i * kSystemLogRecordSize;
    // Four bytes take in the terminator of the three-character source.
    std::memcpy(rec + offsetof(SystemLogRecord, source), source, 4);
    rec[offsetof(SystemLogRecord, eventCode)] = static_cast<char>(code);
    rec[offsetof(SystemLogRecord, state)] = static_cast<char>(state);
  };
  set(0, "012", 2, 0);  // Power Fail of RTU 12
  set(1, "013", 2, 0);  // of RTU 13
  set(2, "012", 4, 1);  // Battery Fail of RTU 12
  set(3, "012", 2, 1);  // an acknowledged Power Fail of RTU 12
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("alarmlog.dat"), bytes));
  // The file was written behind the log's back, so the sequence and the count are set to match
  // before the next event is appended as record 5.
  AlarmLogSequence = 4;
  AlarmLogCount = 4;
  // Power Pass clears the Power Fails of the same source, whether acknowledged or not: indexes 0
  // and 3. Index 1 belongs to another RTU and index 2 is another kind of event, so both must stay.
  LogSystemEvent(1, 12, 0, nullptr, 0, 0, nullptr);
  std::string after = Contents(DataFile("alarmlog.dat"));
  ASSERT_EQ(after.size(), 5 * kSystemLogRecordSize);
  EXPECT_EQ(after[offsetof(SystemLogRecord, state)], 2);
  EXPECT_EQ(after[3 * kSystemLogRecordSize + offsetof(SystemLogRecord, state)], 2);
  // Putting the two changed state bytes back lets one comparison prove that nothing else in the
  // old records changed.
  after[offsetof(SystemLogRecord, state)] = 0;
  after[3 * kSystemLogRecordSize + offsetof(SystemLogRecord, state)] = 1;
  EXPECT_EQ(after.substr(0, bytes.size()), bytes);  // every other byte as it was
}

// However many records a Power Pass clears, the pairing walk reads alarmlog.dat
// once and writes it once (the cleared span), beside the new record's append.
TEST_F(SystemLogTest, PairingReadsAndWritesTheLogOnceHoweverManyRecordsItClears) {
  using Event = testing_support::FolderWatch::Event;
  WriteMapping({});
  for (const uint32_t failures : {1u, 1000u, 2u}) {  // the last after a longer log was read
    WriteRecords(failures, 1, 0);
    std::string bytes = Contents(DataFile("alarmlog.dat"));
    for (uint32_t i = 0; i < failures; ++i) {  // unacknowledged Power Fails of RTU 12
      char* rec = bytes.data() + static_cast<size_t>(i) * kSystemLogRecordSize;
      std::memcpy(rec + offsetof(SystemLogRecord, source), "012", 4);
      rec[offsetof(SystemLogRecord, eventCode)] = 2;
    }
    ASSERT_TRUE(platform::WriteFileAtomic(DataFile("alarmlog.dat"), bytes));
    AlarmLogSequence = failures;
    AlarmLogCount = failures;
    // The watch starts after the file is prepared, so it counts only the opens made by
    // LogSystemEvent.
    testing_support::FolderWatch watch(data_, {Event::kReadOpen, Event::kWriteOpen});
    LogSystemEvent(1, 12, 0, nullptr, 0, 0, nullptr);
    EXPECT_EQ(watch.Count("alarmlog.dat", Event::kReadOpen), 1) << failures;
    EXPECT_EQ(watch.Count("alarmlog.dat", Event::kWriteOpen), 2) << failures;
    const auto log = Log();
    ASSERT_EQ(log.size(), failures + 1);
    // The last record is the Power Pass itself and is left out of the check.
    EXPECT_TRUE(std::all_of(log.begin(), log.end() - 1, [](const SystemLogRecord& r) { return r.state == 2; }))
        << failures;
  }
}

TEST_F(SystemLogTest, AcknowledgeFindsTheRecordBySequenceAfterATrim) {
  WriteRecords(1001, 1, 0);
  // The operator sees record 0001000 at row 999; then the file is trimmed.
  LoadAlarmLogState();
  ASSERT_EQ(Log().size(), 500u);
  // The clock moves on a day so that the acknowledge stamp cannot be confused with the fixture's
  // starting time.
  clock_.SetLocal(2026, 3, 16, 8, 30, 5);
  // After the trim the file starts at 0000502, so 0001000 lies at row 498 and row 999 is past the
  // end. Only the sequence text can still find it.
  EXPECT_TRUE(AcknowledgeSystemLogRecord(999, "0001000"));
  const auto log = Log();
  EXPECT_EQ(Sequence(log[498]), "0001000");
  EXPECT_EQ(log[498].state, 1);
  EXPECT_EQ(platform::FieldText(log[498].ackDate, 9), "03/16/26");
  EXPECT_EQ(platform::FieldText(log[498].ackTime, 9), "08:30:05");
  // The neighbour 0001001 must stay unacknowledged.
  EXPECT_EQ(log[499].state, 0);
  // Row 0 does exist, but it holds 0000502, so a valid row alone must not lead to an
  // acknowledgement.
  EXPECT_FALSE(AcknowledgeSystemLogRecord(0, "0000001"));  // trimmed away
}

TEST_F(SystemLogTest, ArchiveFollowsTheMonth) {
  clock_.SetLocal(2026, 1, 31, 23, 59, 59);
  WriteSystemLog(0, 0, u"January");
  // One second takes the clock from 01/31/26 23:59:59 to midnight of 02/01/26, and the next record
  // must open the February archive.
  clock_.AdvanceSeconds(1);
  WriteSystemLog(0, 0, u"February");
  const auto january = Records(DataFile("AlarmLog01_26.DAT"));
  const auto february = Records(DataFile("AlarmLog02_26.DAT"));
  ASSERT_EQ(january.size(), 1u);
  ASSERT_EQ(february.size(), 1u);
  EXPECT_EQ(platform::FieldText(february[0].date, 9), "02/01/26");
  EXPECT_EQ(platform::FieldText(february[0].time, 9), "00:00:00");
}

}  // namespace

TEST_F(SystemLogTest, AcknowledgeAllSetsEveryUnackedRecordAndKeepsTheAckTimes) {
  WriteRecords(4, 1, 0);
  auto log = Log();
  // The four records now stand in states 0, 2, 0 and 1, so exactly two should change; the cleared
  // one must keep its 2.
  log[1].state = 2;
  std::memcpy(log[2].ackDate, "01/02/26", 9);
  log[3].state = 1;
  std::string bytes(reinterpret_cast<const char*>(log.data()), log.size() * kSystemLogRecordSize);
  ASSERT_TRUE(platform::WriteFileAtomic(DataFile("alarmlog.dat"), bytes));

  EXPECT_EQ(AcknowledgeAllSystemLogRecords(), 2u);
  const auto after = Log();
  ASSERT_EQ(after.size(), 4u);
  EXPECT_EQ(after[0].state, 1);
  EXPECT_EQ(after[1].state, 2);
  EXPECT_EQ(after[2].state, 1);
  EXPECT_EQ(after[3].state, 1);
  // The 18 bytes span two neighbouring fields of nine bytes each, the acknowledge date and time.
  EXPECT_EQ(std::memcmp(after[0].ackDate, log[0].ackDate, 18), 0);  // date and time as they were
  EXPECT_EQ(platform::FieldText(after[2].ackDate, 9), "01/02/26");
  EXPECT_EQ(AcknowledgeAllSystemLogRecords(), 0u);  // nothing left to change

  IsClientStation = 1;
  EXPECT_EQ(AcknowledgeAllSystemLogRecords(), 0u);
}

TEST_F(SystemLogTest, TrimTellsTheOpenLogWindowsToRefill) {
  platform::SetUiThread();
  int refills = 0;
  // Both windows share this counter, so a single trim that reaches each of them gives 2.
  const auto counting = [&](HWND, UINT msg, WPARAM, LPARAM) -> LRESULT {
    if (msg == kLogRefreshMessage) ++refills;
    return 0;
  };
  const HWND systemLog = platform::CreateWindowHandle(counting);
  const HWND commandLog = platform::CreateWindowHandle(counting);
  SystemLogWindow = systemLog;
  CommandLogWindow = commandLog;
  WriteRecords(1000);
  LoadAlarmLogState();  // not trimmed: no refill
  platform::PumpMessages();
  EXPECT_EQ(refills, 0);
  WriteRecords(1001);
  LoadAlarmLogState();
  // The refill messages are posted, so they are counted only after the queue has been pumped.
  platform::PumpMessages();
  EXPECT_EQ(refills, 2);
  // The global handles are cleared before the windows go, so that no later message is addressed to
  // a destroyed window.
  SystemLogWindow = nullptr;
  CommandLogWindow = nullptr;
  platform::DestroyWindowHandle(systemLog);
  platform::DestroyWindowHandle(commandLog);
}
