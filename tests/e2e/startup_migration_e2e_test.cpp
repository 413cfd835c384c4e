// The whole program on an old installation: its program folder holds the
// data, templates and media folders of an older release. The first start
// takes them over and converts them (the originals kept), a second start
// changes nothing.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/core/base_record.h"
#include "station/core/rtu_record.h"
#include "tests/e2e/station_process.h"
#include "tests/support/data_file_ageing.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;

// Builds an aged installation in a temporary program folder and runs the real station on it twice.
// SetUp starts from the build's default records, ages them to older sizes and keeps the exact old
// bytes in oldBase_ and oldRtu_, against which the test compares the backups. StartAndStop is one
// full run: it counts the "Startup" entries in the log, starts the station, waits for one more
// entry and stops it with SIGTERM. Counting uses the raw UTF-16 bytes of the log and steps past
// each hit, so matches do not overlap.
size_t CountUtf16(const std::string& path, const std::u16string& text) {
  const std::string bytes = e2e::ReadText(path);
  const std::string wide(reinterpret_cast<const char*>(text.data()), text.size() * 2);
  size_t count = 0;
  for (size_t at = bytes.find(wide); at != std::string::npos; at = bytes.find(wide, at + wide.size())) ++count;
  return count;
}
bool HoldsUtf16(const std::string& path, const std::u16string& text) { return CountUtf16(path, text) > 0; }

class StartupMigrationE2eTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program folder: the build's files, linked, and the old installation's folders.
    const fs::path bin = fs::absolute(e2e::ProgramFolder());
    for (const auto& entry : fs::directory_iterator(bin)) {
      // Only plain files are linked; subfolders of the build are skipped, so the old folders made
      // below are real ones that belong to the test alone.
      if (entry.is_regular_file()) fs::create_symlink(entry.path(), fs::path(program_.path()) / entry.path().filename());
    }
    for (const char* folder : {"data", "templates", "media"}) fs::create_directories(program_.File(folder));

    std::string base;
    ASSERT_TRUE(platform::ReadWholeFile((bin / "base.dfl").string(), base));
    ASSERT_EQ(base.size(), kBaseRecordSize);
    // The record is over two megabytes, so it lives on the heap and not on the stack.
    auto rec = std::make_unique<BaseRecord>();
    std::memcpy(rec.get(), base.data(), sizeof *rec);
    std::strcpy(rec->maxRtuNumberText, "10");
    // Key bytes 1 to 16 give a recognisable clear text; the test searches the stored key for its
    // start, "001-002-003".
    for (uint8_t i = 0; i < 16; ++i) rec->legacyLinkKey[i] = static_cast<uint8_t>(i + 1);
    oldBase_ = testing_support::AgeBaseRecord(*rec, 2300000);
    ASSERT_TRUE(platform::WriteFileAtomic(program_.File("data/base.dat"), oldBase_));

    std::string rtu;
    ASSERT_TRUE(platform::ReadWholeFile((bin / "rtu.dfl").string(), rtu));
    ASSERT_EQ(rtu.size(), 10 * kRtuRecordSize);
    oldRtu_ = testing_support::AgeRtuRecords(rtu, 25000);
    ASSERT_TRUE(platform::WriteFileAtomic(program_.File("data/rtu.dat"), oldRtu_));
    // An absolute Windows path into the old media folder; the takeover has to point it at the new
    // media folder, not just copy the file.
    ASSERT_TRUE(platform::WriteFileAtomic(program_.File("data/sound.ini"),
                                          "[sound]\r\nalarm=C:\\Program Files (x86)\\Old\\media\\siren.wav\r\n"));
    ASSERT_TRUE(platform::WriteFileAtomic(program_.File("data/voice.txt"), "001 Fire\r\n"));
    ASSERT_TRUE(platform::WriteFileAtomic(program_.File("templates/notes.txt"), "old templates folder"));
    ASSERT_TRUE(platform::WriteFileAtomic(program_.File("media/siren.wav"), "RIFF"));
  }

  std::string Data(const char* name) const {
    return platform::JoinPath(platform::JoinPath(root_.path(), "Calvorn/Varnett/data"), name);
  }

  void StartAndStop(const char* output) {
    // The system log keeps the entries of earlier starts: this start has logged
    // its own "Startup" (and so handles SIGTERM) once there is one more.
    const size_t earlier = CountUtf16(Data("alarmlog.dat"), u"Startup");
    e2e::StationProcess station;
    // The executable still comes from the build's folder, which SpawnStation takes from the test's
    // own environment. The variable passed here reaches only the child, which then sees the aged
    // folder as its program folder.
    ASSERT_TRUE(station.Start(root_.path(), logs_.File(output), {"OSSARY_PROGRAM_DIR=" + program_.path()}));
    const bool started = e2e::WaitFor([&] { return CountUtf16(Data("alarmlog.dat"), u"Startup") > earlier; });
    ASSERT_TRUE(started) << station.Output();
    station.StopAndCheck();
    // A fatal failure inside StopAndCheck leaves only that method, so the station's own logs can
    // still be added to the report here.
    if (HasFailure()) {
      const std::string logs = platform::JoinPath(root_.path(), "Calvorn/Varnett/logs");
      for (const std::string& name : platform::ListFiles(logs, "*.log")) {
        ADD_FAILURE() << name << ":\n" << e2e::ReadText(platform::JoinPath(logs, name));
      }
    }
  }

  testing_support::TempFolder program_;
  testing_support::TempFolder root_;
  testing_support::TempFolder logs_;
  std::string oldBase_;
  std::string oldRtu_;
};

