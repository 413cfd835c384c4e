/*
 * Runs SyncRtuFile on record files built in memory and then compares rtu.dat, its copy rtu1.dat,
 * the ini settings, the error log and the pushes. Records from Configured are complete, so the
 * consistency pass has nothing to change in them; the tests spoil chosen fields or add a tail to
 * see what is put right. An expected record can therefore be built again and compared as bytes.
 * RtuCount is the target and must be set before the call, and so must the names in rtu.ini, which
 * the run reads.
 */
#include "station/rtuconfig/rtu_file_sync.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/text.h"
#include "station/core/error_log.h"
#include "station/core/rtu_map_state.h"
#include "station/core/test_station.h"
#include "station/core/ui_strings.h"
#include "tests/support/call_recorder.h"
#include "station/core/rtu_ini.h"
#include "tests/support/fake_clock.h"
#include "tests/support/recording_push_transports.h"
#include "tests/support/temp_folder.h"

namespace {

// Stands for a change time already set, which the pass must keep; an all-zero time counts as
// unset.
constexpr SYSTEMTIME kEarlier{2025, 6, 0, 1, 8, 30, 0, 0};

class SyncRtuFileTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    LoadDefaultStrings();
    SetErrorLogFolder(logs_.path());
    SetCallRecording(true);
    testing_support::InstallRecordingPushTransports();
    // Just the UTF-16 little-endian byte order mark: a Unicode ini file without sections, so a
    // name not set by a test reads as its default, such as RTU 004 Name.
    MakeFile("rtu.ini", "\xFF\xFE");
  }
  void TearDown() override {
    testing_support::InstallRecordingPushTransports(false);
    SetCallRecording(false);
    SetErrorLogFolder("");
    ClearRtuMapStates();
    StationTest::TearDown();
  }

  // RTU n as a configured unit that has reported: named, placed, with a
  // failure and a running function, every change time set.
  static std::unique_ptr<RtuRecord> Configured(uint32_t n) {
    auto rec = std::make_unique<RtuRecord>();
    // Zeroed to the last byte, since whole records are compared with memcmp.
    std::memset(rec.get(), 0, sizeof *rec);
    std::snprintf(rec->numberText, sizeof rec->numberText, "%03u", n);
    std::snprintf(rec->stationName, sizeof rec->stationName, "Site %u", n);
    std::strcpy(rec->unitType, "DIV-800");
    std::strcpy(rec->latitude, "47.100000");
    std::strcpy(rec->longitude, "8.500000");
    std::strcpy(rec->powerText, "Fail");
    rec->runningFunction = 7;
    rec->mapCode = 4;
    // With the change times set and channelMask left at 0, the consistency pass finds nothing to
    // change here.
    for (SYSTEMTIME& t : rec->changeTimes) t = kEarlier;
    rec->state27308.changed = kEarlier;
    for (SYSTEMTIME& t : rec->furtherChangeTimes) t = kEarlier;
    for (RtuStateBlock& c : rec->channelStates) {
      // Bit 2 (0x04) marks the channel as used; clearing it leaves 0x01.
      c.flags = 0x05;
      c.changed = kEarlier;
    }
    return rec;
  }
  // rtu.dat of records 1..count and tail bytes of a record cut short.
  void MakeRtuFile(uint32_t count, size_t tail = 0) {
    std::string bytes;
    for (uint32_t n = 1; n <= count; ++n) bytes.append(reinterpret_cast<const char*>(Configured(n).get()), kRtuRecordSize);
    bytes.append(tail, '\x5A');
    MakeFile("rtu.dat", bytes);
  }
  std::unique_ptr<RtuRecord> Record(uint32_t n) const { return RecordOf(Contents("rtu.dat"), n); }
  static std::unique_ptr<RtuRecord> RecordOf(const std::string& bytes, uint32_t n) {
    auto rec = std::make_unique<RtuRecord>();
    EXPECT_GE(bytes.size(), n * kRtuRecordSize);
    // EXPECT_GE does not end the function, so this check keeps a short file from being read past
    // its end; the record then stays zeroed.
    if (bytes.size() >= n * kRtuRecordSize) std::memcpy(rec.get(), bytes.data() + (n - 1) * kRtuRecordSize, kRtuRecordSize);
    return rec;
  }
  std::string ErrorLog() const {
    std::string all, text;
    for (const std::string& name : platform::ListFiles(logs_.path(), "*.log")) {
      if (platform::ReadWholeFile(platform::JoinPath(logs_.path(), name), text)) all += text;
    }
    return all;
  }
  std::u16string Ini(uint32_t n, const char16_t* key) {
    char16_t value[256];
    AccessRtuIni(0, n, key, value, sizeof value);
    return value;
  }
  std::u16string Config(uint32_t n, const char16_t* key) {
    char16_t value[256];
    AccessRtuConfigIni(0, n, key, value, sizeof value);
    return value;
  }
  void SetName(uint32_t n, std::u16string name) {
    // The length is in bytes and includes the closing null: NOT USED takes (8 + 1) * 2 = 18.
    AccessRtuIni(1, n, u"Name", name.data(), static_cast<uint32_t>((name.size() + 1) * 2));
  }

  // Holds the time still, so GetLocalTime in a test equals what the run stamped.
  testing_support::FakeClock clock_;
  testing_support::TempFolder logs_;
};

