// The firmware window over its update: the controls, the lists, a transfer
// through the buttons with the status lines and the bar, the window that
// stays while busy. Renders the window into firmware_update.png: into
// $OSSARY_SCREENSHOTS when set (docs/screenshots), else into a temporary folder.
#include "station/rtuconfig/ui/firmware_update_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/link/link_test_station.h"
#include "station/rtuconfig/firmware_test_support.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::ScriptedUi;

// Counts the calls of sendFile below. The lambdas of the table sit at namespace scope and can
// capture nothing, so the counter and the window handle have to be variables of this file.
int g_packets = 0;
HWND g_link = nullptr;
// Each link reports state 1, but only link 0 has a window; the others answer null. File
// destinations are accepted and dropped.
const FirmwareLinkCalls kOnlineLinks{
    .linkState = [](uint32_t) { return int32_t{1}; },
    .linkWindow = [](uint32_t link) { return link == 0 ? g_link : nullptr; },
    .setFileDestinations = [](const uint16_t*, uint32_t) {},
    .sendFile = [](HWND, const uint8_t*, uint32_t) { ++g_packets; },
};

class FirmwareUpdateDialogTest : public link_test::LinkStation {
 protected:
  // The Qt application comes first because the tests build widgets. The base station is set up
  // next, and the files and records written here are laid over it.
  void SetUp() override {
    EnsureQtApplication();
    LinkStation::SetUp();
    // FF FE is the UTF-16 little-endian byte order mark: the file starts out as an empty UTF-16
    // ini, to which the name of RTU 004 is added below.
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("rtu.ini"), "\xFF\xFE"));
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    TemplatesFolder = templates_.path();
    ASSERT_TRUE(platform::WriteFileAtomic(templates_.File("add.3bt"), "face=3060C0\ntext=FFFFFF\n"));
    // Only these three records get the type that the window shows first, so the site list must
    // hold exactly 002, 004 and 006.
    for (uint32_t n : {2u, 4u, 6u}) {
      EditRecord(n, [](RtuRecord& r) { platform::CopyToField(r.unitType, sizeof r.unitType, "Orvalent-NX"); });
    }
    // This name takes the place of the fixture's own one, which is why the list reads "004
    // Harbour" between "002 RTU 002 Name" and "006 RTU 006 Name".
    ASSERT_TRUE(platform::WriteIniString(u"RTU 004", u"Name", u"Harbour", data_.File("rtu.ini")));
    g_packets = 0;
    g_link = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) { return LRESULT{1}; });
    SetFirmwareLinkCalls(&kOnlineLinks);
  }
  void TearDown() override {
    // The call table is withdrawn before the window that its linkWindow hands out is destroyed.
    SetFirmwareLinkCalls(nullptr);
    platform::DestroyWindowHandle(g_link);
    TemplatesFolder.clear();
    LinkStation::TearDown();
  }
  template <typename W>
  static W* Find(QWidget* d, int id) {
    // Object names are the decimal control ids. A missing control is reported with its id, but the
    // test goes on with a null pointer.
    W* w = d->findChild<W*>(QString::number(id));
    EXPECT_NE(w, nullptr) << id;
    return w;
  }
  static QStringList Lines(QListWidget* list) {
    QStringList out;
    for (int i = 0; i < list->count(); ++i) out << list->item(i)->text();
    return out;
  }
  std::string ScreenshotFolder() {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    // A variable that is set but empty counts as not set.
    return env != nullptr && *env != '\0' ? std::string(env) : shots_.path();
  }

  testing_support::TempFolder templates_;
  testing_support::TempFolder shots_;
  ScriptedUi ui_;
};

