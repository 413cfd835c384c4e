/*
 * Fills one unit record with known values, runs it through FormatOrvalentStatus by way of the
 * helpers Window, Report, Json and Csv, and compares the output with literal text. SetUp also
 * writes the station settings and orvalent.ini, so the expected names, times and states trace back
 * to it. A test that needs another state changes rec_ or the unit's configuration first and
 * formats afterwards. Small helpers spell out the padding, line ends and JSON blocks around the
 * values, so a change of layout fails as well.
 */
#include "station/speakers/orvalent_status_format.h"

#include <gtest/gtest.h>

#include <json-parser/json.h>

#include <cstring>
#include <algorithm>
#include <initializer_list>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "station/controllers/decoder_helpers.h"
#include "station/controllers/status_format_test_fixture.h"

namespace {

constexpr uint32_t kRtu = 3;

SYSTEMTIME Time(uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second) {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  return t;
}

class OrvalentStatusFormatTest : public StatusFormatTest {
 protected:
  void SetUp() override {
    StatusFormatTest::SetUp();
    settings_->failedToSoundCheck = 1;
    // Function codes count from zero, so code 2 finds this third name, numbered 03. The output
    // shows just Fire: the leading number and the part from the hyphen on are dropped.
    platform::CopyU16(settings_->functionNames[2], sizeof settings_->functionNames[0], u"03 Fire-Long");
    SetRtuIni(kRtu, u"Name", u"Plaza \"East\"");
    SetRtuIni(kRtu, u"Address", u"1 Main St");
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(data_, "orvalent.ini"), std::string("\xFF\xFE", 2)));
    ASSERT_TRUE(platform::WriteIniString(u"RTU 003", u"name1", u"Gate", platform::JoinPath(data_, "orvalent.ini")));
    // This names input 5 of another unit. Input 5 of unit 3 must still read Rear Input, which
    // shows that names are looked up in the unit's own section.
    ASSERT_TRUE(platform::WriteIniString(u"RTU 004", u"name5", u"Other", platform::JoinPath(data_, "orvalent.ini")));
    // The two type strings differ, which tells their uses apart: the window, the report and the
    // CSV show the second, Orvalent-NX, and the JSON member unittype shows the first, Orvalent-PA.
    rec_ = Rtu(kRtu, "Orvalent-PA", "Orvalent-NX");
    RtuRecord& r = *rec_;
    Put(r.overallStatusText, "Normal");
    r.changeTimes[0] = Time(3, 15, 11, 59, 0);
    const uint8_t firmware[4] = {2, 1, 0, 7};
    std::memcpy(r.firmwareVersion, firmware, 4);
    // Minute, hour, day and month, with no year. It is shown as RTU Time, 03/15/2026 09:30.
    r.lastReportStamp = {30, 9, 15, 3};
    Put(r.timeEncryptionFlag, "ENABLED");
    Put(r.timeCheckEnable, "ENABLED");
    Put(r.timeSyncText, "Fail");
    r.changeTimes[kTimeSyncChangeTime] = Time(3, 15, 10, 0, 0);
    r.inputs[0].state = 1;
    r.changeTimes[kInputChangeTime0] = Time(3, 14, 8, 5, 9);
    r.inputs[4].state = 1;
    r.runningFunction = 242;
    r.secondFunction = 2;
    // Despite its name, this field is shown as the time of Last Function RTU: {0, 11, 15, 3} reads
    // 03/15/2026 11:00. The rows for last activation, audio current and local activation carry the
    // same time in the window.
    r.unitClock = {0, 11, 15, 3};
    Put(r.audioCurrentText, "Fail");
    Put(r.localActivationText, "Reset");
    r.familyStatusByte26028 = 7;  // saved messages
    r.statusBytes[0] = 7;         // ambient level
    r.statusValue2 = 12;          // alerts
    r.statusValue1 = 3;           // cancels
  }
  std::unique_ptr<RtuRecord> rec_;
};

using Rows = std::vector<std::pair<std::vector<std::u16string>, uint32_t>>;

