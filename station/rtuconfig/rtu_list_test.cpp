/*
 * Checks the list's rows, icons, column file, search and sort against a station made of small
 * files. The fixture puts zeroed settings and a zeroed user into the globals the list code reads,
 * and MakeRtus supplies the records. Tests then change single settings, map states or ini keys and
 * call the list functions again. Since map states and the current user are globals, they are
 * cleared both before and after each test.
 */
#include "station/rtuconfig/rtu_list.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/channel_settings.h"
#include "station/core/rtu_ini.h"
#include "station/core/rtu_map_state.h"
#include "station/core/rtu_record.h"
#include "station/core/test_station.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"

namespace {

class RtuListTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    LoadDefaultStrings();
    settings_ = std::make_unique<BaseRecord>();
    // All zero means no extended range, and no channel has the satellite mode until a test sets
    // one.
    std::memset(settings_.get(), 0, sizeof(BaseRecord));
    // ActiveSettings only borrows the record; settings_ owns it until the fixture is destroyed,
    // which comes after TearDown.
    ActiveSettings = settings_.get();
    ClearRtuMapStates();
    std::memset(&CurrentUser, 0, sizeof CurrentUser);
    rec_ = std::make_unique<RtuRecord>();
  }
  void TearDown() override {
    ClearRtuMapStates();
    std::memset(&CurrentUser, 0, sizeof CurrentUser);
    StationTest::TearDown();
  }
  // rtu.dat of count records numbered 1..count; RtuCount = rtus.
  void MakeRtus(uint32_t count, uint32_t rtus) {
    // The two counts are separate so that a test can announce more RTUs than the file has records.
    std::string bytes;
    auto rec = std::make_unique<RtuRecord>();
    for (uint32_t n = 1; n <= count; ++n) {
      std::memset(rec.get(), 0, sizeof(RtuRecord));
      std::snprintf(rec->numberText, sizeof rec->numberText, "%03u", n);
      // The row test expects the mode text "Standby" from records filled this way.
      rec->runningFunction = 255;
      rec->firmwareVersion[0] = 1;
      rec->firmwareVersion[1] = 2;
      // A value above 127 shows that the version bytes are printed unsigned.
      rec->firmwareVersion[2] = 200;
      // Wraps above 255, so record 320 gets 64; the version is checked only for record 5.
      rec->firmwareVersion[3] = static_cast<uint8_t>(n);
      bytes.append(reinterpret_cast<const char*>(rec.get()), sizeof(RtuRecord));
    }
    MakeFile("rtu.dat", bytes);
    RtuCount = rtus;
  }
  void SetMode(uint32_t n, const char16_t* mode) {
    char16_t value[8] = {};
    platform::CopyU16(value, sizeof value, mode);
    // The first argument 1 writes the key that CommunicationMode in the list code reads with 0.
    AccessRtuConfigIni(1, n, u"CommunicationMode", value, sizeof value);
  }
  void SetName(uint32_t n, std::u16string name) { AccessRtuIni(1, n, u"Name", name.data(), 512); }

  std::unique_ptr<BaseRecord> settings_;
  std::unique_ptr<RtuRecord> rec_;
};

TEST_F(RtuListTest, TheGroupAddressesAreListedOnlyWithTheExtendedRange) {
  MakeRtus(320, 320);
  // 320 records less the 17 numbers 300..316. The settings change before the second fill, so this
  // also shows that the range is looked up at each fill.
  EXPECT_EQ(ReadRtuListRows(rec_.get()).size(), 303u);
  settings_->extendedRange = 1;
  const auto rows = ReadRtuListRows(rec_.get());
  ASSERT_EQ(rows.size(), 320u);
  EXPECT_EQ(std::string(rec_->numberText), "320");  // the buffer holds the last record read
  // With nothing skipped, RTU n is at index n - 1.
  EXPECT_EQ(rows[299].number, 300u);
}

