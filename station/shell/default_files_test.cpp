/*
 * Checks the default station files from two sides: the builders' in-memory results are inspected
 * by field, size and text, and the files beside the program are held against the same sizes and,
 * in part, the same bytes. One test in between checks which folder supplies a default file. The
 * last test needs the built files in the program folder and fails without them.
 */
#include "station/shell/default_files.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/shell/ui/shell_test_station.h"

namespace {

TEST(DefaultFilesTest, SettingsRecordIsAStationOfTenRtusWithDisabledChannels) {
  auto rec = std::make_unique<BaseRecord>();
  FillDefaultBaseRecord(*rec);
  EXPECT_EQ(DeriveRtuCount(*rec), kDefaultRtuCount);
  EXPECT_EQ(DeriveGroupAddressBase(*rec), 300u);
  EXPECT_STREQ(rec->ownStationNumberText, "900");
  EXPECT_NE(rec->audibleAlarmFlag, 'E');
  for (const ChannelSettings& ch : rec->channels) {
    EXPECT_EQ(ch.mode, kChannelDisabled);
    EXPECT_STREQ(ch.legacyModeName, "Disabled");
  }
  EXPECT_EQ(rec->mapDotSize[19], 14);
}

TEST(DefaultFilesTest, RtuFileHoldsNumberedRecordsOfTheDefaultCount) {
  const std::string file = DefaultRtuFileContents();
  ASSERT_EQ(file.size(), static_cast<size_t>(kDefaultRtuCount) * kRtuRecordSize);
  RtuRecord rec;
  // Skipping nine records lands on the tenth and last, whose number text is therefore "010".
  std::memcpy(&rec, file.data() + 9 * kRtuRecordSize, sizeof rec);
  EXPECT_STREQ(rec.numberText, "010");
  EXPECT_STREQ(rec.overallStatusText, "Normal");
}

TEST(DefaultFilesTest, MappingMapsEverySiteToItself) {
  const std::string mapping = DefaultMappingContents();
  ASSERT_EQ(mapping.size(), 1536u);
  // Each site takes three digits with no separator, so 512 sites give 1536 bytes and the last
  // starts at 511 * 3 = 1533.
  EXPECT_EQ(mapping.substr(0, 6), "001002");
  EXPECT_EQ(mapping.substr(1533), "512");
}

TEST(DefaultFilesTest, DataFolderCopyWinsOverTheProgramFolder) {
  shell_testing::TempShellStation station;
  EXPECT_EQ(DefaultFileSource(kDefaultBaseFile), platform::JoinPath(platform::ProgramFolder(), kDefaultBaseFile));
  const std::string own = platform::JoinPath(DataFolder, "BASE.DFL");
  ASSERT_TRUE(platform::WriteFileAtomic(own, "x"));
  EXPECT_EQ(DefaultFileSource(kDefaultBaseFile), own);
}

TEST(DefaultFilesTest, BuiltFilesBesideTheProgramMatchTheDefaults) {
  std::string built;
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(platform::ProgramFolder(), kDefaultRtuFile), built));
  ASSERT_EQ(built.size(), static_cast<size_t>(kDefaultRtuCount) * kRtuRecordSize);
  // The explicit length keeps the NUL in the expected text; without it the string would end after
  // "001".
  EXPECT_EQ(built.substr(0, 4), std::string("001\0", 4));
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(platform::ProgramFolder(), kDefaultMappingFile), built));
  EXPECT_TRUE(built == DefaultMappingContents());
  EXPECT_EQ(platform::FileSize(platform::JoinPath(platform::ProgramFolder(), kDefaultBaseFile)),
            static_cast<int64_t>(kBaseRecordSize));
}

}  // namespace
