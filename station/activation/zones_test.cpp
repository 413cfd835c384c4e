/*
 * Exercises the station's zone table: loading and saving it as one file, turning member lines into
 * stored RTU numbers and back, and the limits on members, sites and zone numbers. The tests change
 * shared state such as ZoneTable, RtuCount and the base_ settings, then check what the zone
 * functions return, leave in the table or write to the fixture's data folder. Zone numbers start
 * at 1 and table entries at 0, so zone 3 is ZoneTable[2].
 */
#include "station/activation/zones.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include <sys/stat.h>

#include "platform/files.h"
#include "platform/ini.h"
#include "station/activation/activation_test_station.h"
#include "station/core/link_command.h"
#include "tests/support/link_command_recorder.h"

namespace activation_test {
namespace {

class ZonesTest : public ActivationStation {
 protected:
  // Writes the table's raw bytes from memory, so the file has the layout that LoadZoneTable reads
  // back. A failed assertion in this helper ends only the helper, not the calling test.
  void WriteZoneFile() {
    ASSERT_TRUE(platform::WriteFileAtomic(
        data_.File("zone.dat"), std::string(reinterpret_cast<const char*>(ZoneTable), kZoneFileSize)));
  }
  // The section is keyed by the actual RTU number, three digits wide: RTU 7 becomes "RTU 007",
  // even where a site mapping shows it as 105.
  void Name(uint32_t rtu, const char16_t* name) {
    char16_t section[16];
    platform::FormatWTo(section, sizeof section, u"RTU %03u", rtu);
    ASSERT_TRUE(platform::WriteIniString(section, u"Name", name, data_.File("rtu.ini")));
  }
};

TEST_F(ZonesTest, TheTableIsLoadedWholeAndClearedWhenTheFileIsMissing) {
  SetZone(5, {12, 34});
  SetZoneName(5, u"North");
  WriteZoneFile();
  // Emptied so that the members checked below can only have come from the file.
  std::memset(ZoneTable, 0, kZoneFileSize);
  ASSERT_TRUE(LoadZoneTable());
  EXPECT_EQ(ZoneMembers(5), (std::vector<uint32_t>{12, 34}));
  EXPECT_EQ(ZoneName(5), u"North");
  ASSERT_TRUE(platform::DeleteFile(data_.File("zone.dat")));
  EXPECT_FALSE(LoadZoneTable());
  EXPECT_TRUE(ZoneMembers(5).empty());
  EXPECT_TRUE(ZoneMembers(0).empty());
  EXPECT_TRUE(ZoneMembers(100).empty());
}

TEST_F(ZonesTest, StoringAZoneTranslatesVirtualNumbersAndMarksTheFileChanged) {
  WriteSiteMapping({{7, 105}, {105, 7}});
  Name(7, u"Mill Road");
  EXPECT_EQ(ZoneSiteLine(7), u"105 Mill Road");
  // The mapping turns 105 into actual RTU 7, stored as "007"; 2 has no mapping and stays "002".
  ASSERT_TRUE(StoreZone(3, u"East", {u"105 Mill Road", u"002 RTU 002 Name", u"777 nobody"}, true));
  EXPECT_EQ(std::string(ZoneTable[2].members[0]), "007");
  EXPECT_EQ(std::string(ZoneTable[2].members[1]), "002");
  EXPECT_EQ(ZoneTable[2].members[2][0], '\0');  // no actual RTU: stored empty, ending the list
  EXPECT_EQ(ZoneTable[2].group, 1);
  EXPECT_EQ(ZoneMemberLines(3).front(), u"105 Mill Road");  // shown with its virtual number again
  EXPECT_EQ(platform::FileSize(data_.File("zone.dat")), int64_t{kZoneFileSize});

  NoteZoneFileChanged();
  EXPECT_EQ(ClientChangeWord[0].load() & kChangedZones, kChangedZones);
  IsClientStation = 1;
  // Drains the requests already recorded, so the single one expected below belongs to the second
  // call.
  TakeLinkCommandRequests();
  NoteZoneFileChanged();
  const auto requests = TakeLinkCommandRequests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].command, kLinkSendFile);
  EXPECT_EQ(requests[0].argument, "zone.dat");
}

