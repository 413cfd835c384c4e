// Test fixture of the logs' tests: a temporary station (data, logs and error
// log folders), a fake clock, the built-in UI texts, a zeroed settings record
// and every run-time value of the logs and system alarms reset.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/link_command.h"
#include "tests/support/link_command_recorder.h"
#include "station/core/main_window_controls.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/logs/command_time_check.h"
#include "station/logs/event_catalogue.h"
#include "station/logs/notice_services.h"
#include "station/logs/io_board_test_table.h"
#include "station/logs/system_alarm_records.h"
#include "station/logs/system_log.h"
#include "tests/support/fake_clock.h"
#include "tests/support/temp_folder.h"

// The time-stamp check the link registers, scripted: the answer it gives
// next (kept until changed) and how often it ran.
struct StampAnswer {
  int32_t outOfSync = 0;
  SYSTEMTIME stamp{};  // wYear 0 = the frame carries no stamp
};
// A static inside an inline function is one object for the whole program, so every test file that
// includes this header scripts the same answer.
inline StampAnswer& ScriptedStamp() {
  static StampAnswer answer;
  return answer;
}
inline uint32_t& ScriptedStampChecks() {
  static uint32_t count = 0;
  return count;
}
inline void SetNextCommandTimeStamp(const StampAnswer& answer) { ScriptedStamp() = answer; }
// Returns the checks counted since the previous take and sets the counter back to 0.
inline uint32_t TakeStampChecks() { return std::exchange(ScriptedStampChecks(), 0u); }
// The frame and the byte after it are ignored: the answer depends on the script alone. A caller
// that wants no stamp may pass null.
inline int32_t ScriptedTimeCheck(const DecodedLinkFrame*, uint8_t, SYSTEMTIME* stamp) {
  ++ScriptedStampChecks();
  if (stamp != nullptr) *stamp = ScriptedStamp().stamp;
  return ScriptedStamp().outOfSync;
}