TEST_F(SyncRtuFileTest, BringsTheFileToTheRtuCount) {
  struct Case {
    uint32_t records;
    size_t tail;
    uint32_t rtuCount;
    uint32_t expected;
    const char* push;  // the recorded push of a cut, or nullptr
  };
  // A push carries the count before the cut, so 12 records cut to 10 give 12. Cutting a tail alone
  // deletes no RTU, so nothing is pushed for it.
  const Case cases[] = {
      {10, 0, 12, 12, nullptr},  // records 11 and 12 appended
      {12, 0, 10, 10, "12"},     // cut: RTUs 11 and 12 deleted
      {0, 0, 5, 5, nullptr},     // an empty file gets records 1 to 5
      {10, 100, 10, 10, nullptr},
      {10, 100, 12, 12, nullptr},  // the tail goes before records are appended
      {12, 100, 10, 10, "12"},
      {511, 0, 512, 512, nullptr},
      {7, 0, 0, 7, nullptr},  // a count of 0 never empties rtu.dat
      {7, 50, 0, 7, nullptr},
  };
  for (const Case& c : cases) {
    const std::string label = std::to_string(c.records) + "+" + std::to_string(c.tail) + " -> " +
                              std::to_string(c.rtuCount);
    // rtu.dat is made anew but rtu1.dat stays from the case before, so the copy must also shrink:
    // from 12 records to 10 in the second case, and from 512 to 7 in the first with a count of 0.
    MakeRtuFile(c.records, c.tail);
    ClearRtuMapStates();
    // A colour the run must replace when it appends this RTU.
    RtuMapState[c.expected - 1].colourClass = kMapViolet;
    const std::string logBefore = ErrorLog();
    RtuCount = c.rtuCount;

    EXPECT_EQ(SyncRtuFile(), 1) << label;

    const std::string bytes = Contents("rtu.dat");
    ASSERT_EQ(bytes.size(), static_cast<size_t>(c.expected) * kRtuRecordSize) << label;
    EXPECT_TRUE(Contents("rtu1.dat") == bytes) << label;
    const std::vector<std::string> pushes = TakeTestCalls();
    if (c.push != nullptr) {
      const std::string n = c.push;
      EXPECT_EQ(pushes, (std::vector<std::string>{"NotifyRestClient(type 10, number " + n + ")",
                                                  "QueueCloudPush(type 10, number " + n + ")"}))
          << label;
    } else {
      EXPECT_TRUE(pushes.empty()) << label;
    }
    // The log is kept over the cases and several have a tail of 100 bytes, so finding the line is
    // not enough: the log must also have grown in this case.
    const bool tailLogged = ErrorLog().size() > logBefore.size() &&
                            ErrorLog().find("partial record of " + std::to_string(c.tail) + " bytes") != std::string::npos;
    EXPECT_EQ(tailLogged, c.tail != 0) << label;

    for (uint32_t n = 1; n <= c.expected; ++n) {
      const auto rec = RecordOf(bytes, n);
      char number[4];
      std::snprintf(number, sizeof number, "%03u", n);
      ASSERT_STREQ(rec->numberText, number) << label;
      if (n <= c.records) {  // kept as it was
        EXPECT_STREQ(rec->latitude, "47.100000") << label << " " << n;
        EXPECT_STREQ(rec->powerText, "Fail") << label << " " << n;
        continue;
      }
      // Appended: record 1 (or, from an empty file, zeros) with the defaults.
      EXPECT_STREQ(rec->stationName, c.records >= 1 ? "Site 1" : "") << label << " " << n;
      EXPECT_STREQ(rec->latitude, "") << label << " " << n;
      EXPECT_STREQ(rec->longitude, "") << label << " " << n;
      // Record 1, the template, says Fail, runs function 7 and has map code 4; the defaults must
      // overwrite all three.
      EXPECT_STREQ(rec->powerText, "Pass") << label << " " << n;
      EXPECT_STREQ(rec->overallStatusText, "Normal") << label << " " << n;
      EXPECT_EQ(rec->runningFunction, 255) << label << " " << n;
      EXPECT_EQ(rec->mapCode, 0u) << label << " " << n;
    }
    if (c.expected > c.records) {
      // The map table counts from 0: RTU 512 is entry 511.
      EXPECT_EQ(ReadRtuMapEntry(c.expected - 1).colourClass, kMapBlue) << label;  // the last new RTU, 512 too
    }
  }
}

