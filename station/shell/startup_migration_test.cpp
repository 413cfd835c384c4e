/*
 * Tests how the data of an older station is brought to the current layout at start-up: the
 * settings record, the RTU records, the ini files and the folders. The conversion tests work on
 * bytes in memory: they build a current record, age it to an older size, convert it back and
 * compare. The file tests run the real start-up steps on temporary folders and then read the
 * files, the recorded message boxes, the error log and the copies of the originals. They share
 * global state with the code under test (ActiveSettings, StartupSettings, ProgramFolder,
 * RtuCount), so a fixture sets it up before each file test and clears it afterwards. The export
 * tests compare the opcode numbers and the text of rtu.ini with tables and with an edit built a
 * second way.
 */
#include "station/shell/startup_migration.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/core/event_sounds.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui_strings.h"
#include "tests/support/call_recorder.h"
#include "station/shell/default_files.h"
#include "station/shell/ui/shell_test_station.h"
#include "station/shell/startup_buffers.h"
#include "tests/support/data_file_ageing.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/rename_watch.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::AgeBaseRecord;
using testing_support::AgeRtuRecords;
using testing_support::ScriptedUi;

constexpr size_t kBase = kBaseRecordSize;
// The third member of SYSTEMTIME is the day of the week, so this reads 15 March 2026, a Sunday
// (0), at 12:00. A fixed time keeps the converted bytes the same on every run.
constexpr SYSTEMTIME kToday{2026, 3, 0, 15, 12, 0, 0, 0};

// The record is more than two megabytes, so it lives on the heap and not on a test's stack. The
// explicit memset also clears padding, which matters because records are compared and written as
// raw bytes.
std::unique_ptr<BaseRecord> ZeroRecord() {
  auto rec = std::make_unique<BaseRecord>();
  std::memset(rec.get(), 0, sizeof *rec);
  return rec;
}

// A current record whose every byte is its own (never 0).
std::unique_ptr<BaseRecord> PatternRecord() {
  // The remainder gives 0 to 254 and the added 1 makes it 1 to 255, so a zero found after a
  // conversion can only be a byte the conversion supplied. The i / 251 term shifts the sequence
  // slowly, so bytes 255 apart differ: byte 0 is 1 and byte 255 is 2. A field moved to a wrong
  // offset therefore shows up.
  auto rec = ZeroRecord();
  auto* bytes = reinterpret_cast<uint8_t*>(rec.get());
  for (size_t i = 0; i < kBase; ++i) bytes[i] = static_cast<uint8_t>((i * 7 + i / 251) % 255 + 1);
  return rec;
}

// Gives a view into the string, not a copy. The string must outlive the reference, which is why
// the tests first store a conversion's result in a named variable and only then call this.
const BaseRecord& AsRecord(const std::string& bytes) { return *reinterpret_cast<const BaseRecord*>(bytes.data()); }

// Ages a current record to oldSize and converts it back, handing the numbers of the conversion
// rows that ran to rows when it is given. A refused conversion fails the test but still returns a
// zeroed record of full size, so callers that go on to read fields through AsRecord stay within
// the string.
std::string Converted(const BaseRecord& current, size_t oldSize, std::vector<int>* rows = nullptr) {
  const std::optional<std::string> out = ConvertBaseBytes(AgeBaseRecord(current, oldSize), kToday, rows);
  EXPECT_TRUE(out.has_value()) << oldSize;
  EXPECT_EQ(out.value_or("").size(), kBase);
  return out.value_or(std::string(kBase, '\0'));
}

// Codes count from 1 while functionNames counts from 0, so code 7 is read from entry 6. The
// functionTiming table is different: it is indexed by the code itself, so code 7 has its times in
// entry 7.
std::string FunctionName(const BaseRecord& rec, size_t code) {
  char16_t units[256];
  std::memcpy(units, rec.functionNames[code - 1], sizeof units);
  return platform::U16ToUtf8(platform::FieldTextU16(units, 256));
}

// An old file size and the conversion rows expected for it, in the order in which they must run.
struct RowCase {
  size_t size;
  std::vector<int> rows;
};

// The sizes sit on the limits where the set of rows changes. At 98,324 bytes row 1 runs, and one
// byte more brings row 2 in its place; at 2,126,100 row 2 still runs, and at 2,126,101 neither
// does. Row 4 comes before row 3 wherever both run, so the expected lists are not sorted. The last
// size needs no row at all but is still shorter than a current record, so it is converted and not
// refused.
const RowCase kRowCases[] = {
    {86690, {1, 4, 3, 6, 7, 8, 9, 10, 11, 12, 13, 14}},
    {87164, {1, 4, 3, 5, 7, 8, 9, 10, 11, 12, 13, 14}},
    {92964, {1, 4, 3, 8, 9, 10, 11, 12, 13, 14}},
    {98324, {1, 4, 3, 8, 9, 10, 11, 12, 13, 14}},
    {98325, {2, 4, 3, 8, 9, 10, 11, 12, 13, 14}},
    {98876, {2, 4, 3, 9, 10, 11, 12, 13, 14}},
    {2126100, {2, 4, 3, 9, 10, 11, 12, 13, 14}},
    {2126101, {4, 3, 9, 10, 11, 12, 13, 14}},
    {2126388, {4, 3, 10, 11, 12, 13, 14}},
    {2254928, {4, 3, 11, 12, 13, 14}},
    {2259948, {4, 3, 12, 13, 14}},
    {2259981, {4, 12, 13, 14}},
    {2286052, {4, 13, 14}},
    {2300000, {4, 13, 14}},  // the inserted fields, the code names 51..200, the timings
    {2389984, {4, 14}},
    {2391564, {14}},
    {2393612, {}},
};

// The row list is compared as a whole, so a missing row, an extra one and a wrong order all fail.
// A record of the current size and one a byte below the shortest accepted size both give no
// result.
TEST(ConvertBaseBytesTest, EachSizeGetsItsRowsInOrderAndCurrentOrTooShortRecordsNone) {
  const auto rec = PatternRecord();
  for (const RowCase& c : kRowCases) {
    std::vector<int> rows;
    Converted(*rec, c.size, &rows);
    EXPECT_EQ(rows, c.rows) << c.size;
  }
  const std::string current(reinterpret_cast<const char*>(rec.get()), kBase);
  EXPECT_FALSE(ConvertBaseBytes(current, kToday).has_value());
  EXPECT_FALSE(ConvertBaseBytes(current.substr(0, kShortestBaseFile - 1), kToday).has_value());
}

// Into a string kept from the last conversion (its bytes stale, its size
// another), the bytes ConvertBaseBytes gives.
TEST(ConvertBaseBytesTest, IntoAKeptStringTheSameBytes) {
  const auto rec = PatternRecord();
  // The kept string starts 100 bytes too long and full of 0xAB, so a conversion that forgets to
  // resize it or to clear a gap leaves bytes that the comparison finds.
  std::string kept(kBase + 100, '\xAB');
  for (const RowCase& c : kRowCases) {
    const std::string old = AgeBaseRecord(*rec, c.size);
    ASSERT_TRUE(ConvertBaseBytesInto(old, kToday, kept)) << c.size;
    EXPECT_TRUE(kept == ConvertBaseBytes(old, kToday).value_or("")) << c.size;
    // Makes the previous result stale again. Without this, a byte the next conversion fails to
    // write could still hold the right value from the pass before.
    std::memset(kept.data(), 0xAB, kept.size());
  }
  // A refused input, here one already of the current size, must leave the target string as it was.
  std::string untouched = "x";
  EXPECT_FALSE(ConvertBaseBytesInto(std::string(kBase, '\0'), kToday, untouched));
  EXPECT_EQ(untouched, "x");
}

