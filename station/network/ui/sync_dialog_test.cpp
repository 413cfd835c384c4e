/*
 * Tests the dialog through clicks, direct messages and scripted message-box answers, against a
 * temporary data folder. SetUp stores a settings record and the files to send, and puts a test
 * window into the first IP link, which notes the name of each file it is sent. Results are then
 * read from base.dat, the record in memory, the noted names and the questions asked. Closing is
 * posted, so a test has to pump messages before it looks for the stored permission.
 */
#include "station/network/ui/sync_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/compression.h"
#include "platform/files.h"
#include "station/core/base_record.h"
#include "station/core/error_log.h"
#include "station/core/station_globals.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"
#include "station/network/ip_link.h"
#include "station/network/peer_sync.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

class SyncDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    platform::SetUiThread();
    LoadDefaultStrings();
    savedLogFolder_ = ErrorLogFolder();
    SetErrorLogFolder(logs_.path());
    DataFolder = data_.path();
    IsClientStation = 0;
    base_ = std::make_unique<BaseRecord>();
    std::memset(base_.get(), 0, sizeof(BaseRecord));
    std::strcpy(base_->ownStationNumberText, "905");
    // This map name is why Harbour.bmp is among the files written below and expected in the map
    // group.
    std::strcpy(base_->mapNames[0], "Harbour");
    base_->syncAllowed = 1;
    // The record in use is the fixture's own, so a change made by the dialog shows in base_ as
    // well as in the file.
    ActiveSettings = base_.get();
    SaveBase();
    for (const char* name : {"rtu.dat", "rtu.ini", "rtu_config.ini", "orvalent.ini", "Harbour.bmp"}) {
      ASSERT_TRUE(platform::WriteFileAtomic(data_.File(name), std::string("data of ") + name));
    }
    // The list is static and would otherwise keep the names from the test before.
    sentNames_.clear();
    link_ = platform::CreateWindowHandle([](HWND, UINT msg, WPARAM w, LPARAM l) -> LRESULT {
      if (msg != kIpLinkSendFile) return 0;
      std::string plain(1 << 16, '\0');
      // wParam carries the address of the compressed data and lParam its length.
      const uint32_t n = platform::DecompressBuffer(reinterpret_cast<const void*>(w), plain.data(),
                                                    static_cast<uint32_t>(l), static_cast<uint32_t>(plain.size()));
      // The file name starts at byte 12 and takes at most 20 bytes; strnlen also copes with a name
      // that fills the field without a terminator. Data shorter than the header is not recorded.
      if (n >= sizeof(SyncFileHeader)) sentNames_.emplace_back(plain.data() + 12, strnlen(plain.data() + 12, 20));
      return 0;
    });
    IpLinks[0].window = link_;
  }
  void TearDown() override {
    // Taken out of the link before the window is destroyed, so that the link does not keep a dead
    // handle.
    IpLinks[0].window = nullptr;
    platform::DestroyWindowHandle(link_);
    // base_ is freed with the fixture, so the global must not go on pointing at it.
    ActiveSettings = nullptr;
    DataFolder.clear();
    SetErrorLogFolder(savedLogFolder_);
  }
  void SaveBase() {
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("base.dat"),
                                          std::string(reinterpret_cast<const char*>(base_.get()), sizeof(BaseRecord))));
  }
  uint8_t StoredPermission() {
    // Neither 0 nor 1, so a read that fails cannot pass for a stored permission.
    uint8_t value = 0xFF;
    platform::ReadAt(data_.File("base.dat"), offsetof(BaseRecord, syncAllowed), &value, 1);
    return value;
  }

  // Static so that the link window's lambda, which captures nothing, can reach it.
  static inline std::vector<std::string> sentNames_;
  testing_support::TempFolder data_, logs_;
  testing_support::ScriptedUi ui_;
  std::unique_ptr<BaseRecord> base_;
  HWND link_ = nullptr;
  std::string savedLogFolder_;
};

