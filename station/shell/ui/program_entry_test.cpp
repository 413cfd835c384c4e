/*
 * Runs the settings and role steps on real ini files inside a temporary station, then compares
 * both the files and the globals. The tests write the input with the platform's ini functions,
 * call the function and read the keys back. The station globals outlive a single test, so a test
 * sets them beforehand or resets them where a leftover value could mislead.
 */
#include "station/shell/ui/program_entry.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/core/station_globals.h"
#include "station/link/link_encryption.h"
#include "station/shell/ui/housekeeping.h"
#include "station/shell/ui/shell_test_station.h"

namespace {

class LoadIniSettingsTest : public ::testing::Test {
 protected:
  std::string Ini() const { return platform::JoinPath(DataFolder, "varnett.ini"); }
  std::string Value(const char* section, const char* key) const {
    // The "<absent>" default tells a missing key apart from one stored with its usual default.
    return platform::IniString(section, key, "<absent>", Ini());
  }
  shell_testing::TempShellStation station_;
};

TEST_F(LoadIniSettingsTest, FirstStartWritesTheFiveFirstStartKeysOnly) {
  // Values other than 0, so the zeros expected below must come from LoadIniSettings.
  AesModeFlag = 1;
  WatchdogMinutes = 7;
  LoadIniSettings();
  EXPECT_EQ(Value("logging", "location"), LogFolder);
  EXPECT_EQ(Value("logging", "rtu_mode"), "disabled");
  EXPECT_EQ(Value("logging", "system_mode"), "disabled");
  EXPECT_EQ(Value("system", "UTC Time"), "false");
  EXPECT_EQ(Value("system", "Watchdog"), "0");
  // The first-start branch leaves these two keys out; the branch for an existing file would add
  // them.
  EXPECT_EQ(Value("encryption", "mode"), "<absent>");
  EXPECT_EQ(Value("system", "DisablePolling"), "<absent>");
  EXPECT_EQ(AesModeFlag, 0);
  EXPECT_EQ(WatchdogMinutes, 0);
}

TEST_F(LoadIniSettingsTest, LaterStartKeepsEveryKeyAndReadsTheGlobals) {
  // These writes create varnett.ini, so LoadIniSettings takes the branch that reads and keeps. The
  // capitals check that case is ignored.
  platform::WriteIniString("system", "UTC Time", "TRUE", Ini());
  platform::WriteIniString("system", "DisablePolling", "true", Ini());
  platform::WriteIniString("encryption", "mode", "AES", Ini());
  LoadIniSettings();
  EXPECT_EQ(Value("system", "Watchdog"), "0");  // gained with its default
  EXPECT_EQ(Value("system", "UTC Time"), "TRUE");
  EXPECT_EQ(UseUtcTime, 1);
  EXPECT_EQ(PollingDisabled, 1);
  EXPECT_EQ(AesModeFlag, 1);

  // The second load must also turn a flag off again: AesModeFlag goes from 1 back to 0.
  platform::WriteIniString("system", "Watchdog", "12", Ini());
  platform::WriteIniString("encryption", "mode", "legacy", Ini());
  LoadIniSettings();
  EXPECT_EQ(WatchdogMinutes, 12);
  EXPECT_EQ(AesModeFlag, 0);
  // Process-wide globals, put back for the tests that follow.
  UseUtcTime = 0;
  PollingDisabled = 0;
}

TEST_F(LoadIniSettingsTest, CreatesEmptyUtf16RtuFilesButNeverTouchesExistingOnes) {
  const std::string rtuIni = platform::JoinPath(DataFolder, "rtu.ini");
  // The text has no byte order mark, which shows that existence and not content decides.
  ASSERT_TRUE(platform::WriteFileAtomic(rtuIni, "kept as it is"));
  LoadIniSettings();
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(rtuIni, bytes));
  EXPECT_EQ(bytes, "kept as it is");
  ASSERT_TRUE(platform::ReadWholeFile(platform::JoinPath(DataFolder, "orvalent.ini"), bytes));
  EXPECT_EQ(bytes, std::string("\xFF\xFE", 2));
}

TEST(StationRoleTest, RoleFileChoosesTheStationFolder) {
  shell_testing::TempShellStation station;
  EXPECT_FALSE(ReadStationRoleIsClient());  // no file: a server station
  EXPECT_EQ(StationFolderForRole(false), platform::JoinPath(station.root(), "Calvorn/Varnett"));
  const std::string roleFile = platform::JoinPath(station.root(), kStationRoleFile);
  // The capital C checks that case is ignored.
  platform::WriteIniString("station", "role", "Client", roleFile);
  EXPECT_TRUE(ReadStationRoleIsClient());
  SetStationFolders(true);
  EXPECT_EQ(StationFolder, platform::JoinPath(station.root(), "Calvorn/VarnettClient"));
  for (const char* sub : {"data", "logs", "AudioCapture", "media", "templates", "firmware"}) {
    EXPECT_TRUE(platform::FolderExists(platform::JoinPath(StationFolder, sub))) << sub;
  }
  // An unknown role must fall back to a server station.
  platform::WriteIniString("station", "role", "something else", roleFile);
  EXPECT_FALSE(ReadStationRoleIsClient());
}

}  // namespace