// Ageing then converting gives back every byte the old layout held, at its
// current offset, and zero for the bytes it did not have; the fields the rows
// build are checked on their own below.
TEST(ConvertBaseBytesTest, EveryOlderLayoutRoundTripsToTheCurrentOffsets) {
  // Works out, byte by byte, where each byte of the current record stood in the old file.
  // AgeBaseRecord reports the ranges it took out, and these give the old position of everything
  // after them.
  const auto rec = PatternRecord();
  const auto* want = reinterpret_cast<const uint8_t*>(rec.get());
  // Offsets and lengths of the fields that conversion rows compute and do not merely move. They
  // are left out of the byte comparison because their result need not equal the pattern. A new row
  // that builds a field needs its range added here.
  const std::pair<size_t, size_t> built[] = {
      {offsetof(BaseRecord, securityCode), 2},
      {offsetof(BaseRecord, legacyAlarms), sizeof rec->legacyAlarms + sizeof rec->legacyAlarmFlags},
      {offsetof(BaseRecord, legacyHotKeys), sizeof rec->legacyHotKeys},
      {offsetof(BaseRecord, legacyChannelModeName2), sizeof rec->legacyChannelModeName2},
      {offsetof(BaseRecord, channels), sizeof rec->channels},
      {offsetof(BaseRecord, mapSites), sizeof rec->mapSites},
      {offsetof(BaseRecord, autoPollTimes), sizeof rec->autoPollTimes},
      {offsetof(BaseRecord, ipServerKind), 1},
      {offsetof(BaseRecord, functionNames), sizeof rec->functionNames},
      {2391564, 2048},
  };
  std::vector<bool> skip(kBase, false);
  for (const auto& [at, length] : built) std::fill(skip.begin() + at, skip.begin() + at + length, true);
  for (const RowCase& c : kRowCases) {
    std::vector<std::pair<size_t, size_t>> removed;
    const std::optional<std::string> out = ConvertBaseBytes(AgeBaseRecord(*rec, c.size, &removed), kToday);
    ASSERT_TRUE(out.has_value()) << c.size;
    // Where each current byte was in the old file.
    std::vector<bool> absent(kBase, false);
    // The removed ranges are in offsets of the current record, so they mark directly which current
    // bytes the old layout did not have.
    for (const auto& [at, length] : removed) std::fill(absent.begin() + at, absent.begin() + at + length, true);
    // Counts the old file's bytes during the walk. If the only removed range were 10 bytes at
    // offset 100, current byte 110 would be old byte 100.
    size_t old = 0;
    size_t mismatches = 0;
    size_t first = 0;
    for (size_t i = 0; i < kBase; ++i) {
      // The test against c.size must come before the count goes up, because old is still the
      // position of this very byte. A byte that was not removed but lies past the end of the old
      // file counts as missing too.
      const bool held = !absent[i] && old < c.size;
      if (!absent[i]) ++old;
      // The skip comes after the count has been advanced. Skipping earlier would shift the old
      // position of every byte behind a built field.
      if (skip[i]) continue;
      const uint8_t expected = held ? want[i] : 0;
      // The right-hand side runs only on a mismatch, so the counter goes up once for each wrong
      // byte and first keeps the offset of the earliest one.
      if (static_cast<uint8_t>((*out)[i]) != expected && mismatches++ == 0) first = i;
    }
    EXPECT_EQ(mismatches, 0u) << c.size << ": first at " << first;
  }
}

TEST(ConvertBaseBytesTest, OldAlarmKindsHotKeysAndSecurityCodeBecomeTheCurrentFields) {
  auto rec = ZeroRecord();
  // One alarm of each old kind. Kind 2 must give flag 0x7F, kind 3 must turn into kind 2 with flag
  // 1, and kind 1 must give flag 0.
  const uint8_t kinds[3] = {2, 3, 1};
  for (size_t k = 0; k < 3; ++k) {
    rec->legacyAlarms[k][1] = kinds[k];
    rec->legacyAlarmsA[k][1] = kinds[k];
    // Only the oldest table gets a first byte of 10, 11 and 12, so the check for 12 below proves
    // that the short file's alarms came from that table and not from legacyAlarms.
    rec->legacyAlarmsA[k][0] = static_cast<uint8_t>(10 + k);
  }
  std::memset(rec->legacyHotKeysA[4], 'h', sizeof rec->legacyHotKeysA[4]);
  // Fills the current hot key place with another letter, so the result shows whether it was
  // rebuilt from the older table or just left standing.
  std::memset(rec->legacyHotKeys[4], 'x', sizeof rec->legacyHotKeys[4]);

  // Exactly 87,164 bytes: the 20 alarms are in place, their flags are made.
  const std::string aBytes = Converted(*rec, 87164);
  const BaseRecord& a = AsRecord(aBytes);
  EXPECT_EQ(a.legacyAlarmFlags[0], 0x7F);
  EXPECT_EQ(a.legacyAlarms[1][1], 2);
  EXPECT_EQ(a.legacyAlarmFlags[1], 1);
  EXPECT_EQ(a.legacyAlarmFlags[2], 0);
  EXPECT_EQ(a.securityCode, 0);  // the code of a 87,164-byte file stays as it is

  // Shorter: the three alarms of the oldest table, and no security code yet.
  const std::string shortest = Converted(*rec, 87000);
  const BaseRecord& b = AsRecord(shortest);
  EXPECT_EQ(b.legacyAlarms[2][0], 12);
  EXPECT_EQ(b.legacyAlarmFlags[0], 0x7F);
  EXPECT_EQ(b.legacyAlarmFlags[1], 1);
  EXPECT_EQ(b.securityCode, 0xFFFF);
  // The first 268 bytes are the old key and the 76 bytes after them are zero. Together they show
  // that the longer entry was cleared and that no 'x' stayed behind.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.legacyHotKeys[4]), 268), std::string(268, 'h'));
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.legacyHotKeys[4]) + 268, 76), std::string(76, '\0'));
}

// A file of 98,000 bytes has one port for the whole station. Its mode name and port must arrive in
// channel 0, the other three channels must be named Disabled, and each channel's mode number must
// follow from its name.
TEST(ConvertBaseBytesTest, TheOldSinglePortBecomesChannelZeroAndModeNamesGiveTheModes) {
  auto rec = ZeroRecord();
  std::strcpy(rec->legacyChannelModeName, "Modem");
  std::strcpy(rec->legacyComPortName, "COM3:9600,n,8,1");
  const std::string oneBytes = Converted(*rec, 98000);
  const BaseRecord& one = AsRecord(oneBytes);
  EXPECT_STREQ(one.legacyChannelModeName2, "Modem");
  EXPECT_STREQ(one.channels[0].legacyModeName, "Modem");
  // The port text is cut at the colon, so "COM3:9600,n,8,1" leaves "COM3" and the line settings
  // are dropped.
  EXPECT_STREQ(one.channels[0].comPort, "COM3");
  EXPECT_EQ(one.channels[0].mode, kChannelModem);
  EXPECT_EQ(one.channels[0].fsk, 1);
  EXPECT_EQ(one.channels[0].flags & kChannelFlagDuotone, kChannelFlagDuotone);
  for (size_t k = 1; k < 4; ++k) {
    EXPECT_STREQ(one.channels[k].legacyModeName, "Disabled");
    EXPECT_EQ(one.channels[k].mode, kChannelDisabled);
  }
  EXPECT_EQ(one.ipServerKind, 1);

  struct Mode {
    const char* name;
    uint8_t mode;
  };
  // Mode names are matched with their case: "SKywave" gives 7 but "Skywave" gives 0. An unknown
  // name gives 0, the same number as "Disabled".
  const Mode modes[] = {{"Disabled", 0}, {"NQ4100", 1},  {"NQ4100+", 2}, {"Modem", 3},  {"Ferralin", 4},
                        {"Plexnote", 4}, {"TCP", 5},     {"Serial", 6},  {"SKywave", 7}, {"Tetra", 9},
                        {"Skywave", 0},  {"Other", 0}};
  // A record has four channels, so the twelve names are tried in three records of four. The
  // table's length must stay a multiple of four, or the inner loop reads past its end.
  for (size_t first = 0; first < std::size(modes); first += 4) {
    auto channels = ZeroRecord();
    for (size_t k = 0; k < 4; ++k) std::strcpy(channels->channels[k].legacyModeName, modes[first + k].name);
    std::strcpy(channels->channels[1].comPort, "COM7:x");
    // At this size neither row 1 nor row 2 runs, so the names set in the four channels reach the
    // mode conversion as they are.
    const std::string outBytes = Converted(*channels, 2126388);  // the channels are already four
    const BaseRecord& out = AsRecord(outBytes);
    for (size_t k = 0; k < 4; ++k) EXPECT_EQ(out.channels[k].mode, modes[first + k].mode) << modes[first + k].name;
    EXPECT_STREQ(out.channels[1].comPort, "COM7");
  }
}

