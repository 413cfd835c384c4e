#include "station/core/site_mapping.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <cstring>
#include <string>

#include "platform/files.h"
#include "station/core/test_station.h"

namespace {

// A mapping.dat of the identity with some entries changed.
std::string Mapping(std::initializer_list<std::pair<int, const char*>> changes) {
  std::string bytes;
  char entry[8];
  for (int n = 1; n <= 512; ++n) {
    std::snprintf(entry, sizeof entry, "%03d", n);
    bytes += entry;
  }
  for (const auto& [actual, virtualNumber] : changes) bytes.replace(3 * (actual - 1), 3, virtualNumber);
  return bytes;
}

std::string Virtual(const char* actual) {
  char out[4] = "###";
  GetVirtualSiteNumber(actual, out);
  return out;
}

// The actual number, and the virtual number text as rewritten.
std::pair<std::string, std::string> Actual(const char* virtualNumber) {
  char in[4] = {};
  std::strncpy(in, virtualNumber, 3);
  char out[4] = "###";
  GetActualSiteNumber(out, in);
  return {out, in};
}

class SiteMappingTest : public StationTest {};

TEST_F(SiteMappingTest, MappedBothWays) {
  MakeFile("mapping.dat", Mapping({{5, "100"}, {3, "050"}, {9, "050"}, {512, "777"}}));
  EXPECT_EQ(Virtual("005"), "100");
  EXPECT_EQ(Virtual("5"), "100");
  EXPECT_EQ(Virtual("006"), "006");
  EXPECT_EQ(Actual("100"), std::make_pair(std::string("005"), std::string("100")));
  EXPECT_EQ(Actual("050").first, "003");  // the lowest actual number wins
  EXPECT_EQ(Actual("777").first, "512");
  EXPECT_EQ(Actual("7"), std::make_pair(std::string("007"), std::string("007")));  // normalised before the search
  EXPECT_EQ(Actual("005").first, "");  // actual site 5 carries 100 now; nobody carries 005
}

TEST_F(SiteMappingTest, NumbersOutsideTheMappingGiveTheEmptyText) {
  MakeFile("mapping.dat", Mapping({}));
  for (const char* actual : {"513", "000", "", "abc"}) EXPECT_EQ(Virtual(actual), "") << actual;
  EXPECT_EQ(Actual("0"), std::make_pair(std::string(""), std::string("0")));  // input left as it was
  EXPECT_EQ(Actual("x"), std::make_pair(std::string(""), std::string("x")));
}

TEST_F(SiteMappingTest, WithoutAWholeMappingFileLookupsAreTheIdentity) {
  for (bool shortFile : {false, true}) {
    if (shortFile) MakeFile("mapping.dat", "100200");
    for (const char* actual : {"513", "000", "", "abc", "17"}) EXPECT_EQ(Virtual(actual), actual) << actual;
    EXPECT_EQ(Actual("7"), std::make_pair(std::string("007"), std::string("007")));
    EXPECT_EQ(Actual("600").first, "600");
    EXPECT_EQ(Actual("0").first, "");
  }
}

// A folder found without mapping.dat is not looked through again while its
// stamp holds; the file made in it later (under any spelling), or a short
// file removed, is read at the next lookup.
TEST_F(SiteMappingTest, AMissingFileIsLookedForAgainOnceTheFolderChanges) {
  const auto settle = [&] {  // the folder's times two minutes back, as a folder left alone has them
    timespec past[2];
    ::clock_gettime(CLOCK_REALTIME, &past[0]);
    past[0].tv_sec -= 120;
    past[1] = past[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, DataFolder.c_str(), past, 0), 0);
  };
  for (const char* name : {"mapping.dat", "MAPPING.DAT"}) {
    platform::DeleteFile(Path("mapping.dat"));
    platform::DeleteFile(Path("MAPPING.DAT"));
    settle();
    EXPECT_EQ(Virtual("005"), "005") << name;
    EXPECT_EQ(Virtual("005"), "005") << name;  // remembered
    MakeFile(name, Mapping({{5, "100"}}));
    EXPECT_EQ(Virtual("005"), "100") << name;
    EXPECT_EQ(Actual("100").first, "005") << name;
  }
  platform::DeleteFile(Path("MAPPING.DAT"));
  MakeFile("mapping.dat", "100200");
  settle();
  EXPECT_EQ(Virtual("001"), "001");  // a short file is no mapping, and is read again at every lookup
  MakeFile("mapping.dat", Mapping({{1, "300"}}));
  settle();
  EXPECT_EQ(Virtual("001"), "300");
}