// Keeps the column texts and the item data. A window without the list gives the same empty result
// as a list without rows, so the one-way test accepts either.
Rows RowsOf(const StatusWindowContent& content) {
  Rows rows;
  if (const StatusList* list = content.FindList(kStatusList)) {
    for (const StatusListRow& row : list->rows) rows.emplace_back(row.columns, row.itemData);
  }
  return rows;
}
// "%-25s%s": the report's label column.
std::u16string Line(std::u16string label, std::u16string_view value) {
  // A longer label is kept whole, as %-25s does; resizing without this check would cut it.
  if (label.size() < 25) label.resize(25, u' ');
  return label + std::u16string(value);
}
// Lines joined with CR LF, each ended by one.
std::u16string CrLf(std::initializer_list<std::u16string_view> lines) {
  std::u16string out;
  for (std::u16string_view l : lines) out.append(l).append(u"\r\n");
  return out;
}
std::u16string StatusObject(std::u16string_view key, std::u16string_view status, std::u16string_view colour,
                            std::u16string_view time, bool changed) {
  return platform::FormatW(u"\"%s\":{\r\n\"status\":\"%s\",\r\n\"color\":\"%s\",\r\n\"time\":\"%s\",\r\n"
                           u"\"changed\":%s\r\n},\r\n",
                           key, status, colour, time, changed ? u"true" : u"false");
}
std::u16string InputElement(std::u16string_view name, std::u16string_view status, std::u16string_view time,
                            bool changed, bool last = false) {
  return platform::FormatW(u"{\r\n\"name\":\"%s\",\r\n\"status\":\"%s\",\r\n\"color\":\"blue\",\r\n\"time\":\"%s\",\r\n"
                           u"\"changed\":%s\r\n}%s\r\n",
                           name, status, time, changed ? u"true" : u"false", last ? u"" : u",");
}

TEST_F(OrvalentStatusFormatTest, WindowRowsAndTheAmbientLevel) {
  const StatusWindowContent content = Window(FormatOrvalentStatus, *rec_);
  ASSERT_NE(content.FindControl(kAmbientLevelBar), nullptr);
  EXPECT_EQ(content.FindControl(kAmbientLevelBar)->position, 7);
  EXPECT_EQ(content.FindControl(kAmbientLevelText)->text, u"07 dB");
  EXPECT_EQ(content.FindControl(kEditRtuNumber)->text, u"003");
  EXPECT_EQ(content.FindControl(kEditName)->text, u"Plaza \"East\"");
  // The number after the columns is the row's item data: 0 for plain text, 0x10 for Pass, 0x20 for
  // Fail and 0x30 for a neutral state such as Active or Reset. Last Function RTU has 0x110, the
  // pass value plus 0x100. Rows with two empty columns separate the groups.
  const Rows expected = {
      {{u"RTU Version", u"2.1.0.7"}, 0},
      {{u"Unit Type", u"Orvalent-NX"}, 0},
      {{u"RTU Time", u"03/15/2026 09:30"}, 0},
      {{u"Time Encryption", u"Enabled"}, 0},
      {{u"Last Comm", u"Pass", u"03/15/2026 11:59:00"}, 0x10},
      {{u"", u""}, 0},
      {{u"Time Sync", u"Fail", u"03/15/2026 10:00:00"}, 0x20},
      {{u"Gate", u"Active", u"03/14/2026 08:05:09"}, 0x30},
      {{u"FOB #2", u"Inactive", u""}, 0x30},
      {{u"FOB #3", u"Inactive", u""}, 0x30},
      {{u"FOB #4", u"Inactive", u""}, 0x30},
      {{u"Rear Input", u"Active", u""}, 0x30},
      {{u"Alert Button", u"Inactive", u""}, 0x30},
      {{u"", u""}, 0},
      {{u"Function Running", u"Digital Voice"}, 0},
      {{u"Last Function Base", u"Reset", u""}, 0},
      {{u"Last Function RTU", u"Fire", u"03/15/2026 11:00"}, 0x110},
      {{u"  Last Activation", u"Pass", u"03/15/2026 11:00"}, 0x10},
      {{u"  Audio Current", u"Fail", u"03/15/2026 11:00"}, 0x20},
      {{u"  Local Activation", u"Reset", u"03/15/2026 11:00"}, 0x30},
      {{u"", u""}, 0},
      {{u"Saved DV Count", u"00007"}, 0},
      {{u"Alert Count", u"00012"}, 0},
      {{u"Cancel Count", u"00003"}, 0},
  };
  EXPECT_EQ(RowsOf(content), expected);
}

