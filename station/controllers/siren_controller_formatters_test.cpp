// The siren controller, base unit, repeater and satellite-terminal status
// formatters: each one's four outputs for a representative unit, and the rows
// each family shows or leaves out by model, settings and communication mode.
#include <gtest/gtest.h>

#include <json-parser/json.h>

#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/controllers/siren_controller_formatters.h"
#include "station/controllers/status_format.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/command_log.h"
#include "station/core/rtu_ini.h"
#include "tests/support/fake_clock.h"
#include "tests/support/report_capture.h"
#include "tests/support/strict_json.h"
#include "tests/support/temp_folder.h"

namespace {

using Rows = std::vector<std::pair<std::vector<std::u16string>, uint32_t>>;

// Units count from 1, while the record file and the last-activation image count from 0, so unit 7
// is entry 6 in both.
constexpr uint32_t kRtu = 7;

// "%-25s%s": the report's label column.
std::u16string Line(std::u16string label, std::u16string_view value) {
  // The length test matters: resize would cut a label longer than 25 characters, while the format
  // it imitates pads but never cuts.
  if (label.size() < 25) label.resize(25, u' ');
  return label + std::u16string(value);
}

// Fields that are not given stay zero, so two times built from the same arguments compare equal
// byte for byte.
SYSTEMTIME Time(uint16_t year, uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second) {
  SYSTEMTIME t{};
  t.wYear = year;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  return t;
}

// One member of a parsed JSON object: its key and its value, a status object
// written as "status|color|time|changed" (channels "mode|..."), other objects
// as their members' values joined by '|'.
struct Member {
  std::string key;
  std::string value;
  // Member by member equality lets whole vectors of members be compared in one expectation; the
  // stream operator below makes a mismatch print as key=value.
  bool operator==(const Member&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Member& m) { return os << m.key << "=" << m.value; }

// Works down the tree and joins the values of nested objects in their order, so a power object
// becomes Fail|red|2026-03-14T07:00:00Z|true. The inner member names are dropped. Numbers and null
// give a question mark, so a value that lost its quotes fails the comparison.
std::string Flat(const json_value& v) {
  switch (v.type) {
    case json_string:
      return std::string(v.u.string.ptr, v.u.string.length);
    case json_boolean:
      return v.u.boolean ? "true" : "false";
    case json_object: {
      std::string out;
      for (unsigned i = 0; i < v.u.object.length; ++i) {
        if (i > 0) out += "|";
        out += Flat(*v.u.object.values[i].value);
      }
      return out;
    }
    case json_array: {
      std::string out = "[";
      for (unsigned i = 0; i < v.u.array.length; ++i) {
        if (i > 0) out += ",";
        out += Flat(*v.u.array.values[i]);
      }
      return out + "]";
    }
    default:
      return "?";
  }
}

// Each test fills rec_, the record to be shown, and snapshot_, the earlier state stored in
// rtu1.dat; the formatter marks a field as changed where the two differ. Derived fixtures call
// this SetUp first, add their family's fields, copy rec_ to the snapshot, alter one field and
// store it. The helpers ending in Of then run a formatter in mode 0 (window), 1 (report), 2 (JSON)
// or 3 (CSV) and return what came out.
class SirenControllerFormattersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUiThread();  // the window content is sent synchronously
    LoadDefaultStrings();
    data_ = platform::JoinPath(station_.path(), "data");
    platform::CreateFolder(data_);
    DataFolder = data_;
    SetErrorLogFolder(station_.path());
    IsClientStation = 0;
    RtuCount = 512;
    UseUtcTime = 0;

    settings_ = std::make_unique<BaseRecord>();
    // The fourth channel is never set below, so its mode stays 0 and its CSV heading reads
    // Disabled.
    std::memset(settings_.get(), 0, sizeof(BaseRecord));
    settings_->channels[0].mode = 11;  // UDP
    settings_->channels[1].mode = 7;   // SkyWave (satellite)
    settings_->channels[2].mode = 8;   // Athoc, the START/STOP link: never a row
    settings_->failedToSoundCheck = 1;
    // The stored names carry a number and may have a suffix; the outputs are expected to show the
    // part between them, Alert for the first and Fire for the second.
    SetFunctionName(4, u"04 Alert-Long");
    SetFunctionName(8, u"08 Fire");
    // The global only points at the fixture's settings, so TearDown has to clear it before they
    // are freed.
    ActiveSettings = settings_.get();

    ClearLastActivationImage();
    rec_ = Zeroed();
    platform::CopyToField(rec_->numberText, 4, "007");
    // The quotes test the escaping in JSON. The tab in the address tests the CSV line, where it
    // has to become a space or it would start a new cell.
    AccessRtuIni(1, kRtu, u"Name", Wide(u"Hill \"North\""), 512);
    AccessRtuIni(1, kRtu, u"Address", Wide(u"Main St\t5"), 512);
    // The communication every family shows: last comm passed, channel 1
    // passed, channel 2 reached but failed without a time, channel 3 the
    // START/STOP link.
    rec_->changeTimes[0] = Time(2026, 3, 15, 12, 59, 58);
    // 0x05 shows as Pass and 0x04 as Fail, so bit 0x01 carries the result of the channel.
    rec_->channelStates[0].flags = 0x05;
    rec_->channelStates[0].changed = Time(2026, 3, 15, 12, 58, 0);
    rec_->channelStates[1].flags = 0x04;
    rec_->channelStates[2].flags = 0x05;
    // 255 stands for no function: a running 255 gives Standby and a last function of 255 gives
    // Reset.
    rec_->runningFunction = 255;
    rec_->secondFunction = 255;