TEST_F(StartupMigrationE2eTest, AnOldInstallationIsTakenOverConvertedAndLeftAloneAtTheNextStart) {
  // Without this wrapper a fatal failure in the helper would end only the helper, and the checks
  // below would run on a station that never started.
  ASSERT_NO_FATAL_FAILURE(StartAndStop("first.log"));
  EXPECT_TRUE(platform::FileExists(Data("migration.txt")));
  EXPECT_EQ(platform::FileSize(Data("base.dat")), static_cast<int64_t>(kBaseRecordSize));
  // Ten records of 28048 bytes each: the aged 25000-byte records have grown back to the current
  // size.
  EXPECT_EQ(platform::FileSize(Data("rtu.dat")), 280480);
  EXPECT_EQ(e2e::ReadText(Data("pre-migration/base.dat")), oldBase_);
  EXPECT_EQ(e2e::ReadText(Data("pre-migration/rtu.dat")), oldRtu_);
  EXPECT_EQ(e2e::ReadText(Data("pre-migration/voice.txt")), "001 Fire\r\n");
  EXPECT_TRUE(HoldsUtf16(Data("rtu.ini"), u"RTU 010"));
  const std::string media = platform::JoinPath(root_.path(), "Calvorn/Varnett/media");
  EXPECT_EQ(platform::IniString("sound", "alarm", "", Data("sound.ini")), platform::JoinPath(media, "siren.wav"));
  EXPECT_EQ(e2e::ReadText(platform::JoinPath(media, "siren.wav")), "RIFF");
  const std::string key = platform::IniString("encryption", "key", "", Data("varnett.ini"));
  EXPECT_EQ(key.rfind("v2:", 0), 0u) << key;  // sealed, never the key in the clear
  EXPECT_EQ(key.find("001-002-003"), std::string::npos);
  EXPECT_EQ(platform::IniString("encryption", "mode", "", Data("varnett.ini")), "legacy");

  // The backups are in the list too: a second conversion would replace the old originals with
  // files already converted. The alarm log is left out because each start adds an entry to it.
  const char* kept[] = {"base.dat", "rtu.dat", "rtu.ini", "sound.ini", "voice.txt", "pre-migration/base.dat",
                        "pre-migration/rtu.dat"};
  std::vector<std::string> before;
  for (const char* name : kept) before.push_back(e2e::ReadText(Data(name)));
  ASSERT_NO_FATAL_FAILURE(StartAndStop("second.log"));
  // Compared inside EXPECT_TRUE so that a difference prints the file's name and not megabytes of
  // binary content.
  for (size_t i = 0; i < std::size(kept); ++i) EXPECT_TRUE(e2e::ReadText(Data(kept[i])) == before[i]) << kept[i];
}

}  // namespace