TEST(ConvertBaseBytesTest, PollTextsBecomeTodaysTimesAndMapSitesMoveToTheWiderTables) {
  auto rec = ZeroRecord();
  const char* texts[4] = {"06:30", "00:00", "23:59", "12:00"};
  // Six bytes are the five characters of the time and its terminating zero.
  for (size_t i = 0; i < 4; ++i) std::memcpy(rec->legacyPollTimeText[i], texts[i], 6);
  rec->legacyMapSites[3].rtu[255] = 17;
  rec->legacyMapSites[3].x[0] = 40;
  rec->legacyMapSites[3].y[255] = 50;
  // The clock must exist before GetSystemTime is called, or the date would be that of the real day
  // and the checks for 15 March 2026 would fail.
  testing_support::FakeClock clock;  // 15 March 2026, 12:00 UTC
  SYSTEMTIME utc;
  GetSystemTime(&utc);
  // One byte less than 2,254,928, the size in kRowCases from which row 10 no longer runs, so this
  // is the largest file that still gets that row.
  const std::optional<std::string> out = ConvertBaseBytes(AgeBaseRecord(*rec, 2254927), utc);
  ASSERT_TRUE(out.has_value());
  const BaseRecord& r = AsRecord(*out);
  const uint16_t hours[4] = {6, 0, 23, 12};
  const uint16_t minutes[4] = {30, 0, 59, 0};
  for (size_t i = 0; i < 4; ++i) {
    const AutoPollTime& poll = r.autoPollTimes[i];
    EXPECT_EQ(poll.time.wYear, 2026);
    EXPECT_EQ(poll.time.wMonth, 3);
    EXPECT_EQ(poll.time.wDay, 15);
    EXPECT_EQ(poll.time.wHour, hours[i]);
    EXPECT_EQ(poll.time.wMinute, minutes[i]);
    // The date comes from the time passed in, and the hour and minute come from the text. "00:00"
    // stands for no poll: it gives hour 0 and minute 0 with enabled 0, while the other three are
    // enabled.
    EXPECT_EQ(poll.enabled, i == 1 ? 0u : 1u) << texts[i];
  }
  EXPECT_EQ(r.mapSites[3].rtu[255], 17u);
  EXPECT_EQ(r.mapSites[3].x[0], 40u);
  EXPECT_EQ(r.mapSites[3].y[255], 50u);
  // The old entries keep their index in the wider table, so entry 255 is still at 255, and the
  // first entry after it starts as zero.
  EXPECT_EQ(r.mapSites[3].rtu[256], 0u);
}

// An old name holds number, name and duration in one text. "07 Alert-180" must become the name "07
// Alert" and a duration of 180 seconds for code 7.
TEST(ConvertBaseBytesTest, CodeNamesAreWidenedNumberedAndSplitIntoNameAndDuration) {
  auto rec = ZeroRecord();
  std::strcpy(rec->legacyCodeNames[6], "07 Alert-180");
  std::strcpy(rec->legacyCodeNames[0], "X");
  // A value planted where the new timing table lies. It must be gone afterwards, because the old
  // layout had no meaning for those bytes.
  rec->functionTiming[7].reactivationSeconds = 99;
  // One byte less than 2,286,052, the first size in kRowCases without row 12, so the names still
  // come from the old, narrower table.
  const std::string oldBytes = Converted(*rec, 2286051);
  const BaseRecord& old = AsRecord(oldBytes);
  EXPECT_EQ(FunctionName(old, 7), "07 Alert");
  EXPECT_EQ(old.functionTiming[7].durationSeconds, 180u);
  EXPECT_EQ(old.functionTiming[7].reactivationSeconds, 0u);  // the timings were cleared first
  EXPECT_EQ(FunctionName(old, 1), "X");                     // one character: kept
  // The old layout had no names for codes 51 to 200. They are given their number and a space as a
  // name, for example "51 ", and a duration of zero.
  for (size_t code : {51, 120, 200}) {
    EXPECT_EQ(FunctionName(old, code), std::to_string(code) + " ") << code;
    EXPECT_EQ(old.functionTiming[code].durationSeconds, 0u);
  }

  // A file with its own names 51..200 keeps them, split.
  auto named = ZeroRecord();
  platform::CopyU16(named->functionNames[50], sizeof named->functionNames[50], u"51 Flood-45");
  platform::CopyU16(named->functionNames[6], sizeof named->functionNames[6], u"07 Alert");
  const std::string laterBytes = Converted(*named, 2389984);
  const BaseRecord& later = AsRecord(laterBytes);
  EXPECT_EQ(FunctionName(later, 51), "51 Flood");
  EXPECT_EQ(later.functionTiming[51].durationSeconds, 45u);
  EXPECT_EQ(FunctionName(later, 7), "07 Alert");
  // An empty name in a file that has its own names stays empty; it does not get the number that
  // the older files get.
  EXPECT_EQ(FunctionName(later, 52), "");
}

// Every code's name numbered as "%02d %s" formats it, cut to the field: names
// of every length up to past the field, with and without number and duration.
TEST(ConvertBaseBytesTest, SplitNamesAreNumberedAsTheFormatterNumbersThem) {
  // The stored texts mix three forms: two of every three codes have a number and the duration 7,
  // and every third code has the bare name. The result must be what the formatter would make of
  // number and name, cut to the field.
  auto named = ZeroRecord();
  std::vector<std::u16string> names(201);
  for (size_t code = 1; code <= 200; ++code) {
    // Some of surrogate pairs, cut between them or not at the field's end.
    const std::u16string fill = code % 5 == 0 ? u"\xD83D\xDE00" : std::u16string(1, static_cast<char16_t>(u'a' + code % 26));
    // The wanted length is code * 37 % 260, which spreads the lengths from short ones to some
    // longer than the field. Code 7 gives 259, more than the 256 units a field has. A surrogate
    // pair adds two units, so such a name can end one unit longer: code 10 asks for 110 and gets
    // 111.
    std::u16string name = u"N";
    while (name.size() < code * 37 % 260) name += fill;
    const std::u16string text = code % 3 == 0 ? name : platform::FormatW(u"%d %s-%d", static_cast<int>(code), name, 7);
    char16_t stored[256];
    platform::CopyU16(stored, sizeof stored, text);
    std::memcpy(named->functionNames[code - 1], stored, sizeof stored);
    const std::u16string held = platform::FieldTextU16(stored, 256);  // the name as far as the field holds it
    // Skips the number and its space, two units for code 7 and four for code 100, and takes the
    // name only as far as the field kept it. For a long name the field has already cut off the
    // duration and the name's end, so the expected text must start from what was stored and not
    // from the full name.
    names[code] = held.substr(code % 3 == 0 ? 0 : 1 + std::to_string(code).size(), std::min(name.size(), held.size()));
  }
  const std::string laterBytes = Converted(*named, 2389984);
  const std::string earlierBytes = Converted(*ZeroRecord(), 2300000);  // the numbers 51..200 of their own
  for (size_t code = 1; code <= 200; ++code) {
    char16_t expected[256] = {};
    platform::CopyU16(expected, sizeof expected, platform::FormatW(u"%02d %s", static_cast<int>(code), names[code]));
    EXPECT_EQ(FunctionName(AsRecord(laterBytes), code), platform::U16ToUtf8(platform::FieldTextU16(expected, 256)))
        << code;
    // In a file of 2,300,000 bytes the names from 51 on are made by the conversion, so an all-zero
    // record must give just the number and a space for them.
    if (code > 50) EXPECT_EQ(FunctionName(AsRecord(earlierBytes), code), platform::U16ToUtf8(platform::FormatW(u"%02d ", static_cast<int>(code))));
  }
}

// ---- The file steps ------------------------------------------------------------

std::string ErrorLogText() {
  // Joins all log files of the folder, so a test can look for a message without knowing the name
  // of the file it went to.
  std::string all;
  for (const std::string& name : platform::ListFiles(LogFolder, "*.log")) {
    std::string text;
    platform::ReadWholeFile(platform::JoinPath(LogFolder, name), text);
    all += text;
  }
  return all;
}

// Gives each test its own data and program folders, a fixed clock, a recorder for message boxes
// and fresh settings buffers.
class StartupMigrationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(AllocateStartupBuffers());
    // MigrateDataFolder, MoveFirstRunFiles and MoveMapBitmaps take their source from this global,
    // so it has to point at the temporary folder before any of them is called.
    ProgramFolder = program_.path();
    RtuCount = 0;
  }
  // Clears the globals while the members still exist. ProgramFolder would otherwise name the
  // folder of a finished test, and an RtuCount left over would change how the next test's rtu.dat
  // is read.
  void TearDown() override {
    FreeStartupBuffers();
    ProgramFolder.clear();
    RtuCount = 0;
  }
  static std::string Data(std::string_view name) { return platform::JoinPath(DataFolder, name); }
  std::string Program(std::string_view name) const { return program_.File(name); }
  // The place where a conversion puts the original of a data file before it replaces it.
  static std::string Kept(std::string_view name) {
    return platform::JoinPath(platform::JoinPath(DataFolder, kPreMigrationFolder), name);
  }
  // A file that is not there reads as an empty string, which the tests use to check that no copy
  // was kept. Where missing and empty must be told apart, they ask FileExists instead.
  static std::string Read(const std::string& path) {
    std::string bytes;
    platform::ReadWholeFile(path, bytes);
    return bytes;
  }
  // A failed ASSERT here leaves only this helper and not the test that called it, so the test runs
  // on after the failure has been recorded.
  static void Put(const std::string& path, std::string_view bytes) {
    ASSERT_TRUE(platform::WriteFileAtomic(path, bytes)) << path;
  }

  // Members are built in this order and destroyed in reverse, so the fake clock is in place before
  // the station is built and outlasts it.
  testing_support::FakeClock clock_;
  shell_testing::TempShellStation station_;
  ScriptedUi ui_;
  testing_support::TempFolder program_;
};

