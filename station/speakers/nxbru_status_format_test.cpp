// The NXBRU formatter: its four outputs for a representative unit as exact
// texts, and the rows it shows or leaves out by the unit's settings.
#include <cstring>
#include <string>
#include <vector>

#include "platform/ini.h"
#include "station/controllers/status_format_test_fixture.h"
#include "station/speakers/nxbru_record.h"
#include "station/speakers/nxbru_status.h"
#include "station/speakers/orvalent_ini.h"

namespace {

// The number also picks the ini section "RTU 007", and, less one, the unit's byte in
// LastActivationImage. The outputs print it as "007".
constexpr uint32_t kRtu = 7;

// Builds a report line: the value starts at column 25, so "Address" gets 18 spaces. The size check
// matters because resize would otherwise cut a longer label short.
std::u16string Line(std::u16string label, std::u16string_view value) {
  if (label.size() < 25) label.resize(25, u' ');
  return label + std::u16string(value);
}

// The weekday and the milliseconds stay zero from the initialiser, so a time built here carries
// only the parts passed in.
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

using Rows = std::vector<std::pair<std::vector<std::u16string>, uint32_t>>;

// Holds one unit whose settings, names, record and stored snapshot together give the expected
// texts below. Tests change the record or the ini first and then format, since the output is built
// from what both hold at that moment.
class NxbruFormatTest : public StatusFormatTest {
 protected:
  void SetUp() override {
    // The base runs first because the lines below already write through settings_ and into the ini
    // files.
    StatusFormatTest::SetUp();
    settings_->failedToSoundCheck = 1;
    // Entry 3 is what function code 3 shows. FunctionCodes expects plain "Alert" from it, so the
    // leading number and the part from the dash on are not displayed. The size passed is that of
    // one entry, the room this name has.
    platform::CopyU16(settings_->functionNames[3], sizeof settings_->functionNames[0], u"04 Alert-Long");
    SetRtuIni(kRtu, u"Name", u"Gate House");
    SetRtuIni(kRtu, u"Address", u"1 Main St");
    SetName(kRtu, u"name2", u"Door \"A\"");
    SetName(kRtu, u"output_name3", u"Beacon");
    rec_ = Rtu(kRtu, "Orvalent-NXBRU");
    RtuRecord& r = *rec_;
    const uint8_t firmware[4] = {2, 0, 7, 1};
    std::memcpy(r.firmwareVersion, firmware, 4);
    // One digit on purpose: the report, JSON and CSV pad it to "07 dB", while the window's status
    // list has no row for it.
    NxbruAmbientLevel(r) = 7;
    Put(r.timeEncryptionFlag, "DISABLED");
    Put(r.timeCheckEnable, "ENABLED");
    Put(r.timeSyncText, "Fail");
    // Slot 8 dates the Time Sync row. The window and the JSON show this time, the report and the
    // CSV leave it out.
    r.changeTimes[8] = Time(2026, 3, 14, 9, 0, 0);
    Put(r.localActivationText, "Reset");
    // Minute, hour, day, month. The stamp has no year, yet the RTU Time row shows 03/15/2026
    // 11:55, so the formatter has to supply one.
    r.lastReportStamp = {55, 11, 15, 3};
    // Shown as the time of the last function at the unit, 10:30, and also as that of the last and
    // the local activation. RTU Time comes from lastReportStamp instead.
    r.unitClock = {30, 10, 15, 3};
    // As the running function 253 reads "Unit Armed"; as the unit's last function the same code
    // reads "Reset".
    r.runningFunction = 253;
    r.secondFunction = 242;
    // A non-zero mask turns Last Activation into "Fail" and colours the Last Function RTU row red
    // as well.
    r.lastActivationFlags = 2;
    r.statusValue2 = 12;  // alerts
    r.statusValue1 = 3;   // cancels
    NxbruSavedVoiceCount(r) = 5;
    for (uint32_t i = 0; i < kNxbruInputs; ++i) {
      // Flag value 1 means open and 0 means closed.
      NxbruInput(r, i).flags = 1;
      // The second equals the index, so input n is dated 08:00:(n-1) and a row carrying another
      // input's time is noticed.
      NxbruInput(r, i).changed = Time(2026, 3, 15, 8, 0, static_cast<uint16_t>(i));
    }
    NxbruInput(r, 1).flags = 0;  // input 2 active
    // Outputs other than 3 get no change time here, which is why their time is expected as empty
    // text.
    for (uint32_t k = 0; k < kNxbruOutputs; ++k) NxbruOutput(r, k).flags = 1;
    NxbruOutput(r, 2).flags = 0;  // output 3 closed
    NxbruOutput(r, 2).changed = Time(2026, 3, 15, 9, 15, 0);
    // The station's last function is kept outside the record, one byte per unit, with unit 1 at
    // the start of the block. It feeds Last Function Base, where 242 reads "Reset" although the
    // unit's own 242 reads "Digital Voice".
    LastActivationImage[kLastActivationCodes + kRtu - 1] = 242;
    // The snapshot differs in input 2 only.
    RtuRecord snapshot = r;
    NxbruInput(snapshot, 1).flags = 1;
    // The formatter compares the record with this stored copy to set the JSON "changed" members.
    // The copy is taken after the record is filled, so a field set later would count as changed.
    WriteSnapshot(snapshot);
  }
  // Names live in orvalent.ini under a section with a three-digit number, "RTU 007" for unit 7. A
  // failed ASSERT leaves only this helper, not the test that called it.
  static void SetName(uint32_t number, const char16_t* key, const char16_t* value) {
    char16_t section[16];
    platform::FormatWTo(section, sizeof section, u"RTU %03d", number);
    ASSERT_TRUE(platform::WriteIniString(section, key, value, platform::JoinPath(DataFolder, "orvalent.ini")));
  }
  // Reduces a window list to what the tests compare, the column texts and the item data. An absent
  // list gives the same empty result as a list without rows, so a test that cares must call
  // FindList itself.
  Rows RowsOf(uint32_t list) {
    Rows rows;
    const StatusWindowContent content = Window(FormatNxbruStatus, *rec_);
    const StatusList* l = content.FindList(list);
    if (l == nullptr) return rows;
    for (const StatusListRow& row : l->rows) rows.emplace_back(row.columns, row.itemData);
    return rows;
  }
  std::unique_ptr<RtuRecord> rec_;
};

// Inputs 1..16 then outputs 1..4: (name, word, colour, time).
Rows IoRows() {
  Rows rows;
  for (int n = 1; n <= 16; ++n) {
    // The quotes in input 2's name appear as they are in the window, report and CSV; only the JSON
    // escapes them.
    const std::u16string name = n == 2 ? u"Door \"A\"" : platform::FormatW(u"Input %d", n);
    const std::u16string time = platform::FormatW(u"03/15/2026 08:00:%02d", n - 1);
    // 0x20 is the red of a closed contact and 0x30 the blue of an open one. Shifted right by four
    // they give the report's colours 2 and 3.
    rows.push_back({{name, n == 2 ? u"Closed" : u"Open", time}, n == 2 ? 0x20u : 0x30u});
  }
  // The blank row between the two groups sits at index 16, so output k is found at index 16 + k
  // and the list has 21 rows.
  rows.push_back({{u"", u""}, 0});
  for (int k = 1; k <= 4; ++k) {
    const std::u16string name = k == 3 ? u"Beacon" : platform::FormatW(u"Output %d", k);
    rows.push_back({{name, k == 3 ? u"Closed" : u"Open", k == 3 ? u"03/15/2026 09:15:00" : u""},
                    k == 3 ? 0x20u : 0x30u});
  }
  return rows;
}

TEST_F(NxbruFormatTest, WindowRowsInBothLists) {
  // Rows differ in column count: two for plain values, three where a time belongs, even if it is
  // empty as for Last Comm. Last Function RTU carries 0x120, the red 0x20 plus a further bit 0x100
  // that the report's colour does not reflect.
  const Rows status = {
      {{u"RTU Version", u"2.0.7.1"}, 0},
      {{u"Unit Type", u"Orvalent-NXBRU"}, 0},
      {{u"RTU Time", u"03/15/2026 11:55"}, 0},
      {{u"Time Encryption", u"Disabled"}, 0},
      {{u"Last Comm", u"Pass", u""}, 0x10},
      {{u"", u""}, 0},
      {{u"Time Sync", u"Fail", u"03/14/2026 09:00:00"}, 0x20},
      {{u"", u""}, 0},
      {{u"Function Running", u"Unit Armed"}, 0},
      {{u"Last Function Base", u"Reset", u""}, 0},
      {{u"Last Function RTU", u"Digital Voice", u"03/15/2026 10:30"}, 0x120},
      {{u"  Last Activation", u"Fail", u"03/15/2026 10:30"}, 0x20},
      {{u"  Local Activation", u"Reset", u"03/15/2026 10:30"}, 0x30},
      {{u"", u""}, 0},
      {{u"Saved DV Count", u"00005"}, 0},
      {{u"Alert Count", u"00012"}, 0},
      {{u"Cancel Count", u"00003"}, 0},
  };
  EXPECT_EQ(RowsOf(kStatusList), status);
  EXPECT_EQ(RowsOf(kNxbruIoList), IoRows());
}

// The report has lines the status list lacks, such as the name, address and sound level. It drops
// the times except after Last Function RTU, where the time follows in brackets.
TEST_F(NxbruFormatTest, ReportLines) {
  std::vector<uint32_t> colours;
  std::vector<std::u16string> expected = {
      Line(u"RTU 007", u"Gate House"),
      Line(u"Address", u"1 Main St"),
      Line(u"Ambient Sound Level", u"07 dB"),
      Line(u"RTU Version", u"2.0.7.1"),
      Line(u"Unit Type", u"Orvalent-NXBRU"),
      Line(u"RTU Time", u"03/15/2026 11:55"),
      Line(u"Time Encryption", u"Disabled"),
      Line(u"Last Comm", u"Pass"),
      Line(u"Time Sync", u"Fail"),
      Line(u"Function Running", u"Unit Armed"),
      Line(u"Last Function Base", u"Reset"),
      Line(u"Last Function RTU", u"Digital Voice (03/15/2026 10:30)"),
      Line(u"Last Activation", u"Fail"),
      Line(u"Local Activation", u"Reset"),
      Line(u"Saved DV Count", u"00005"),
      Line(u"Alert Count", u"00012"),
      Line(u"Cancel Count", u"00003"),
  };
  // One colour per line above, in the same order: 1 for Pass, 2 for Fail, 3 for Reset and 0 for
  // uncoloured text. A line added to one list needs its entry in the other.
  std::vector<uint32_t> want = {0, 0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 2, 2, 3, 0, 0, 0};
  for (const auto& row : IoRows()) {
    // The window's blank separator row has no counterpart in the report.
    if (row.first[0].empty()) continue;
    expected.push_back(Line(row.first[0], row.first[1]));
    want.push_back(row.second >> 4);
  }
  EXPECT_EQ(Report(FormatNxbruStatus, *rec_, &colours), expected);
  EXPECT_EQ(colours, want);
}

TEST_F(NxbruFormatTest, JsonMembersAndArrays) {
  const std::u16string json = Json(FormatNxbruStatus, *rec_);
  // The expected text is a run of members without enclosing braces. Times take the ISO form with a
  // Z, but the digits are the record's own, 11:55 staying T11:55:00Z with no zone shift.
  std::u16string expected =
      u"\"rtunumber\":\"007\",\r\n\"name\":\"Gate House\",\r\n\"address\":\"1 Main St\",\r\n"
      u"      \"status\": \"Standby\",\r\n"
      u"\"ambient\":\"07 dB\",\r\n\"rtuversion\":\"2.0.7.1\",\r\n\"unittype\":\"Orvalent-NXBRU\",\r\n"
      u"\"rtutime\":\"2026-03-15T11:55:00Z\",\r\n\"timeencryption\":\"Disabled\",\r\n"
      u"\"lastcomm\":{\r\n\"status\":\"Pass\",\r\n\"color\":\"green\",\r\n\"time\":\"\",\r\n\"changed\":false\r\n},\r\n"
      u"\"timesync\":{\r\n\"status\":\"Fail\",\r\n\"color\":\"red\",\r\n\"time\":\"2026-03-14T09:00:00Z\",\r\n"
      u"\"changed\":false\r\n},\r\n"
      u"\"functionrunning\":\"Unit Armed\",\r\n"
      u"\"lastfunctionbase\":{\r\n\"function\":\"Reset\",\r\n\"time\":\"\"\r\n},\r\n"
      u"\"lastfunctionrtu\":{\r\n\"function\":\"Digital Voice\",\r\n\"time\":\"2026-03-15T10:30:00Z\",\r\n"
      u"\"color\":\"red\",\r\n\"changed\":false\r\n},\r\n"
      u"\"lastactivation\":{\r\n\"status\":\"Fail\",\r\n\"color\":\"red\",\r\n\"time\":\"2026-03-15T10:30:00Z\",\r\n"
      u"\"changed\":false\r\n},\r\n"
      u"\"localactivation\":{\r\n\"status\":\"Reset\",\r\n\"color\":\"blue\",\r\n\"time\":\"2026-03-15T10:30:00Z\",\r\n"
      u"\"changed\":false\r\n},\r\n"
      u"\"saveddvcount\":\"00005\",\r\n\"alertcount\":\"00012\",\r\n\"cancelcount\":\"00003\",\r\n";
  // Builds an array element with its trailing comma; the loops below take that comma off the last
  // one.
  const auto element = [](std::u16string_view name, bool closed, std::u16string_view time, bool changed) {
    return platform::FormatW(u"{\r\n\"name\":\"%s\",\r\n\"status\":\"%s\",\r\n\"color\":\"%s\",\r\n\"time\":\"%s\",\r\n"
                             u"\"changed\":%s\r\n},\r\n",
                             name, closed ? u"Closed" : u"Open", closed ? u"red" : u"blue", time,
                             changed ? u"true" : u"false");
  };
  expected += u"\"inputs\":[\r\n";
  for (int n = 1; n <= 16; ++n) {
    const std::u16string name = n == 2 ? u"Door \\\"A\\\"" : platform::FormatW(u"Input %d", n);
    // Only input 2 is expected as changed, being the one block that differs from the snapshot.
    std::u16string e = element(name, n == 2, platform::FormatW(u"2026-03-15T08:00:%02dZ", n - 1), n == 2);
    // The element ends in comma, CR, LF, so the comma is the third character from the end.
    if (n == 16) e.erase(e.size() - 3, 1);  // the array's last element has no comma
    expected += e;
  }
  expected += u"],\r\n\"outputs\":[\r\n";
  for (int k = 1; k <= 4; ++k) {
    std::u16string e =
        element(k == 3 ? u"Beacon" : platform::FormatW(u"Output %d", k), k == 3, k == 3 ? u"2026-03-15T09:15:00Z" : u"", false);
    if (k == 4) e.erase(e.size() - 3, 1);
    expected += e;
  }
  // The array itself keeps its comma, though it is the last member of the fragment.
  expected += u"],\r\n";
  // Converting both sides to UTF-8 lets a failure print readable text.
  EXPECT_EQ(platform::U16ToUtf8(json), platform::U16ToUtf8(expected));
  // Well-formed for a strict reader and json-parser alike, with 16 and 4 elements.
  const std::vector<std::string> names = JsonMembers(json);
  // An empty list must stop the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(names.empty());
  EXPECT_EQ(names.back(), "outputs");
  const std::string text = WrappedJson(json);
  json_value* v = json_parse(text.c_str(), text.size());
  // The loop dereferences the result, so a failed parse has to end the test. The checks after it
  // are EXPECTs, which do not return, so the tree is always freed.
  ASSERT_NE(v, nullptr);
  for (unsigned i = 0; i < v->u.object.length; ++i) {
    const std::string name = v->u.object.values[i].name;
    if (name == "inputs") EXPECT_EQ(v->u.object.values[i].value->u.array.length, 16u);
    if (name == "outputs") EXPECT_EQ(v->u.object.values[i].value->u.array.length, 4u);
  }
  json_value_free(v);
}

TEST_F(NxbruFormatTest, CsvHeaderAndValues) {
  const CsvResult csv = Csv(FormatNxbruStatus, *rec_);
  // Columns that do not apply to this unit, the four channel ones and SD Memory Card, stay in the
  // header with empty values, so positions hold. The last column also ends in a tab.
  std::u16string header =
      u"RTU Number\tName\tAddress\tStatus\tAmbient Sound Level\tRTU Version\tUnit Type\tRTU Time\tTime Encryption\t"
      u"Last Comm\tLast Comm Ch1 Disabled\tLast Comm Ch2 Disabled\tLast Comm Ch3 Disabled\tLast Comm Ch4 Disabled\t"
      u"Time Sync\tSD Memory Card\tFunction Running\tLast Function Base\tLast Function RTU\tLast Function RTU Time\t"
      u"Last Activation\tLocal Activation\tSaved DV Count\tAlert Count\tCancel Count\t";
  std::u16string values =
      u"007\tGate House\t1 Main St\tStandby\t07 dB\t2.0.7.1\tOrvalent-NXBRU\t03/15/2026 11:55\tDisabled\t"
      u"Pass\t\t\t\t\tFail\t\tUnit Armed\tReset\tDigital Voice\t03/15/2026 10:30\tFail\tReset\t00005\t00012\t00003\t";
  for (int n = 1; n <= 16; ++n) {
    // The headings use fixed numbered titles, not the configured names, so "Beacon" appears
    // nowhere in the CSV.
    header += platform::FormatW(u"Input%d\t", n);
    values += n == 2 ? u"Closed\t" : u"Open\t";
  }
  for (int k = 1; k <= 4; ++k) {
    header += platform::FormatW(u"Outputs%d\t", k);
    values += k == 3 ? u"Closed\t" : u"Open\t";
  }
  EXPECT_EQ(platform::U16ToUtf8(csv.header), platform::U16ToUtf8(header));
  EXPECT_EQ(platform::U16ToUtf8(csv.values), platform::U16ToUtf8(values));
}

TEST_F(NxbruFormatTest, SdCardReplacesTheSavedCountAndTimeSyncFollowsItsCheck) {
  RtuRecord& r = *rec_;
  r.hasSdCard = 1;
  r.sdCardFault = 1;
  NxbruSdCardChangeTime(r) = Time(2026, 3, 15, 7, 0, 0);
  // timeSyncText still holds "Fail", which shows that the switch alone hides the row.
  Put(r.timeCheckEnable, "DISABLED");
  const Rows rows = RowsOf(kStatusList);
  const auto has = [&](std::u16string_view label) {
    for (const auto& row : rows) {
      if (row.first[0] == label) return true;
    }
    return false;
  };
  EXPECT_TRUE(has(u"SD Memory Card"));
  EXPECT_FALSE(has(u"Saved DV Count"));
  EXPECT_FALSE(has(u"Time Sync"));
  const std::vector<std::u16string> report = Report(FormatNxbruStatus, r);
  // The fault set above reads as "Fail"; the whole padded line is matched, not just its label.
  EXPECT_NE(std::find(report.begin(), report.end(), Line(u"SD Memory Card", u"Fail")), report.end());
  const std::vector<std::string> names = JsonMembers(Json(FormatNxbruStatus, r));
  EXPECT_NE(std::find(names.begin(), names.end(), "sdcard"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "saveddvcount"), names.end());
  EXPECT_EQ(std::find(names.begin(), names.end(), "timesync"), names.end());
  // The CSV line keeps both columns and the time-sync column, the hidden ones empty.
  const CsvResult csv = Csv(FormatNxbruStatus, r);
  const std::vector<std::u16string> titles = Cells(csv.header), cells = Cells(csv.values);
  // cell() uses an index found in the titles to read the values, so unequal lengths could read
  // past the end.
  ASSERT_EQ(titles.size(), cells.size());
  const auto cell = [&](std::u16string_view title) {
    const auto at = std::find(titles.begin(), titles.end(), title);
    // The marker tells a missing column from one that is present but empty, which is the
    // difference checked here.
    return at == titles.end() ? std::u16string(u"<none>") : cells[at - titles.begin()];
  };
  EXPECT_EQ(cell(u"SD Memory Card"), u"Fail");
  EXPECT_EQ(cell(u"Saved DV Count"), u"");
  EXPECT_EQ(cell(u"Time Sync"), u"");
}

// The same code can read differently in the three columns: 243 is "Siren Tone" for the running
// function and the unit, but "Reset" for the station. An unlisted running code such as 200 falls
// back to "Standby", while 0 as a last function gives empty text.
TEST_F(NxbruFormatTest, FunctionCodes) {
  struct Case {
    uint8_t running, station, unit;
    const char16_t* shownRunning;
    const char16_t* shownStation;
    const char16_t* shownUnit;
  } cases[] = {
      {3, 3, 3, u"Alert", u"Alert", u"Alert"},  // the name of entry 3
      {49, 50, 50, u"", u"Reset", u"Reset"},  // 49: function name 49 (none set here)
      {50, 243, 243, u"Standby", u"Reset", u"Siren Tone"},
      {242, 245, 245, u"Digital Voice", u"Public Address", u"Public Address"},
      {243, 254, 254, u"Siren Tone", u"Quiet Test", u"Quiet Test"},
      {245, 253, 253, u"Public Address", u"Reset", u"Reset"},
      {254, 255, 255, u"Quiet Test", u"Reset", u"Reset"},
      {200, 0, 0, u"Standby", u"", u""},
  };
  for (const Case& c : cases) {
    rec_->runningFunction = c.running;
    rec_->secondFunction = c.unit;
    LastActivationImage[kLastActivationCodes + kRtu - 1] = c.station;
    const CsvResult csv = Csv(FormatNxbruStatus, *rec_);
    const std::vector<std::u16string> titles = Cells(csv.header), cells = Cells(csv.values);
    const auto cell = [&](std::u16string_view title) {
      const auto at = std::find(titles.begin(), titles.end(), title);
      return at == titles.end() ? std::u16string(u"<none>") : cells[at - titles.begin()];
    };
    // The cast makes a failure print the code as a number; a uint8_t would be streamed as a
    // character.
    EXPECT_EQ(cell(u"Function Running"), c.shownRunning) << int(c.running);
    EXPECT_EQ(cell(u"Last Function Base"), c.shownStation) << int(c.station);
    EXPECT_EQ(cell(u"Last Function RTU"), c.shownUnit) << int(c.unit);
  }
}

TEST_F(NxbruFormatTest, OneWayRtuWritesOnlyTheHead) {
  // With this mode set, both lists must still exist but stay empty, the CSV ends after Status, and
  // the report keeps just the name and address lines.
  SetRtuConfig(kRtu, u"CommunicationMode", u"2");
  const StatusWindowContent content = Window(FormatNxbruStatus, *rec_);
  ASSERT_NE(content.FindList(kStatusList), nullptr);
  ASSERT_NE(content.FindList(kNxbruIoList), nullptr);
  EXPECT_TRUE(content.FindList(kStatusList)->rows.empty());
  EXPECT_TRUE(content.FindList(kNxbruIoList)->rows.empty());
  EXPECT_EQ(Csv(FormatNxbruStatus, *rec_).header, u"RTU Number\tName\tAddress\tStatus\t");
  EXPECT_EQ(Report(FormatNxbruStatus, *rec_).size(), 2u);
}

TEST_F(NxbruFormatTest, TwoUnitsCarryTheirOwnNames) {
  SetName(kRtu + 1, u"name2", u"Pump");
  auto other = Rtu(kRtu + 1, "Orvalent-NXBRU");
  const std::u16string mine = Json(FormatNxbruStatus, *rec_);
  // Formatted right after unit 7, so names held over from that unit would show up here. Unit 8 has
  // no output_name3 and must fall back to "Output 3", not "Beacon".
  const std::u16string theirs = Json(FormatNxbruStatus, *other);
  EXPECT_NE(mine.find(u"\"name\":\"Door \\\"A\\\"\""), std::u16string::npos);
  EXPECT_NE(theirs.find(u"\"name\":\"Pump\""), std::u16string::npos);
  EXPECT_NE(theirs.find(u"\"name\":\"Output 3\""), std::u16string::npos);
}

// The names come from one read of the unit's section; they equal what the
// single reads give, whatever the keys' case, quotes or repeats.
TEST_F(NxbruFormatTest, NamesReadOnceEqualTheSingleReads) {
  // The key's case differs from the "name2" style used elsewhere, and the value is quoted; the
  // lookup must match regardless of case.
  SetName(kRtu, u"NAME3", u"\"Quoted\"");
  SetName(kRtu, u"name11", u"  Padded  ");
  SetName(kRtu, u"Output_Name4", u"'Siren'");
  // An overlong value: the test does not say how much of it is kept, only that both ways of
  // reading agree.
  SetName(kRtu, u"name12", std::u16string(300, u'x').c_str());
  const Rows rows = RowsOf(kNxbruIoList);
  ASSERT_EQ(rows.size(), 21u);
  for (uint32_t n = 1; n <= 16; ++n) {
    EXPECT_EQ(rows[n - 1].first[0], OrvalentInputName(kRtu, n, platform::FormatW(u"Input %u", n))) << n;
  }
  for (uint32_t k = 1; k <= 4; ++k) {
    // Index 16 is the separator, so k = 1 reads row 17 and k = 4 reads row 20.
    EXPECT_EQ(rows[16 + k].first[0], OrvalentOutputName(kRtu, k, platform::FormatW(u"Output %u", k))) << k;
  }
  // Agreement alone would also hold if both readers kept the quotes, so these two texts pin down
  // that double and single quotes are removed.
  EXPECT_EQ(rows[2].first[0], u"Quoted");
  EXPECT_EQ(rows[20].first[0], u"Siren");
}

}  // namespace