TEST_F(SyncRtuFileTest, MakesEveryRecordConsistentAndMarksUnusedRtus) {
  MakeRtuFile(4);
  {
    auto rec = Configured(2);
    // A set bit means not used: 0x0A is binary 1010, so bits 1 and 3 take the used flag from those
    // channels.
    rec->channelMask = 0x0A;  // channels 1 and 3 not used
    rec->changeTimes[3] = SYSTEMTIME{};
    rec->channelStates[0].changed = SYSTEMTIME{};
    std::string bytes = Contents("rtu.dat");
    std::memcpy(bytes.data() + kRtuRecordSize, rec.get(), kRtuRecordSize);
    MakeFile("rtu.dat", bytes);
  }
  SetName(2, u"Spare NOT USED");
  SetName(3, u"Not used yet");  // the marker is upper case
  RtuCount = 4;

  ASSERT_EQ(SyncRtuFile(), 1);

  const auto rec = Record(2);
  EXPECT_EQ(rec->channelStates[0].flags, 0x05);
  EXPECT_EQ(rec->channelStates[1].flags, 0x01);
  EXPECT_EQ(rec->channelStates[2].flags, 0x05);
  EXPECT_EQ(rec->channelStates[3].flags, 0x01);
  SYSTEMTIME now;
  GetLocalTime(&now);
  EXPECT_EQ(std::memcmp(&rec->changeTimes[3], &now, sizeof now), 0);
  EXPECT_EQ(std::memcmp(&rec->channelStates[0].changed, &now, sizeof now), 0);
  EXPECT_EQ(std::memcmp(&rec->changeTimes[4], &kEarlier, sizeof kEarlier), 0);  // a set time stays
  EXPECT_EQ(std::memcmp(Record(1).get(), Configured(1).get(), kRtuRecordSize), 0);
  EXPECT_TRUE(Contents("rtu1.dat") == Contents("rtu.dat"));

  EXPECT_EQ(Ini(2, u"Name"), u"Not Used");
  EXPECT_EQ(Config(2, u"CommunicationMode"), u"1");
  EXPECT_EQ(Ini(3, u"Name"), u"Not used yet");
  EXPECT_EQ(Config(3, u"CommunicationMode"), u"0");
  EXPECT_EQ(Ini(4, u"Name"), u"RTU 004 Name");

  SetName(2, u"NOT USED");  // at every run
  // The mode is removed, so the 1 read below can only come from the second run.
  AccessRtuConfigIni(2, 2, u"CommunicationMode", nullptr, 0);
  ASSERT_EQ(SyncRtuFile(), 1);
  EXPECT_EQ(Ini(2, u"Name"), u"Not Used");
  EXPECT_EQ(Config(2, u"CommunicationMode"), u"1");
}

TEST_F(SyncRtuFileTest, RecordsPastTheFirstBlocksAreMadeConsistentAndCopied) {
  // 70 records span three blocks of the pass; rtu1.dat holds an older copy
  // of 40 records with one of them changed since.
  MakeRtuFile(70);
  std::string bytes = Contents("rtu.dat");
  // Blocks hold 32 records: 33 and 65 open the second and third, and 70 is the last of the file.
  for (const uint32_t n : {33u, 65u, 70u}) {
    auto rec = Configured(n);
    rec->changeTimes[1] = SYSTEMTIME{};
    std::memcpy(bytes.data() + (n - 1) * kRtuRecordSize, rec.get(), kRtuRecordSize);
  }
  MakeFile("rtu.dat", bytes);
  std::string copy = bytes.substr(0, 40 * kRtuRecordSize);
  // One byte of record 36 differs, inside the part the copy already holds, while records 41 to 70
  // are not there yet. Both must be written.
  copy[35 * kRtuRecordSize + 100] ^= 0x11;
  MakeFile("rtu1.dat", copy);
  // 64 closes the second block and 66 lies in the third; 65 between them shows that an unmarked
  // neighbour keeps its name.
  SetName(64, u"NOT USED");
  SetName(66, u"Old NOT USED site");
  RtuCount = 70;

  ASSERT_EQ(SyncRtuFile(), 1);

  SYSTEMTIME now;
  GetLocalTime(&now);
  for (const uint32_t n : {33u, 65u, 70u}) {
    EXPECT_EQ(std::memcmp(&Record(n)->changeTimes[1], &now, sizeof now), 0) << n;
  }
  EXPECT_EQ(std::memcmp(Record(34).get(), Configured(34).get(), kRtuRecordSize), 0);
  EXPECT_TRUE(Contents("rtu1.dat") == Contents("rtu.dat"));
  for (const uint32_t n : {64u, 66u}) {
    EXPECT_EQ(Ini(n, u"Name"), u"Not Used") << n;
    EXPECT_EQ(Config(n, u"CommunicationMode"), u"1") << n;
  }
  EXPECT_EQ(Ini(65, u"Name"), u"RTU 065 Name");
  EXPECT_EQ(Config(65, u"CommunicationMode"), u"0");
}

TEST_F(SyncRtuFileTest, WithoutRtuDatNothingChanges) {
  RtuCount = 5;
  SetName(1, u"NOT USED");
  // The run stops before the consistency pass, so no record counts as passed: the marked name
  // stays, no copy is created and nothing is pushed.
  EXPECT_EQ(SyncRtuFile(), 0);
  EXPECT_FALSE(platform::FileExists(Path("rtu.dat")));
  EXPECT_FALSE(platform::FileExists(Path("rtu1.dat")));
  EXPECT_EQ(Ini(1, u"Name"), u"NOT USED");
  EXPECT_TRUE(TakeTestCalls().empty());
}

}  // namespace