TEST_F(StartupMigrationTest, BaseFilesOfEachKindAreConvertedCutKeptOrRefused) {
  auto rec = ZeroRecord();
  std::strcpy(rec->stationName, "North");
  std::strcpy(rec->maxRtuNumberText, "12");
  const std::string current(reinterpret_cast<const char*>(rec.get()), kBase);
  struct Case {
    std::string bytes;
    bool starts;
    bool kept;  // the original is in pre-migration/
  };
  // The four kinds are an older layout, a current record with 100 bytes too many, an exact one,
  // and one a byte shorter than the shortest accepted file. The first two change the file, so the
  // original must be kept; the last must stay on the disk unchanged.
  const Case cases[] = {
      {AgeBaseRecord(*rec, 2300000), true, true},
      {current + std::string(100, 'z'), true, true},  // cut only once kept
      {current, true, false},
      {current.substr(0, kShortestBaseFile - 1), false, false},  // no settings record: the start stops
  };
  for (const Case& c : cases) {
    // Removes the copy the previous case left, so a copy found afterwards belongs to this case.
    platform::DeleteFile(Kept("base.dat"));
    Put(Data("base.dat"), c.bytes);
    // Wiped so that the station name checked below can only come from the file this case reads.
    std::memset(ActiveSettings, 0, kBase);
    ConvertDataFiles();
    const std::string now = Read(Data("base.dat"));
    EXPECT_EQ(Read(Kept("base.dat")), c.kept ? c.bytes : "") << c.bytes.size();
    if (c.starts) {
      EXPECT_EQ(now.size(), kBase);
      EXPECT_STREQ(ActiveSettings->stationName, "North");
      EXPECT_STREQ(StartupSettings->maxRtuNumberText, "12");
      // Memory and file must hold the same bytes: a conversion that updated only one of them would
      // show at the next start.
      EXPECT_EQ(std::memcmp(ActiveSettings, now.data(), kBase), 0);
    } else {
      EXPECT_EQ(now, c.bytes);
      ASSERT_FALSE(ui_.Questions().empty());
      EXPECT_EQ(ui_.Questions().back().flags, MB_ICONSTOP);
    }
  }
}

TEST_F(StartupMigrationTest, ACurrentRecordIsRewrittenOnlyToClearTheExtendedRange) {
  // Only the value 1 is cleared. 0 and 2 must pass through, both in the file and in
  // ActiveSettings.
  for (uint8_t extended : {0, 1, 2}) {
    auto rec = ZeroRecord();
    rec->extendedRange = extended;
    std::strcpy(rec->stationName, "South");
    const std::string bytes(reinterpret_cast<const char*>(rec.get()), kBase);
    Put(Data("base.dat"), bytes);
    const auto before = platform::FileStampOf(Data("base.dat"));
    ConvertDataFiles();
    std::string want = bytes;
    if (extended == 1) want[offsetof(BaseRecord, extendedRange)] = 0;
    const std::string now = Read(Data("base.dat"));
    EXPECT_EQ(now.size(), kBase);
    EXPECT_TRUE(now == want) << int{extended};
    // The same file stamp as before means the file was not written at all, which comparing the
    // content alone could not show. For the value 1 the stamp must differ.
    EXPECT_EQ(platform::FileStampOf(Data("base.dat")) == before, extended != 1) << int{extended};
    EXPECT_EQ(ActiveSettings->extendedRange, extended == 1 ? 0 : extended);
    // Clearing this one byte is no layout change, so no copy of the original is made.
    EXPECT_FALSE(platform::FileExists(Kept("base.dat")));
  }
}

TEST_F(StartupMigrationTest, EveryStartRenamesTheIoBoardFileUnlessItWasRenamedBefore) {
  auto rec = ZeroRecord();
  Put(Data("base.dat"), std::string(reinterpret_cast<const char*>(rec.get()), kBase));
  Put(Data("ioboard.dat"), "old board");
  ConvertDataFiles();
  EXPECT_FALSE(platform::FileExists(Data("ioboard.dat")));
  EXPECT_EQ(Read(Data("ioboard.dat1")), "old board");
  // The new name is taken by now. The second start must leave both files alone, as a rename would
  // destroy the board file saved first.
  Put(Data("ioboard.dat"), "second");
  ConvertDataFiles();
  EXPECT_EQ(Read(Data("ioboard.dat")), "second");
  EXPECT_EQ(Read(Data("ioboard.dat1")), "old board");
}

// The key moves from the settings record to the [encryption] section only if the record has one,
// the section has none and it can be sealed. In the other cases the ini file must end as it began,
// with no mode written.
TEST_F(StartupMigrationTest, TheLegacyLinkKeyIsStoredSealedOnlyWhenThereIsOneAndNoKeyYet) {
  struct Case {
    const char* name;
    uint8_t firstByte;   // 0: an all-zero legacy key
    const char* stored;  // [encryption] "key" before, nullptr for none
    bool masterKey;
    bool moved;
  };
  // An empty stored value counts as no key, so that case moves like the one without an entry.
  // Without a master key the move is given up, and the key is not written in plain text instead.
  const Case cases[] = {
      {"moved", 7, nullptr, true, true},
      {"empty value", 7, "", true, true},
      {"all zero", 0, nullptr, true, false},
      {"a key already", 7, "001-002", true, false},
      {"cannot be sealed", 7, nullptr, false, false},
  };
  for (const Case& c : cases) {
    platform::DeleteFile(MainIniPath());
    platform::DeleteFile(Data(kMasterKeyFileName));
    if (c.masterKey) ProtectStoredSecrets();
    if (c.stored != nullptr) ASSERT_TRUE(platform::WriteIniString("encryption", "key", c.stored, MainIniPath()));
    std::memset(ActiveSettings, 0, kBase);
    // With a first byte of 7 the sixteen bytes are 7, 23, 39 and so on up to 247. Steps of 16 keep
    // them all different and within a byte, so a lost or swapped byte changes the text compared
    // below.
    for (uint8_t i = 0; i < 16; ++i) ActiveSettings->legacyLinkKey[i] = c.firstByte == 0 ? 0 : static_cast<uint8_t>(c.firstByte + i * 16);
    MoveEncryptionKey();
    char value[256] = {};
    platform::GetIniString("encryption", "key", "", value, sizeof value, MainIniPath());
    char mode[32] = {};
    platform::GetIniString("encryption", "mode", "", mode, sizeof mode, MainIniPath());
    if (c.moved) {
      EXPECT_EQ(std::string(value).rfind("v2:", 0), 0u) << c.name;  // never in the clear
      // Deciphers in place: from here on value holds the plain text, three decimal digits for each
      // byte joined by hyphens. The check of the "v2:" prefix therefore has to stand before this
      // line.
      EXPECT_GT(DecipherSecret(value), 0) << c.name;
      EXPECT_STREQ(value, "007-023-039-055-071-087-103-119-135-151-167-183-199-215-231-247") << c.name;
      EXPECT_STREQ(mode, "legacy");
    } else {
      EXPECT_STREQ(value, c.stored != nullptr ? c.stored : "") << c.name;
      EXPECT_STREQ(mode, "") << c.name;
    }
  }
}

// ---- rtu.dat ---------------------------------------------------------------------

std::string CurrentRecords(uint32_t count, const std::function<void(RtuRecord&, uint32_t)>& fill) {
  // Builds the bytes of an rtu.dat in the current layout, one record after the other with the
  // numbers "001", "002" and so on. One buffer serves all records and is cleared each time, so
  // nothing fill wrote for one record leaks into the next. fill runs after the number is set and
  // may overwrite it.
  std::string out;
  auto rec = std::make_unique<RtuRecord>();
  for (uint32_t i = 0; i < count; ++i) {
    std::memset(rec.get(), 0, sizeof *rec);
    std::snprintf(rec->numberText, sizeof rec->numberText, "%03u", i + 1);
    fill(*rec, i);
    out.append(reinterpret_cast<const char*>(rec.get()), sizeof *rec);
  }
  return out;
}