    // rtu1.dat with every record zero; snapshot_ is what the test stores for RTU 7.
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(data_, "rtu1.dat"),
                                          std::string(size_t{kRtuRecordSize} * 16, '\0')));
    // The file holds 16 records, enough for entry 6. The snapshot stays in memory until
    // StoreSnapshot writes it, so a test that never calls that compares against a zero record.
    snapshot_ = Zeroed();
  }

  void TearDown() override {
    // Both are globals that outlive the fixture: the pointer would dangle once settings_ is freed,
    // and a stored activation would show up in the next test.
    ActiveSettings = nullptr;
    ClearLastActivationImage();
  }

  static std::unique_ptr<RtuRecord> Zeroed() {
    auto rec = std::make_unique<RtuRecord>();
    std::memset(rec.get(), 0, sizeof(RtuRecord));
    return rec;
  }

  // Gives the ini functions a writable buffer. The pointer refers to scratch_ and the next call
  // overwrites it, so use one result at a time.
  char16_t* Wide(std::u16string_view text) {
    scratch_.assign(text);
    return scratch_.data();
  }

  void SetFunctionName(uint32_t code, std::u16string_view name) {
    // Function codes start at 1 and the name array at 0, so code 4 is entry 3. The size passed is
    // that of the field in bytes, not in characters.
    platform::CopyU16(settings_->functionNames[code - 1], sizeof settings_->functionNames[0], name);
  }
  // The tests use 0 for an ordinary two-way unit, 2 for a one-way unit and 3 for a two-way unit
  // without sensors.
  void SetCommunicationMode(const char16_t* value) {
    AccessRtuConfigIni(1, kRtu, u"CommunicationMode", Wide(value), 512);
  }
  void SetLastActivation(uint8_t code, const SYSTEMTIME& utc) {
    // The image is a byte array with one code per unit and, further on, one 16-byte SYSTEMTIME per
    // unit. For unit 7 the code is at position 6 and the time at byte 96 of its area. The time is
    // UTC: a stored 10:00:05 shows as 11:00:05 in the window.
    LastActivationImage[kLastActivationCodes + kRtu - 1] = code;
    std::memcpy(LastActivationImage + kLastActivationRtuTimes + 16 * (kRtu - 1), &utc, sizeof utc);
  }
  void StoreSnapshot() {
    RtuRecord* p = snapshot_.get();
    // The function takes the address of a pointer and an entry counted from 0, and returns the
    // number of bytes written; a short write stops the helper here.
    ASSERT_EQ(write_rtu1(&p, kRtu - 1), kRtuRecordSize);
  }

  // The window content the formatter hands over.
  StatusWindowContent WindowOf(StatusFormatterFunction* format) {
    StatusWindowContent got;
    int calls = 0;
    // The message carries a pointer to the content, so the handler copies it while the message is
    // being handled. No other message is counted, and exactly one content per call is expected.
    HWND window = platform::CreateWindowHandle([&](HWND, UINT msg, WPARAM, LPARAM lParam) -> LRESULT {
      if (msg == kStatusWindowContentMessage) {
        got = *reinterpret_cast<const StatusWindowContent*>(lParam);
        ++calls;
      }
      return 0;
    });
    format(window, 0, rec_.get(), nullptr, nullptr, nullptr);
    platform::DestroyWindowHandle(window);
    EXPECT_EQ(calls, 1);
    return got;
  }
  Rows RowsOf(StatusFormatterFunction* format) {
    Rows rows;
    const StatusWindowContent content = WindowOf(format);
    const StatusList* list = content.FindList(kStatusList);
    // A content without the status list gives no rows, so callers that index into the result first
    // assert its size.
    if (list == nullptr) return rows;
    for (const StatusListRow& row : list->rows) rows.emplace_back(row.columns, row.itemData);
    return rows;
  }
  std::vector<std::u16string> Labels(StatusFormatterFunction* format) {
    std::vector<std::u16string> labels;
    // The first column alone, with its leading spaces. The empty separator rows stay in as empty
    // labels and count in the sizes the tests expect.
    for (const auto& row : RowsOf(format)) labels.push_back(row.first.empty() ? u"" : row.first[0]);
    return labels;
  }
  std::vector<std::u16string> ReportOf(StatusFormatterFunction* format) {
    std::u16string scratch(2000, u'\0');
    testing_support::CapturedReport calls = testing_support::CaptureReportLines(
        [&] { format(nullptr, 1, rec_.get(), scratch.data(), nullptr, nullptr); });
    // Overwritten by each call, so the colours have to be checked before the next report is made.
    reportColours_ = calls.colours;
    return calls.lines;
  }
  // The JSON members as the builder wraps them; empty when nothing was written.
  std::u16string JsonOf(StatusFormatterFunction* format) {
    // The limit is in bytes and a character takes two, hence the division. The buffer is then cut
    // at the terminator so that the result compares as plain text.
    std::u16string text(kStatusJsonBytes / 2, u'\0');
    format(nullptr, 2, rec_.get(), text.data(), nullptr, nullptr);
    text.resize(platform::U16Length(text.c_str()));
    return text;
  }
  // The wrapped object parsed; its members in order.
  std::vector<Member> MembersOf(StatusFormatterFunction* format) {
    const std::u16string members = JsonOf(format);
    std::string object = platform::U16ToUtf8(WrapJsonObject(members));
    // The object as one element of the builder's array.
    EXPECT_TRUE(object.ends_with("},\r\n"));
    // Removes the comma and the line end, three characters, which leave the closing brace as the
    // last one.
    object.resize(object.size() - 3);
    // Strict JSON first (json-parser is lenient about commas and controls).
    EXPECT_TRUE(testing_support::StrictJson::Check(object)) << object;
    json_value* v = json_parse(object.data(), object.size());
    std::vector<Member> out;
    EXPECT_NE(v, nullptr) << object;
    if (v == nullptr) return out;
    EXPECT_EQ(v->type, json_object);
    // Testing the type again in the loop condition keeps the object part of the union from being
    // read when the text parsed to something else.
    for (unsigned i = 0; v->type == json_object && i < v->u.object.length; ++i) {
      out.push_back({v->u.object.values[i].name, Flat(*v->u.object.values[i].value)});
    }
    // The tree can be freed here because Flat and the names have been copied into strings.
    json_value_free(v);
    return out;
  }
  std::vector<std::string> KeysOf(StatusFormatterFunction* format) {
    std::vector<std::string> keys;
    for (const Member& m : MembersOf(format)) keys.push_back(m.key);
    return keys;
  }
  std::pair<std::u16string, std::u16string> CsvOf(StatusFormatterFunction* format) {
    std::u16string header(kStatusTextBytes / 2, u'\0'), values(kStatusTextBytes / 2, u'\0');
    format(nullptr, 3, rec_.get(), nullptr, header.data(), values.data());
    header.resize(platform::U16Length(header.c_str()));
    values.resize(platform::U16Length(values.c_str()));
    return {header, values};
  }
  // A cell ends with a tab, the last one included, so the number of tabs is the number of cells.
  static size_t Cells(const std::u16string& line) {
    size_t n = 0;
    for (char16_t c : line) n += c == u'\t';
    return n;
  }

  testing_support::TempStation station_;
  // 2026-03-15 12:00:17 UTC; the station's local time is one hour ahead.
  testing_support::FakeClock clock_{1773576017, 3600};
  std::string data_;
  std::unique_ptr<BaseRecord> settings_;
  std::unique_ptr<RtuRecord> rec_;
  std::unique_ptr<RtuRecord> snapshot_;
  std::u16string scratch_;
  std::vector<uint32_t> reportColours_;  // of the last ReportOf
};

// Compares whole labels, leading spaces included: the indented Pressure row of the window is not
// found under the plain word.
bool Has(const std::vector<std::u16string>& labels, std::u16string_view label) {
  for (const auto& l : labels) {
    if (l == label) return true;
  }
  return false;
}
bool Has(const std::vector<std::string>& keys, std::string_view key) {
  for (const auto& k : keys) {
    if (k == key) return true;
  }
  return false;
}

}  // namespace

// ---- Siren controllers ----------------------------------------------------------

class ControllerStatusTest : public SirenControllerFormattersTest {
 protected:
  void SetUp() override {
    SirenControllerFormattersTest::SetUp();
    RtuRecord& r = *rec_;
    platform::CopyToField(r.unitType, sizeof r.unitType, "KTW 3 Motor");
    platform::CopyToField(r.unitTypeCopy, sizeof r.unitTypeCopy, "KTW 3 Motor");
    // The version bytes are shown as signed numbers, so 0xFF appears as -1 and the version reads
    // 6.-1.3.4.
    const uint8_t firmware[4] = {6, 0xFF, 3, 4};
    std::memcpy(r.firmwareVersion, firmware, 4);
    // Minute, hour, day and month, in that order. Together with the year byte 26 below, the stamp
    // shows as 03/05/2026 14:30.
    r.lastReportStamp = {30, 14, 5, 3};
    r.statusStampYear = 26;
    platform::CopyToField(r.timeEncryptionFlag, sizeof r.timeEncryptionFlag, "ENABLED");
    platform::CopyToField(r.powerText, sizeof r.powerText, "Fail");
    r.changeTimes[1] = Time(2026, 3, 14, 8, 0, 0);
    platform::CopyToField(r.batteryText, sizeof r.batteryText, "Pass");
    r.optionBits = 0x02;  // a charger is fitted
    platform::CopyToField(r.chargerText, sizeof r.chargerText, "Pass");
    platform::CopyToField(r.doorText, sizeof r.doorText, "Closed");
    platform::CopyToField(r.timeSyncText, sizeof r.timeSyncText, "Pass");
    r.motorPowerReporting = 1;
    r.familyStatusFlag = 1;  // motor fuse failed; its change time never set
    r.runningFunction = 3;   // function code 4
    r.secondFunction = 3;
    r.unitClock = {0, 11, 15, 3};
    r.rtuClockYear = 26;        // year byte of the unit's clock
    r.lastActivationFlags = 2;  // the unit ran another function than the station sent
    platform::CopyToField(r.localActivationText, sizeof r.localActivationText, "Reset");
    platform::CopyToField(r.audioCurrentText, sizeof r.audioCurrentText, "Fail");
    // The latch outweighs the text: with 2 the row reads Partial although the text above says
    // Fail.
    r.audioCurrentLatch = 2;
    platform::CopyToField(r.pressureText, sizeof r.pressureText, "Fail");
    platform::CopyToField(r.rotationText, sizeof r.rotationText, "Reset");
    r.statusValue2 = 12;  // alerts
    r.statusValue1 = 3;   // cancels
    // The station's last function is the same as the unit's, function 4. The red of the
    // last-function row expected below therefore comes from lastActivationFlags and not from
    // comparing the two codes.
    SetLastActivation(3, Time(2026, 3, 15, 10, 0, 5));
    // The snapshot differs in the power text only.
    std::memcpy(snapshot_.get(), rec_.get(), sizeof(RtuRecord));
    platform::CopyToField(snapshot_->powerText, sizeof snapshot_->powerText, "Pass");
    StoreSnapshot();
  }
};

