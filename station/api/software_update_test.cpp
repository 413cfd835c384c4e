/*
 * Exercises the update check from the inside out: the number made from a version text, the
 * decision whether a record is an offer, then the whole check against files in a temporary station
 * folder. The fixture puts a window of its own in place of the main toolbar and collects the hide
 * and show requests sent to it, so each case can compare the returned result with what the button
 * was told. Toolbar, data folder and dialog handle are globals and are put back after use.
 */
#include "station/api/software_update.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "station/core/main_window_controls.h"
#include "station/core/program_version.h"
#include "station/core/station_globals.h"
#include "tests/support/temp_folder.h"

namespace {

// The last part fills all the bits left over: 70000 is 0x11170, so "1.70000" gives 0x01011170. A
// leading 0 means octal, which is why "010" is 8 and "08.1" fails.
TEST(DottedVersionNumber, ReadsTheFormsOfTheClassicAddressParser) {
  struct Case {
    const char* text;
    uint32_t value;
  } cases[] = {
      {"16.2.0.7", 0x10020007},  {"1.2.3", 0x01020003},      {"1.70000", 0x01011170},
      {"16777217", 0x01000001},  {"0x10.2.0.7", 0x10020007}, {"010.0.0.1", 0x08000001},
      {"255.255.255.254", 0xFFFFFFFE},
      // Not parsed: 255.255.255.255.
      {"", 0xFFFFFFFF},          {"16.2.0.256", 0xFFFFFFFF}, {"1.2.3.4.5", 0xFFFFFFFF},
      {"16.2..7", 0xFFFFFFFF},   {"16.2.0.7b", 0xFFFFFFFF},  {"v16.2", 0xFFFFFFFF},
      {"1.2.65536", 0xFFFFFFFF}, {"08.1", 0xFFFFFFFF},       {"0x", 0xFFFFFFFF},
      {"99999999999", 0xFFFFFFFF}, {"16.2.0.7 ", 0xFFFFFFFF},
  };
  for (const Case& c : cases) EXPECT_EQ(DottedVersionNumber(c.text), c.value) << c.text;
}

// The record is cleared first, so all bytes behind the version text are zero, also when the record
// is written to a file as raw bytes.
UpdateInformation Info(uint32_t flag, const char* version) {
  auto info = std::make_unique<UpdateInformation>();
  std::memset(info.get(), 0, sizeof *info);
  info->updateAvailable = flag;
  std::strcpy(info->version, version);
  return *info;
}

TEST(IsUpdateOffered, FlagLengthAndTheVersionCompare) {
  struct Case {
    const char* label;
    uint32_t flag;
    const char* version;
    int32_t flavour;
    bool offered;
  } cases[] = {
      {"flag 0", 0, "16.1.0.9", 0, false},
      {"the own version", 1, "16.2.0.7", 0, false},
      {"an older version", 1, "16.1.0.9", 0, true},
      {"a newer version", 1, "16.3.0.0", 0, true},
      {"the same number written otherwise", 1, "16.2.0x0.7", 0, false},
      {"six characters never", 1, "16.3.1", 0, false},
      {"seven characters", 1, "16.3.10", 0, true},
      {"a text that does not parse", 1, "release-9", 0, true},
      {"the IP server package: its own version too", 1, "16.2.0.7", 1, true},
      {"the IP server package: six characters", 1, "16.2.7", 1, false},
      {"the IP server package: flag 0", 0, "16.9.0.0", 1, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IsUpdateOffered(Info(c.flag, c.version), c.flavour, "16.2.0.7"), c.offered) << c.label;
  }
}

// CheckForUpdate against update.dat in a station folder: the toolbar gets a
// show (0) or hide (1) request for the update button.
class CheckForUpdateTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform::SetUiThread();
    DataFolder = station_.path();
    // The window procedure keeps only the lParam of requests for the update button, so messages
    // for other buttons do not disturb the comparison.
    toolbar_ = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg == TB_HIDEBUTTON && w == kUpdateToolbarButton) requests_.push_back(l);
      return 0;
    });
    MainToolbar = toolbar_;
  }
  void TearDown() override {
    // The global is cleared before the window goes, so it never names a destroyed window.
    MainToolbar = nullptr;
    platform::DestroyWindowHandle(toolbar_);
    DataFolder.clear();
  }
  void WriteUpdate(uint32_t flag, const char* version) {
    const UpdateInformation info = Info(flag, version);
    ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(station_.path(), "update.dat"),
                                          std::string(reinterpret_cast<const char*>(&info), sizeof info)));
  }
  void Link(const char* enabled) {
    ASSERT_TRUE(platform::WriteIniString("pubnub", "enabled", enabled,
                                         platform::JoinPath(station_.path(), "varnett.ini")));
  }
  // Pumps the messages first, so that posted requests have reached the window, and empties the
  // list by the swap, so that the next case sees only its own requests.
  std::vector<LPARAM> Requests() {
    platform::PumpMessages();
    std::vector<LPARAM> out;
    out.swap(requests_);
    return out;
  }

  testing_support::TempStation station_;
  HWND toolbar_ = nullptr;
  std::vector<LPARAM> requests_;
};

TEST_F(CheckForUpdateTest, ShowsTheButtonOnlyWithTheLinkAndAnOfferedVersion) {
  char own[64] = {};
  GetOwnFileVersion(own, sizeof own);
  struct Case {
    const char* label;
    const char* link;
    uint32_t flag;
    std::string version;
    uint32_t result;
  } cases[] = {
      {"flag 1, another version", "1", 1, "16.1.0.9", 1},
      {"flag 0", "1", 0, "16.1.0.9", 0},
      {"six characters", "1", 1, "16.1.9", 0},
      {"link disabled hides the button", "0", 1, "16.1.0.9", 0},
      {"link setting not 1", "yes", 1, "16.1.0.9", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    Link(c.link);
    WriteUpdate(c.flag, c.version.c_str());
    EXPECT_EQ(CheckForUpdate(), c.result);
    // Exactly one request is expected for each check, with 0 for result 1 and 1 for result 0.
    EXPECT_EQ(Requests(), std::vector<LPARAM>{c.result == 1 ? 0 : 1});
  }
  // Without update.dat nothing is offered.
  Link("1");
  std::remove(platform::JoinPath(station_.path(), "update.dat").c_str());
  EXPECT_EQ(CheckForUpdate(), 0u);
  EXPECT_EQ(Requests(), std::vector<LPARAM>{1});
  // A short file leaves zeros behind what it holds.
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(station_.path(), "update.dat"), std::string("\x01\0\0\0" "16.1.0.9", 12)));
  EXPECT_EQ(CheckForUpdate(), 1u);
}

TEST_F(CheckForUpdateTest, TheDialogHandleIsOneForEveryone) {
  EXPECT_EQ(UpdateDialogWindow(), nullptr);
  SetUpdateDialogWindow(toolbar_);
  EXPECT_EQ(UpdateDialogWindow(), toolbar_);
  // The handle outlives the test, so it is set back to null before the toolbar window is
  // destroyed.
  SetUpdateDialogWindow(nullptr);
}

}  // namespace