// Functions count from 1 here and from 0 in the record. An empty text still uses up a slot, so a
// gap can be made in the middle of a table. The list must not have more texts than the function
// has slots.
void SetOpcodes(RtuRecord& rec, int function, std::initializer_list<const char*> texts) {
  int slot = 0;
  for (const char* text : texts) std::strcpy(rec.functions[function - 1].opcodes[slot++], text);
}

// The default "-" sets a missing key apart from one that is there but empty.
std::string RtuIni(uint32_t number, const char* key) {
  char16_t value[256] = {};
  platform::GetIniString(platform::FormatW(u"RTU %03u", number).c_str(), platform::Cp1252ToU16(key).c_str(), u"-", value,
                         sizeof value, platform::JoinPath(DataFolder, "rtu.ini"));
  return platform::U16ToUtf8(value);
}

TEST_F(StartupMigrationTest, ConvertRtuFileEndsByBringingRtuDatToTheRtuCount) {
  struct Case {
    int64_t before;  // bytes of rtu.dat, -1 for none
    uint32_t rtuCount;
    int64_t after;
    std::vector<std::string> pushes;
  };
  const int64_t record = kRtuRecordSize;
  // The other tests use a temporary program folder, but here the real one is needed because a
  // missing rtu.dat is made from its rtu.dfl.
  ProgramFolder = platform::ProgramFolder();  // where rtu.dfl is
  // Shrinking from 12 to 10 records gives one client notice and one cloud push, both with the
  // number 12, while growing gives none. The last case is 250,000 bytes, which for a count of 10
  // reads as records of 25,000 bytes and so as an older layout.
  const Case cases[] = {
      {-1, 12, 12 * record, {}},  // rtu.dfl's 10 records, then 2 more
      {12 * record, 10, 10 * record, {"NotifyRestClient(type 10, number 12)", "QueueCloudPush(type 10, number 12)"}},
      {12 * record, 14, 14 * record, {}},  // current records after a count change: kept, then grown
      {10 * 25000, 10, 10 * record, {}},   // older records: rebuilt
  };
  for (const Case& c : cases) {
    const std::string rtuFile = platform::JoinPath(DataFolder, "rtu.dat");
    platform::DeleteFile(rtuFile);
    platform::DeleteFile(Kept("rtu.dat"));
    if (c.before >= 0) {
      // Two default contents in a row give enough bytes to cut every size in the table from.
      ASSERT_TRUE(platform::WriteFileAtomic(rtuFile, DefaultRtuFileContents() + DefaultRtuFileContents()));
      ASSERT_TRUE(platform::CutFile(rtuFile, c.before));
    }
    RtuCount = c.rtuCount;
    // Throws away the calls recorded so far, so the list compared below has only those
    // ConvertRtuFile makes.
    TakeTestCalls();
    EXPECT_EQ(ConvertRtuFile(nullptr), 1);
    EXPECT_EQ(platform::FileSize(rtuFile), c.after) << c.before;
    EXPECT_EQ(TakeTestCalls(), c.pushes) << c.before;
    EXPECT_TRUE(platform::FileExists(platform::JoinPath(DataFolder, "rtu1.dat"))) << c.before;
  }
}

TEST_F(StartupMigrationTest, TenOldRecordsBecomeCurrentOnesWithTheirTablesInRtuIni) {
  // The empty fourth opcode is deliberate: the export must stop there and leave out the "STEADY"
  // behind it.
  const std::string current = CurrentRecords(10, [](RtuRecord& rec, uint32_t i) {
    std::snprintf(rec.stationName, sizeof rec.stationName, "Site %u", i + 1);
    std::snprintf(rec.stationAddress, sizeof rec.stationAddress, "Road %u", i + 1);
    std::strcpy(rec.unitType, "Siren-400");
    std::strcpy(rec.relayRoute1[0], "004");
    SetOpcodes(rec, 1, {"ARM", "WAIL", "CANCEL", "", "STEADY"});
  });
  // Both sizes are below 26,988 bytes, so names and opcode tables still have to be exported to
  // rtu.ini. Copy and ini file are removed first, so each size is judged by its own output.
  for (size_t oldSize : {25000, 26000}) {
    platform::DeleteFile(Kept("rtu.dat"));
    platform::DeleteFile(platform::JoinPath(DataFolder, "rtu.ini"));
    const std::string old = AgeRtuRecords(current, oldSize);
    Put(Data("rtu.dat"), old);
    RtuCount = 10;
    testing_support::RenameWatch watch(DataFolder);
    ConvertRtuFile(nullptr);
    EXPECT_EQ(platform::FileSize(Data("rtu.dat")), 280480) << oldSize;
    EXPECT_EQ(watch.Count("rtu.ini"), 1) << oldSize;  // the ten sections in one rewrite
    EXPECT_EQ(Read(Kept("rtu.dat")), old);
    const std::string now = Read(Data("rtu.dat"));
    // The fields of the old record are at their current places.
    for (uint32_t i = 0; i < 10; ++i) {
      const auto* rec = reinterpret_cast<const RtuRecord*>(now.data() + i * kRtuRecordSize);
      EXPECT_EQ(std::string(rec->stationAddress), "Road " + std::to_string(i + 1));
      EXPECT_STREQ(rec->relayRoute1[0], "004");
      EXPECT_STREQ(rec->functions[0].opcodes[1], "WAIL");
      EXPECT_EQ(RtuIni(i + 1, "Name"), "Site " + std::to_string(i + 1));
      EXPECT_EQ(RtuIni(i + 1, "Address"), "Road " + std::to_string(i + 1));
      // "WAIL" stands in the second slot and its opcode number is 2, so the key Code01_Opcode02
      // holds "02". The original text goes under the matching String key.
      EXPECT_EQ(RtuIni(i + 1, "Code01_Opcode02"), "02");
      EXPECT_EQ(RtuIni(i + 1, "Code01_String03"), "CANCEL");
      EXPECT_EQ(RtuIni(i + 1, "Code01_Opcode04"), "-");  // the table ends at the first unknown text
    }
    const std::string ini = Read(platform::JoinPath(DataFolder, "rtu.ini"));
    // Searches the raw file for "RTU 011" in UTF-16, two bytes a character, to make sure no
    // eleventh section was written. The length 14 is given because the text has zero bytes inside,
    // and the literal is split so that a zero byte followed by a digit is not read as one octal
    // escape.
    EXPECT_EQ(ini.find(std::string("R\0T\0U\0 \0""0\0""1\0""1\0", 14)), std::string::npos);
  }
  // From 26,988 bytes on the names are rtu.ini's own: nothing is exported.
  platform::DeleteFile(platform::JoinPath(DataFolder, "rtu.ini"));
  Put(Data("rtu.dat"), AgeRtuRecords(current, 27000));
  ConvertRtuFile(nullptr);
  EXPECT_EQ(platform::FileSize(Data("rtu.dat")), 280480);
  EXPECT_FALSE(platform::FileExists(platform::JoinPath(DataFolder, "rtu.ini")));
}

TEST_F(StartupMigrationTest, SmallOldRecordsAreReadInThreePartsAndTheirSectionsReplaced) {
  const std::string current = CurrentRecords(3, [](RtuRecord& rec, uint32_t i) {
    std::snprintf(rec.stationName, sizeof rec.stationName, "Small %u", i + 1);
    std::strcpy(rec.stationAddress, "Hill");
    std::strcpy(rec.unitType, "Siren-1");
  });
  // A key from before the conversion. It must be gone afterwards, which shows that the export
  // replaces the section and does not merge into it.
  ASSERT_TRUE(platform::WriteIniString(u"RTU 002", u"Status", u"Old", platform::JoinPath(DataFolder, "rtu.ini")));
  Put(Data("rtu.dat"), AgeRtuRecords(current, 1000));
  RtuCount = 3;
  ConvertRtuFile(nullptr);
  const std::string now = Read(Data("rtu.dat"));
  ASSERT_EQ(now.size(), 3 * kRtuRecordSize);
  // The first 600 bytes of the first record are at the same offsets in both layouts, while
  // unitType, checked next in the second record, has to be found at its own place.
  EXPECT_EQ(now.substr(0, 600), current.substr(0, 600));
  EXPECT_STREQ(reinterpret_cast<const RtuRecord*>(now.data() + kRtuRecordSize)->unitType, "Siren-1");
  EXPECT_EQ(RtuIni(2, "Name"), "Small 2");
  EXPECT_EQ(RtuIni(2, "Status"), "-");  // the section was replaced whole
}