TEST_F(ControllerStatusTest, WindowContent) {
  const StatusWindowContent content = WindowOf(FormatControllerStatus);
  // Asserted first because FindControl gives a pointer that the next lines follow.
  ASSERT_NE(content.FindControl(kEditRtuNumber), nullptr);
  EXPECT_EQ(content.FindControl(kEditRtuNumber)->text, u"007");
  EXPECT_EQ(content.FindControl(kEditName)->text, u"Hill \"North\"");
  EXPECT_EQ(content.FindControl(kEditAddress)->text, u"Main St\t5");
  EXPECT_EQ(content.FindControl(kEditModeText)->text, u"Alert");
  EXPECT_EQ(content.FindControl(kModeIconPicture)->icon, 0u);
  // The second number of a row is its colour word: 0x10 for a pass, 0x20 for a fail, 0x30 for
  // Reset and 0x50 for Partial, while plain rows have 0. The last-function row has 0x120, since
  // there it is not the usual status column that is coloured. Times that were never set give an
  // empty third column and not a zero date.
  const Rows expected = {
      {{u"RTU Version", u"6.-1.3.4"}, 0},
      {{u"Unit Type", u"KTW 3 Motor"}, 0},
      {{u"RTU Time", u"03/05/2026 14:30"}, 0},
      {{u"Time Encryption", u"Enabled"}, 0},
      {{u"Last Comm", u"Pass", u"03/15/2026 12:59:58"}, 0x10},
      {{u"  Ch1 UDP", u"Pass", u"03/15/2026 12:58:00"}, 0x10},
      {{u"  Ch2 SkyWave", u"Fail", u""}, 0x20},
      {{u"", u""}, 0},
      {{u"Power", u"Fail", u"03/14/2026 08:00:00"}, 0x20},
      {{u"Battery", u"Pass", u""}, 0x10},
      {{u"Charger", u"Pass", u""}, 0x10},
      {{u"Intrusion", u"Closed", u""}, 0x10},
      {{u"Time Sync", u"Pass", u""}, 0x10},
      {{u"Motor Fuse", u"Fail", u""}, 0x20},
      {{u"", u""}, 0},
      {{u"Function Running", u"Alert"}, 0},
      {{u"Last Function Base", u"Alert", u"03/15/2026 11:00:05"}, 0},
      {{u"Last Function RTU", u"Alert", u"03/15/2026 11:00"}, 0x120},
      {{u"  Last Activation", u"Fail", u"03/15/2026 11:00"}, 0x20},
      {{u"  Local Activation", u"Reset", u"03/15/2026 11:00"}, 0x30},
      {{u"  Audio Current", u"Partial", u"03/15/2026 11:00"}, 0x50},
      {{u"  Pressure", u"Fail", u"03/15/2026 11:00"}, 0x20},
      {{u"  Rotation", u"Reset", u"03/15/2026 11:00"}, 0x30},
      {{u"", u""}, 0},
      {{u"Alert Count", u"00012"}, 0},
      {{u"Cancel Count", u"00003"}, 0},
  };
  EXPECT_EQ(RowsOf(FormatControllerStatus), expected);
}

TEST_F(ControllerStatusTest, ReportLines) {
  // 25 lines against 26 window rows: the three empty rows fall away, and the number and address
  // lines come in front. Communication times lose their seconds, the sensor lines carry no time,
  // and the rows below the last function lose their indent while the channel lines keep theirs.
  const std::vector<std::u16string> expected = {
      Line(u"RTU 007", u"Hill \"North\""),
      Line(u"Address", u"Main St\t5"),
      Line(u"RTU Version", u"6.-1.3.4"),
      Line(u"Unit Type", u"KTW 3 Motor"),
      Line(u"RTU Time", u"03/05/2026 14:30"),
      Line(u"Time Encryption", u"Enabled"),
      Line(u"Last Comm", u"Pass (03/15/2026 12:59)"),
      Line(u"  Ch1 UDP", u"Pass (03/15/2026 12:58)"),
      Line(u"  Ch2 SkyWave", u"Fail"),
      Line(u"Power", u"Fail"),
      Line(u"Battery", u"Pass"),
      Line(u"Charger", u"Pass"),
      Line(u"Intrusion", u"Closed"),
      Line(u"Time Sync", u"Pass"),
      Line(u"Motor Fuse", u"Fail"),
      Line(u"Function Running", u"Alert"),
      Line(u"Last Function Base", u"Alert (03/15/2026 11:00:05)"),
      Line(u"Last Function RTU", u"Alert (03/15/2026 11:00)"),
      Line(u"Last Activation", u"Fail"),
      Line(u"Local Activation", u"Reset"),
      Line(u"Audio Current", u"Partial"),
      Line(u"Pressure", u"Fail"),
      Line(u"Rotation", u"Reset"),
      Line(u"Alert Count", u"00012"),
      Line(u"Cancel Count", u"00003"),
  };
  EXPECT_EQ(ReportOf(FormatControllerStatus), expected);
  // One number per line: 1 for a pass, 2 for a fail, 3 for Reset and 5 for Partial, the same
  // digits as in the colour words of the window.
  const std::vector<uint32_t> colours = {0, 0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 1, 1, 1, 2, 0, 0, 2, 2, 3, 5, 2, 3, 0, 0};
  EXPECT_EQ(reportColours_, colours);
}

TEST_F(ControllerStatusTest, JsonMembers) {
  // JSON times are UTC, one hour behind the window: the unit's 14:30 becomes 13:30:00Z. A time
  // never set is an empty string, and so is the colour of Partial. Power alone ends in true, as it
  // is the one field in which the stored snapshot differs.
  const std::vector<Member> expected = {
      {"rtunumber", "007"},
      {"name", "Hill \"North\""},
      {"address", "Main St\t5"},
      {"status", "Alert"},
      {"rtuversion", "6.-1.3.4"},
      {"unittype", "KTW 3 Motor"},
      {"rtutime", "2026-03-05T13:30:00Z"},
      {"timeencryption", "Enabled"},
      {"lastcomm", "Pass|green|2026-03-15T11:59:58Z|false"},
      {"channel1_lastcomm", "UDP|Pass|green|2026-03-15T11:58:00Z|false"},
      {"channel2_lastcomm", "SkyWave|Fail|red||false"},
      {"power", "Fail|red|2026-03-14T07:00:00Z|true"},
      {"battery", "Pass|green||false"},
      {"charger", "Pass|green||false"},
      {"intrusion", "Closed|green||false"},
      {"timesync", "Pass|green||false"},
      {"motorfuse", "Fail|red||false"},
      {"functionrunning", "Alert"},
      {"lastfunctionbase", "Alert|2026-03-15T10:00:05Z"},
      {"lastfunctionrtu", "Alert|2026-03-15T10:00:00Z|red|false"},
      {"lastactivation", "Fail|red|2026-03-15T10:00:00Z|false"},
      {"localactivation", "Reset|blue|2026-03-15T10:00:00Z|false"},
      {"audiocurrent", "Partial||2026-03-15T10:00:00Z|false"},
      {"pressure", "Fail|red|2026-03-15T10:00:00Z|false"},
      {"rotation", "Reset|blue|2026-03-15T10:00:00Z|false"},
      {"alertcount", "00012"},
      {"cancelcount", "00003"},
  };
  EXPECT_EQ(MembersOf(FormatControllerStatus), expected);
  // Each object's members on their own lines, "changed" alone without quotes and comma.
  const std::u16string json = JsonOf(FormatControllerStatus);
  // Flat hides layout and inner names, so the exact text of one object is checked here, with the
  // boolean written without quotes.
  EXPECT_NE(json.find(u"\"motorfuse\":{\r\n\"status\":\"Fail\",\r\n\"color\":\"red\",\r\n\"time\":\"\",\r\n"
                      u"\"changed\":false\r\n},\r\n"),
            std::u16string::npos);
  EXPECT_TRUE(json.ends_with(u"\"cancelcount\":\"00003\",\r\n"));
}