// Base of the log tests. SetUp builds the folders first, then points the globals at them and at
// settings_, and last empties the recorders and sets the clock. TearDown undoes the registrations
// and pointers that would outlive the test.
class LogsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadDefaultStrings();
    data_ = platform::JoinPath(station_.path(), "data");
    logs_ = platform::JoinPath(station_.path(), "logs");
    errors_ = platform::JoinPath(station_.path(), "errors");
    // The three folders have to exist before a test writes into them, as a path alone creates
    // nothing.
    platform::CreateFolder(data_);
    platform::CreateFolder(logs_);
    platform::CreateFolder(errors_);
    DataFolder = data_;
    LogFolder = logs_;
    SetErrorLogFolder(errors_);
    IsClientStation = 0;
    RtuCount = 512;
    GroupAddressBase = 300;
    UseUtcTime = 0;
    settings_ = std::make_unique<BaseRecord>();
    std::memset(settings_.get(), 0, sizeof(BaseRecord));
    platform::CopyToField(settings_->ownStationNumberText, 4, "905");
    // ActiveSettings only borrows the record that settings_ owns, so a test may change settings
    // through either one.
    ActiveSettings = settings_.get();
    for (auto& word : ClientChangeWord) word.store(0);

    AlarmLogSequence = 0;
    AlarmLogCount = 0;
    AlarmLogChanged = 0;
    UnackedEventPending = 0;
    LinePrinterLogging = 0;
    SystemLogWindow = nullptr;
    CommandLogWindow = nullptr;
    SystemAlarmCount = 0;
    std::memset(SystemAlarmResetCountdown, 0, sizeof SystemAlarmResetCountdown);
    SystemAlarmAudible = 0;
    SystemAlarmPopupPending = 0;
    SystemAlarmWindow = nullptr;
    EventSourceStation = 0;
    InstallTestIoBoard();
    MainWindow = nullptr;
    MainStatusBar = nullptr;
    // A default answer means in sync and without a stamp, so a test that scripts nothing sees
    // commands as on time.
    SetNextCommandTimeStamp({});
    SetCommandTimeCheck(&ScriptedTimeCheck);
    // The stamp counter and the notice lists are statics that live as long as the process. Taking
    // them and dropping the result keeps an earlier test's calls out of this one.
    TakeStampChecks();
    TakeNoticeCalls();
    TakeStationCalls();
    TakeLinkCommandRequests();

    clock_.SetLocal(2026, 3, 15, 12, 0, 0);
    // The log starts as an existing file of no records, which the readers treat differently from a
    // missing one. A failure here keeps the test body from running.
    ASSERT_TRUE(platform::CreateEmptyFileIfMissing(DataFile("alarmlog.dat")));
  }

  void TearDown() override {
    SetIoBoardServices(nullptr);
    SetCommandTimeCheck(nullptr);
    // TearDown runs before the members are destroyed, so the global is cleared while the record it
    // points to still exists.
    ActiveSettings = nullptr;
    DataFolder.clear();
    LogFolder.clear();
    SetErrorLogFolder("");
    IsClientStation = 0;
  }

  std::string DataFile(std::string_view name) const { return platform::JoinPath(data_, name); }
  std::string LogFile(std::string_view name) const { return platform::JoinPath(logs_, name); }

  std::string Contents(const std::string& path) const {
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
  }

  // The records of a file of SystemLogRecords, whole records only.
  std::vector<SystemLogRecord> Records(const std::string& path) const {
    const std::string bytes = Contents(path);
    // The integer division drops a partial record at the end of the file.
    std::vector<SystemLogRecord> out(bytes.size() / kSystemLogRecordSize);
    // The bytes are copied into real records rather than read in place, and an empty file skips
    // the copy, as data() may then be null.
    if (!out.empty()) std::memcpy(out.data(), bytes.data(), out.size() * kSystemLogRecordSize);
    return out;
  }
  std::vector<SystemLogRecord> Log() const { return Records(DataFile("alarmlog.dat")); }

  static std::u16string Text(const SystemLogRecord& rec) { return platform::FieldTextU16(rec.text, 50); }
  static std::string Source(const SystemLogRecord& rec) { return platform::FieldText(rec.source, 4); }
  static std::string Sequence(const SystemLogRecord& rec) { return platform::FieldText(rec.sequence, 8); }

  // Everything the error log holds.
  std::string ErrorLog() const {
    std::string all;
    // The files are joined in the order in which ListFiles gives them, so a test should look for a
    // text within the result.
    for (const std::string& name : platform::ListFiles(errors_, "*.log"))
      all += Contents(platform::JoinPath(errors_, name));
    return all;
  }

  // A UTF-16LE file's text after its byte-order mark.
  static std::u16string Utf16(const std::string& bytes) {
    // The mark takes 2 bytes; the min keeps a shorter file from wrapping the subtraction around.
    // 10 bytes give (10 - 2) / 2 = 4 units, 0 or 1 byte gives an empty text, and an odd last byte
    // is dropped.
    std::u16string text((bytes.size() - std::min<size_t>(bytes.size(), 2)) / 2, u'\0');
    if (!text.empty()) std::memcpy(text.data(), bytes.data() + 2, text.size() * 2);
    return text;
  }

  // Writes n records with sequence numbers first.. into alarmlog.dat.
  void WriteRecords(uint32_t n, uint32_t first = 1, uint8_t state = 1) const {
    std::string bytes(static_cast<size_t>(n) * kSystemLogRecordSize, '\0');
    for (uint32_t i = 0; i < n; ++i) {
      SystemLogRecord rec{};
      // Numbers are padded to 7 digits, which with the terminator make 8 bytes: n = 5 and first =
      // 1 write "0000001" to "0000005".
      std::snprintf(rec.sequence, sizeof rec.sequence, "%07u", first + i);
      std::memcpy(rec.date, "03/15/26", 9);
      std::memcpy(rec.time, "12:00:00", 9);
      std::memcpy(rec.source, "905", 4);
      rec.state = state;
      std::memcpy(bytes.data() + static_cast<size_t>(i) * kSystemLogRecordSize, &rec, kSystemLogRecordSize);
    }
    // The file is replaced as a whole, so records of an earlier call do not stay behind; n = 0
    // leaves an empty file. A failed assertion leaves this helper only, not the test that called
    // it.
    ASSERT_TRUE(platform::WriteFileAtomic(DataFile("alarmlog.dat"), bytes));
  }

  // Everything but the number and the unit type is zero. The number is padded to three digits, as
  // in the files.
  std::unique_ptr<RtuRecord> Rtu(uint32_t number, const char* unitType) const {
    auto rec = std::make_unique<RtuRecord>();
    std::memset(rec.get(), 0, sizeof(RtuRecord));
    std::snprintf(rec->numberText, sizeof rec->numberText, "%03u", number);
    platform::CopyToField(rec->unitType, sizeof rec->unitType, unitType);
    return rec;
  }

  // mapping.dat with every site shown as itself except the given ones.
  void WriteMapping(std::initializer_list<std::pair<uint32_t, const char*>> shown) const {
    // 512 sites of 3 digits make 1536 bytes. The extra byte takes the terminator that snprintf
    // writes after the last site.
    std::string mapping(1536 + 1, '0');
    // Site n starts at 3 * (n - 1). Each terminator falls on the first digit of the next site and
    // is overwritten by it, so the order must be ascending.
    for (uint32_t n = 1; n <= 512; ++n) std::snprintf(mapping.data() + 3 * (n - 1), 4, "%03u", n);
    // Copies exactly three characters and no terminator, so the neighbouring site stays whole: {1,
    // "017"} changes bytes 0 to 2. The actual number must be 1 to 512 and the shown text at least
    // three characters long.
    for (const auto& [actual, virtualNumber] : shown) std::memcpy(mapping.data() + 3 * (actual - 1), virtualNumber, 3);
    mapping.resize(1536);
    ASSERT_TRUE(platform::WriteFileAtomic(DataFile("mapping.dat"), mapping));
  }

  // Writes one key of varnett.ini in the test's own data folder.
  void SetIni(const char* section, const char* key, const char* value) const {
    ASSERT_TRUE(platform::WriteIniString(section, key, value, DataFile("varnett.ini")));
  }

  // Declared first and so destroyed last: the temporary station outlives the other members, whose
  // paths lie inside it.
  testing_support::TempStation station_;
  testing_support::FakeClock clock_;
  std::string data_, logs_, errors_;
  std::unique_ptr<BaseRecord> settings_;
};