TEST_F(RtuListTest, TheFillStopsAtTheFirstRecordThatCannotBeRead) {
  MakeRtus(6, 10);
  // Reading index 6 fails although RtuCount is 10, and the fill ends there without blank rows for
  // the rest.
  EXPECT_EQ(ReadRtuListRows(rec_.get()).size(), 6u);
}

TEST_F(RtuListTest, OutOfServiceRtusAreHiddenFromUsersWhoHideThem) {
  MakeRtus(4, 4);
  SetMode(2, u"1");
  SetMode(3, u"2");
  struct Case {
    uint8_t hide, admin;
    size_t rows;
  };
  // Hiding off lists all four, hiding on drops RTU 2, and a global administrator sees all four
  // even with hiding on.
  for (const Case c : {Case{0, 0, 4}, Case{1, 0, 3}, Case{1, 1, 4}}) {
    CurrentUser.hideOutOfService = c.hide;
    CurrentUser.rights[kUserGlobalAdministrator] = c.admin;
    const auto rows = ReadRtuListRows(rec_.get());
    ASSERT_EQ(rows.size(), c.rows) << int{c.hide} << int{c.admin};
    // RTU 3 moves from index 2 to index 1 when RTU 2 is hidden.
    const RtuListRow& oneWay = rows[c.rows == 3 ? 1 : 2];
    EXPECT_EQ(oneWay.number, 3u);
    EXPECT_EQ(oneWay.image, kRtuIconOneWay);  // one-way RTUs stay listed
  }
}

TEST_F(RtuListTest, ARowShowsModeNameAddressNumberAndVersion) {
  MakeRtus(5, 5);
  SetName(5, u"Harbour");
  AccessRtuIni(1, 5, u"Address", std::u16string(u"Pier 4").data(), 512);
  const auto rows = ReadRtuListRows(rec_.get());
  ASSERT_EQ(rows.size(), 5u);
  const RtuListRow& row = rows[4];
  EXPECT_EQ(row.number, 5u);
  EXPECT_EQ(row.texts[0], u"Standby");
  EXPECT_EQ(row.texts[1], u"Harbour");
  EXPECT_EQ(row.texts[2], u"Pier 4");
  EXPECT_EQ(row.texts[3], u"005");  // no mapping: the number itself
  EXPECT_EQ(row.texts[4], u"1.2.200.5");
  EXPECT_EQ(rows[0].texts[1], u"RTU 001 Name");  // the store's default

  // With a satellite channel, column 4 is the level.
  settings_->channels[2].mode = kChannelSkyWave;
  // The fill above left record 5 in rec_, so only the level fields need values here.
  rec_->satelliteLevel = -7;
  std::strcpy(rec_->satelliteLevelText, "Weak");
  EXPECT_EQ(MakeRtuListRow(*rec_, HasSatelliteChannel()).texts[4], u"-7db Weak");
}

TEST_F(RtuListTest, TheImageFollowsTheModeThenTheMapState) {
  MakeRtus(5, 5);
  SetMode(1, u"1");
  SetMode(2, u"2");
  // The state table counts from 0: entry 2 belongs to RTU 3, entry 3 to RTU 4 and entry 1 to RTU
  // 2.
  RtuMapState[2].colourClass = kMapYellow;
  RtuMapState[3].colourClass = kMapGreen;
  RtuMapState[3].commFail = 1;
  RtuMapState[1].commFail = 1;  // the mode wins
  EXPECT_EQ(RtuListImage(1), kRtuIconOutOfService);
  EXPECT_EQ(RtuListImage(2), kRtuIconOneWay);
  EXPECT_EQ(RtuListImage(3), kRtuIconLocal);
  // The communication failure outranks the green colour class of the same entry.
  EXPECT_EQ(RtuListImage(4), kRtuIconCommFail);
  EXPECT_EQ(RtuListImage(5), kRtuIconPoll);
  // Numbers on either side of the table give class 0.
  EXPECT_EQ(RtuMapStateClass(0), 0);
  EXPECT_EQ(RtuMapStateClass(513), 0);
}