TEST_F(OrvalentStatusFormatTest, ReportLines) {
  std::vector<uint32_t> colours;
  // Unlike the window's list, the report starts with name, address and ambient level, has no
  // separator rows or indents, and gives a time just for Last Comm and Last Function RTU, in
  // brackets and without seconds.
  const std::vector<std::u16string> expected = {
      Line(u"RTU 003", u"Plaza \"East\""),
      Line(u"Address", u"1 Main St"),
      Line(u"Ambient Sound Level", u"07 dB"),
      Line(u"RTU Version", u"2.1.0.7"),
      Line(u"Unit Type", u"Orvalent-NX"),
      Line(u"RTU Time", u"03/15/2026 09:30"),
      Line(u"Time Encryption", u"Enabled"),
      Line(u"Last Comm", u"Pass (03/15/2026 11:59)"),
      Line(u"Time Sync", u"Fail"),
      Line(u"Gate", u"Active"),
      Line(u"FOB #2", u"Inactive"),
      Line(u"FOB #3", u"Inactive"),
      Line(u"FOB #4", u"Inactive"),
      Line(u"Rear Input", u"Active"),
      Line(u"Alert Button", u"Inactive"),
      Line(u"Function Running", u"Digital Voice"),
      Line(u"Last Function Base", u"Reset"),
      Line(u"Last Function RTU", u"Fire (03/15/2026 11:00)"),
      Line(u"Last Activation", u"Pass"),
      Line(u"Audio Current", u"Fail"),
      Line(u"Local Activation", u"Reset"),
      Line(u"Saved DV Count", u"00007"),
      Line(u"Alert Count", u"00012"),
      Line(u"Cancel Count", u"00003"),
  };
  EXPECT_EQ(Report(FormatOrvalentStatus, *rec_, &colours), expected);
  // One colour per line: 0 plain, 1 pass, 2 fail, 3 neutral. They match the second hex digit from
  // the right of the window's item data, so 0x20 for Time Sync becomes 2 and 0x110 for Last
  // Function RTU becomes 1.
  EXPECT_EQ(colours, (std::vector<uint32_t>{0, 0, 0, 0, 0, 0, 0, 1, 2, 3, 3, 3, 3, 3, 3, 0, 0, 1, 1, 2, 3, 0, 0, 0}));
}