// Sound behaviour: only a file of records of one older size for the count is
// rebuilt; any other is kept as it is, reported, and not resized.
TEST_F(StartupMigrationTest, RtuFilesThatAreNoOldRecordsForTheCountAreLeftAsTheyAre) {
  struct Case {
    int64_t size;
    uint32_t count;
  };
  // The sizes fail in different ways. 250,007 bytes do not divide by 10, a count of 0 gives no
  // record size, 600 bytes for 10 would mean records of just 60 bytes, and 250,000 bytes for 7
  // leave a remainder of 2.
  const Case cases[] = {{10 * 25000 + 7, 10}, {10 * 25000, 0}, {10 * 60, 10}, {10 * 25000, 7}};
  for (const Case& c : cases) {
    const std::string bytes(static_cast<size_t>(c.size), 'r');
    Put(Data("rtu.dat"), bytes);
    RtuCount = c.count;
    const size_t questions = ui_.Questions().size();
    EXPECT_EQ(ConvertRtuFile(nullptr), 1);
    EXPECT_EQ(Read(Data("rtu.dat")), bytes) << c.size << " for " << c.count;
    EXPECT_FALSE(platform::FileExists(Kept("rtu.dat")));
    // One message for each refused file, no more. The count from before is needed because the
    // recorder keeps the questions of the earlier cases.
    ASSERT_EQ(ui_.Questions().size(), questions + 1) << c.size;
    EXPECT_EQ(ui_.Questions().back().flags, MB_ICONSTOP);
  }
  EXPECT_NE(ErrorLogText().find("rtu.dat of 250007 bytes"), std::string::npos);
}

// An opcode text is looked up in one of two tables, chosen by the flag, and gives its number or
// -1. Most entries must match the whole text, so "ARMED" is unknown, but a few that carry a
// parameter are found anywhere in it, so "DELAY-10" is found as "DELAY". The second half checks
// how many slots of a function are exported when such parameters use some of them.
TEST(RtuExportTest, OpcodeTablesAndTheSlotsParametersTake) {
  struct Case {
    const char* text;
    bool nx;
    int32_t number;
  };
  const Case cases[] = {
      {"ARM", false, 0},          {"ARMED", false, -1},          {"WAIL", false, 2},
      {"PLAY DIGITAL VOICE 3", false, 9}, {"HI POWER MODE", false, 21}, {"POWER 5", false, 22},
      {"DELAY-10", false, 23},    {"AZ-90", false, 24},          {"REPEAT START 3", false, 42},
      {"REPEAT END", false, 43},  {"RELAY #4 LATCH", false, 41}, {"QUIET TEST", false, 13},
      {"QUIET TEST", true, 11},   {"RELAY 1", true, 19},         {"RELAY #2 OFF", true, 24},
      {"POWER HIGH", true, 17},   {"REPEAT START", true, 25},    {"PA OUTPUT", true, -1},
      {"", false, -1},
  };
  for (const Case& c : cases) EXPECT_EQ(OpcodeNumber(c.text, c.nx), c.number) << c.text << " " << c.nx;
  // Every text of both tables, then the same with a character before or
  // after: only an entry found within a text still matches, the first one.
  const char* const tableA[] = {
      "ARM", "DISARM", "WAIL", "PULSED WAIL", "ALT WAIL", "STEADY", "PULSED STEADY", "ALT STEADY", "AUXILIARY",
      "DIGITAL VOICE", "DYNAMIC VOICE", "PA OUTPUT", "PLAY RECORDED PA", "QUIET TEST", "CANCEL", "REPORT",
      "MASTER RESET", "PLUS PHASE", "MINUS PHASE", "PHASE OFF", "LOW POWER MODE", "HI POWER MODE", "POWER", "DELAY",
      "AZ", "RECORD PA", "ZONE A", "ZONE B", "ZONE C", "ZONE D", "RELAY #1 ON", "RELAY #1 OFF", "RELAY #2 ON",
      "RELAY #2 OFF", "RELAY #3 ON", "RELAY #3 OFF", "RELAY #4 ON", "RELAY #4 OFF", "RELAY #1 LATCH",
      "RELAY #2 LATCH", "RELAY #3 LATCH", "RELAY #4 LATCH", "REPEAT START", "REPEAT END"};
  // The numbers are written out because they do not follow the order of the list: "RELAY #1 ON" is
  // the twentieth entry but has the number 21, and "RELAY 1", further down, has 19. In tableA the
  // number is simply the position.
  const Case tableB[] = {
      {"ARM", true, 0},           {"DISARM", true, 1},          {"WAIL", true, 2},          {"PULSED WAIL", true, 3},
      {"ALT WAIL", true, 4},      {"STEADY", true, 5},          {"PULSED STEADY", true, 6}, {"ALT STEADY", true, 7},
      {"AUXILIARY", true, 8},     {"DIGITAL VOICE", true, 9},   {"DYNAMIC VOICE", true, 10}, {"QUIET TEST", true, 11},
      {"CANCEL", true, 12},       {"MASTER RESET", true, 13},   {"PHASE OFF", true, 14},    {"LOW POWER MODE", true, 15},
      {"HI POWER MODE", true, 16}, {"POWER", true, 17},         {"DELAY", true, 18},        {"RELAY #1 ON", true, 21},
      {"RELAY #1 OFF", true, 22}, {"RELAY #2 ON", true, 23},    {"RELAY #2 OFF", true, 24}, {"RELAY 1", true, 19},
      {"RELAY 2", true, 20},      {"REPEAT START", true, 25},   {"REPEAT END", true, 26}};
  // A second, simple form of the rule for texts that are no exact entry: the first name in the
  // list that occurs anywhere in the text decides. The order of the list is therefore part of the
  // expectation.
  auto within = [](const std::string& text, bool nx) {
    const std::vector<std::pair<const char*, int32_t>> found =
        nx ? std::vector<std::pair<const char*, int32_t>>{{"DIGITAL VOICE", 9}, {"POWER", 17}, {"DELAY", 18},
                                                          {"REPEAT START", 25}}
           : std::vector<std::pair<const char*, int32_t>>{{"DIGITAL VOICE", 9}, {"POWER", 22}, {"DELAY", 23},
                                                          {"AZ", 24}, {"REPEAT START", 42}};
    for (const auto& [part, number] : found) {
      if (text.find(part) != std::string::npos) return number;
    }
    return -1;
  };
  std::vector<Case> all;
  for (size_t i = 0; i < std::size(tableA); ++i) all.push_back({tableA[i], false, static_cast<int32_t>(i)});
  all.insert(all.end(), std::begin(tableB), std::end(tableB));
  for (const Case& c : all) {
    EXPECT_EQ(OpcodeNumber(c.text, c.nx), c.number) << c.text << " " << c.nx;
    // Asks the other table for the same text, once from the literal and once from a string object;
    // the answer must not depend on where the text is stored.
    EXPECT_EQ(OpcodeNumber(c.text, !c.nx), OpcodeNumber(std::string(c.text), !c.nx));
    // Each changed text stops being an exact entry. "XWAIL" becomes unknown, while "I POWER MODE",
    // which is "HI POWER MODE" without its first letter, falls back to the "POWER" inside it and
    // gives 22 in place of 21.
    for (const std::string& text : {std::string("X") + c.text, c.text + std::string(" "), c.text + std::string("-90"),
                                    std::string(20, 'Q') + c.text, std::string(c.text).substr(1)}) {
      EXPECT_EQ(OpcodeNumber(text, c.nx), within(text, c.nx)) << text << " " << c.nx;
    }
  }
  // The order of the table decides, not the order in the text: "AZ DELAY" gives 23 because "DELAY"
  // is tried before "AZ".
  const Case mixed[] = {{"DELAY POWER", false, 22}, {"AZ DELAY", false, 23}, {"AZ DELAY", true, 18},
                        {"REPEAT START POWER", false, 22}, {"POWER DIGITAL VOICE", true, 9}, {"AZ", true, -1},
                        {"PLAY RECORDED PA!", false, -1}, {"RELAY #1 ON", true, 21}, {"ZONE A", true, -1}};
  for (const Case& c : mixed) EXPECT_EQ(OpcodeNumber(c.text, c.nx), c.number) << c.text << " " << c.nx;

  struct Table {
    const char* unitType;
    std::vector<const char*> opcodes;
    int exported;  // opcodes written for function 1
  };
  // A full function of 20 plain opcodes. Each variant below changes a single slot, so the
  // difference in the exported count comes from that one text.
  const std::vector<const char*> twenty(20, "WAIL");
  std::vector<const char*> delayed = twenty;
  delayed[0] = "DELAY-5";
  std::vector<const char*> azimuth = twenty;
  azimuth[3] = "AZ-180";
  std::vector<const char*> voice = twenty;
  voice[0] = "DIGITAL VOICE-16";
  std::vector<const char*> lowVoice = twenty;
  lowVoice[0] = "DIGITAL VOICE-15";
  std::vector<const char*> relay = twenty;
  relay[0] = "RELAY 2";
  // Parameters cost slots at the end of the table: a delay takes one, leaving 19, and an azimuth
  // takes two, leaving 18. A digital voice number takes one from 16 on but none at 15. "RELAY 2"
  // takes three where the table knows it; in the other table it is unknown, and in the first slot
  // that ends the export at once with 0. The last four unit types export no opcodes at all.
  const Table tables[] = {
      {"Siren-400", twenty, 20},        {"Siren-400", delayed, 19},    {"Siren-400", azimuth, 18},
      {"Siren-400", voice, 19},         {"Siren-400", lowVoice, 20},   {"Orvalent-NX", relay, 17},
      {"Siren-400", relay, 0},          {"KTW Repeater", twenty, 0},   {"DIV-800", twenty, 0},
      {"F-100", twenty, 0},             {"BASE-901", twenty, 0},
  };
  for (const Table& t : tables) {
    // A new folder for each row, so no key of an earlier row is counted.
    testing_support::TempFolder folder;
    auto rec = std::make_unique<RtuRecord>();
    std::memset(rec.get(), 0, sizeof *rec);
    std::strcpy(rec->unitType, t.unitType);
    for (size_t i = 0; i < t.opcodes.size(); ++i) std::strcpy(rec->functions[0].opcodes[i], t.opcodes[i]);
    const std::string ini = folder.File("rtu.ini");
    // The record's number text is empty here, so the section "RTU 001" read below comes from the
    // record's position in the bytes and not from a field.
    ASSERT_TRUE(platform::WriteIniEdit(RtuExportEdit({reinterpret_cast<const char*>(rec.get()), sizeof *rec}), ini));
    int exported = 0;
    for (int slot = 1; slot <= 20; ++slot) {
      char16_t value[64] = {};
      platform::GetIniString(u"RTU 001", platform::FormatW(u"Code01_Opcode%02d", slot).c_str(), u"", value, sizeof value,
                             ini);
      if (value[0] != 0) ++exported;
    }
    EXPECT_EQ(exported, t.exported) << t.unitType << " " << t.opcodes[0];
  }
}