TEST_F(FirmwareUpdateDialogTest, OpensWithTheControlsTheTypesAndTheRtusOfTypeFive) {
  FirmwareUpdateDialog dialog;
  EXPECT_EQ(dialog.objectName(), "32199");
  EXPECT_EQ(dialog.windowTitle(), "Update RTU Firmware");
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kFirmwareUpdate), dialog.handle());
  auto* types = Find<QComboBox>(&dialog, kFirmwareTypeList);
  ASSERT_EQ(types->count(), kFirmwareTypeCount);
  EXPECT_EQ(types->currentText(), "Orvalent-NX");
  EXPECT_EQ(types->itemText(14), "Orvalent-NX35");
  auto* sites = Find<QListWidget>(&dialog, kFirmwareSiteList);
  EXPECT_EQ(Lines(sites), (QStringList{"002 RTU 002 Name", "004 Harbour", "006 RTU 006 Name"}));
  EXPECT_EQ(sites->item(0)->data(Qt::UserRole).toUInt(), 0x10101u);
  EXPECT_EQ(sites->selectionMode(), QAbstractItemView::ExtendedSelection);
  for (int id : {kFirmwareAdd, kFirmwareAddAll, kFirmwareRemove, kFirmwareRemoveAll}) {
    auto* b = Find<QPushButton>(&dialog, id);
    EXPECT_TRUE(skin::HasTemplate(b)) << id;
    EXPECT_EQ(skin::TemplateFile(b), templates_.File("add.3bt")) << id;
  }
  EXPECT_EQ(Find<QPushButton>(&dialog, kFirmwareAdd)->text(), "Add >");
  EXPECT_EQ(Find<QGroupBox>(&dialog, 1802)->title(), "Select Sites");
  EXPECT_EQ(Find<QLineEdit>(&dialog, kFirmwarePath)->maxLength(), 255);
  EXPECT_EQ(Find<QProgressBar>(&dialog, kFirmwareProgress)->maximum(), 90);

  // The rows are picked in reverse, 006 before 002, to show that Add keeps the order of the list
  // and not that of the selection.
  sites->item(2)->setSelected(true);
  sites->item(0)->setSelected(true);
  Find<QPushButton>(&dialog, kFirmwareAdd)->click();
  auto* selected = Find<QListWidget>(&dialog, kFirmwareSelectedList);
  EXPECT_EQ(Lines(selected), (QStringList{"002 RTU 002 Name", "006 RTU 006 Name"}));
  EXPECT_TRUE(sites->selectedItems().isEmpty());
  selected->setCurrentRow(0);
  Find<QPushButton>(&dialog, kFirmwareRemove)->click();
  EXPECT_EQ(Lines(selected), (QStringList{"006 RTU 006 Name"}));
  types->setCurrentIndex(0);
  // Qt emits activated only when the user picks an item, not for setCurrentIndex, so the test
  // emits it itself to make the window take the new type.
  emit types->activated(0);
  EXPECT_EQ(sites->count(), 0);
  EXPECT_EQ(selected->count(), 0);
}

TEST_F(FirmwareUpdateDialogTest, SendsThroughTheButtonsAndStaysOpenUntilTheWaitEnds) {
  ASSERT_TRUE(platform::WriteFileAtomic(data_.File("image.hex"), firmware_test::HexFile(300, 5)));
  FirmwareUpdateDialog dialog;
  dialog.show();
  Find<QPushButton>(&dialog, kFirmwareAddAll)->click();
  Find<QLineEdit>(&dialog, kFirmwarePath)->setText(QString::fromStdString(data_.File("image.hex")));
  // The answer has to be queued before the click, because the question comes up while Send is
  // still being handled.
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  Find<QPushButton>(&dialog, kFirmwareSend)->click();
  EXPECT_FALSE(Find<QPushButton>(&dialog, kFirmwareSend)->isEnabled());
  EXPECT_FALSE(Find<QPushButton>(&dialog, kFirmwareShowVersion)->isEnabled());
  auto* bar = Find<QProgressBar>(&dialog, kFirmwareProgress);
  EXPECT_EQ(bar->maximum(), 91);
  // 305 covers ten steps of 30 with 5 to spare, matching the ten status lines, the last of which
  // is for block 10.
  Run(30 * 10 + 5);
  auto* status = Find<QListWidget>(&dialog, kFirmwareStatusList);
  EXPECT_EQ(status->count(), 10);
  EXPECT_EQ(status->currentItem()->text(), "Sending Block 10");
  Find<QPushButton>(&dialog, kFirmwareQuit)->click();
  // Gives whatever the click posted a chance to be handled before the window is checked.
  Run(0);
  EXPECT_TRUE(dialog.isVisible());  // busy: Quit does not close it
  Run(3000);
  EXPECT_EQ(g_packets, 54);
  EXPECT_EQ(status->currentItem()->text(), "Update Sent: image.hex");
  EXPECT_GT(bar->value(), 0);
  // reject is protected in FirmwareUpdateDialog but public in QDialog, so the call goes through
  // the base and still reaches the override.
  static_cast<QDialog&>(dialog).reject();
  EXPECT_TRUE(dialog.isVisible());  // waiting: neither does the close box

  const std::u16string version = u"5.1.0.12";
  // SendMessage returns only after the message is handled, so the local string outlives its use.
  // The 4 in wParam comes back as "RTU 004" in the status line.
  SendMessage(dialog.handle(), kFirmwareVersionMessage, 4, reinterpret_cast<LPARAM>(version.c_str()));
  EXPECT_EQ(status->currentItem()->text(), "RTU 004: 5.1.0.12");
  EXPECT_TRUE(dialog.grab().save(QString::fromStdString(platform::JoinPath(ScreenshotFolder(), "firmware_update.png"))));
  // This last stretch ends the wait: Send is enabled again, the bar stands at its maximum of 91,
  // and the same Quit that was refused before now closes the window.
  Run(1000);
  EXPECT_TRUE(Find<QPushButton>(&dialog, kFirmwareSend)->isEnabled());
  EXPECT_EQ(bar->value(), 91);
  Find<QPushButton>(&dialog, kFirmwareQuit)->click();
  Run(0);
  EXPECT_FALSE(dialog.isVisible());
}

}  // namespace
