// The link window over its procedure: the title, the button, the traffic
// list, Alt+F1 and the registries; and the IP link pane of the status bar.
// Renders both into PNG files: into $OSSARY_SCREENSHOTS when set
// (docs/screenshots/ip_link.png, ip_link_status.png), else into a temporary
// folder.
#include "station/network/ui/ip_link_window.h"

#include <gtest/gtest.h>

#include <QListWidget>
#include <QPixmap>
#include <QPushButton>
#include <QWidget>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/folders.h"
#include "station/core/base_record.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"
#include "station/link/neighbour_services.h"
#include "station/shell/ui/status_bar.h"
#include "tests/support/message_server_fixture.h"
#include "tests/support/temp_folder.h"

namespace {

using testing_support::IpLinkMessageBytes;
using testing_support::TextBytes;

// Supplies the globals a link needs without a running station: zeroed settings, a main window and
// the factory for the view.
class IpLinkWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    platform::SetUiThread();
    LoadDefaultStrings();
    DataFolder = data_.path();
    LogFolder = data_.path();
    settings_ = std::make_unique<BaseRecord>();
    std::memset(settings_.get(), 0, sizeof(BaseRecord));
    // Four bytes are copied so that the terminating zero comes along with the three digits.
    std::memcpy(settings_->ownStationNumberText, "901", 4);
    ActiveSettings = settings_.get();
    IsClientStation = 0;
    GroupAddressBase = 300;
    IpClientLibrary = nullptr;
    main_ = std::make_unique<QWidget>();
    main_->resize(1680, 120);
    // The main window's procedure ignores every message. Its handle matters because the
    // registration below lets the link window find main_ as its owner.
    mainHandle_ = platform::CreateWindowHandle([](HWND, UINT, WPARAM, LPARAM) -> LRESULT { return 0; });
    shell::RegisterWidgetHandle(mainHandle_, main_.get());
    // Has to be set before a test creates a link, or the link would not get the widgets checked
    // here.
    SetIpLinkViewFactory(&CreateIpLinkView);
  }
  // The links close before main_ goes: their frames are Qt children of main_, and deleting it
  // first would destroy them under views that still point to them. The status bar likewise goes
  // before the handle it was created on, and the settings pointer is cleared before settings_ is
  // freed.
  void TearDown() override {
    CloseIpLinks();
    SetIpLinkViewFactory(nullptr);
    DestroyMainStatusBar();
    shell::RegisterWidgetHandle(mainHandle_, nullptr);
    platform::DestroyWindowHandle(mainHandle_);
    main_.reset();
    ActiveSettings = nullptr;
  }
  // A variable that is set but empty counts as unset, so the pictures then go to the temporary
  // folder.
  std::string Folder() const {
    const char* env = std::getenv("OSSARY_SCREENSHOTS");
    return env != nullptr && *env != '\0' ? std::string(env) : out_.path();
  }

  testing_support::TempFolder data_, out_;
  std::unique_ptr<BaseRecord> settings_;
  std::unique_ptr<QWidget> main_;
  HWND mainHandle_ = nullptr;
};