// The mapping read is kept with mapping.dat's stamp once the file's time has
// settled: a file written again in place or replaced (the same size, within
// the same second), or removed, is read at the next lookup.
TEST_F(SiteMappingTest, AChangedOrRemovedMappingIsSeenAtTheNextLookup) {
  timespec aged[2];  // two minutes back, not on a whole second, as a file left alone has it
  ::clock_gettime(CLOCK_REALTIME, &aged[0]);
  aged[0].tv_sec -= 120;
  aged[0].tv_nsec = 123'456'789;
  aged[1] = aged[0];
  const auto age = [&] { ASSERT_EQ(::utimensat(AT_FDCWD, Path("mapping.dat").c_str(), aged, 0), 0); };
  const auto table = [](const std::string& bytes) {
    SiteMappingTable t{};
    std::memcpy(t.data(), bytes.data(), t.size());
    return t;
  };
  MakeFile("mapping.dat", Mapping({{5, "100"}}));
  EXPECT_EQ(Virtual("005"), "100");
  ASSERT_TRUE(WriteSiteMappingFile(table(Mapping({{5, "200"}}))));  // in place, at once
  EXPECT_EQ(Virtual("005"), "200");
  age();
  EXPECT_EQ(Virtual("005"), "200");
  // Held now: the bytes changed under the very same stamp are not read again.
  ASSERT_TRUE(WriteSiteMappingFile(table(Mapping({{5, "201"}}))));
  age();
  EXPECT_EQ(Virtual("005"), "200");
  EXPECT_EQ(Actual("200").first, "005");
  ASSERT_TRUE(WriteSiteMappingFile(table(Mapping({{5, "300"}}))));  // a new modification time
  EXPECT_EQ(Virtual("005"), "300");
  age();
  EXPECT_EQ(Virtual("005"), "300");
  MakeFile("mapping.dat", Mapping({{5, "400"}}));  // replaced: another inode, even with the same time
  age();
  EXPECT_EQ(Virtual("005"), "400");
  ASSERT_TRUE(platform::DeleteFile(Path("mapping.dat")));
  EXPECT_EQ(Virtual("005"), "005");
  EXPECT_EQ(Actual("400").first, "400");
}

TEST_F(SiteMappingTest, ClientUsesItsCopyNeverTheFile) {
  MakeFile("mapping.dat", Mapping({{5, "100"}}));
  IsClientStation = 1;
  EXPECT_EQ(Virtual("005"), "005");  // the copy starts as the identity
  const auto saved = SiteMappingMirror;
  std::memcpy(&SiteMappingMirror[3 * 4], "321", 3);
  EXPECT_EQ(Virtual("005"), "321");
  EXPECT_EQ(Actual("321").first, "005");
  SiteMappingMirror = saved;
}

}  // namespace

TEST_F(SiteMappingTest, TheEditorsTableReadsWholeEntriesAndWritesInPlace) {
  SiteMappingTable table{};
  EXPECT_FALSE(ReadSiteMappingFile(table));  // no mapping.dat
  EXPECT_FALSE(WriteSiteMappingFile(IdentitySiteMapping()));
  EXPECT_FALSE(platform::FileExists(Path("mapping.dat")));  // never created

  MakeFile("mapping.dat", "10020031");  // two whole entries and part of a third
  ASSERT_TRUE(ReadSiteMappingFile(table));
  EXPECT_EQ(SiteMappingRowText(table, 1), "001     100");
  EXPECT_EQ(SiteMappingRowText(table, 2), "002     200");
  EXPECT_EQ(SiteMappingRowText(table, 3), "003     003");
  EXPECT_EQ(SiteMappingRowText(table, 512), "512     512");

  EXPECT_TRUE(SetVirtualSiteNumber(table, 512, 7));
  for (auto [actual, number] : {std::pair{0u, 5u}, {513u, 5u}, {5u, 0u}, {5u, 1000u}}) {
    EXPECT_FALSE(SetVirtualSiteNumber(table, actual, number)) << actual << " " << number;
  }
  ASSERT_TRUE(WriteSiteMappingFile(table));
  EXPECT_EQ(Contents("mapping.dat"), Mapping({{1, "100"}, {2, "200"}, {512, "007"}}));
  EXPECT_EQ(Virtual("512"), "007");
}