TEST_F(ZonesTest, AZoneFileThatCannotBeReadLeavesTheTableAsItWas) {
  SetZone(5, {12, 34});
  // A missing file clears the table on loading, but a path that exists and can't be read must fail
  // without touching it.
  ASSERT_EQ(mkfifo(data_.File("zone.dat").c_str(), 0600), 0);  // there, but not a file
  EXPECT_FALSE(StoreZone(3, u"East", {u"002 Two"}, true));
  EXPECT_EQ(ZoneMembers(5), (std::vector<uint32_t>{12, 34}));  // activations still reach zone 5
  EXPECT_TRUE(ZoneMembers(3).empty());
}

TEST_F(ZonesTest, AddingMembersKeepsOneLinePerNumberAndStopsWhenFull) {
  std::vector<std::u16string> members{u"012 Twelve"};
  // The leading number alone decides what is a duplicate, so "012 Twelve again" is dropped and the
  // first text kept. Dropped duplicates do not make the result false.
  EXPECT_TRUE(AddZoneMemberLines(members, {u"012 Twelve again", u"013 Thirteen", u"013 dup"}));
  EXPECT_EQ(members, (std::vector<std::u16string>{u"012 Twelve", u"013 Thirteen"}));
  members.clear();
  for (int i = 1; i <= 254; ++i) members.push_back(platform::FormatW(u"%03d x", i));
  EXPECT_FALSE(AddZoneMemberLines(members, {u"300 a", u"301 b"}));  // "Zone Full" after the 255th
  EXPECT_EQ(members.size(), 255u);
  EXPECT_EQ(members.back(), u"300 a");
}

TEST_F(ZonesTest, TheGroupAddressesAreOfferedOnlyInTheExtendedNumbering) {
  RtuCount = 320;
  auto lines = ZoneSiteLines(false);
  // The 17 numbers 300 to 316 are left out, so index 298 holds 299 and the next line is 317.
  EXPECT_EQ(lines.size(), 320u - 17u);
  EXPECT_EQ(lines[298].substr(0, 3), u"299");
  EXPECT_EQ(lines[299].substr(0, 3), u"317");
  base_->extendedRange = 1;
  EXPECT_EQ(ZoneSiteLines(false).size(), 320u);
  // Out-of-service sites can be hidden.
  ASSERT_TRUE(platform::WriteIniString(u"RTU 002", u"CommunicationMode", u"1", data_.File("rtu_config.ini")));
  EXPECT_EQ(ZoneSiteLines(true).size(), 319u);
}

TEST_F(ZonesTest, Rtu512IsAMemberOnlyWhenTheRtuCountIs512) {
  SetZone(7, {3, 512, 4});
  RtuCount = 512;
  EXPECT_EQ(ZoneMembers(7), (std::vector<uint32_t>{3, 512, 4}));
  RtuCount = 511;
  EXPECT_EQ(ZoneMembers(7), (std::vector<uint32_t>{3}));  // no such RTU: the list ends there
}

TEST_F(ZonesTest, ZoneNumbersRunToSixteenOrNinetyNineUnderDynamicZoning) {
  EXPECT_EQ(ZoneNumberLimit(), 16u);
  base_->dynamicZoning = 1;
  EXPECT_EQ(ZoneNumberLimit(), 99u);
}

TEST_F(ZonesTest, ARecordsFirstZoneAboveTheStationsZonesIsFound) {
  struct Case {
    std::vector<ActivationDestination> destinations;
    uint8_t dynamicZoning;
    uint32_t found;
  };
  // Order in the record decides, not size: the second case passes over the RTU and reports 17, not
  // the later 30.
  const Case cases[] = {
      {{{kDestinationZoneA, 16}, {kDestinationZoneB, 1}}, 0, 0},
      {{{kDestinationRtu, 40}, {kDestinationZoneB, 17}, {kDestinationZoneA, 30}}, 0, 17},
      {{{kDestinationZoneA, 99}}, 0, 99},
      {{{kDestinationZoneA, 99}}, 1, 0},
      {{{kDestinationZoneA, 100}}, 1, 100},
      {{{kDestinationZoneA, 2}, {kDestinationEnd, 0}, {kDestinationZoneA, 40}}, 0, 0},  // after the end
  };
  for (const Case& c : cases) {
    ActivationRecord rec{};
    for (size_t i = 0; i < c.destinations.size(); ++i) rec.destinations[i] = c.destinations[i];
    base_->dynamicZoning = c.dynamicZoning;
    EXPECT_EQ(ZoneBeyondLimit(rec), c.found) << c.destinations.size() << " " << int(c.dynamicZoning);
  }
}

}  // namespace
}  // namespace activation_test