TEST_F(SyncDialogTest, OpensWithThePermissionItsTextsAndNoGroupChecked) {
  // Each value needs a new dialog, as the permission is read once, during construction.
  for (uint8_t allowed : {0, 1}) {
    base_->syncAllowed = allowed;
    SaveBase();
    SyncDialog dialog(nullptr);
    EXPECT_EQ(dialog.EnabledButton()->isChecked(), allowed == 1);
    EXPECT_EQ(dialog.DisabledButton()->isChecked(), allowed == 0);
    EXPECT_EQ(dialog.SystemBox()->text(), "System Configuration");
    EXPECT_EQ(dialog.RtuBox()->text(), "RTU Configuration");
    EXPECT_EQ(dialog.MapBox()->text(), "Map");
    EXPECT_EQ(dialog.SendButton()->text(), "Send");
    EXPECT_FALSE(dialog.SystemBox()->isChecked() || dialog.RtuBox()->isChecked() || dialog.MapBox()->isChecked());
    // The dialog is not shown here, so the message that sets the title is sent directly.
    SyncDialogProc(dialog.WindowHandle(), 0x0018, 1, 0);
    EXPECT_EQ(dialog.windowTitle(), "Remote Vrnt Sync");
  }
}

TEST_F(SyncDialogTest, SendAsksFirstThenSendsTheCheckedGroupsAndCloses) {
  SyncDialog dialog(nullptr);
  dialog.RtuBox()->setChecked(true);
  dialog.MapBox()->setChecked(true);
  // First round: the warning is cancelled, so no file may reach the link.
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDCANCEL));
  dialog.SendButton()->click();
  EXPECT_TRUE(sentNames_.empty());
  // Second round needs two answers, one for the warning and one for the closing notice.
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  ui_.Queue(testing_support::ScriptedUi::Answer::Button(IDOK));
  dialog.SendButton()->click();
  // The RTU files come before the map, in the order Send goes through the groups; the unticked
  // system group adds nothing.
  const std::vector<std::string> expected{"rtu.dat", "rtu.ini", "rtu_config.ini", "orvalent.ini", "Harbour.bmp"};
  EXPECT_EQ(sentNames_, expected);
  const auto questions = ui_.Questions();
  // One cancelled warning, one accepted warning and the notice.
  ASSERT_EQ(questions.size(), 3u);
  EXPECT_EQ(questions[1].text, u"About to update all Varnett sites in your network");
  EXPECT_EQ(questions[1].caption, u"Warning");
  EXPECT_EQ(questions[1].flags, MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONEXCLAMATION);
  EXPECT_EQ(questions[2].text, u"Configuration Sent");
  EXPECT_EQ(questions[2].caption, u"Pellidor");
  // The close follows as a posted WM_CLOSE, which stores the permission.
  base_->syncAllowed = 0;
  // The file held 1 all along, so it is the value in memory, going from 0 back to 1, that shows
  // the close has run.
  platform::PumpMessages();
  EXPECT_EQ(StoredPermission(), 1);
  EXPECT_EQ(base_->syncAllowed, 1);
}

TEST_F(SyncDialogTest, EscStoresTheChosenPermissionInTheFileAndTheRecordInUse) {
  SyncDialog dialog(nullptr);
  // Checking Disabled also clears Enabled, the button whose state Close stores.
  dialog.DisabledButton()->setChecked(true);
  SyncDialogProc(dialog.WindowHandle(), WM_COMMAND, 2, 0);
  EXPECT_EQ(StoredPermission(), 1);  // posted: nothing yet
  platform::PumpMessages();
  EXPECT_EQ(StoredPermission(), 0);
  EXPECT_EQ(ActiveSettings->syncAllowed, 0);
  // Esc stores the choice without asking.
  EXPECT_TRUE(ui_.Questions().empty());
}

// The picture of the documentation: OSSARY_DOC_SCREENSHOTS names a folder.
TEST_F(SyncDialogTest, DrawsOffscreen) {
  SyncDialog dialog(nullptr);
  SyncDialogProc(dialog.WindowHandle(), 0x0018, 1, 0);
  dialog.SystemBox()->setChecked(true);
  dialog.MapBox()->setChecked(true);
  dialog.resize(340, 230);
  // grab renders the widget without showing it, so the drawing is tested on every run and the file
  // is written only when the variable is set.
  const QPixmap picture = dialog.grab();
  EXPECT_FALSE(picture.isNull());
  if (const char* folder = std::getenv("OSSARY_DOC_SCREENSHOTS")) {
    EXPECT_TRUE(picture.save(QString::fromUtf8(folder) + "/sync_dialog.png"));
  }
}

}  // namespace
