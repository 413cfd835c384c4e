/*
 * Drives the login dialog without exec(): each test constructs it, works its widgets or sends it
 * messages, then reads result() and the client mode globals. SetUp writes a server file and loads
 * it, because the dialog takes its first texts from those globals.
 */
#include "station/network/ui/client_login_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/text.h"
#include "station/core/station_globals.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"
#include "station/network/client_mode.h"
#include "station/network/link_client.h"
#include "tests/support/temp_folder.h"

namespace {

class ClientLoginDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    platform::SetUiThread();
    LoadDefaultStrings();
    TemplatesFolder = templates_.path();
    // The fill makes any write to the buffer visible. It has no terminator, so the buffer can be
    // compared as a string only after a login has stored one.
    std::memset(password_, 'x', sizeof password_);
    // Zeroed first, so the bytes behind the two short texts are defined when the struct is written
    // out raw.
    ServerIpFile file{};
    platform::CopyToField(file.serverName, sizeof file.serverName, "control-1");
    platform::CopyToField(file.refreshText, sizeof file.refreshText, "15");
    ASSERT_TRUE(platform::WriteFileAtomic(
        ServerIpFilePath(), std::string_view(reinterpret_cast<const char*>(&file), sizeof file)));
    ASSERT_TRUE(LoadServerIpFile());
  }
  // The folder name is a global and would otherwise still point to this test's temporary folder in
  // later tests.
  void TearDown() override { TemplatesFolder.clear(); }

  testing_support::TempFolder templates_;
  char password_[20];
};

TEST_F(ClientLoginDialogTest, OpensWithTheServerFileTextsAndItsLimits) {
  ClientLoginDialog dialog(nullptr, password_);
  EXPECT_EQ(dialog.windowTitle(), QString::fromUtf16(u_strings[411]).toUpper() + " Client Login");
  EXPECT_EQ(dialog.ServerEdit()->text(), "control-1");
  EXPECT_EQ(dialog.RefreshEdit()->text(), "15");
  EXPECT_TRUE(dialog.PasswordEdit()->text().isEmpty());
  EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
  // Each limit is one below the size of its field, for example 19 characters for the char[20]
  // password.
  EXPECT_EQ(dialog.PasswordEdit()->maxLength(), 19);
  EXPECT_EQ(dialog.RefreshEdit()->maxLength(), 3);
  EXPECT_EQ(dialog.ServerEdit()->maxLength(), 99);
  EXPECT_TRUE(dialog.LoginButton()->isDefault());
  EXPECT_EQ(dialog.DownloadMapsBox()->objectName(), "32198");
}

TEST_F(ClientLoginDialogTest, LoginStoresTheEntriesAndWritesTheServerFileInPlace) {
  ClientLoginDialog dialog(nullptr, password_);
  dialog.ServerEdit()->setText("10.0.0.7");
  dialog.PasswordEdit()->setText("s3cret");
  dialog.RefreshEdit()->setText("20");
  dialog.DownloadMapsBox()->setChecked(true);
  // click() runs the connected handler directly, so the dialog has already ended when the next
  // line reads its result.
  dialog.LoginButton()->click();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_STREQ(password_, "s3cret");
  EXPECT_STREQ(ClientServerName, "10.0.0.7");
  EXPECT_STREQ(ClientRefreshText, "20");
  EXPECT_EQ(ClientRefreshSeconds, 20u);
  EXPECT_EQ(ClientDownloadMaps, 1);
  EXPECT_TRUE(dialog.PasswordEdit()->text().isEmpty());  // the typed password does not linger
  std::string bytes;
  ASSERT_TRUE(platform::ReadWholeFile(ServerIpFilePath(), bytes));
  // 100 bytes of server name and 4 of refresh text.
  ASSERT_EQ(bytes.size(), 104u);
  // The explicit length keeps the embedded terminator in the expected string: 8 characters and one
  // zero byte.
  EXPECT_EQ(bytes.substr(0, 9), std::string("10.0.0.7\0", 9));
  EXPECT_EQ(bytes.substr(100), std::string("20\0\0", 4));
}

TEST_F(ClientLoginDialogTest, ClosingEndsWithZeroAndChangesNothing) {
  ClientLoginDialog dialog(nullptr, password_);
  dialog.PasswordEdit()->setText("typed");
  // The typed password must be dropped: the buffer keeps its fill and the server name stays as
  // SetUp loaded it.
  SendMessage(dialog.WindowHandle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(password_[0], 'x');
  EXPECT_STREQ(ClientServerName, "control-1");
}

TEST_F(ClientLoginDialogTest, CommandLoginThroughTheWindowProcedure) {
  ClientLoginDialog dialog(nullptr, password_);
  dialog.PasswordEdit()->setText("pw");
  // Covers the way from window handle to dialog to LogIn() without the button.
  ClientLoginDialogProc(dialog.WindowHandle(), WM_COMMAND, 1539, 0);
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_STREQ(password_, "pw");
}

// The picture of the documentation: OSSARY_DOC_SCREENSHOTS names a folder.
TEST_F(ClientLoginDialogTest, DrawsOffscreen) {
  ClientLoginDialog dialog(nullptr, password_);
  dialog.PasswordEdit()->setText("password");
  dialog.DownloadMapsBox()->setChecked(true);
  dialog.resize(360, 170);
  // grab() renders the widget into a pixmap without showing it on a screen.
  const QPixmap picture = dialog.grab();
  EXPECT_FALSE(picture.isNull());
  // Without the variable the test ends after checking that a picture was drawn.
  if (const char* folder = std::getenv("OSSARY_DOC_SCREENSHOTS")) {
    EXPECT_TRUE(picture.save(QString::fromUtf8(folder) + "/client_login.png"));
  }
}

}  // namespace