// The export's sections, keys and numbers are the texts the formatter makes of
// them: the same file as an edit made through FormatW.
TEST(RtuExportTest, SectionsKeysAndNumbersAsTheFormatterWritesThem) {
  // None of these texts takes extra slots, so the limit for parameters stays out of the
  // comparison. "ZONE D" is missing from the second table, so in the middle record the lists also
  // end early.
  const char* const texts[] = {"ARM", "WAIL", "AUXILIARY", "DYNAMIC VOICE", "MASTER RESET", "HI POWER MODE",
                               "ZONE D", "RELAY #4 OFF", "RELAY #4 LATCH", "REPEAT END"};
  std::string rebuilt(3 * kRtuRecordSize, '\0');
  for (size_t r = 0; r < 3; ++r) {
    auto* rec = reinterpret_cast<RtuRecord*>(rebuilt.data() + r * kRtuRecordSize);
    std::strcpy(rec->stationName, "Hill");
    std::strcpy(rec->unitType, r == 1 ? "Orvalent-NX" : "Siren-400");
    for (size_t f = 0; f < 50; ++f) {
      // The number of filled slots runs from 20 down to 14 and starts over every seven functions,
      // so the export meets full tables as well as ones ending at an empty slot.
      for (size_t slot = 0; slot < 20 - f % 7; ++slot) std::strcpy(rec->functions[f].opcodes[slot], texts[(f + slot) % 10]);
    }
  }
  platform::IniEdit expected;
  for (uint32_t r = 0; r < 3; ++r) {
    const auto* rec = reinterpret_cast<const RtuRecord*>(rebuilt.data() + r * kRtuRecordSize);
    const std::u16string section = platform::FormatW(u"RTU %03u", r + 1);
    // The section is deleted before its keys are set, as the export replaces whole sections; the
    // other way round the new keys would be lost.
    expected.DeleteSection(section);
    expected.Set(section, u"Name", u"Hill");
    expected.Set(section, u"Address", u"");
    for (int f = 1; f <= 50; ++f) {
      for (int slot = 1; slot <= 20 - (f - 1) % 7; ++slot) {
        const char* text = rec->functions[f - 1].opcodes[slot - 1];
        const int32_t number = OpcodeNumber(text, r == 1);
        // The first unknown text ends the function's table, even if known ones follow it.
        if (number < 0) break;
        expected.Set(section, platform::FormatW(u"Code%02d_Opcode%02d", f, slot), platform::FormatW(u"%02d", number));
        expected.Set(section, platform::FormatW(u"Code%02d_String%02d", f, slot), platform::Cp1252ToU16(text));
      }
    }
  }
  testing_support::TempFolder folder;
  ASSERT_TRUE(platform::WriteIniEdit(RtuExportEdit(rebuilt), folder.File("got.ini")));
  ASSERT_TRUE(platform::WriteIniEdit(expected, folder.File("expected.ini")));
  std::string got;
  std::string want;
  ASSERT_TRUE(platform::ReadWholeFile(folder.File("got.ini"), got));
  ASSERT_TRUE(platform::ReadWholeFile(folder.File("expected.ini"), want));
  // Guards against two files that agree only because both are nearly empty.
  EXPECT_GT(want.size(), 50000u);
  // Compared as a plain truth value so that a failure does not print both files in full.
  EXPECT_TRUE(got == want);
}

// Into a string kept from the last rebuild (its bytes stale, its size
// another), the bytes RebuildRtuBytes gives.
TEST(RtuExportTest, RebuildIntoAKeptStringTheSameBytes) {
  // The three extra bytes make the input end in the middle of a record, so an incomplete tail is
  // covered as well.
  std::string old(5 * kWholeOldRtuRecord + 3, '\0');
  for (size_t i = 0; i < old.size(); ++i) old[i] = static_cast<char>((i * 7 + i / 251) % 255 + 1);
  std::string kept(6 * kRtuRecordSize + 5, '\xAB');
  // The record sizes lie on both sides of the limits between the layouts, each limit itself and
  // the size one below it, plus one size in between.
  for (const size_t record : {kShortestOldRtuRecord - 1, kShortestOldRtuRecord, size_t{1000}, kWholeOldRtuRecord - 1,
                              kWholeOldRtuRecord, size_t{kRtuRecordSize - 1}, size_t{kRtuRecordSize}}) {
    // No input, exactly one record, three records and one stray byte, and all there is.
    for (const size_t size : {size_t{0}, record, 3 * record + 1, old.size()}) {
      const std::string_view bytes = std::string_view(old).substr(0, size);
      RebuildRtuBytesInto(bytes, record, kept);
      EXPECT_TRUE(kept == RebuildRtuBytes(bytes, record)) << record << " " << size;
      std::memset(kept.data(), 0xAB, kept.size());
    }
  }
}

// ---- Folders and first-run files -------------------------------------------------------