TEST_F(RtuListTest, TheColumnLayoutFile) {
  RtuListColumnLayout layout = DefaultRtuListColumns();
  EXPECT_FALSE(ReadRtuGridFile(&layout));  // no file: the defaults
  EXPECT_EQ(layout.order[3], 0);
  // Each width and each order differs from its default, so a field that is not read back shows up
  // in the comparison below.
  layout.width = {90, 250, 260, 50, 120};
  layout.order = {4, 0, 1, 2, 3};
  ASSERT_TRUE(WriteRtuGridFile(layout));
  const std::string bytes = Contents("rtu_grid.dat");
  ASSERT_EQ(bytes.size(), 220u);
  int32_t mask = 0, width = 0, order = 0;
  // The record of column 1 starts at byte 44, so its width is at 52 and its order at 72. Looking
  // at the raw bytes catches an offset that writer and reader have both got wrong.
  std::memcpy(&mask, bytes.data() + 44, 4);
  std::memcpy(&width, bytes.data() + 44 + 8, 4);
  std::memcpy(&order, bytes.data() + 44 + 28, 4);
  EXPECT_EQ(mask, 34);
  EXPECT_EQ(width, 250);
  EXPECT_EQ(order, 0);
  RtuListColumnLayout read = DefaultRtuListColumns();
  ASSERT_TRUE(ReadRtuGridFile(&read));
  EXPECT_EQ(read.width, layout.width);
  EXPECT_EQ(read.order, layout.order);

  // Two whole records and part of a third: only the whole ones apply, and
  // orders that are no longer a permutation keep the defaults.
  MakeFile("rtu_grid.dat", bytes.substr(0, 100));
  read = DefaultRtuListColumns();
  ASSERT_TRUE(ReadRtuGridFile(&read));
  // The third record's width lies whole in bytes 96..99, but its record is incomplete, so the
  // default 300 stays.
  EXPECT_EQ(read.width, (std::array<int32_t, 5>{90, 250, 300, 45, 140}));
  // The two records read give the orders 4, 0, 3, 0, 4; the repeated 0 rejects the whole set.
  EXPECT_EQ(read.order, DefaultRtuListColumns().order);
}

