/*
 * Takes the version text read into a large buffer as the measure for both the cut copy and the ini
 * entry, so no fixed version number is needed.
 */
#include "station/core/program_version.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/ini.h"
#include "station/core/test_station.h"

namespace {

class ProgramVersionTest : public StationTest {};

TEST_F(ProgramVersionTest, VersionIsCutToTheBufferAndWrittenToTheMainIni) {
  char full[32] = {};
  GetOwnFileVersion(full, sizeof full);
  ASSERT_GT(std::strlen(full), 2u);
  // Room for two characters and the terminator: "0.1.0" would come back as "0.".
  char cut[3] = "##";
  GetOwnFileVersion(cut, sizeof cut);
  EXPECT_EQ(std::string(cut), std::string(full, 2));

  MakeFile("varnett.ini", "[system]\r\nWatchdog=5\r\n");
  WriteVersionSetting();
  EXPECT_EQ(platform::IniString("system", "Version", "", Path("varnett.ini")), full);
  EXPECT_EQ(platform::IniString("system", "Watchdog", "", Path("varnett.ini")), "5");
}

}  // namespace