TEST_F(StartupMigrationTest, TheOldInstallationIsCopiedOnceWithItsPathsPointedAtTheStationFolders) {
  // "media" is listed before "media/voices" so that the parent folder exists when the inner one is
  // made.
  for (const char* folder : {"data", "templates", "media", "firmware", "logs", "media/voices"}) {
    ASSERT_TRUE(platform::CreateFolder(Program(folder)));
  }
  Put(Program("data/varnett.ini"),
      "[logging]\r\nlocation=C:\\Program Files (x86)\\Old\\logs\r\n[strings]\r\nfilename=C:\\PROGRAM FILES "
      "(X86)\\Old\\data\\strings.txt\r\n[system]\r\nname=keep\r\n");
  // Two of the paths lie in the old program folder, one of them in other upper and lower case, and
  // must be rewritten to the media folder. The one on D: lies elsewhere and must stay as it is.
  Put(Program("data/sound.ini"),
      "[sound]\r\nalarm=C:\\Program Files (x86)\\Old\\media\\siren.wav\r\nstartup=D:\\sounds\\start.wav\r\n"
      "incoming=c:\\program files (x86)\\old\\MEDIA\\ring.wav\r\n");
  Put(Program("data/base.dat"), "old base");
  Put(Program("data/zone.dat"), "old zones");
  Put(Program("templates/templates.dat"), "old templates");
  Put(Program("media/siren.wav"), "wave");
  Put(Program("media/voices/v1.wav"), "voice");
  Put(Program("firmware/unit.bin"), "fw");
  Put(Program("logs/old.log"), "log");
  Put(Data("zone.dat"), "station zones");  // a station started before keeps its own

  clock_.SetLocal(2026, 3, 15, 9, 5, 7);
  MigrateDataFolder();
  // The marker holds the time of the migration. Once it has this text, later starts copy nothing,
  // as the end of the test shows.
  EXPECT_EQ(Read(Data("migration.txt")), "Data migration attempted on 03/15/26 09:05:07");
  EXPECT_EQ(Read(Data("base.dat")), "old base");
  EXPECT_EQ(Read(Data("zone.dat")), "station zones");
  EXPECT_NE(ErrorLogText().find("zone.dat kept"), std::string::npos);
  EXPECT_EQ(Read(platform::JoinPath(TemplatesFolder, "templates.dat")), "old templates");
  EXPECT_EQ(Read(platform::JoinPath(MediaFolder, "voices/v1.wav")), "voice");
  EXPECT_EQ(Read(platform::JoinPath(FirmwareFolder, "unit.bin")), "fw");
  EXPECT_EQ(Read(platform::JoinPath(LogFolder, "old.log")), "log");
  char value[512] = {};
  platform::GetIniString("logging", "location", "", value, sizeof value, MainIniPath());
  EXPECT_EQ(std::string(value), LogFolder);
  platform::GetIniString("strings", "filename", "", value, sizeof value, MainIniPath());
  EXPECT_EQ(std::string(value), platform::JoinPath(DataFolder, "strings.txt"));
  platform::GetIniString("system", "name", "", value, sizeof value, MainIniPath());
  EXPECT_STREQ(value, "keep");
  platform::GetIniString("sound", "alarm", "", value, sizeof value, SoundIniPath());
  EXPECT_EQ(std::string(value), platform::JoinPath(MediaFolder, "siren.wav"));
  platform::GetIniString("sound", "incoming", "", value, sizeof value, SoundIniPath());
  EXPECT_EQ(std::string(value), platform::JoinPath(MediaFolder, "ring.wav"));
  platform::GetIniString("sound", "startup", "", value, sizeof value, SoundIniPath());
  EXPECT_STREQ(value, "D:\\sounds\\start.wav");
  EXPECT_TRUE(ui_.Questions().empty());

  // A second start copies nothing.
  platform::DeleteFile(Data("base.dat"));
  Put(Program("data/new.dat"), "new");
  MigrateDataFolder();
  EXPECT_FALSE(platform::FileExists(Data("base.dat")));
  EXPECT_FALSE(platform::FileExists(Data("new.dat")));
}

// An empty migration.txt means the copy was begun but not finished, and the next start goes
// through it again. Files already copied stay, missing ones are added, and only then does the
// marker get its text. Writing the text at the beginning would make a broken-off migration look
// complete.
TEST_F(StartupMigrationTest, AMigrationKilledBeforeItsEndIsTakenUpAgainAtTheNextStart) {
  ASSERT_TRUE(platform::CreateFolder(Program("data")));
  ASSERT_TRUE(platform::CreateFolder(Program("media")));
  Put(Program("data/base.dat"), "old base");
  Put(Program("data/zone.dat"), "old zones");
  Put(Program("media/siren.wav"), "wave");
  // What a start killed in the data folder's copy leaves: the marker, still
  // empty, and the files copied so far.
  Put(Data("migration.txt"), "");
  Put(Data("base.dat"), "old base");

  clock_.SetLocal(2026, 3, 16, 10, 0, 0);
  MigrateDataFolder();
  EXPECT_EQ(Read(Data("zone.dat")), "old zones");
  EXPECT_EQ(Read(Data("base.dat")), "old base");
  EXPECT_EQ(Read(platform::JoinPath(MediaFolder, "siren.wav")), "wave");
  EXPECT_EQ(Read(Data("migration.txt")), "Data migration attempted on 03/16/26 10:00:00");
}

TEST_F(StartupMigrationTest, AFolderThatCannotBeCopiedIsReportedAndTheMigrationGoesOn) {
  EXPECT_EQ(IsFolder(program_.path()), 1);
  EXPECT_EQ(IsFolder(Program("none")), 0);
  // Copying a folder into one of its own subfolders would never come to an end, so it is refused
  // with 0. That makes it an easy way to force the failure message.
  EXPECT_EQ(CopyOldFolderInto(DataFolder, platform::JoinPath(DataFolder, "inner")), 0);  // into itself
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions().back().text, u_strings[1006]);
  EXPECT_EQ(ui_.Questions().back().caption, u_strings[30]);
  EXPECT_EQ(ui_.Questions().back().flags, MB_ICONEXCLAMATION);
  EXPECT_NE(ErrorLogText().find("Error moving data folder to ProgramData"), std::string::npos);
}

// A file moves only if the data folder has none of that name; otherwise the data folder's file
// stays and the program folder's one is set aside. Either way it leaves the program folder, so the
// next start does not meet it again.
TEST_F(StartupMigrationTest, FirstRunFilesMoveIntoTheDataFolderAndNeverReplaceItsOwn) {
  Put(Program("base.dat"), "program base");
  Put(Program("RTU.DAT"), "program rtu");
  Put(Data("rtu.dat"), "data rtu");
  Put(Program("alarmlog7.dat"), "archive");
  Put(Program("site.cvnc"), "vnc");
  Put(Program("other.dat"), "not a first-run file");
  Put(Data("eventmenu.ini"), "events");
  MoveFirstRunFiles();
  EXPECT_EQ(Read(Data("base.dat")), "program base");
  EXPECT_FALSE(platform::FileExists(Program("base.dat")));
  EXPECT_EQ(Read(Data("rtu.dat")), "data rtu");
  EXPECT_FALSE(platform::FileExists(Program("RTU.DAT")));
  // The name is matched without regard to case and stored in lower case. The extra "program"
  // folder keeps this file apart from the original that a later conversion of the data folder's
  // rtu.dat puts away.
  EXPECT_EQ(Read(Kept("program/rtu.dat")), "program rtu");
  EXPECT_FALSE(platform::FileExists(Kept("rtu.dat")));  // the place of the data folder's own original
  EXPECT_EQ(Read(Data("alarmlog7.dat")), "archive");
  EXPECT_EQ(Read(Data("site.cvnc")), "vnc");
  EXPECT_EQ(Read(Program("other.dat")), "not a first-run file");
  EXPECT_EQ(Read(Data("alertassist.ini")), "events");
  EXPECT_FALSE(platform::FileExists(Data("eventmenu.ini")));

  Put(Data("eventmenu.ini"), "newer events");  // alertassist.ini exists: kept
  MoveFirstRunFiles();
  EXPECT_EQ(Read(Data("alertassist.ini")), "events");
  EXPECT_EQ(Read(Data("eventmenu.ini")), "newer events");
}

// The list of map names ends at its first empty entry, here index 3, so the name at index 4 is not
// looked at. A name with a path in it is written to the log and passed over, but does not end the
// list: "South" after it is still handled.
TEST_F(StartupMigrationTest, MapPicturesMoveByBareNameOnly) {
  std::memset(ActiveSettings, 0, kBase);
  std::strcpy(ActiveSettings->mapNames[0], "North");
  std::strcpy(ActiveSettings->mapNames[1], "../../etc/x");
  std::strcpy(ActiveSettings->mapNames[2], "South");
  std::strcpy(ActiveSettings->mapNames[4], "Unnamed");  // after the first empty name
  Put(Program("North.bmp"), "n");
  Put(Program("South.bmp"), "s");
  // The data folder already has this picture, so the one from the program folder must go to the
  // set-aside folder and not over it.
  Put(Data("South.bmp"), "own");
  Put(Program("Unnamed.bmp"), "u");
  MoveMapBitmaps();
  EXPECT_EQ(Read(Data("North.bmp")), "n");
  EXPECT_FALSE(platform::FileExists(Program("North.bmp")));
  EXPECT_EQ(Read(Data("South.bmp")), "own");
  EXPECT_EQ(Read(Kept("program/South.bmp")), "s");
  EXPECT_EQ(Read(Program("Unnamed.bmp")), "u");
  EXPECT_NE(ErrorLogText().find("../../etc/x"), std::string::npos);
}

TEST_F(StartupMigrationTest, AClientStationEmptiesItsDataFolder) {
  // One file for each kind that is deleted and a sound file that matches none of them. Only the
  // sound file may be left, and the result 0 says that no deletion failed.
  for (const char* name : {"u2008", "base.dat", "varnett.ini", "voice.txt", "keep.wav"}) Put(Data(name), "x");
  EXPECT_EQ(DeleteDataFiles(DataFolder.c_str()), 0);
  EXPECT_EQ(platform::ListFiles(DataFolder, "*"), std::vector<std::string>{"keep.wav"});
}

}  // namespace
