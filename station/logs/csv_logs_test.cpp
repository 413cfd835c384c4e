/*
 * Runs the CSV log writers end to end: a test sets a logging mode in the ini file, logs a system
 * record or an RTU's data, and compares the UTF-16 file with the text it should hold. The RTU
 * status tests swap the station's formatters for recording ones, so g_formatted shows which
 * formatter was chosen while the written columns stay short. File names and time columns follow
 * the fixture's clock, so tests that compare times set it before they log. The battery and charger
 * tests fill the RTU record by byte offset and so depend on its exact layout.
 */
#include "station/logs/csv_logs.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <utility>
#include <vector>

#include "station/core/text_helpers.h"
#include "station/logs/logs_test_fixture.h"
#include "station/logs/status_formatter_table.h"
#include "station/core/rtu_ini.h"

using ::testing::HasSubstr;

namespace {

// Formatters that record their slot and, in mode 3, write one "Status" column
// (or, for a record whose status text is "Empty", empty both texts as a
// formatter does whose texts did not fit; for "Fill<n>", fill both with n
// units of 'x').
std::vector<StatusFormatterSlot> g_formatted;

// Every slot gets an instantiation of its own, so the recorded value tells through which table
// entry the call came.
template <StatusFormatterSlot S>
void RecordingFormatter(HWND, int32_t mode, const RtuRecord* rec, char16_t*, char16_t* text1, char16_t* text2) {
  // Recorded before the mode is looked at, so a call in a mode other than 3 counts too. A list of
  // size 1 after LogRtuStatus therefore means one call in all.
  g_formatted.push_back(S);
  if (mode != 3) return;
  const std::string status = platform::FieldText(rec->overallStatusText, sizeof rec->overallStatusText);
  if (status == "Empty") {
    // A zero first unit makes both strings empty, which also discards the time column the caller
    // had put into them.
    text1[0] = text2[0] = 0;
    return;
  }
  if (status.starts_with("Fill")) {
    // "Fill4996" gives n = 4996. The fill starts at unit 0 and overwrites the caller's time
    // column; n must leave room for the terminator written at text[n].
    const size_t n = static_cast<size_t>(platform::ParseInt(status.substr(4)));
    for (char16_t* text : {text1, text2}) {
      std::fill(text, text + n, u'x');
      text[n] = 0;
    }
    return;
  }
  // Both buffers arrive with the time column already in them, so the formatter has to append.
  // Copying instead would lose "Date Time" from the header and the stamp from the line.
  SafeWcsCat(text1, u"Status\t", kStatusTextBytes);
  SafeWcsCat(text2, (platform::Cp1252ToU16(status) + u"\t").c_str(), kStatusTextBytes);
}

// The fold makes one registration per index. Casting the indexes back to slots relies on the
// enumerators running from 0 to kCount - 1 without gaps.
template <size_t... I>
void RegisterRecordingFormatters(std::index_sequence<I...>) {
  (RegisterStatusFormatter(static_cast<StatusFormatterSlot>(I),
                           RecordingFormatter<static_cast<StatusFormatterSlot>(I)>),
   ...);
}

// Adds the recording formatters to the log fixture. The base is set up first and torn down last,
// so the formatter table is changed and restored while the base's environment stands.
class CsvLogsTest : public LogsTest {
 protected:
  void SetUp() override {
    LogsTest::SetUp();
    RegisterRecordingFormatters(std::make_index_sequence<static_cast<size_t>(StatusFormatterSlot::kCount)>());
    // The list is a global that outlives a test, so entries of an earlier test would be counted in
    // the next.
    g_formatted.clear();
  }
  void TearDown() override {
    // Registrations live outside the fixture object. Without this reset the recording formatters,
    // or a slot a test set to null, would still be in place for the next test.
    ResetStatusFormatterTable();
    LogsTest::TearDown();
  }
  // The byte counts include the terminator: seven digits and a zero make 8, eight characters and a
  // zero make 9. The default code 2 appears as "002" in the file.
  SystemLogRecord Record(const char16_t* text, uint8_t code = 2) {
    SystemLogRecord rec{};
    std::memcpy(rec.sequence, "0000042", 8);
    std::memcpy(rec.date, "12/14/26", 9);
    std::memcpy(rec.time, "09:05:01", 9);
    rec.eventCode = code;
    platform::CopyU16(rec.text, sizeof rec.text, text);
    return rec;
  }
  std::u16string CsvText(std::string_view name) { return Utf16(Contents(LogFile(name))); }
};

TEST_F(CsvLogsTest, FileNameFollowsTheMode) {
  clock_.SetLocal(2026, 12, 14, 10, 0, 0);
  struct Case {
    const char* mode;
    const char* file;
  };
  // Two spellings of monthly give the same file, so case does not matter. A mode that is neither a
  // period nor a known word falls back to the undated name, just like "indefinite".
  const Case cases[] = {{"Monthly", "systemlog_2026-12.csv"},   {"MONTHLY", "systemlog_2026-12.csv"},
                        {"daily", "systemlog_2026-12-14.csv"}, {"yearly", "systemlog_2026.csv"},
                        {"indefinite", "systemlog.csv"},       {"single", "systemlog.csv"},
                        {"whatever", "systemlog.csv"}};
  for (const Case& c : cases) {
    SetIni("logging", "system_mode", c.mode);
    WriteSystemLogCsv(Record(u"x"));
    EXPECT_TRUE(platform::FileExists(LogFile(c.file))) << c.mode;
  }
}

TEST_F(CsvLogsTest, NewFileHasMarkHeaderAndLineThenOnlyLines) {
  SetIni("logging", "system_mode", "indefinite");
  // The tab in the text comes out as a blank, because a tab separates columns and would shift the
  // description into a fifth one.
  WriteSystemLogCsv(Record(u"Power\tFail"));
  WriteSystemLogCsv(Record(u"second", 16));
  const std::string bytes = Contents(LogFile("systemlog.csv"));
  ASSERT_GE(bytes.size(), 2u);
  EXPECT_EQ(bytes.substr(0, 2), "\xFF\xFE");
  EXPECT_EQ(Utf16(bytes),
            u"Number\tDate Time\tCode\tDescription\r\n"
            u"0000042\t12/14/26 09:05:01\t002\tPower Fail\r\n"
            u"0000042\t12/14/26 09:05:01\t016\tsecond\r\n");
}

TEST_F(CsvLogsTest, ExistingEmptyFileGetsNeitherMarkNorHeader) {
  SetIni("logging", "system_mode", "indefinite");
  // The file exists with length 0 before the first write. Mark and header thus depend on the
  // writer having created the file, not on the file being empty.
  ASSERT_TRUE(platform::CreateEmptyFileIfMissing(LogFile("systemlog.csv")));
  WriteSystemLogCsv(Record(u"x"));
  const std::string bytes = Contents(LogFile("systemlog.csv"));
  // Decoded by hand, two bytes per unit, so that a byte order mark, if one were written, would
  // stay in the text and fail the comparison.
  std::u16string text(bytes.size() / 2, u'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  EXPECT_EQ(text, u"0000042\t12/14/26 09:05:01\t002\tx\r\n");
}

TEST_F(CsvLogsTest, DisabledLogsOpenNoFile) {
  // No mode is set up to here, which already has to keep all four writers silent; the second half
  // checks the explicit word "Disabled". The formatters must not even be called.
  auto rtu = Rtu(5, "KTW 3917");
  WriteSystemLogCsv(Record(u"x"));
  LogRtuStatus(*rtu);
  LogBattery(*rtu, 0);
  LogCharger(*rtu);
  SetIni("logging", "system_mode", "Disabled");
  WriteSystemLogCsv(Record(u"x"));
  EXPECT_TRUE(platform::ListFiles(logs_, "*").empty());
  EXPECT_TRUE(g_formatted.empty());
}

TEST_F(CsvLogsTest, LocationSettingAndMissingFolder) {
  SetIni("logging", "system_mode", "indefinite");
  const std::string other = platform::JoinPath(station_.path(), "elsewhere");
  ASSERT_TRUE(platform::CreateFolder(other));
  SetIni("logging", "location", other.c_str());
  WriteSystemLogCsv(Record(u"x"));
  EXPECT_TRUE(platform::FileExists(platform::JoinPath(other, "systemlog.csv")));
  // A folder that does not exist costs the record but not the program: the failure goes to the
  // error log.
  SetIni("logging", "location", platform::JoinPath(other, "missing").c_str());
  WriteSystemLogCsv(Record(u"lost"));
  EXPECT_THAT(ErrorLog(), HasSubstr("file error 0x"));
}

TEST_F(CsvLogsTest, DailyFileRollsOverAtMidnight) {
  SetIni("logging", "system_mode", "daily");
  // One second before midnight, so the step of 1 second changes day, month and year together. The
  // record's own date stays 12/14/26, which shows that the file name comes from the clock.
  clock_.SetLocal(2026, 12, 31, 23, 59, 59);
  WriteSystemLogCsv(Record(u"old year"));
  clock_.AdvanceSeconds(1);
  WriteSystemLogCsv(Record(u"new year"));
  EXPECT_THAT(platform::U16ToUtf8(CsvText("systemlog_2026-12-31.csv")), HasSubstr("old year"));
  EXPECT_THAT(platform::U16ToUtf8(CsvText("systemlog_2027-01-01.csv")), HasSubstr("new year"));
}

TEST_F(CsvLogsTest, RtuStatusGoesToItsFamilysFile) {
  SetIni("logging", "rtu_mode", "monthly");
  using S = StatusFormatterSlot;
  struct Case {
    const char* type;
    const char* file;
    StatusFormatterSlot slot;
  };
  // Several type names contain the start of another family's: "KTW Repeater" must not land with
  // "KTW 3917", nor "Orvalent-NX35" and "Orvalent-NXBRU" with "Orvalent-PA". The month in the
  // names is the fixture's starting date, as this test sets no clock.
  const Case cases[] = {
      {"KTW 3917", "rtu_kt_2026-03.csv", S::kController},
      {"YLT Whelen\xAE Rot", "rtu_kt_2026-03.csv", S::kController},
      {"KTW Repeater", "rtu_kt_repeater_2026-03.csv", S::kRepeater},
      {"YD-4", "rtu_yd_2026-03.csv", S::kVoiceSiren},
      {"TQ-7", "rtu_yd_2026-03.csv", S::kVoiceSiren},
      {"HUXL", "rtu_yd_2026-03.csv", S::kVoiceSiren},
      {"BASE-901", "rtu_base_2026-03.csv", S::kBase},
      {"Orvalent-PA", "rtu_orvalent_2026-03.csv", S::kOrvalent},
      {"Orvalent-NX35", "rtu_nx400_2026-03.csv", S::kNx400},
      {"LN300", "rtu_nx400_2026-03.csv", S::kNx400},
      {"Orvalent-NXBRU", "rtu_nxbru_2026-03.csv", S::kNxbru},
      {"DIV-800", "rtu_dmr800_2026-03.csv", S::kSatelliteTerminal},
  };
  for (const Case& c : cases) {
    auto rtu = Rtu(5, c.type);
    g_formatted.clear();
    LogRtuStatus(*rtu);
    EXPECT_TRUE(platform::FileExists(LogFile(c.file))) << c.type;
    ASSERT_EQ(g_formatted.size(), 1u) << c.type;
    EXPECT_EQ(g_formatted[0], c.slot) << c.type;
  }
  // A type of no family, or of a family without a formatter, writes nothing.
  g_formatted.clear();
  auto unknown = Rtu(5, "Mystery");
  LogRtuStatus(*unknown);
  EXPECT_TRUE(g_formatted.empty());
  // A null entry stands for a family without a formatter. TearDown restores the table.
  RegisterStatusFormatter(S::kBase, nullptr);
  auto base = Rtu(6, "BASE-902");
  // The BASE-901 case above created this file, so it has to go before its absence can prove
  // anything.
  platform::DeleteFile(LogFile("rtu_base_2026-03.csv"));
  LogRtuStatus(*base);
  EXPECT_FALSE(platform::FileExists(LogFile("rtu_base_2026-03.csv")));
}

TEST_F(CsvLogsTest, EmptyFormatterResultWritesNoLine) {
  SetIni("logging", "rtu_mode", "indefinite");
  clock_.SetLocal(2026, 3, 4, 5, 6, 7);
  auto rtu = Rtu(5, "YD-4");
  platform::CopyToField(rtu->overallStatusText, sizeof rtu->overallStatusText, "Empty");
  LogRtuStatus(*rtu);
  // An empty result on the first call must not leave a file holding just a mark or header.
  // Otherwise the later "Normal" call would find the file present and write no header.
  EXPECT_FALSE(platform::FileExists(LogFile("rtu_yd.csv")));
  platform::CopyToField(rtu->overallStatusText, sizeof rtu->overallStatusText, "Normal");
  LogRtuStatus(*rtu);
  platform::CopyToField(rtu->overallStatusText, sizeof rtu->overallStatusText, "Empty");
  LogRtuStatus(*rtu);
  EXPECT_EQ(CsvText("rtu_yd.csv"), u"Date Time\tStatus\t\r\n03-04-2026 05:06:07\tNormal\t\r\n");
}

// The line's end goes in only when it fits after what the formatter wrote,
// with its terminator and a unit to spare in the 5,000 units.
TEST_F(CsvLogsTest, LineEndsOnlyWhereTheyFit) {
  SetIni("logging", "rtu_mode", "indefinite");
  // 4996 units plus CR, LF, the terminator and one spare unit make exactly 5,000, so the line end
  // fits. 4997 would need 5,001 and goes without. The two types write to different files, so both
  // cases start with a new one.
  const struct {
    const char* type;
    const char* status;
    const char* file;
    size_t units;
    bool ends;
  } cases[] = {{"YD-4", "Fill4996", "rtu_yd.csv", 4996, true}, {"KTW 3917", "Fill4997", "rtu_kt.csv", 4997, false}};
  for (const auto& c : cases) {
    auto rtu = Rtu(5, c.type);
    platform::CopyToField(rtu->overallStatusText, sizeof rtu->overallStatusText, c.status);
    LogRtuStatus(*rtu);
    const std::u16string text(c.units, u'x');
    const std::u16string end = c.ends ? u"\r\n" : u"";
    // The filled text appears twice, once as header and once as line, because the formatter filled
    // both buffers and wiped their time columns.
    EXPECT_EQ(CsvText(c.file), text + end + text + end) << c.status;
  }
}

TEST_F(CsvLogsTest, RtuStatusLineFormat) {
  SetIni("logging", "rtu_mode", "indefinite");
  clock_.SetLocal(2026, 3, 4, 5, 6, 7);
  auto rtu = Rtu(5, "KTW 3917");
  platform::CopyToField(rtu->overallStatusText, sizeof rtu->overallStatusText, "Normal");
  LogRtuStatus(*rtu);
  LogRtuStatus(*rtu);
  EXPECT_EQ(CsvText("rtu_kt.csv"),
            u"Date Time\tStatus\t\r\n03-04-2026 05:06:07\tNormal\t\r\n03-04-2026 05:06:07\tNormal\t\r\n");
}

TEST_F(CsvLogsTest, BatteryLine) {
  SetIni("logging", "battery_mode", "indefinite");
  clock_.SetLocal(2026, 3, 4, 5, 6, 7);
  auto rtu = Rtu(7, "KTW 3917");
  // The tab in the name must come out as a blank to keep the columns aligned. The const_cast is
  // needed because the parameter is a pointer to writable text.
  AccessRtuIni(1, 7, u"Name", const_cast<char16_t*>(u"North\tHill"), 0);
  AccessRtuIni(1, 7, u"Address", const_cast<char16_t*>(u"Main St"), 0);
  auto* bytes = reinterpret_cast<uint8_t*>(rtu.get());
  bytes[27993] = 0x03;  // bus monitored, communication good
  // Pack blocks are 12 bytes long and follow one another, so pack index 1, shown as battery 2,
  // starts at 27891 + 12 = 27903. The fields set below fill the block to its last byte: flags 0 to
  // 2, then values up to 10 + 2.
  uint8_t* block = bytes + 27891 + 12;  // pack 2
  block[0] = 0x80;                      // low-voltage alarm
  block[1] = 0x02;                      // over-temperature alarm
  block[2] = 0x20;                      // heating on
  block[3] = 87;
  block[4] = 99;
  const uint16_t mv = 13210, cycles = 42;
  // memcpy puts 16-bit values at arbitrary byte offsets without relying on alignment.
  std::memcpy(block + 5, &mv, 2);
  std::memcpy(block + 7, &cycles, 2);
  // Stored as the byte 0xFB and shown as "-5 C", so the column must be read as signed. The current
  // is signed too and counts tenths: -123 becomes "-12.3 A".
  block[9] = static_cast<uint8_t>(-5);
  const int16_t current = -123;
  std::memcpy(block + 10, &current, 2);
  LogBattery(*rtu, 1);
  // Index 4 would start at 27891 + 48 = 27939, where the charger's data begins. The comparison of
  // the whole file below shows that no second line was written.
  LogBattery(*rtu, 4);  // no such pack
  const std::u16string text = CsvText("battery.csv");
  const std::u16string header =
      u"Date Time\tRTU Number\tName\tAddress\tBuss Communication Status\tBattery Number\tState of Charge\t"
      u"State of Health\tPack Voltage\tCycle Count\tTemperature\tCurrent\tPack low-voltage alarm\t"
      u"Over-temperature protection during discharge\tOverload protection\tCell low voltage alarm\t"
      u"Over-current alarm during discharge\tPack under-voltage protection\tCell under-voltage protection\t"
      u"Over-temperature alarm\tHeating-element\r\n";
  // A set alarm bit reads "Fail" and a clear one "Pass"; the heating bit is the exception and
  // reads "On".
  const std::u16string line =
      u"03-04-2026 05:06:07\t007\tNorth Hill\tMain St\tPass\t2\t87%\t99%\t13210 mV\t42\t-5 C\t-12.3 A\t"
      u"Fail\tPass\tPass\tPass\tPass\tPass\tPass\tFail\tOn\r\n";
  EXPECT_EQ(text, header + line);
}

TEST_F(CsvLogsTest, FailedBussEndsTheLineAfterItsStatus) {
  SetIni("logging", "battery_mode", "indefinite");
  SetIni("logging", "charger_mode", "indefinite");
  clock_.SetLocal(2026, 3, 4, 5, 6, 7);
  auto rtu = Rtu(7, "KTW 3917");
  // No status byte is set for this RTU, so both lines stop after "Fail" and its tab instead of
  // showing measurements nobody delivered.
  LogBattery(*rtu, 0);
  LogCharger(*rtu);
  const std::u16string battery = CsvText("battery.csv");
  EXPECT_EQ(battery.substr(battery.find(u"\r\n") + 2),
            u"03-04-2026 05:06:07\t007\tRTU 007 Name\tRTU 007 Address\tFail\t\r\n");
  const std::u16string charger = CsvText("charger.csv");
  EXPECT_EQ(charger.substr(charger.find(u"\r\n") + 2),
            u"03-04-2026 05:06:07\t007\tRTU 007 Name\tRTU 007 Address\tFail\t\r\n");
}

TEST_F(CsvLogsTest, ChargerLine) {
  SetIni("logging", "charger_mode", "indefinite");
  clock_.SetLocal(2026, 3, 4, 5, 6, 7);
  auto rtu = Rtu(7, "KTW 3917");
  auto* bytes = reinterpret_cast<uint8_t*>(rtu.get());
  bytes[27960] = 0x03;
  const uint16_t version = 0x1234;
  std::memcpy(bytes + 27939, &version, 2);
  // 0x4A40 has exponent bits 18 and fraction 576: 2^(18 - 15) * (1 + 576/1024) = 8 * 1.5625 =
  // 12.5. 0x3C00 has exponent 15 and fraction 0, which is 1.0.
  const uint16_t twelveAndHalf = 0x4A40, one = 0x3C00;  // 12.5 and 1.0 in half precision
  std::memcpy(bytes + 27945, &twelveAndHalf, 2);        // array voltage
  std::memcpy(bytes + 27941, &one, 2);                  // array current
  bytes[27957] = 9;                                     // no such charge state
  // Bit n belongs to the n-th fault column counted from 0. Bits 0 and 9 are set, so the first and
  // the tenth of the twelve columns read "Fail".
  const uint16_t flags = 0x0201;                        // overcurrent, battery LVD
  std::memcpy(bytes + 27958, &flags, 2);
  LogCharger(*rtu);
  const std::u16string text = CsvText("charger.csv");
  const std::u16string header =
      u"Date Time\tRTU Number\tName\tAddress\tBuss Communication Status\tSoftware Version\tArray Voltage\t"
      u"Array Current\tBattery Voltage\tBattery Current\tLoad Voltage\tLoad Current\tHeatsink Temperature\t"
      u"Ambient Temperature\tCharge State\tOvercurrent Phase 1\tFET(s) Shorted\tSoftware Bug\t"
      u"Battery HVD (High Voltage Disconnect\tArray HVD (High Voltage Disconnect\t"
      u"EEPROM Setting Edit (reset required)\tRTS Shorted\tRTS was valid, now disconnected\t"
      u"Local temp. sensor failed\tBattery LVD (Low Voltage Disconnect)\tDIP Switch Changed (excl. DIP 8)\t"
      u"Processor Supply Fault\t\r\n";
  // The version 0x1234 is shown in hex digits, as "1234". The unknown charge state leaves its cell
  // empty but keeps its tab, so the fault columns stay under their headings.
  const std::u16string line =
      u"03-04-2026 05:06:07\t007\tRTU 007 Name\tRTU 007 Address\tPass\t1234\t12.50\t1.00\t0.00\t0.00\t0.00\t0.00\t"
      u"0.00\t0.00\t\tFail\tPass\tPass\tPass\tPass\tPass\tPass\tPass\tPass\tFail\tPass\tPass\t\r\n";
  EXPECT_EQ(text, header + line);
  bytes[27957] = 6;
  LogCharger(*rtu);
  EXPECT_THAT(platform::U16ToUtf8(CsvText("charger.csv")), HasSubstr("\tAbsorption\t"));
}

}  // namespace
