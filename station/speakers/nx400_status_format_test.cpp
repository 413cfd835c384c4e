/*
 * Formats one stored unit record through FormatNx400Status and compares the report lines, CSV
 * cells, JSON fragment and window content with literal expected output. The fixture fills the
 * record, the unit's ini entries, a fixed clock and a snapshot, and the tests then format that
 * record or an altered copy. Expected positions are shared knowledge across the tests: a CSV cell,
 * report line, JSON member or list row is often addressed by its index, so a new output row shifts
 * the numbers in several places. Blocks that change shared settings put them back before the next
 * block runs.
 */
#include <json-parser/json.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "station/controllers/status_format_test_fixture.h"
#include "station/core/channel_settings.h"
#include "platform/ini.h"
#include "station/speakers/nx400_record.h"
#include "station/speakers/nx400_status.h"
#include "station/speakers/orvalent_ini.h"

namespace {

// Appears as "003" in the output and "RTU 003" as an ini section. Tables indexed by unit are
// zero-based, so this unit's entry is at index 2.
constexpr uint32_t kNumber = 3;

// Builds a change time in 2026, the year of the fixture's clock. Day of week and milliseconds stay
// zero from the value initialisation.
SYSTEMTIME Local(uint16_t month, uint16_t day, uint16_t hour, uint16_t minute, uint16_t second) {
  SYSTEMTIME t{};
  t.wYear = 2026;
  t.wMonth = month;
  t.wDay = day;
  t.wHour = hour;
  t.wMinute = minute;
  t.wSecond = second;
  return t;
}

// Holds the record that the tests format. GoogleTest builds a new fixture for each test, so a test
// may edit rec_ without affecting the next one.
class Nx400FormatTest : public StatusFormatTest {
 protected:
  void SetUp() override {
    StatusFormatTest::SetUp();
    // The seconds matter. The unit's stamps hold minute, hour, day and month, so the JSON test's
    // "2026-03-14T10:30:07Z" gets its year and its 07 from this clock.
    clock_.SetLocal(2026, 3, 15, 12, 0, 7);
    SetRtuIni(kNumber, u"Name", u"Hill Top");
    SetRtuIni(kNumber, u"Address", u"1 Main St");
    // The two names differ on purpose of the checks: the report, CSV and window show "LN300",
    // while the JSON member "unittype" shows "Orvalent-NX400".
    rec_ = Rtu(kNumber, "Orvalent-NX400", "LN300");
    RtuRecord& r = *rec_;
    nx400::AmbientSoundLevel(r) = 62;
    // Copied as four raw bytes because the third is zero and a string copy would stop there. They
    // are shown in order as 2.1.0.7.
    std::memcpy(r.firmwareVersion, "\x02\x01\x00\x07", 4);
    // The order is minute, hour, day, month, so this is 03/14 10:30.
    r.lastReportStamp = {30, 10, 14, 3};
    // The time shown for the last function at the unit, and also for audio current and local
    // activation: 03/14 10:25.
    r.unitClock = {25, 10, 14, 3};
    Put(r.timeEncryptionFlag, "DISABLED");
    Put(r.overallStatusText, "Normal");
    Put(r.timeCheckEnable, "ENABLED");
    Put(r.timeSyncText, "Pass");
    // Change times are full local times and are written with the same digits everywhere. The JSON
    // gives this one as 2026-03-15T11:00:05Z, with no shift of the hour.
    nx400::TimeSyncChangeTime(r) = Local(3, 15, 11, 0, 5);
    nx400::IsoPowerChangeTime(r) = Local(3, 15, 9, 0, 0);
    // Inputs are numbered from 1. Inputs 2 to 4 keep no change time, which is why their time is an
    // empty text in the JSON and the window.
    nx400::InputState(r, 1) = 1;
    nx400::InputChangeTime(r, 1) = Local(3, 15, 11, 30, 0);
    // 242 reads "Digital Voice" as the last function at the unit. The running function is not set
    // here and the tests expect it to read "Standby".
    r.secondFunction = 242;
    Put(r.audioCurrentText, "Pass");
    Put(r.localActivationText, "Reset");
    nx400::SavedVoiceCount(r) = 7;
    // The numbering runs against the display order: statusValue2 is the alert count (00012) and
    // statusValue1 the cancel count (00003).
    r.statusValue2 = 12;
    r.statusValue1 = 3;
    // The amplifier's readings are two texts of 8 bytes side by side, voltage at offset 0 and
    // current at offset 8. They are stored as text and turned into numbers for the window's bars.
    platform::CopyToField(reinterpret_cast<char*>(r.statusEntries[0].values), 8, "12.34");
    platform::CopyToField(reinterpret_cast<char*>(r.statusEntries[0].values) + 8, 8, "1.50");
    // The snapshot differs in the time sync text and input 1 only.
    RtuRecord snapshot = r;
    // The JSON flag "changed" comes from comparing the record with this snapshot, so it is true
    // for the time sync and Input 1 and false for the other members that carry it.
    Put(snapshot.timeSyncText, "Fail");
    nx400::InputState(snapshot, 1) = 0;
    WriteSnapshot(snapshot);
  }
  // Takes a zero-based channel index. The size handed over is in bytes, 128 for the 64 characters.
  static std::u16string ChannelName(uint32_t c) {
    char16_t name[64] = {};
    GetChannelModeName(c, name, false, sizeof name);
    return name;
  }
  std::unique_ptr<RtuRecord> rec_;
};

// Pins the whole report, text and order. Labels are padded to 25 characters, so the values start
// in the same column.
TEST_F(Nx400FormatTest, ReportLines) {
  std::vector<uint32_t> colours;
  const std::vector<std::u16string> lines = Report(FormatNx400Status, *rec_, &colours);
  const std::vector<std::u16string> expected = {
      u"RTU 003                  Hill Top",
      u"Address                  1 Main St",
      u"Ambient Sound Level      62 dB",
      u"RTU Version              2.1.0.7",
      u"Unit Type                LN300",
      u"RTU Time                 03/14/2026 10:30",
      u"Time Encryption          Disabled",
      u"Last Comm                Pass",
      u"Time Sync                Pass",
      u"ISO Power                Pass",
      u"Input 1                  Active",
      u"Input 2                  Inactive",
      u"Input 3                  Inactive",
      u"Input 4                  Inactive",
      u"Function Running         Standby",
      u"Last Function Base       Reset",
      u"Last Function RTU        Digital Voice (03/14/2026 10:25)",
      u"Audio Current            Pass",
      u"Local Activation         Reset",
      u"Saved DV Count           00007",
      u"Alert Count              00012",
      u"Cancel Count             00003",
      u"Amp                      Pass  12.34V  1.50A",
  };
  EXPECT_EQ(lines, expected);
  // Colours run parallel to the lines, one per line. The fatal check keeps index 22 below from
  // reading past the end.
  ASSERT_EQ(colours.size(), expected.size());
  EXPECT_EQ(colours[16], 1u);   // the last function at the unit: green
  EXPECT_EQ(colours[18], 3u);   // local activation Reset: blue
  EXPECT_EQ(colours[22], 1u);   // the amplifier: its word's colour
}

// The header has 32 cells: ten fixed ones, four for the channels and eighteen more. The later
// tests rely on these positions, for example 14 for Time Sync, 22 for Last Function Base and 31
// for Amp.
TEST_F(Nx400FormatTest, CsvCells) {
  const CsvResult csv = Csv(FormatNx400Status, *rec_);
  std::vector<std::u16string> header = {u"RTU Number", u"Name", u"Address", u"Ambient Sound Level", u"Status",
                                        u"RTU Version", u"Unit Type", u"RTU Time", u"Time Encryption", u"Last Comm"};
  // The title counts channels from 1 while the name lookup counts from 0, so cell 10 is "Last Comm
  // Ch1" with the name of channel 0.
  for (uint32_t c = 0; c < 4; ++c) header.push_back(platform::FormatW(u"Last Comm Ch%d %s", c + 1, ChannelName(c)));
  for (const char16_t* title :
       {u"Time Sync", u"ISO Power", u"SD Memory Card", u"Input1", u"Input2", u"Input3", u"Input4",
        u"Function Running", u"Last Function Base", u"Last Function RTU", u"Last Function RTU Time",
        u"Last Activation", u"Audio Current", u"Local Activation", u"Saved DV Count", u"Alert Count",
        u"Cancel Count", u"Amp"}) {
    header.push_back(title);
  }
  // A value that does not apply leaves its cell empty rather than dropping it, which keeps the
  // values under their titles. Here that holds for the channel cells 10 to 13, the SD card at 16
  // and the last activation at 25.
  const std::vector<std::u16string> values = {
      u"003",     u"Hill Top", u"1 Main St", u"62 dB",    u"Standby",  u"2.1.0.7",
      u"LN300",   u"03/14/2026 10:30",       u"Disabled", u"Pass",     u"",
      u"",        u"",         u"",          u"Pass",     u"Pass",     u"",
      u"Active",  u"Inactive", u"Inactive",  u"Inactive", u"Standby",  u"Reset",
      u"Digital Voice",        u"03/14/2026 10:25",       u"",         u"Pass",
      u"Reset",   u"00007",    u"00012",     u"00003",    u"Pass  12.34V  1.50A"};
  EXPECT_EQ(Cells(csv.header), header);
  EXPECT_EQ(Cells(csv.values), values);
}

// Compares the fragment character by character, including the line ends, the odd spacing of the
// "status" member and the trailing comma. A change that leaves the JSON equivalent but moves a
// blank still fails here.
TEST_F(Nx400FormatTest, JsonMembersAsWritten) {
  const std::u16string json = Json(FormatNx400Status, *rec_);
  const std::u16string expected =
      u"\"rtunumber\":\"003\",\r\n"
      u"\"name\":\"Hill Top\",\r\n"
      u"\"address\":\"1 Main St\",\r\n"
      u"\"ambient\":\"62 dB\",\r\n"
      u"      \"status\": \"Standby\",\r\n"
      u"\"rtuversion\":\"2.1.0.7\",\r\n"
      u"\"unittype\":\"Orvalent-NX400\",\r\n"
      u"\"rtutime\":\"2026-03-14T10:30:07Z\",\r\n"
      u"\"timeencryption\":\"Disabled\",\r\n"
      u"\"lastcomm\":{\r\n\"status\":\"Pass\",\r\n\"color\":\"green\",\r\n\"time\":\"\",\r\n\"changed\":false\r\n},\r\n"
      u"\"timesync\":{\r\n\"status\":\"Pass\",\r\n\"color\":\"green\",\r\n\"time\":\"2026-03-15T11:00:05Z\",\r\n"
      u"\"changed\":true\r\n},\r\n"
      u"\"isopower\":{\r\n\"status\":\"Pass\",\r\n\"color\":\"green\",\r\n\"time\":\"2026-03-15T09:00:00Z\",\r\n"
      u"\"changed\":false\r\n},\r\n"
      u"\"inputs\":[\r\n"
      u"{\r\n\"name\":\"Input 1\",\r\n\"status\":\"Active\",\r\n\"color\":\"blue\",\r\n"
      u"\"time\":\"2026-03-15T11:30:00Z\",\r\n\"changed\":true\r\n},\r\n"
      u"{\r\n\"name\":\"Input 2\",\r\n\"status\":\"Inactive\",\r\n\"color\":\"blue\",\r\n\"time\":\"\",\r\n"
      u"\"changed\":false\r\n},\r\n"
      u"{\r\n\"name\":\"Input 3\",\r\n\"status\":\"Inactive\",\r\n\"color\":\"blue\",\r\n\"time\":\"\",\r\n"
      u"\"changed\":false\r\n},\r\n"
      u"{\r\n\"name\":\"Input 4\",\r\n\"status\":\"Inactive\",\r\n\"color\":\"blue\",\r\n\"time\":\"\",\r\n"
      u"\"changed\":false\r\n}\r\n"
      u"],\r\n"
      u"\"functionrunning\":\"Standby\",\r\n"
      u"\"lastfunctionbase\":{\r\n\"function\":\"Reset\",\r\n\"time\":\"\"\r\n},\r\n"
      u"\"lastfunctionrtu\":{\r\n\"function\":\"Digital Voice\",\r\n\"time\":\"2026-03-14T10:25:00Z\",\r\n"
      u"\"color\":\"green\",\r\n\"changed\":false\r\n},\r\n"
      u"\"audio\":{\r\n\"status\":\"Pass\",\r\n\"color\":\"green\",\r\n\"time\":\"2026-03-14T10:25:07Z\",\r\n"
      u"\"changed\":false\r\n},\r\n"
      u"\"localactivation\":{\r\n\"status\":\"Reset\",\r\n\"color\":\"blue\",\r\n"
      u"\"time\":\"2026-03-14T10:25:07Z\",\r\n\"changed\":false\r\n},\r\n"
      u"\"saveddvcount\":\"00007\",\r\n"
      u"\"alertcount\":\"00012\",\r\n"
      u"\"cancelcount\":\"00003\",\r\n"
      u"\"amplifiers\":[\r\n{\r\n\"number\":\"01\",\r\n\"status\":\"Pass\",\r\n\"color\":\"green\",\r\n"
      u"\"voltage\":\"12.34\",\r\n\"current\":\"1.50\",\r\n\"changed\":false\r\n}\r\n],\r\n";
  EXPECT_EQ(platform::U16ToUtf8(json), platform::U16ToUtf8(expected));
  // Checks the order of the top-level members separately from their text. The parser checks below
  // depend on it, with "inputs" at position 12 and "amplifiers" at 21.
  const std::vector<std::string> members = JsonMembers(json);
  const std::vector<std::string> names = {
      "rtunumber",  "name",       "address",         "ambient",          "status",          "rtuversion",
      "unittype",   "rtutime",    "timeencryption",  "lastcomm",         "timesync",        "isopower",
      "inputs",     "functionrunning", "lastfunctionbase", "lastfunctionrtu", "audio",      "localactivation",
      "saveddvcount", "alertcount", "cancelcount",   "amplifiers"};
  EXPECT_EQ(members, names);
  // json-parser reads the inputs array and the amplifier's values.
  const std::string text = WrappedJson(json);
  json_value* v = json_parse(text.c_str(), text.size());
  ASSERT_NE(v, nullptr);
  // This reference and the one to the amplifiers point into the parsed tree, so they are valid
  // until json_value_free.
  const json_value& inputs = *v->u.object.values[12].value;
  ASSERT_EQ(inputs.type, json_array);
  ASSERT_EQ(inputs.u.array.length, 4u);
  EXPECT_STREQ(inputs.u.array.values[0]->u.object.values[0].value->u.string.ptr, "Input 1");
  const json_value& amps = *v->u.object.values[21].value;
  ASSERT_EQ(amps.u.array.length, 1u);
  // Members of an amplifier object are number, status, color, voltage and current, so position 3
  // is the voltage.
  EXPECT_STREQ(amps.u.array.values[0]->u.object.values[3].value->u.string.ptr, "12.34");
  json_value_free(v);
}

// The window splits the record between single controls and one list. The unit number, status,
// ambient level and amplifier readings are in controls and do not appear among the list rows.
TEST_F(Nx400FormatTest, WindowContent) {
  const StatusWindowContent w = Window(FormatNx400Status, *rec_);
  const auto text = [&](uint32_t id) {
    const StatusControl* c = w.FindControl(id);
    return c != nullptr && c->text ? platform::U16ToUtf8(*c->text) : std::string("<none>");
  };
  EXPECT_EQ(text(4001), "003");
  EXPECT_EQ(text(4004), "Standby");
  EXPECT_EQ(text(kNx400AmbientText), "62 dB");
  EXPECT_EQ(text(kNx400VoltageText), "12.34 Volts");
  EXPECT_EQ(text(kNx400CurrentText), "1.50 Amps");
  ASSERT_NE(w.FindControl(kNx400AmbientBar), nullptr);
  EXPECT_EQ(*w.FindControl(kNx400AmbientBar)->position, 62);
  // Amplifier bars work in thousandths: "12.34" becomes 12340 and "1.50" becomes 1500. The ambient
  // bar takes its level unscaled, 62.
  EXPECT_EQ(*w.FindControl(kNx400VoltageBar)->position, 12340);
  EXPECT_EQ(*w.FindControl(kNx400VoltageBar)->barColour, kBarGreen);
  EXPECT_EQ(*w.FindControl(kNx400CurrentBar)->position, 1500);
  const StatusList* list = w.FindList(kStatusList);
  ASSERT_NE(list, nullptr);
  using Row = std::pair<std::vector<std::u16string>, uint32_t>;
  std::vector<Row> rows;
  // Pairs the texts with the item data, so one comparison covers the columns and their colours.
  for (const StatusListRow& r : list->rows) rows.emplace_back(r.columns, r.itemData);
  // The first argument is the column being coloured. The row for the last function at the unit
  // joins a word for column 1 with one for column 2, because its time is coloured as well.
  const uint32_t g = ColourWord(1, kColourGreen), b = ColourWord(1, kColourBlue);
  // Rows with a change time have a third column even when the time is empty. The rows of two empty
  // texts are separators and count towards the row index, which puts Input 2 at row 9.
  const std::vector<Row> expected = {
      {{u"RTU Version", u"2.1.0.7"}, 0},
      {{u"Unit Type", u"LN300"}, 0},
      {{u"RTU Time", u"03/14/2026 10:30"}, 0},
      {{u"Time Encryption", u"Disabled"}, 0},
      {{u"Last Comm", u"Pass", u""}, g},
      {{u"", u""}, 0},
      {{u"Time Sync", u"Pass", u"03/15/2026 11:00:05"}, g},
      {{u"ISO Power", u"Pass", u"03/15/2026 09:00:00"}, g},
      {{u"Input 1", u"Active", u"03/15/2026 11:30:00"}, b},
      {{u"Input 2", u"Inactive", u""}, b},
      {{u"Input 3", u"Inactive", u""}, b},
      {{u"Input 4", u"Inactive", u""}, b},
      {{u"", u""}, 0},
      {{u"Function Running", u"Standby"}, 0},
      {{u"Last Function Base", u"Reset", u""}, 0},
      {{u"Last Function RTU", u"Digital Voice", u"03/14/2026 10:25"}, g | ColourWord(2, kColourGreen)},
      {{u"  Audio Current", u"Pass", u"03/14/2026 10:25"}, g},
      {{u"  Local Activation", u"Reset", u"03/14/2026 10:25"}, b},
      {{u"", u""}, 0},
      {{u"Saved DV Count", u"00007"}, 0},
      {{u"Alert Count", u"00012"}, 0},
      {{u"Cancel Count", u"00003"}, 0},
  };
  EXPECT_EQ(rows, expected);
}

// The same code can read differently as the running function and as the last function: 253 is
// "Unit Armed" while running but "Reset" afterwards, and 100 and 255 give "Standby" and "Reset".
TEST_F(Nx400FormatTest, FunctionCodesOfThisFamily) {
  struct Case {
    uint8_t code;
    const char16_t* running;
    const char16_t* rtu;
  } cases[] = {{100, u"Standby", u"Reset"},          {242, u"Digital Voice", u"Digital Voice"},
               {243, u"Siren Tone", u"Siren Tone"},  {245, u"Public Address", u"Public Address"},
               {253, u"Unit Armed", u"Reset"},       {254, u"Quiet Test", u"Quiet Test"},
               {255, u"Standby", u"Reset"}};
  for (const Case& c : cases) {
    rec_->runningFunction = c.code;
    rec_->secondFunction = c.code;
    const std::vector<std::u16string> lines = Report(FormatNx400Status, *rec_);
    ASSERT_GE(lines.size(), 17u);
    EXPECT_EQ(lines[14], platform::FormatW(u"%-25s%s", u"Function Running", c.running)) << int(c.code);
    // Compares just the 25 label characters and the function's name, since a time in parentheses
    // may follow. For "Reset" that is the first 30 characters.
    EXPECT_EQ(lines[16].substr(0, 25 + std::u16string(c.rtu).size()),
              platform::FormatW(u"%-25s%s", u"Last Function RTU", c.rtu))
        << int(c.code);
  }
  // The station's last function: 242 and 253 read Reset, 245 Public Address.
  for (const Case& c : {Case{242, u"Reset", nullptr}, Case{253, u"Reset", nullptr},
                        Case{245, u"Public Address", nullptr}}) {
    // The station's last function is not in the record but in this table, one byte per unit. Here
    // the case's "running" text holds the wording expected in cell 22.
    LastActivationImage[kLastActivationCodes + kNumber - 1] = c.code;
    const CsvResult csv = Csv(FormatNx400Status, *rec_);
    EXPECT_EQ(Cells(csv.values)[22], c.running) << int(c.code);
  }
}

// The cases where rows come and go: each row edits the record and checks the
// CSV line, the JSON member names and the window rows.
TEST_F(Nx400FormatTest, RowsThatComeAndGo) {
  const auto has = [](const std::vector<std::string>& v, const char* s) {
    return std::find(v.begin(), v.end(), s) != v.end();
  };
  // Collects the first column of the list rows. A window without the list gives an empty result,
  // so the one-way case can check for no rows without telling the two apart.
  const auto labels = [&](const RtuRecord& rec) {
    std::vector<std::u16string> out;
    const StatusWindowContent w = Window(FormatNx400Status, rec);
    if (const StatusList* l = w.FindList(kStatusList)) {
      for (const StatusListRow& r : l->rows) out.push_back(r.columns.empty() ? u"" : r.columns[0]);
    }
    return out;
  };
  const auto shows = [](const std::vector<std::u16string>& v, const char16_t* s) {
    return std::find(v.begin(), v.end(), std::u16string(s)) != v.end();
  };
  {
    SCOPED_TRACE("one-way");
    // With mode 2 the output ends after the ambient level and status: five cells, five members and
    // no list rows. The ambient level is still shown.
    SetRtuConfig(kNumber, u"CommunicationMode", u"2");
    const CsvResult csv = Csv(FormatNx400Status, *rec_);
    EXPECT_EQ(Cells(csv.header).size(), 5u);
    EXPECT_EQ(Cells(csv.values)[3], u"62 dB");
    EXPECT_EQ(JsonMembers(Json(FormatNx400Status, *rec_)),
              (std::vector<std::string>{"rtunumber", "name", "address", "ambient", "status"}));
    EXPECT_TRUE(labels(*rec_).empty());
    const StatusWindowContent w = Window(FormatNx400Status, *rec_);
    EXPECT_EQ(*w.FindControl(kNx400AmbientBar)->position, 62);
    // Must come before the cell count below is taken, or the reference would be the five cells of
    // a one-way unit.
    SetRtuConfig(kNumber, u"CommunicationMode", u"0");
  }
  // The full width of the CSV, which the later blocks expect to stay the same when a value is
  // missing.
  const size_t cells = Cells(Csv(FormatNx400Status, *rec_).header).size();
  {
    SCOPED_TRACE("Orvalent-NX35");
    // Works on a copy, so the edits of this block do not reach the following ones.
    RtuRecord rec = *rec_;
    Put(rec.unitType, "Orvalent-NX35");
    const CsvResult csv = Csv(FormatNx400Status, rec);
    EXPECT_EQ(Cells(csv.header).size(), cells);
    // The ISO Power cell stays and is empty, whereas the JSON member and the window row disappear.
    EXPECT_EQ(Cells(csv.values)[15], u"");
    EXPECT_FALSE(has(JsonMembers(Json(FormatNx400Status, rec)), "isopower"));
    EXPECT_FALSE(shows(labels(rec), u"ISO Power"));
  }
  {
    SCOPED_TRACE("SD card monitored");
    RtuRecord rec = *rec_;
    // A monitored SD card takes the place of the saved voice count: cell 16 is filled and cell 28
    // emptied, and the JSON and window swap the same two entries.
    rec.hasSdCard = 1;
    rec.sdCardFault = 1;
    const CsvResult csv = Csv(FormatNx400Status, rec);
    EXPECT_EQ(Cells(csv.values)[16], u"Fail");
    EXPECT_EQ(Cells(csv.values)[28], u"");
    const std::vector<std::string> members = JsonMembers(Json(FormatNx400Status, rec));
    EXPECT_TRUE(has(members, "sdcard"));
    EXPECT_FALSE(has(members, "saveddvcount"));
    EXPECT_TRUE(shows(labels(rec), u"SD Memory Card"));
    EXPECT_FALSE(shows(labels(rec), u"Saved DV Count"));
  }
  {
    SCOPED_TRACE("time check off");
    RtuRecord rec = *rec_;
    // The record still holds the time sync text "Pass". It is the switched-off check that hides
    // it, not a missing value.
    Put(rec.timeCheckEnable, "DISABLED");
    const CsvResult csv = Csv(FormatNx400Status, rec);
    EXPECT_EQ(Cells(csv.header)[14], u"Time Sync");
    EXPECT_EQ(Cells(csv.values)[14], u"");
    EXPECT_FALSE(has(JsonMembers(Json(FormatNx400Status, rec)), "timesync"));
    EXPECT_FALSE(shows(labels(rec), u"Time Sync"));
  }
  {
    SCOPED_TRACE("no audio-current sensing");
    RtuRecord rec = *rec_;
    // Bit 2 removes the audio current entry, but the stored word still drives the amplifier: its
    // cell starts with "Fail" and its voltage bar is red.
    rec.optionBits = 4;
    Put(rec.audioCurrentText, "Fail");
    const CsvResult csv = Csv(FormatNx400Status, rec);
    EXPECT_EQ(Cells(csv.values)[26], u"");
    EXPECT_EQ(Cells(csv.values)[31], u"Fail  12.34V  1.50A");
    EXPECT_FALSE(has(JsonMembers(Json(FormatNx400Status, rec)), "audio"));
    const StatusWindowContent w = Window(FormatNx400Status, rec);
    EXPECT_EQ(*w.FindControl(kNx400VoltageBar)->barColour, kBarRed);
  }
  {
    SCOPED_TRACE("DTMF two-way");
    RtuRecord rec = *rec_;
    // Bit 0 drops the unit's time, the three counts and the amplifier readings, while the running
    // function stays. The CSV keeps its full width.
    rec.optionBits = 1;
    const std::vector<std::string> members = JsonMembers(Json(FormatNx400Status, rec));
    for (const char* m : {"rtutime", "saveddvcount", "alertcount", "cancelcount"}) EXPECT_FALSE(has(members, m)) << m;
    EXPECT_TRUE(has(members, "functionrunning"));
    const std::u16string json = Json(FormatNx400Status, rec);
    EXPECT_EQ(json.find(u"\"voltage\""), std::u16string::npos);
    const std::vector<std::u16string> rows = labels(rec);
    for (const char16_t* l : {u"RTU Time", u"Saved DV Count", u"Alert Count", u"Cancel Count"}) {
      EXPECT_FALSE(shows(rows, l));
    }
    EXPECT_TRUE(shows(rows, u"Function Running"));
    const StatusWindowContent w = Window(FormatNx400Status, rec);
    EXPECT_EQ(w.FindControl(kNx400VoltageBar), nullptr);
    EXPECT_EQ(w.FindControl(kNx400VoltageText), nullptr);
    EXPECT_EQ(Cells(Csv(FormatNx400Status, rec).header).size(), cells);
  }
  {
    SCOPED_TRACE("failed to sound on");
    // This switch belongs to the shared settings, not to the copied record, so it is set back at
    // the end of the block.
    settings_->failedToSoundCheck = 1;
    RtuRecord rec = *rec_;
    rec.lastActivationFlags = 2;
    EXPECT_EQ(Cells(Csv(FormatNx400Status, rec).values)[25], u"Fail");
    EXPECT_TRUE(shows(labels(rec), u"  Last Activation"));
    // Its time is the unit clock completed with the current year, not the year byte.
    const StatusWindowContent w = Window(FormatNx400Status, rec);
    const StatusList* list = w.FindList(kStatusList);
    ASSERT_NE(list, nullptr);
    // Without this flag the loop would pass silently if the row were absent.
    bool found = false;
    for (const StatusListRow& r : list->rows) {
      if (r.columns.empty() || r.columns[0] != u"  Last Activation") continue;
      found = true;
      EXPECT_EQ(r.columns, (std::vector<std::u16string>{u"  Last Activation", u"Fail", u"03/14/2026 10:25"}));
    }
    EXPECT_TRUE(found);
    settings_->failedToSoundCheck = 0;
  }
}

TEST_F(Nx400FormatTest, InputNamesComeFromOrvalentIni) {
  const std::string ini = platform::JoinPath(data_, "orvalent.ini");
  // Starts the file with a UTF-16 little-endian byte order mark before a name with a non-ASCII
  // letter is written to it.
  ASSERT_TRUE(platform::WriteFileAtomic(ini, std::string("\xFF\xFE", 2)));
  ASSERT_TRUE(platform::WriteIniString(u"RTU 003", u"name2", u"Gate \u00C9st", ini));
  // A name for another unit, which must not show up here: Input 3 of this unit keeps its default.
  ASSERT_TRUE(platform::WriteIniString(u"RTU 004", u"name3", u"Other unit", ini));
  const std::vector<std::u16string> lines = Report(FormatNx400Status, *rec_);
  EXPECT_EQ(lines[11], u"Gate \u00C9st                 Inactive");
  EXPECT_EQ(lines[12], u"Input 3                  Inactive");
  const CsvResult csv = Csv(FormatNx400Status, *rec_);
  // The CSV title is fixed, so the configured name appears in the report, JSON and window but not
  // in the header.
  EXPECT_EQ(Cells(csv.header)[18], u"Input2");
  EXPECT_NE(Json(FormatNx400Status, *rec_).find(u"\"name\":\"Gate \u00C9st\""), std::u16string::npos);
  const StatusWindowContent w = Window(FormatNx400Status, *rec_);
  EXPECT_EQ(w.FindList(kStatusList)->rows[9].columns[0], u"Gate \u00C9st");
}

// The names of one call are those the file's own reads give, key by key: cut
// to 255 characters, quotes and blanks as the reads take them, defaults for
// empty keys and for a missing file.
TEST_F(Nx400FormatTest, InputNamesAreThoseOfTheFileReads) {
  const std::string ini = platform::JoinPath(data_, "orvalent.ini");
  // The first text covers an overlong name, both kinds of quotes and padding. The second covers an
  // empty key, a lone quote, a second equals sign and a section that occurs twice in different
  // case. The empty one stands for a missing file.
  const std::u16string texts[] = {
      u"[RTU 003]\r\nname1=" + std::u16string(300, u'x') + u"\r\nname2=\"Quoted\"\r\nname3='single'\r\n"
          u"name4=  padded  \r\n",
      u"[rtu 003]\r\nNAME1=\r\nname2=\"\r\nname3=a=b\r\n[RTU 003]\r\nname4=second\r\n",
      u"",
  };
  for (const std::u16string& text : texts) {
    std::string bytes("\xFF\xFE", 2);
    // Writes the low byte first to match the byte order mark: 'N' (0x4E) becomes 4E 00.
    for (char16_t c : text) bytes += {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
    if (text.empty()) {
      // Removes the file left by the previous round, since otherwise its names would still be
      // found.
      std::remove(ini.c_str());
    } else {
      ASSERT_TRUE(platform::WriteFileAtomic(ini, bytes));
    }
    const std::vector<std::u16string> lines = Report(FormatNx400Status, *rec_);
    for (uint32_t i = 1; i <= 4; ++i) {
      const std::u16string name = OrvalentInputName(kNumber, i, platform::FormatW(u"Input %u", i));
      EXPECT_EQ(lines[9 + i], platform::FormatW(u"%-25s%s", name, i == 1 ? u"Active" : u"Inactive")) << i;
    }
  }
}

}  // namespace