TEST_F(RtuListTest, TheSearchMatchesTheStartOrAnywhereIgnoringCase) {
  struct Case {
    const char16_t* value;
    const char16_t* text;
    bool match;
  };
  // The pairs lie on both sides of the two-character limit: "ay" must begin the value and fails on
  // "Bay", while "ain" may stand anywhere. The accented pair covers folding beyond ASCII.
  const Case cases[] = {
      {u"Anchorage", u"a", true},     {u"anchorage", u"A", true},    {u"Bay", u"a", false},
      {u"Bay", u"ay", false},         {u"Bay", u"ba", true},         {u"Fountain", u"ain", true},
      {u"MAINSTREET", u"ain", true},  {u"Main", u"ains", false},     {u"\u00C9cole", u"\u00E9c", true},
      {u"x", u"", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(RtuSearchMatches(c.value, c.text), c.match) << platform::U16ToUtf8(c.value) << " / "
                                                          << platform::U16ToUtf8(c.text);
  }
  MakeRtus(4, 4);
  SetName(2, u"Bay");
  SetName(3, u"Fountain");
  SetName(4, u"Mountain");
  // RTUs 3 and 4 both contain the text; the lowest number is returned.
  EXPECT_EQ(FindRtuByText(u"Name", u"ain"), 3);
  // A single letter must begin the value, so the m in RTU 1's default "RTU 001 Name" does not
  // count.
  EXPECT_EQ(FindRtuByText(u"Name", u"m"), 4);
  EXPECT_EQ(FindRtuByText(u"Name", u"zz"), -1);
  EXPECT_EQ(FindRtuByText(u"", u"Bay"), -1);
  EXPECT_EQ(FindRtuByText(u"Name", u""), -1);
}

TEST_F(RtuListTest, SortKeysAndOrder) {
  ListSortState state;
  // A key is the column plus one, negative for descending, so that column 0 can carry a sign too.
  EXPECT_EQ(NextListSortKey(state, 0), -1);  // the first click on column 0 sorts descending
  EXPECT_EQ(NextListSortKey(state, 1), 2);   // another column: ascending
  EXPECT_EQ(NextListSortKey(state, 1), -2);  // the same again: reversed
  EXPECT_EQ(NextListSortKey(state, 1), 2);

  RtuMapState[0].colourClass = kMapRed;
  // Entry 1 is RTU 2, whose failure ranks above the red of RTU 1.
  RtuMapState[1].commFail = 1;
  EXPECT_GT(CompareListRowValues(0, 1, u"", 2, u""), 0);  // the higher class first
  EXPECT_LT(CompareListRowValues(0, 2, u"", 3, u""), 0);
  EXPECT_EQ(CompareListRowValues(0, 600, u"", 3, u""), 0);  // no such RTU: class 0
  EXPECT_EQ(CompareListRowValues(1, 1, u"Harbour", 2, u"HARBOUR"), 0);
  // By plain character codes "B" would come before "a"; the order ignores case.
  EXPECT_LT(CompareListRowValues(1, 1, u"apple", 2, u"Banana"), 0);
  // Numbers compare as text, which agrees with their numeric order here because they are padded to
  // three digits.
  EXPECT_LT(CompareListRowValues(3, 1, u"009", 2, u"010"), 0);
  EXPECT_LT(CompareListRowValues(1, 1, u"Bay", 2, u"Bays"), 0);
}


// The list reads every name and address in one pass of rtu.ini; each must be
// what the ini store gives for that key.
TEST_F(RtuListTest, TheOnePassReadAgreesWithTheIniStore) {
  // Mixes blanks around values, quotes, a section in lower case, a repeated key, an unpadded
  // section number, a repeated section and an empty value. RTU 6 has no section at all and must
  // get the defaults.
  const std::string text =
      "[RTU 001]\r\nName=  Harbour  \r\nAddress=\"1 Quay\"\r\n"
      "[rtu 002]\r\nNAME=Bay\r\nName=Second\r\n"
      "[RTU 3]\r\nName=Not RTU 3\r\n"
      "[RTU 004]\r\nAddress = Mill Road \r\n"
      "[RTU 001]\r\nName=Later\r\n"
      "[RTU 005]\r\nName=\r\n";
  for (bool wide : {true, false}) {
    std::string bytes = text;
    if (wide) {
      bytes = "\xFF\xFE";
      // Two-element braces make a low byte and a zero byte, which is UTF-16 little endian for this
      // ASCII text, after the byte order mark above.
      for (char c : text) bytes += std::string{c, '\0'};
    }
    MakeFile("rtu.ini", bytes);
    MakeRtus(6, 6);
    const auto rows = ReadRtuListRows(rec_.get());
    ASSERT_EQ(rows.size(), 6u);
    for (const RtuListRow& row : rows) {
      for (const char16_t* key : {u"Name", u"Address"}) {
        char16_t value[256] = {};
        AccessRtuIni(0, row.number, key, value, sizeof value);
        EXPECT_EQ(row.texts[key[0] == u'N' ? 1 : 2], platform::FieldTextU16(value, 256))
            << wide << " " << row.number << " " << platform::U16ToUtf8(key);
      }
    }
    // The first of the two [RTU 001] sections wins over "Later", and the blanks around the value
    // are gone.
    EXPECT_EQ(rows[0].texts[1], u"Harbour");
    EXPECT_EQ(FindRtuByText(u"Address", u"mill"), 4);
  }
}

}  // namespace