TEST_F(OrvalentStatusFormatTest, JsonMembersExactlyAndParsed) {
  // The snapshot differs in input 1's state only.
  RtuRecord snapshot = *rec_;
  // The member "changed" is true where the record differs from the snapshot. Input 1 is 1 in the
  // record and 0 here, so Gate gets true and the other objects false. The snapshot has to be
  // written before Json runs.
  snapshot.inputs[0].state = 0;
  WriteSnapshot(snapshot);
  const std::u16string expected =
      CrLf({u"\"rtunumber\":\"003\",", u"\"name\":\"Plaza \\\"East\\\"\",", u"\"address\":\"1 Main St\",",
            u"      \"status\": \"Standby\",", u"\"ambient\":\"07 dB\",", u"\"rtuversion\":\"2.1.0.7\",",
            u"\"unittype\":\"Orvalent-PA\",", u"\"rtutime\":\"2026-03-15T09:30:00Z\",",
            u"\"timeencryption\":\"Enabled\","}) +
      StatusObject(u"lastcomm", u"Pass", u"green", u"2026-03-15T11:59:00Z", false) +
      StatusObject(u"timesync", u"Fail", u"red", u"2026-03-15T10:00:00Z", false) + u"\"inputs\":[\r\n" +
      InputElement(u"Gate", u"Active", u"2026-03-14T08:05:09Z", true) +
      InputElement(u"FOB #2", u"Inactive", u"", false) + InputElement(u"FOB #3", u"Inactive", u"", false) +
      InputElement(u"FOB #4", u"Inactive", u"", false) + InputElement(u"Rear Input", u"Active", u"", false) +
      InputElement(u"Alert Button", u"Inactive", u"", false, true) + u"],\r\n" +
      CrLf({u"\"functionrunning\":\"Digital Voice\",", u"\"lastfunctionbase\":{", u"\"function\":\"Reset\",",
            u"\"time\":\"\"", u"},", u"\"lastfunctionrtu\":{", u"\"function\":\"Fire\",",
            u"\"time\":\"2026-03-15T11:00:00Z\",", u"\"color\":\"green\",", u"\"changed\":false", u"},"}) +
      StatusObject(u"lastactivation", u"Pass", u"green", u"2026-03-15T11:00:00Z", false) +
      StatusObject(u"audio", u"Fail", u"red", u"2026-03-15T11:00:00Z", false) +
      StatusObject(u"localactivation", u"Reset", u"blue", u"2026-03-15T11:00:00Z", false) +
      CrLf({u"\"saveddvcount\":\"00007\",", u"\"alertcount\":\"00012\",", u"\"cancelcount\":\"00003\","});
  const std::u16string json = Json(FormatOrvalentStatus, *rec_);
  EXPECT_EQ(json, expected);
  // The text must also survive a parser: a syntax error present both in the expected literal and
  // in the output would pass the comparison above and fail here.
  EXPECT_EQ(JsonMembers(json),
            (std::vector<std::string>{"rtunumber", "name", "address", "status", "ambient", "rtuversion", "unittype",
                                      "rtutime", "timeencryption", "lastcomm", "timesync", "inputs",
                                      "functionrunning", "lastfunctionbase", "lastfunctionrtu", "lastactivation",
                                      "audio", "localactivation", "saveddvcount", "alertcount", "cancelcount"}));
  // The inputs array holds six objects.
  const std::string text = WrappedJson(json);
  json_value* v = json_parse(text.c_str(), text.size());
  ASSERT_NE(v, nullptr);
  const json_value* inputs = nullptr;
  for (unsigned i = 0; i < v->u.object.length; ++i) {
    if (std::string(v->u.object.values[i].name) == "inputs") inputs = v->u.object.values[i].value;
  }
  ASSERT_NE(inputs, nullptr);
  EXPECT_EQ(inputs->type, json_array);
  EXPECT_EQ(inputs->u.array.length, 6u);
  // Frees the whole tree, including the node that inputs points to, so it comes after the last
  // check.
  json_value_free(v);
}