TEST_F(IpLinkWindowTest, ShowsItsTrafficOnAltF1AndRendersWithThePane) {
  SetIpLinkServerAddress(0, "msg1.example");
  ASSERT_EQ(CreateIpLinkWindow(mainHandle_, 0), 1);
  const HWND link = IpLinks[0].window;
  EXPECT_EQ(StationWindowHandle(StationWindow::kIpLink1), link);
  // The handle is kept in two registries, one for station windows and one for link windows. Both
  // are checked again after the close.
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kIpLink1), link);
  QWidget* widget = shell::WidgetForHandle(link);
  ASSERT_NE(widget, nullptr);
  EXPECT_FALSE(widget->isVisible());
  // The widget's constructor leaves the button without text, so this text has come through
  // SetButtonText.
  EXPECT_EQ(widget->findChild<QPushButton*>("sendAudio1423")->text(), "Send_Audio");

  // Traffic both ways.
  std::memset(IpLinkDestinationList, 0, sizeof IpLinkDestinationList);
  // The destinations are entered before the first send, into a list that was just zeroed.
  AddIpDataDestination(12);
  AddIpDataDestination(13);
  const uint8_t poll[5] = {0x0C, 0x01, 0x02, 0x03, 0x04};
  for (int i = 0; i < 3; ++i) {
    // SendMessage returns after the procedure has run, so the line for the sent data is in place
    // before the reply is dispatched.
    SendMessage(link, kIpLinkSendData, reinterpret_cast<WPARAM>(poll), sizeof poll);
    const auto reply = IpLinkMessageBytes({{"~C", TextBytes("D")}, {"P", TextBytes("reply from RTU 12")}});
    // The reply is handed straight to the dispatcher, so no connection to a server is needed.
    DispatchIpLinkMessage(IpLinks[0], reply.data(), static_cast<uint32_t>(reply.size()));
  }
  const auto answer = IpLinkMessageBytes({{"~C", TextBytes("~RSP")}});
  DispatchIpLinkMessage(IpLinks[0], answer.data(), static_cast<uint32_t>(answer.size()));
  auto* list = widget->findChild<QListWidget*>("traffic1042");
  // Three rounds with one sent and one received line make six, and the ~RSP answer is the seventh,
  // so the last row is 6.
  ASSERT_EQ(list->count(), 7);
  EXPECT_EQ(list->item(0)->text(), "'D' Sent: 42 Bytes");
  EXPECT_EQ(list->item(6)->text(), "'~RSP' Received: 18 Bytes");
  EXPECT_EQ(list->currentRow(), 6);

  // The same command shows a hidden window and hides a visible one, which is why it is sent again
  // after the picture is taken.
  SendMessage(link, WM_COMMAND, kIpLinkShowCommand, 0);
  EXPECT_TRUE(widget->isVisible());
  EXPECT_TRUE(widget->isEnabled());
  // The constructor's "Ferralin Connection" has been replaced by a title for the link with index
  // 0.
  EXPECT_EQ(widget->windowTitle(), "Server 1");
  EXPECT_TRUE(widget->grab().save(QString::fromStdString(platform::JoinPath(Folder(), "ip_link.png"))));
  SendMessage(link, WM_COMMAND, kIpLinkShowCommand, 0);
  EXPECT_FALSE(widget->isVisible());

  // The pane: server 1 online, server 2 offline.
  CreateMainStatusBar(mainHandle_);
  SetStatusBarParts(MainStatusBar, 1680);  // a part of 240 pixels
  SetIpLinkServerAddress(1, "msg2.example");
  // Without a station database the answer found the lists in disagreement;
  // the pane is drawn for an agreeing server 1.
  SetIpLinkRecordState(IpLinks[0], kIpLinkOnline);
  // Server 2 has an address but no window in this test; its part of the pane text comes from the
  // record state alone.
  SetIpLinkRecordState(IpLinks[1], kIpLinkOffline);
  UpdateIpLinkStatus(nullptr);
  EXPECT_EQ(StatusBarText(3), u"Server1 Online - Server2 Offline");
  QWidget* bar = shell::WidgetForHandle(MainStatusBar);
  ASSERT_NE(bar, nullptr);
  main_->show();
  EXPECT_TRUE(bar->grab().save(QString::fromStdString(platform::JoinPath(Folder(), "ip_link_status.png"))));

  // Closing goes through the link's procedure and destroys the view, so the widget and list
  // pointers from above must not be used after this.
  SendMessage(link, WM_CLOSE, 0, 0);
  EXPECT_EQ(StationWindowHandle(StationWindow::kIpLink1), nullptr);
  EXPECT_EQ(LinkWindowHandle(LinkWindow::kIpLink1), nullptr);
}

}  // namespace
