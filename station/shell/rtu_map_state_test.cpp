#include "station/shell/rtu_map_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "station/core/test_station.h"
#include "station/link/command_log.h"

namespace {

class LoadMapStatesTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    ClearRtuMapStates();
    std::memset(LastActivationImage, 0, sizeof(LastActivationImage));
  }
  void TearDown() override {
    ClearRtuMapStates();
    StationTest::TearDown();
  }

  // rtu.dat of whole records with these map codes, and an optional partial one.
  void MakeRtuFile(const std::vector<uint32_t>& codes, size_t extraBytes = 0) {
    std::string bytes;
    for (uint32_t code : codes) {
      RtuRecord record{};
      record.mapCode = code;
      bytes.append(reinterpret_cast<const char*>(&record), sizeof(record));
    }
    bytes.append(extraBytes, '\0');
    MakeFile("rtu.dat", bytes);
  }
};

TEST_F(LoadMapStatesTest, EntriesComeFromTheRecordsMapCodes) {
  RtuCount = 10;
  MakeRtuFile({2, 1, 5, 9}, 100);  // four whole records and a piece of a fifth
  RtuMapState[6] = {kMapGreen, 1, 0, 0, 1};  // beyond the file: stays as it was
  LoadMapStates();
  EXPECT_EQ(RtuMapState[0].colourClass, kMapGreen);
  EXPECT_EQ(RtuMapState[1].colourClass, kMapViolet);
  EXPECT_EQ(RtuMapState[1].commFail, 1u);
  EXPECT_EQ(RtuMapState[2].colourClass, kMapRed);  // RTU 3: red and blinking
  EXPECT_EQ(RtuMapState[2].blink, 1u);
  EXPECT_EQ(RtuMapState[3].colourClass, kMapBlue);  // code 9: left blue
  EXPECT_EQ(RtuMapState[3].blink, 0u);
  for (int i = 4; i < 10; ++i) {
    if (i == 6) continue;
    EXPECT_EQ(RtuMapState[i].colourClass, kMapBlue) << i;
  }
  EXPECT_EQ(RtuMapState[6].colourClass, kMapGreen);
}

TEST_F(LoadMapStatesTest, OnlyRtuCountRecordsAreRead) {
  RtuCount = 2;
  MakeRtuFile({3, 4, 6});
  LoadMapStates();
  EXPECT_EQ(RtuMapState[0].colourClass, kMapRed);
  EXPECT_EQ(RtuMapState[1].colourClass, kMapGreen);
  EXPECT_EQ(RtuMapState[2].colourClass, kMapBlue);
  EXPECT_EQ(RtuMapState[2].blink, 0u);
}

TEST_F(LoadMapStatesTest, LastActivationImageIsLoadedWhenPresent) {
  RtuCount = 1;
  std::string image(kLastActivationFileSize, '\0');
  image[0] = 0x2A;
  image[kLastActivationFileSize - 1] = 0x07;
  MakeFile("lastactivation.dat", image + "extra bytes beyond the image");
  LoadMapStates();  // no rtu.dat: the table stays zero
  EXPECT_EQ(LastActivationImage[0], 0x2A);
  EXPECT_EQ(LastActivationImage[kLastActivationFileSize - 1], 0x07);
  EXPECT_EQ(RtuMapState[0].colourClass, kMapBlue);

  // A missing file leaves the image as it was.
  ASSERT_TRUE(platform::DeleteFile(Path("lastactivation.dat")));
  LoadMapStates();
  EXPECT_EQ(LastActivationImage[0], 0x2A);
}

}  // namespace