TEST_F(ControllerStatusTest, CsvHeaderAndValues) {
  const auto [header, values] = CsvOf(FormatControllerStatus);
  // The header names all the cells, also those this unit has no value for: Rectifier and channels
  // 3 and 4. Their values are empty, which keeps the columns of different units aligned.
  EXPECT_EQ(header,
            u"RTU Number\tName\tAddress\tStatus\tRTU Version\tUnit Type\tRTU Time\tTime Encryption\tLast Comm\t"
            u"Last Comm Ch1 UDP\tLast Comm Ch2 SkyWave\tLast Comm Ch3 AtHoc\tLast Comm Ch4 Disabled\t"
            u"Power\tBattery\tCharger\tRectifier\tIntrusion\tTime Sync\tMotor Fuse\tFunction Running\t"
            u"Last Function Base\tLast Function RTU\tLast Function RTU Time\tLast Activation\tLocal Activation\t"
            u"Audio Current\tPressure\tRotation\tAlert Count\tCancel Count\t");
  // The communication cells hold word and time together, while the time of the last function has a
  // cell of its own. The sensors appear without their times.
  EXPECT_EQ(values,
            u"007\tHill \"North\"\tMain St 5\tAlert\t6.-1.3.4\tKTW 3 Motor\t03/05/2026 14:30\tEnabled\t"
            u"Pass 03/15/2026 12:59:58\tPass 03/15/2026 12:58:00\tFail\t\t\t"
            u"Fail\tPass\tPass\t\tClosed\tPass\tFail\tAlert\t"
            u"Alert\tAlert\t03/15/2026 11:00\tFail\tReset\t"
            u"Partial\tFail\tReset\t00012\t00003\t");
}

// Which of the model-dependent rows a controller shows, in the window and in
// JSON, while its CSV line keeps all 31 cells.
TEST_F(ControllerStatusTest, ASnapshotReadOrUnreadableLeavesNothingForTheNextCall) {
  // The snapshot buffer is kept between calls: an unreadable snapshot after a
  // read one, and a read one after it, give what they gave the first time.
  const std::string rtu1 = platform::JoinPath(data_, "rtu1.dat");
  // Cuts the file to a single record, so entry 6 lies beyond its end and cannot be read.
  const auto cut = [&] { ASSERT_TRUE(platform::WriteFileAtomic(rtu1, std::string(kRtuRecordSize, '\0'))); };
  const std::u16string read1 = JsonOf(FormatControllerStatus);
  cut();
  const std::u16string unreadable1 = JsonOf(FormatControllerStatus);
  // Restores the length with zero records first and then writes the entry of unit 7, so that the
  // file is readable again exactly as it was at the start.
  ASSERT_TRUE(platform::WriteFileAtomic(rtu1, std::string(size_t{kRtuRecordSize} * 16, '\0')));
  StoreSnapshot();
  EXPECT_EQ(JsonOf(FormatControllerStatus), read1);
  cut();
  EXPECT_EQ(JsonOf(FormatControllerStatus), unreadable1);
  EXPECT_NE(read1, unreadable1);  // the snapshot's changed power text shows
}

