/*
 * Checks the CSV log settings against an ini file and a logs folder supplied by the fixture. The
 * first tests take mode words, defaults and folder checks one at a time. The last one goes the
 * whole way: it saves settings, reads the raw keys, loads them again and has the system log writer
 * create its file in the saved folder.
 */
#include "station/logs/csv_log_settings.h"

#include <gtest/gtest.h>

#include <string>

#include "station/logs/csv_logs.h"
#include "station/logs/logs_test_fixture.h"

namespace {

class CsvLogSettingsTest : public LogsTest {
 protected:
  // The default "<absent>" tells a missing key from one stored empty.
  std::string Stored(const char* key) const {
    return platform::IniString("logging", key, "<absent>", DataFile("varnett.ini"));
  }
};

TEST_F(CsvLogSettingsTest, ModeOfAStoredValue) {
  struct Case {
    const char* stored;
    CsvLogMode mode;
  };
  const Case cases[] = {{"disabled", CsvLogMode::kDisabled},    {"DISABLED", CsvLogMode::kDisabled},
                        {"indefinite", CsvLogMode::kSingleFile}, {"Monthly", CsvLogMode::kMonthly},
                        {"yearly", CsvLogMode::kYearly},         {"daily", CsvLogMode::kUnlisted},
                        {"single", CsvLogMode::kUnlisted},       {"", CsvLogMode::kUnlisted}};
  for (const Case& c : cases) EXPECT_EQ(CsvLogModeOf(c.stored), c.mode) << c.stored;
  // Round trip: the word stored for each offered mode must be read back as that mode.
  for (CsvLogMode mode : {CsvLogMode::kDisabled, CsvLogMode::kSingleFile, CsvLogMode::kMonthly, CsvLogMode::kYearly}) {
    EXPECT_EQ(CsvLogModeOf(CsvLogModeValue(mode)), mode);
  }
  EXPECT_EQ(CsvLogModeValue(CsvLogMode::kUnlisted), nullptr);
}

TEST_F(CsvLogSettingsTest, AbsentSettingsAreTheLogsFolderAndDisabled) {
  const CsvLogSettings settings = LoadCsvLogSettings();
  EXPECT_EQ(settings.location, logs_);
  for (CsvLogMode mode : settings.modes) EXPECT_EQ(mode, CsvLogMode::kDisabled);
}

TEST_F(CsvLogSettingsTest, LocationProblems) {
  // Must exist, or its case below would be refused merely as missing rather than as a file that is
  // no folder.
  ASSERT_TRUE(platform::WriteFileAtomic(LogFile("plain.txt"), "x"));
  struct Case {
    std::string location;
    bool usable;
  };
  // The slash and 259 letters make 260 bytes, one over the limit.
  const Case cases[] = {{"", false},
                        {"logs", false},
                        {logs_ + "/missing", false},
                        {LogFile("plain.txt"), false},
                        {"/" + std::string(259, 'a'), false},
                        {logs_, true},
                        {logs_ + "/", true}};
  for (const Case& c : cases) EXPECT_EQ(CsvLogLocationProblem(c.location).empty(), c.usable) << c.location;
}

// What the dialog saves is what the writers then use, a folder with any bytes in its name included.
TEST_F(CsvLogSettingsTest, SavedSettingsReachTheWriters) {
  // Stored beforehand so that the kUnlisted mode saved below has a value to preserve.
  SetIni("logging", "charger_mode", "daily");
  // The lone E9 byte is not valid UTF-8 while C3 9C is, so a conversion that assumed UTF-8 would
  // not return the same bytes.
  const std::string folder = LogFile("Caf\xE9 \xC3\x9C");
  ASSERT_TRUE(platform::CreateFolder(folder));
  CsvLogSettings settings;
  settings.location = folder;
  settings.modes = {CsvLogMode::kYearly, CsvLogMode::kMonthly, CsvLogMode::kSingleFile, CsvLogMode::kUnlisted};
  ASSERT_TRUE(SaveCsvLogSettings(settings));
  EXPECT_EQ(Stored("location"), folder);
  EXPECT_EQ(Stored("rtu_mode"), "yearly");
  EXPECT_EQ(Stored("system_mode"), "monthly");
  EXPECT_EQ(Stored("battery_mode"), "indefinite");
  EXPECT_EQ(Stored("charger_mode"), "daily");
  const CsvLogSettings loaded = LoadCsvLogSettings();
  EXPECT_EQ(loaded.location, folder);
  EXPECT_EQ(loaded.modes, settings.modes);

  // The system log was saved as monthly, so this date puts year and month, but no day, into the
  // file name.
  clock_.SetLocal(2026, 12, 14, 10, 0, 0);
  SystemLogRecord rec{};
  WriteSystemLogCsv(rec);
  EXPECT_TRUE(platform::FileExists(platform::JoinPath(folder, "systemlog_2026-12.csv")));
}

}  // namespace