TEST_F(OrvalentStatusFormatTest, CsvCellsKeepEveryColumn) {
  // The header names 32 columns, and a tab follows the last one too. Inputs appear as Input1 to
  // Input6, not under their configured names, so one header fits units with different names. Cells
  // that don't apply stay in place but empty, which keeps the values after them under the right
  // heading.
  const std::u16string header =
      u"RTU Number\tName\tAddress\tStatus\tAmbient Sound Level\tRTU Version\tUnit Type\tRTU Time\tTime Encryption\t"
      u"Last Comm\tLast Comm Ch1 Disabled\tLast Comm Ch2 Disabled\tLast Comm Ch3 Disabled\tLast Comm Ch4 Disabled\t"
      u"Time Sync\tSD Memory Card\tInput1\tInput2\tInput3\tInput4\tInput5\tInput6\tFunction Running\t"
      u"Last Function Base\tLast Function RTU\tLast Function RTU Time\tLast Activation\tAudio Current\t"
      u"Local Activation\tSaved DV Count\tAlert Count\tCancel Count\t";
  const auto csv = Csv(FormatOrvalentStatus, *rec_);
  EXPECT_EQ(csv.header, header);
  EXPECT_EQ(csv.values,
            u"003\tPlaza \"East\"\t1 Main St\tStandby\t07 dB\t2.1.0.7\tOrvalent-NX\t03/15/2026 09:30\tEnabled\t"
            u"Pass 03/15/2026 11:59:00\t\t\t\t\tFail\t\tActive\tInactive\tInactive\tInactive\tActive\tInactive\t"
            u"Digital Voice\tReset\tFire\t03/15/2026 11:00\tPass\tFail\tReset\t00007\t00012\t00003\t");
  // With the SD card supervised and the time check off: the SD card cell
  // filled, the time sync and saved-count cells empty, the same header.
  rec_->hasSdCard = 1;
  rec_->sdCardFault = 1;
  Put(rec_->timeCheckEnable, "DISABLED");
  const auto other = Csv(FormatOrvalentStatus, *rec_);
  EXPECT_EQ(other.header, header);
  // Counted from zero, cell 14 is Time Sync, 15 is SD Memory Card and 29 is Saved DV Count. The
  // record still holds Fail for the time sync, so its empty cell comes from the disabled check,
  // not from missing data.
  const std::vector<std::u16string> cells = Cells(other.values);
  EXPECT_EQ(cells[14], u"");
  EXPECT_EQ(cells[15], u"Fail");
  EXPECT_EQ(cells[29], u"");
}

TEST_F(OrvalentStatusFormatTest, ConditionalRowsAndFunctionCodes) {
  rec_->hasSdCard = 1;
  Put(rec_->timeCheckEnable, "DISABLED");
  const Rows rows = RowsOf(Window(FormatOrvalentStatus, *rec_));
  std::vector<std::u16string> labels;
  for (const auto& row : rows) labels.push_back(row.first[0]);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), u"Time Sync"), 0);
  EXPECT_EQ(std::count(labels.begin(), labels.end(), u"Saved DV Count"), 0);
  // Row 6 follows the first separator, where Time Sync stands in the other window test; with that
  // row gone the SD card takes its place.
  EXPECT_EQ(rows[6], (Rows::value_type{{u"SD Memory Card", u"Pass", u""}, 0x10}));
  const std::u16string json = Json(FormatOrvalentStatus, *rec_);
  EXPECT_EQ(json.find(u"\"timesync\""), std::u16string::npos);
  EXPECT_NE(json.find(StatusObject(u"sdcard", u"Pass", u"green", u"", false)), std::u16string::npos);

  struct Code {
    uint8_t code;
    const char16_t* shown;
  };
  for (const Code& c : {Code{242, u"Digital Voice"}, Code{243, u"Siren Tone"}, Code{244, u"Standby"},
                        Code{245, u"Public Address"}, Code{254, u"Quiet Test"}, Code{2, u"Fire"}}) {
    rec_->runningFunction = c.code;
    const auto csv = Csv(FormatOrvalentStatus, *rec_);
    // Cell 22 is Function Running. The cast makes a failure print the code as a number; a uint8_t
    // would come out as a character.
    EXPECT_EQ(Cells(csv.values)[22], c.shown) << int(c.code);
  }
}

TEST_F(OrvalentStatusFormatTest, OneWayUnitsStopAfterTheHead) {
  // Mode 2 makes the unit one-way. The record still holds inputs, counts and an ambient level, so
  // the missing rows and bar follow from the mode alone.
  SetRtuConfig(kRtu, u"CommunicationMode", u"2");
  const StatusWindowContent content = Window(FormatOrvalentStatus, *rec_);
  EXPECT_EQ(content.FindControl(kEditModeText)->text, u"One Way");
  EXPECT_TRUE(RowsOf(content).empty());
  EXPECT_EQ(content.FindControl(kAmbientLevelBar), nullptr);
}

}  // namespace