TEST_F(ControllerStatusTest, RowsByModelAndSettings) {
  struct Case {
    const char* reported;
    const char16_t* communicationMode;
    uint32_t optionBits;
    uint8_t motorPowerReporting;
    std::vector<std::u16string> shown, hidden;
  };
  // The model, taken from the reported name, decides about Rectifier, Pressure and Rotation.
  // Option bit 0x02 decides about the charger and motorPowerReporting about the motor fuse. The
  // last case shows that communication mode 3 overrides all of these, even where the options ask
  // for a row.
  const std::vector<Case> cases = {
      {"KTW 3 Motor", u"0", 2, 1, {u"Charger", u"Motor Fuse", u"  Pressure", u"  Rotation"}, {u"Rectifier"}},
      {"KTW 3917 AC", u"0", 2, 1, {u"Rectifier", u"  Rotation"}, {u"  Pressure"}},
      {"KTW Electronic", u"0", 2, 1, {}, {u"Rectifier", u"  Pressure", u"  Rotation"}},
      // The decoder checks the rotation of type 12.
      {"KTW 3917 24vdc", u"0", 2, 1, {u"  Rotation"}, {u"Rectifier", u"  Pressure"}},
      {"YLT Whelen\xAE Rot", u"0", 2, 1, {u"  Rotation"}, {u"Rectifier", u"  Pressure"}},
      {"KTW 3 Motor", u"0", 0, 0, {u"Power", u"Battery"}, {u"Charger", u"Motor Fuse"}},
      // Two-way without sensors: only the rows that are not the unit's sensors.
      {"KTW 3917 AC",
       u"3",
       2,
       1,
       {u"Time Sync", u"Function Running", u"  Last Activation", u"  Local Activation", u"Alert Count"},
       {u"Power", u"Battery", u"Charger", u"Rectifier", u"Intrusion", u"Motor Fuse", u"  Audio Current",
        u"  Pressure", u"  Rotation"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reported);
    // The reported name alone is changed; unitType stays KTW 3 Motor throughout, so the rows have
    // to follow the reported name.
    platform::CopyToField(rec_->unitTypeCopy, sizeof rec_->unitTypeCopy, c.reported);
    SetCommunicationMode(c.communicationMode);
    rec_->optionBits = c.optionBits;
    rec_->motorPowerReporting = c.motorPowerReporting;
    const auto labels = Labels(FormatControllerStatus);
    const auto keys = KeysOf(FormatControllerStatus);
    for (const auto& label : c.shown) EXPECT_TRUE(Has(labels, label)) << platform::U16ToUtf8(label);
    for (const auto& label : c.hidden) {
      EXPECT_FALSE(Has(labels, label)) << platform::U16ToUtf8(label);
      // Derives the JSON key from the window label by dropping spaces and lowering letters, so
      // Motor Fuse becomes motorfuse. The cast to unsigned char is needed because tolower is
      // undefined for negative characters.
      std::string key = platform::U16ToUtf8(label);
      std::erase(key, ' ');
      for (char& ch : key) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      EXPECT_FALSE(Has(keys, key)) << key;
    }
    const auto [header, values] = CsvOf(FormatControllerStatus);
    // Hidden rows must still take up their cells, so the count stays at 31 for each of the cases.
    EXPECT_EQ(Cells(header), 31u);
    EXPECT_EQ(Cells(values), 31u);
  }
}

TEST_F(ControllerStatusTest, RotatingWhelenNamedInFullExceptInJson) {
  // The byte 0xAE is the registered sign in code page 1252. It has to come out as U+00AE in the
  // wide texts and as the two bytes C2 AE in UTF-8.
  platform::CopyToField(rec_->unitType, sizeof rec_->unitType, "YLT Whelen\xAE Rot");
  platform::CopyToField(rec_->unitTypeCopy, sizeof rec_->unitTypeCopy, "YLT Whelen\xAE Rot");
  const auto rows = RowsOf(FormatControllerStatus);
  ASSERT_GT(rows.size(), 1u);
  EXPECT_EQ(rows[1].first[1], u"YLT Whelen\u00AE Rotating");
  EXPECT_EQ(ReportOf(FormatControllerStatus)[3], Line(u"Unit Type", u"YLT Whelen\u00AE Rotating"));
  EXPECT_NE(CsvOf(FormatControllerStatus).second.find(u"\tYLT Whelen\u00AE Rotating\t"), std::u16string::npos);
  const auto members = MembersOf(FormatControllerStatus);
  ASSERT_GT(members.size(), 5u);
  // Four head members and the version come before the unit type, hence index 5. The name stays
  // short here.
  EXPECT_EQ(members[5], (Member{"unittype", "YLT Whelen\xC2\xAE Rot"}));
}

// The controllers name functions below 50 only; other codes give fixed words.
TEST_F(ControllerStatusTest, FunctionCodes) {
  struct Case {
    uint8_t running, last, base;
    const char16_t *runningText, *lastText, *baseText;
  };
  // A stored function is one less than its code, so 7 is function 8, Fire. From 50 upwards no name
  // is looked up: 253 is Unit Armed and 254 Quiet Test, while a stray value such as 120 gives
  // Standby when running, and one such as 60 or 242 gives Reset as a last function.
  const Case cases[] = {
      {253, 254, 254, u"Unit Armed", u"Quiet Test", u"Quiet Test"},
      {254, 245, 245, u"Quiet Test", u"Reset", u"Reset"},
      {120, 242, 60, u"Standby", u"Reset", u"Reset"},
      {245, 7, 255, u"Standby", u"Fire", u"Reset"},
      {3, 49, 3, u"Alert", u"", u"Alert"},  // an unnamed code below 50 shows its empty name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.running} << " " << int{c.last} << " " << int{c.base});
    rec_->runningFunction = c.running;
    rec_->secondFunction = c.last;
    SetLastActivation(c.base, Time(2026, 3, 15, 10, 0, 5));
    const auto rows = RowsOf(FormatControllerStatus);
    // The fixed positions below hold for 26 rows. The station's function is row 16 and the unit's
    // is row 17, so the order differs from that of the case fields.
    ASSERT_EQ(rows.size(), 26u);
    EXPECT_EQ(rows[15].first[1], c.runningText);
    EXPECT_EQ(rows[16].first[1], c.baseText);
    EXPECT_EQ(rows[17].first[1], c.lastText);
  }
}

TEST_F(ControllerStatusTest, AudioCurrentWords) {
  struct Case {
    const char* text;
    uint32_t latch;
    const char* json;
  };
  // The text counts when it says Reset. Otherwise the latch decides: 0 is a pass even with the
  // text Fail, 2 is Partial even with the text Pass, and other values such as 1 and 7 are a fail.
  const Case cases[] = {{"Reset", 2, "Reset|blue"}, {"Fail", 0, "Pass|green"}, {"Fail", 1, "Fail|red"},
                        {"Pass", 2, "Partial|"},    {"Fail", 7, "Fail|red"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    platform::CopyToField(rec_->audioCurrentText, sizeof rec_->audioCurrentText, c.text);
    rec_->audioCurrentLatch = c.latch;
    for (const Member& m : MembersOf(FormatControllerStatus)) {
      if (m.key == "audiocurrent") {
        EXPECT_TRUE(m.value.starts_with(std::string(c.json) + "|")) << m.value;
      }
    }
  }
}

TEST_F(ControllerStatusTest, DtmfTwoWayUnitLeavesOutClockFunctionAndCounterRows) {
  // Adds the bit to the option bits already set, so the charger stays fitted and no other row
  // disappears.
  rec_->optionBits |= 0x01;
  const auto labels = Labels(FormatControllerStatus);
  for (const char16_t* label : {u"RTU Time", u"Function Running", u"Alert Count", u"Cancel Count"}) {
    EXPECT_FALSE(Has(labels, label)) << platform::U16ToUtf8(label);
  }
  const auto keys = KeysOf(FormatControllerStatus);
  for (const char* key : {"rtutime", "functionrunning", "alertcount", "cancelcount"}) EXPECT_FALSE(Has(keys, key));
  EXPECT_EQ(Cells(CsvOf(FormatControllerStatus).first), 31u);
  // The rows leave the window and JSON only: the report keeps its 25 lines and the CSV line its 31
  // cells.
  EXPECT_EQ(ReportOf(FormatControllerStatus).size(), 25u);
}

TEST_F(ControllerStatusTest, FailedToSoundOffLeavesTheCsvCellOnly) {
  settings_->failedToSoundCheck = 0;
  EXPECT_FALSE(Has(Labels(FormatControllerStatus), u"  Last Activation"));
  EXPECT_FALSE(Has(KeysOf(FormatControllerStatus), "lastactivation"));
  const auto [header, values] = CsvOf(FormatControllerStatus);
  EXPECT_NE(header.find(u"\tLast Activation\t"), std::u16string::npos);
  // The two tabs in a row are the empty Last Activation cell, between the time of the last
  // function and Local Activation.
  EXPECT_NE(values.find(u"\t03/15/2026 11:00\t\tReset\t"), std::u16string::npos);
}

TEST_F(ControllerStatusTest, OneWayRtuStopsAfterTheMode) {
  // For a one-way unit everything ends after the head. The window still gets its list, with no
  // rows, and the CSV line stops after four cells instead of padding to 31, so its header is
  // shorter as well.
  SetCommunicationMode(u"2");
  const StatusWindowContent content = WindowOf(FormatControllerStatus);
  EXPECT_EQ(content.FindControl(kEditModeText)->text, u"One Way");
  EXPECT_EQ(content.FindControl(kModeIconPicture)->icon, kIconOneWay);
  ASSERT_NE(content.FindList(kStatusList), nullptr);
  EXPECT_TRUE(content.FindList(kStatusList)->rows.empty());
  EXPECT_EQ(KeysOf(FormatControllerStatus), (std::vector<std::string>{"rtunumber", "name", "address", "status"}));
  const auto [header, values] = CsvOf(FormatControllerStatus);
  EXPECT_EQ(header, u"RTU Number\tName\tAddress\tStatus\t");
  EXPECT_EQ(ReportOf(FormatControllerStatus).size(), 2u);
}

TEST_F(ControllerStatusTest, UnreadableSnapshotChangesNothing) {
  // Without a snapshot there is nothing to compare with, so no field may count as changed, not
  // even power, which is marked when the file can be read.
  ASSERT_TRUE(platform::DeleteFile(platform::JoinPath(data_, "rtu1.dat")));
  for (const Member& m : MembersOf(FormatControllerStatus)) EXPECT_FALSE(m.value.ends_with("|true")) << m.key;
}

// ---- Base units -------------------------------------------------------------------

class BaseStatusTest : public SirenControllerFormattersTest {
 protected:
  // Fills unitType and leaves unitTypeCopy empty: a base unit is expected to show its name from
  // the former in all four forms.
  void SetUp() override {
    SirenControllerFormattersTest::SetUp();
    platform::CopyToField(rec_->unitType, sizeof rec_->unitType, "BASE-905");
    rec_->lastReportStamp = {55, 12, 15, 3};
    platform::CopyToField(rec_->timeSyncText, sizeof rec_->timeSyncText, "Fail");
    rec_->changeTimes[8] = Time(2026, 3, 15, 12, 50, 0);
    // The time check colours only the map; the status shows Fail either way.
    platform::CopyToField(rec_->timeCheckEnable, sizeof rec_->timeCheckEnable, "DISABLED");
    std::memcpy(snapshot_.get(), rec_.get(), sizeof(RtuRecord));
    StoreSnapshot();
  }
};

TEST_F(BaseStatusTest, FourOutputs) {
  const StatusWindowContent content = WindowOf(FormatBaseStatus);
  // The window and the CSV line carry the mode text although the JSON members of a base unit leave
  // it out.
  EXPECT_EQ(content.FindControl(kEditModeText)->text, u"Standby");
  // No firmware, sensor or function rows exist for this family, and the record's year byte stays
  // zero, so the year shown has to come from the clock.
  const Rows rows = {
      {{u"Unit Type", u"BASE-905"}, 0},
      // Completed with the current year and the seconds of now.
      {{u"RTU Time", u"03/15/2026 12:55"}, 0},
      {{u"Last Comm", u"Pass", u"03/15/2026 12:59:58"}, 0x10},
      {{u"  Ch1 UDP", u"Pass", u"03/15/2026 12:58:00"}, 0x10},
      {{u"  Ch2 SkyWave", u"Fail", u""}, 0x20},
      {{u"", u""}, 0},
      {{u"Time Sync", u"Fail", u"03/15/2026 12:50:00"}, 0x20},
  };
  EXPECT_EQ(RowsOf(FormatBaseStatus), rows);

  const std::vector<std::u16string> report = {
      Line(u"RTU 007", u"Hill \"North\""),
      Line(u"Address", u"Main St\t5"),
      Line(u"Unit Type", u"BASE-905"),
      Line(u"RTU Time", u"03/15/2026 12:55"),
      Line(u"Last Comm", u"Pass (03/15/2026 12:59)"),
      Line(u"  Ch1 UDP", u"Pass (03/15/2026 12:58)"),
      Line(u"  Ch2 SkyWave", u"Fail"),
      Line(u"Time Sync", u"Fail"),
  };
  EXPECT_EQ(ReportOf(FormatBaseStatus), report);
  EXPECT_EQ(reportColours_, (std::vector<uint32_t>{0, 0, 0, 0, 1, 1, 2, 2}));

  // No mode-text line, version or time encryption.
  const std::vector<Member> members = {
      {"rtunumber", "007"},
      {"name", "Hill \"North\""},
      {"address", "Main St\t5"},
      {"unittype", "BASE-905"},
      {"rtutime", "2026-03-15T11:55:17Z"},
      {"lastcomm", "Pass|green|2026-03-15T11:59:58Z|false"},
      {"channel1_lastcomm", "UDP|Pass|green|2026-03-15T11:58:00Z|false"},
      {"channel2_lastcomm", "SkyWave|Fail|red||false"},
      {"timesync", "Fail|red|2026-03-15T11:50:00Z|false"},
  };
  EXPECT_EQ(MembersOf(FormatBaseStatus), members);

  const auto [header, values] = CsvOf(FormatBaseStatus);
  EXPECT_EQ(header,
            u"RTU Number\tName\tAddress\tStatus\tUnit Type\tRTU Time\tLast Comm\tLast Comm Ch1 UDP\t"
            u"Last Comm Ch2 SkyWave\tLast Comm Ch3 AtHoc\tLast Comm Ch4 Disabled\tTime Sync\t");
  EXPECT_EQ(values,
            u"007\tHill \"North\"\tMain St 5\tStandby\tBASE-905\t03/15/2026 12:55\tPass 03/15/2026 12:59:58\t"
            u"Pass 03/15/2026 12:58:00\tFail\t\t\tFail\t");
}

// After a reply without time the window shows neither clock row; the other
// forms still write both.
TEST_F(BaseStatusTest, ReplyWithoutTime) {
  rec_->lastReportStamp = {0, 0, 0, 0};
  platform::CopyToField(rec_->timeSyncText, sizeof rec_->timeSyncText, "Pass");
  rec_->changeTimes[8] = SYSTEMTIME{};
  const auto labels = Labels(FormatBaseStatus);
  EXPECT_FALSE(Has(labels, u"RTU Time"));
  EXPECT_FALSE(Has(labels, u"Time Sync"));
  // The unit type, the last communication, two channels and the empty row after them are what
  // remains.
  EXPECT_EQ(labels.size(), 5u);
  const auto report = ReportOf(FormatBaseStatus);
  ASSERT_EQ(report.size(), 8u);
  // Just the start of the value is checked: month and day are zero, while the rest of it is filled
  // in by the formatter.
  EXPECT_TRUE(report[3].starts_with(Line(u"RTU Time", u"00/00/"))) << platform::U16ToUtf8(report[3]);
  EXPECT_EQ(report[7], Line(u"Time Sync", u"Pass"));
  const auto members = MembersOf(FormatBaseStatus);
  ASSERT_EQ(members.size(), 9u);
  EXPECT_EQ(members[4], (Member{"rtutime", ""}));
  // Marked as changed because the stored snapshot still has Fail for the time check; the unset
  // change time gives an empty time.
  EXPECT_EQ(members[8], (Member{"timesync", "Pass|green||true"}));
  EXPECT_EQ(Cells(CsvOf(FormatBaseStatus).second), 12u);
}

// ---- Repeaters --------------------------------------------------------------------

class RepeaterStatusTest : public SirenControllerFormattersTest {
 protected:
  void SetUp() override {
    SirenControllerFormattersTest::SetUp();
    RtuRecord& r = *rec_;
    // The two names differ on purpose: the window, the report and the CSV line take the reported
    // copy, and JSON takes unitType.
    platform::CopyToField(r.unitType, sizeof r.unitType, "KTW Repeater");
    platform::CopyToField(r.unitTypeCopy, sizeof r.unitTypeCopy, "KTW Rptr");
    const uint8_t firmware[4] = {2, 1, 0, 9};
    std::memcpy(r.firmwareVersion, firmware, 4);
    r.lastReportStamp = {55, 12, 15, 3};
    platform::CopyToField(r.powerText, sizeof r.powerText, "Fail");
    r.changeTimes[1] = Time(2026, 3, 14, 8, 0, 0);
    platform::CopyToField(r.batteryText, sizeof r.batteryText, "Pass");
    platform::CopyToField(r.chargerText, sizeof r.chargerText, "Fail");
    r.changeTimes[6] = Time(2026, 3, 13, 7, 6, 5);
    // No door text yet: Open. The charger shows without the charger check box.
    std::memcpy(snapshot_.get(), rec_.get(), sizeof(RtuRecord));
    // Power differs from the stored state, so it alone ends in true among the JSON members.
    platform::CopyToField(snapshot_->powerText, sizeof snapshot_->powerText, "Pass");
    StoreSnapshot();
  }
};

TEST_F(RepeaterStatusTest, FourOutputs) {
  // No empty row follows the sensors and there is no function block. Intrusion has no text in the
  // record and shows as Open in red.
  const Rows rows = {
      {{u"RTU Version", u"2.1.0.9"}, 0},
      {{u"Unit Type", u"KTW Rptr"}, 0},
      {{u"RTU Time", u"03/15/2026 12:55"}, 0},
      {{u"Last Comm", u"Pass", u"03/15/2026 12:59:58"}, 0x10},
      {{u"  Ch1 UDP", u"Pass", u"03/15/2026 12:58:00"}, 0x10},
      {{u"  Ch2 SkyWave", u"Fail", u""}, 0x20},
      {{u"", u""}, 0},
      {{u"Power", u"Fail", u"03/14/2026 08:00:00"}, 0x20},
      {{u"Battery", u"Pass", u""}, 0x10},
      {{u"Charger", u"Fail", u"03/13/2026 07:06:05"}, 0x20},
      {{u"Intrusion", u"Open", u""}, 0x20},
  };
  EXPECT_EQ(RowsOf(FormatRepeaterStatus), rows);

  const std::vector<std::u16string> report = {
      Line(u"RTU 007", u"Hill \"North\""),
      Line(u"Address", u"Main St\t5"),
      Line(u"RTU Version", u"2.1.0.9"),
      Line(u"Unit Type", u"KTW Rptr"),
      Line(u"RTU Time", u"03/15/2026 12:55"),
      Line(u"Last Comm", u"Pass (03/15/2026 12:59)"),
      Line(u"  Ch1 UDP", u"Pass (03/15/2026 12:58)"),
      Line(u"  Ch2 SkyWave", u"Fail"),
      Line(u"Power", u"Fail"),
      Line(u"Battery", u"Pass"),
      Line(u"Charger", u"Fail"),
      Line(u"Intrusion", u"Open"),
  };
  EXPECT_EQ(ReportOf(FormatRepeaterStatus), report);
  // Twelve numbers for twelve lines. The two fails of power and charger, and the open door, give
  // 2.
  EXPECT_EQ(reportColours_, (std::vector<uint32_t>{0, 0, 0, 0, 0, 1, 1, 2, 2, 1, 2, 2}));

  const std::vector<Member> members = {
      {"rtunumber", "007"},
      {"name", "Hill \"North\""},
      {"address", "Main St\t5"},
      {"status", "Standby"},
      {"rtuversion", "2.1.0.9"},
      {"unittype", "KTW Repeater"},
      {"rtutime", "2026-03-15T11:55:17Z"},
      {"lastcomm", "Pass|green|2026-03-15T11:59:58Z|false"},
      {"channel1_lastcomm", "UDP|Pass|green|2026-03-15T11:58:00Z|false"},
      {"channel2_lastcomm", "SkyWave|Fail|red||false"},
      {"power", "Fail|red|2026-03-14T07:00:00Z|true"},
      {"battery", "Pass|green||false"},
      {"charger", "Fail|red|2026-03-13T06:06:05Z|false"},
      {"intrusion", "Open|red||false"},
  };
  EXPECT_EQ(MembersOf(FormatRepeaterStatus), members);

  const auto [header, values] = CsvOf(FormatRepeaterStatus);
  EXPECT_EQ(header,
            u"RTU Number\tName\tAddress\tStatus\tRTU Version\tUnit Type\tRTU Time\tLast Comm\tLast Comm Ch1 UDP\t"
            u"Last Comm Ch2 SkyWave\tLast Comm Ch3 AtHoc\tLast Comm Ch4 Disabled\tPower\tBattery\tCharger\t"
            u"Intrusion\t");
  EXPECT_EQ(values,
            u"007\tHill \"North\"\tMain St 5\tStandby\t2.1.0.9\tKTW Rptr\t03/15/2026 12:55\t"
            u"Pass 03/15/2026 12:59:58\tPass 03/15/2026 12:58:00\tFail\t\t\tFail\tPass\tFail\tOpen\t");
}

// Two-way without sensors: everything ends with the channel rows.
TEST_F(RepeaterStatusTest, WithoutSensorsEndsAfterTheChannels) {
  // What remains is six window rows, and with the number and address lines eight report lines. The
  // CSV line ends after the channels at 12 cells, unlike that of a controller, which keeps all its
  // cells in this mode.
  SetCommunicationMode(u"3");
  const auto labels = Labels(FormatRepeaterStatus);
  ASSERT_EQ(labels.size(), 6u);
  EXPECT_EQ(labels.back(), u"  Ch2 SkyWave");
  EXPECT_EQ(KeysOf(FormatRepeaterStatus).back(), "channel2_lastcomm");
  EXPECT_EQ(ReportOf(FormatRepeaterStatus).size(), 8u);
  const auto [header, values] = CsvOf(FormatRepeaterStatus);
  EXPECT_EQ(Cells(header), 12u);
  EXPECT_EQ(Cells(values), 12u);
  // Any other mode shows the sensors after an empty row.
  SetCommunicationMode(u"0");
  // The six rows, an empty one and the four sensors.
  EXPECT_EQ(Labels(FormatRepeaterStatus).size(), 11u);
}

TEST_F(RepeaterStatusTest, StampAllZeroStillShowsItsRow) {
  // Unlike a base unit, a repeater keeps the clock row in the window for an all-zero stamp. JSON
  // keeps the member too, with an empty time.
  rec_->lastReportStamp = {0, 0, 0, 0};
  EXPECT_TRUE(Has(Labels(FormatRepeaterStatus), u"RTU Time"));
  EXPECT_EQ(MembersOf(FormatRepeaterStatus)[6], (Member{"rtutime", ""}));
}

// ---- Satellite terminals -----------------------------------------------------------

class SatelliteTerminalStatusTest : public SirenControllerFormattersTest {
 protected:
  // A point takes six 32-bit words, 24 bytes, and its value is the first of them, so point 8 is
  // word 48.
  static void SetPoint(RtuRecord& r, size_t point, uint32_t value) { r.digitalRadioStatus[6 * point] = value; }
  void SetUp() override {
    SirenControllerFormattersTest::SetUp();
    RtuRecord& r = *rec_;
    platform::CopyToField(r.unitType, sizeof r.unitType, "DIV-800");
    platform::CopyToField(r.unitTypeCopy, sizeof r.unitTypeCopy, "DIV-800");
    const uint8_t firmware[4] = {3, 0, 1, 2};
    std::memcpy(r.firmwareVersion, firmware, 4);
    r.optionBits = 0x01;  // a DTMF two-way unit: the family has no such test
    SetPoint(r, 0, 2);    // cancels
    SetPoint(r, 1, 5);    // alerts
    SetPoint(r, 2, 1);    // quiet tests
    // 205 / 17.0667 is 12.01, which the format rounds to 12.0.
    SetPoint(r, 3, 205);  // DC input counts: 12.0 V
    SetPoint(r, 4, 0xFFFFFFFF);  // audio current failed
    SetPoint(r, 5, 0xFFFFFFFF);  // digital input 2 open
    SetPoint(r, 8, 0xFFFFFFFF);  // power failed
    r.changeTimes[1] = Time(2026, 3, 14, 8, 0, 0);
    r.changeTimes[10] = Time(2026, 3, 15, 9, 30, 0);
    const int32_t signal = -85;
    // The signal level has no named member here, so it is written at the byte offset the formatter
    // reads it from. The negative value shows that it is taken as a signed number.
    std::memcpy(reinterpret_cast<uint8_t*>(&r) + 25832, &signal, sizeof signal);
    r.runningFunction = 253;
    r.secondFunction = 7;  // function code 8
    r.unitClock = {0, 11, 15, 3};
    r.rtuClockYear = 25;  // the report completes the clock with its year byte
    r.lastActivationFlags = 2;
    SetLastActivation(254, Time(2026, 3, 15, 10, 0, 5));
    std::memcpy(snapshot_.get(), rec_.get(), sizeof(RtuRecord));
    // Word 30 is the first digital input, so the JSON array is expected to mark that input as
    // changed and the other two as unchanged.
    snapshot_->digitalRadioStatus[6 * 5] = 0;  // input 2 was closed
    StoreSnapshot();
  }
};

TEST_F(SatelliteTerminalStatusTest, FourOutputs) {
  // 23 rows, three of them empty. The DC volts and the satellite signal have no change time of
  // their own and show that of the last communication. The inputs are blue, 0x30, whether open or
  // closed.
  const Rows rows = {
      {{u"RTU Version", u"3.0.1.2"}, 0},
      {{u"Unit Type", u"DIV-800"}, 0},
      {{u"Last Comm", u"Pass", u"03/15/2026 12:59:58"}, 0x10},
      {{u"  Ch1 UDP", u"Pass", u"03/15/2026 12:58:00"}, 0x10},
      {{u"  Ch2 SkyWave", u"Fail", u""}, 0x20},
      {{u"", u""}, 0},
      {{u"DC Volts", u"12.0", u"03/15/2026 12:59:58"}, 0},
      {{u"Power", u"Fail", u"03/14/2026 08:00:00"}, 0x20},
      {{u"ISO Power", u"Pass", u""}, 0x10},
      {{u"Digital #2", u"Open", u"03/15/2026 09:30:00"}, 0x30},
      {{u"Digital #3", u"Closed", u""}, 0x30},
      {{u"Digital #4", u"Closed", u""}, 0x30},
      {{u"Satellite Signal", u"-85db", u"03/15/2026 12:59:58"}, 0},
      {{u"", u""}, 0},
      {{u"Function Running", u"Unit Armed"}, 0},
      {{u"Last Function Base", u"Quiet Test", u"03/15/2026 11:00:05"}, 0},
      {{u"Last Function RTU", u"Fire", u"03/15/2026 11:00"}, 0x120},
      {{u"  Last Activation", u"Fail", u"03/15/2026 11:00"}, 0x20},
      {{u"  Audio Current", u"Fail", u"03/15/2026 11:00"}, 0x20},
      {{u"", u""}, 0},
      {{u"Alert Count", u"00005"}, 0},
      {{u"Cancel Count", u"00002"}, 0},
      {{u"Quiet Test Count", u"00001"}, 0},
  };
  EXPECT_EQ(RowsOf(FormatSatelliteTerminalStatus), rows);

  // The last function is dated 2025 here, from the unit's year byte 25, but 2026 in the window,
  // JSON and CSV, which take the current year. The inputs are called Input1 to Input3, not by
  // their window labels.
  const std::vector<std::u16string> report = {
      Line(u"RTU 007", u"Hill \"North\""),
      Line(u"Address", u"Main St\t5"),
      Line(u"RTU Version", u"3.0.1.2"),
      Line(u"Unit Type", u"DIV-800"),
      Line(u"Last Comm", u"Pass (03/15/2026 12:59)"),
      Line(u"  Ch1 UDP", u"Pass (03/15/2026 12:58)"),
      Line(u"  Ch2 SkyWave", u"Fail"),
      Line(u"DC Volts", u"12.0"),
      Line(u"Power", u"Fail"),
      Line(u"ISO Power", u"Pass"),
      Line(u"Input1", u"Open"),
      Line(u"Input2", u"Closed"),
      Line(u"Input3", u"Closed"),
      Line(u"Satellite Signal", u"-85db"),
      Line(u"Function Running", u"Unit Armed"),
      Line(u"Last Function Base", u"Quiet Test (03/15/2026 11:00:05)"),
      Line(u"Last Function RTU", u"Fire (03/15/2025 11:00)"),
      Line(u"Last Activation", u"Fail"),
      Line(u"Audio Current", u"Fail"),
      Line(u"Alert Count", u"00005"),
      Line(u"Cancel Count", u"00002"),
      Line(u"Quiet Test Count", u"00001"),
  };
  EXPECT_EQ(ReportOf(FormatSatelliteTerminalStatus), report);
  // The digital inputs' lines have colour kind 0, though their rows are blue.
  EXPECT_EQ(reportColours_, (std::vector<uint32_t>{0, 0, 0, 0, 1, 1, 2, 0, 2, 1, 0, 0, 0, 0, 0, 0, 2, 2, 2, 0, 0, 0}));

  // The last-function times show 10:00:17Z: the unit's clock has no seconds, so those of the fake
  // clock are added. The digital inputs form one array member, which Flat writes in brackets with
  // commas between the objects.
  const std::vector<Member> members = {
      {"rtunumber", "007"},
      {"name", "Hill \"North\""},
      {"address", "Main St\t5"},
      {"status", "Standby"},
      {"rtuversion", "3.0.1.2"},
      {"unittype", "DIV-800"},
      {"lastcomm", "Pass|green|2026-03-15T11:59:58Z|false"},
      {"channel1_lastcomm", "UDP|Pass|green|2026-03-15T11:58:00Z|false"},
      {"channel2_lastcomm", "SkyWave|Fail|red||false"},
      {"analoginput", "12.0|2026-03-15T11:59:58Z"},
      {"power", "Fail|red|2026-03-14T07:00:00Z|false"},
      {"isopower", "Pass|green||false"},
      {"digitalinputs",
       "[Digital #2|Open|blue|2026-03-15T08:30:00Z|true,Digital #3|Closed|blue||false,"
       "Digital #4|Closed|blue||false]"},
      {"satellitesignal", "-85db|2026-03-15T11:59:58Z"},
      {"functionrunning", "Unit Armed"},
      {"lastfunctionbase", "Quiet Test|2026-03-15T10:00:05Z"},
      {"lastfunctionrtu", "Fire|2026-03-15T10:00:17Z|red|false"},
      {"lastactivation", "Fail|red|2026-03-15T10:00:17Z|false"},
      {"audiocurrent", "Fail|red|2026-03-15T10:00:17Z|false"},
      {"alertcount", "00005"},
      {"cancelcount", "00002"},
      {"quiettestcount", "00001"},
  };
  EXPECT_EQ(MembersOf(FormatSatelliteTerminalStatus), members);
  EXPECT_NE(JsonOf(FormatSatelliteTerminalStatus)
                .find(u"\"digitalinputs\":[\r\n{\r\n\"name\":\"Digital #2\",\r\n\"status\":\"Open\",\r\n"),
            std::u16string::npos);

  const auto [header, values] = CsvOf(FormatSatelliteTerminalStatus);
  EXPECT_EQ(header,
            u"RTU Number\tName\tAddress\tStatus\tRTU Version\tUnit Type\tLast Comm\tLast Comm Ch1 UDP\t"
            u"Last Comm Ch2 SkyWave\tLast Comm Ch3 AtHoc\tLast Comm Ch4 Disabled\tDC Volts\tPower\tISO Power\t"
            u"Input1\tInput2\tInput3\tSatellite Signal\tFunction Running\tLast Function Base\tLast Function RTU\t"
            u"Last Function RTU Time\tLast Activation\tAudio Current\tAlert Count\tCancel Count\tQuiet Test Count\t");
  // The inputs appear without their times, and channels 3 and 4, which have no status, leave two
  // empty cells before the volts.
  EXPECT_EQ(values,
            u"007\tHill \"North\"\tMain St 5\tStandby\t3.0.1.2\tDIV-800\tPass 03/15/2026 12:59:58\t"
            u"Pass 03/15/2026 12:58:00\tFail\t\t\t12.0\tFail\tPass\tOpen\tClosed\tClosed\t-85db\tUnit Armed\t"
            u"Quiet Test\tFire\t03/15/2026 11:00\tFail\tFail\t00005\t00002\t00001\t");
}

TEST_F(SatelliteTerminalStatusTest, AudioCurrentWithoutAFunctionIsReset) {
  // The audio current flag stays set; without a known function it shows as Reset in blue instead
  // of Fail. Row 16 is the unit's last function and row 18 the audio current.
  rec_->secondFunction = 255;
  const auto rows = RowsOf(FormatSatelliteTerminalStatus);
  ASSERT_EQ(rows.size(), 23u);
  EXPECT_EQ(rows[16].first[1], u"Reset");
  EXPECT_EQ(rows[18], (std::pair<std::vector<std::u16string>, uint32_t>{
                          {u"  Audio Current", u"Reset", u"03/15/2026 11:00"}, 0x30}));
}

TEST_F(SatelliteTerminalStatusTest, NoSatelliteChannelKeepsOnlyTheCsvCell) {
  // Mode 0 takes the satellite link away from channel 2, the one channel that had it.
  settings_->channels[1].mode = 0;
  EXPECT_FALSE(Has(Labels(FormatSatelliteTerminalStatus), u"Satellite Signal"));
  EXPECT_FALSE(Has(KeysOf(FormatSatelliteTerminalStatus), "satellitesignal"));
  const auto [header, values] = CsvOf(FormatSatelliteTerminalStatus);
  EXPECT_NE(header.find(u"\tInput3\tSatellite Signal\tFunction Running\t"), std::u16string::npos);
  // The two tabs between the third input and the running function are the empty signal cell, so
  // the columns after it stay where they were.
  EXPECT_NE(values.find(u"\tClosed\tClosed\t\tUnit Armed\t"), std::u16string::npos);
}

// ---- Every family --------------------------------------------------------------------

// Record bytes of any content (texts without terminators, stray codes) give
// JSON that parses and bounded CSV lines in every family.
TEST_F(SirenControllerFormattersTest, ArbitraryRecordBytesStayWellFormed) {
  StatusFormatterFunction* const formatters[] = {FormatControllerStatus, FormatBaseStatus, FormatRepeaterStatus,
                                                 FormatSatelliteTerminalStatus};
  // A fixed seed gives the same bytes in each run, so a failure can be repeated. It carries on
  // from round to round, so the four records differ.
  uint32_t seed = 12345;
  for (int round = 0; round < 4; ++round) {
    auto* bytes = reinterpret_cast<uint8_t*>(rec_.get());
    for (size_t i = 0; i < sizeof(RtuRecord); ++i) {
      seed = seed * 1103515245u + 12345u;
      // Takes bits 16 to 23, as the low bits of such a generator repeat after short cycles. The
      // unsigned multiplication wraps around, which is well defined.
      bytes[i] = static_cast<uint8_t>(seed >> 16);
    }
    platform::CopyToField(rec_->numberText, 4, "007");
    for (StatusFormatterFunction* format : formatters) {
      // The main checks sit inside MembersOf, which tests the text for strict JSON before parsing
      // it.
      for (const Member& m : MembersOf(format)) EXPECT_FALSE(m.key.empty());
      const auto [header, values] = CsvOf(format);
      EXPECT_EQ(Cells(header), Cells(values));
      // The results of these two calls are not compared: they check that stray bytes do not break
      // the report, and that the window still gets exactly one content.
      ReportOf(format);
      RowsOf(format);
    }
  }
}
