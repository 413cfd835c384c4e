/*
 * Checks what the cloud link dialog displays, what a save writes to the main ini file and what it
 * sets going afterwards. A test first writes its settings with Ini and Secret, then calls Open,
 * because the dialog loads them once in its constructor. Stored and Plain read the file back after
 * the save, raw or deciphered. The cloud state, IsClientStation and the recorded link commands are
 * global, so the fixture puts them back around each test.
 */
#include "station/integrations/ui/cloud_link_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstring>
#include <memory>
#include <string>

#include "platform/ini.h"
#include "platform/messages.h"
#include "station/core/cloud_link_table.h"
#include "station/core/station_globals.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/integrations/cloud_link.h"
#include "station/logs/logs_test_fixture.h"
#include "station/network/ui/screenshot_test_support.h"
#include "tests/support/link_command_recorder.h"
#include "tests/support/scripted_ui.h"

namespace {

using namespace cloud_dialog;
using testing_support::ScriptedUi;

class CloudLinkDialogTest : public LogsTest {
 protected:
  void SetUp() override {
    LogsTest::SetUp();
    // Qt needs its application object before the first widget is created.
    EnsureQtApplication();
    platform::SetUiThread();
    ProtectStoredSecrets();
    InstallLinkCommandRecorder();
    // Discards requests recorded earlier, so a test counts just its own.
    TakeLinkCommandRequests();
    cloud::ResetCloudLinkState();
  }
  void TearDown() override {
    // The dialog is destroyed first, while the state set up by the fixture still stands.
    dialog_.reset();
    cloud::ResetCloudLinkState();
    IsClientStation = 0;
    LogsTest::TearDown();
  }
  void Ini(const char* section, const char* key, const char* value) {
    ASSERT_TRUE(platform::WriteIniString(section, key, value, MainIniPath()));
  }
  // Enciphers the value in place before writing it, as the dialog expects to find it in the file.
  // Copying at most 255 characters into the zeroed buffer keeps a terminator.
  void Secret(const char* key, const char* value) {
    char buffer[256] = {};
    std::strncpy(buffer, value, 255);
    ASSERT_GT(EncipherSecret(buffer), 0);
    Ini("pubnub", key, buffer);
  }
  std::string Stored(const char* section, const char* key) {
    // The marker tells a key that is missing from one that is stored empty.
    return platform::IniString(section, key, "<absent>", MainIniPath());
  }
  // The inverse of Secret: reads the stored text and deciphers it in a local copy, leaving the
  // file as it is.
  std::string Plain(const char* key) {
    char buffer[256] = {};
    std::strncpy(buffer, Stored("pubnub", key).c_str(), 255);
    DecipherSecret(buffer);
    return buffer;
  }
  CloudLinkSettingsDialog& Open() {
    dialog_ = std::make_unique<CloudLinkSettingsDialog>();
    return *dialog_;
  }
  std::string Text(int id) { return dialog_->Control<QLineEdit>(id)->text().toStdString(); }

  std::unique_ptr<CloudLinkSettingsDialog> dialog_;
};

TEST_F(CloudLinkDialogTest, ShowsTheSettingsWithTheKeysMasked) {
  Secret("publish_key", "pub-c-12345678-aaaa-bbbb-cccc-0123456789ab");
  Secret("subscribe_key", "sub8char");
  Secret("authorize_key", "auth-1");
  Ini("pubnub", "enabled", "1");
  Ini("pubnub", "is_aes", "1");
  Ini("rest", "ossaryid", "station-9");
  auto& d = Open();
  EXPECT_EQ(d.windowTitle().toStdString(), "CVNConnect");
  // The mask has a fixed shape and ends in the key's last twelve characters, here 0123456789ab.
  EXPECT_EQ(Text(kPublishKey), "***-*-********-****-****-****-0123456789ab");
  EXPECT_EQ(Text(kSubscribeKey), "***-*-********-****-****-****-sub8char");  // an 8-character key whole
  EXPECT_EQ(Text(kAuthKey), "auth-1");
  EXPECT_EQ(d.Control<QLineEdit>(kAuthKey)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(d.Control<QLineEdit>(kCipherKey)->echoMode(), QLineEdit::Password);
  EXPECT_FALSE(d.Control<QLineEdit>(kPublishKey)->isEnabled());
  EXPECT_EQ(d.Control<QLineEdit>(kPublishKey)->maxLength(), 255);
  // The user id comes from the rest section, not from pubnub like the keys.
  EXPECT_EQ(Text(kUserId), "station-9");
  // The test sets neither channel, yet both fields are filled.
  EXPECT_EQ(Text(kPublishChannel), "VarnettOne");
  EXPECT_EQ(Text(kSubscribeChannel), "Varnett");
  EXPECT_TRUE(d.Control<QCheckBox>(kEnabled)->isChecked());
  EXPECT_TRUE(d.Control<QRadioButton>(kAes)->isChecked());
  EXPECT_FALSE(d.Control<QRadioButton>(kAes)->isEnabled());
  EXPECT_EQ(d.Control<QCheckBox>(kEnabled)->toolTip().toStdString(), "CVNConnect Enabled");
  EXPECT_EQ(d.Control<QCheckBox>(kPush)->toolTip().toStdString(), "CVNConnect Push Notification");
  // No "loggingMode": "Error", the level the start takes.
  EXPECT_EQ(d.Control<QComboBox>(kLogging)->count(), 6);
  EXPECT_EQ(d.Control<QComboBox>(kLogging)->currentIndex(), 1);
  EXPECT_TRUE(SaveWindowScreenshot(d, "cloud_link_dialog.png"));
}

TEST_F(CloudLinkDialogTest, AnUntouchedSaveKeepsTheMaskedKeysAndWritesTheRest) {
  Secret("publish_key", "pub-c-12345678-aaaa-bbbb-cccc-0123456789ab");
  Secret("subscribe_key", "sub8char");
  // The enciphered text is kept for comparison. If the save took the displayed mask for a new key,
  // the stored text would change.
  const std::string pubStored = Stored("pubnub", "publish_key");
  const std::string subStored = Stored("pubnub", "subscribe_key");
  Secret("encryption_key", "cipher");
  auto& d = Open();
  d.Save();
  EXPECT_EQ(Stored("pubnub", "publish_key"), pubStored);
  EXPECT_EQ(Stored("pubnub", "subscribe_key"), subStored);
  // Compared in plain text, so the check holds whether or not the save enciphered the key anew.
  EXPECT_EQ(Plain("encryption_key"), "cipher");
  EXPECT_EQ(Stored("pubnub", "publish_channel"), "VarnettOne");
  EXPECT_EQ(Stored("pubnub", "subscribe_channel"), "Varnett");
  EXPECT_EQ(Stored("pubnub", "loggingMode"), "1");
  EXPECT_EQ(Stored("pubnub", "enabled"), "0");
  // The encryption kind is display only, so a save does not add the key.
  EXPECT_EQ(Stored("pubnub", "is_aes"), "<absent>");
  EXPECT_EQ(cloud::CloudRxControl.load(), 2);  // the receive chain was asked to stop; nothing restarts
}

TEST_F(CloudLinkDialogTest, AClientStationSendsVarnettIniAndStartsNothing) {
  IsClientStation = 1;
  Ini("pubnub", "enabled", "1");
  auto& d = Open();
  d.Control<QCheckBox>(kPush)->setChecked(true);
  d.Save();
  EXPECT_EQ(Stored("pubnub", "push"), "1");
  // A client station passes its settings on as a file. One request is expected, and the link and
  // push flags stay 0 although both settings are on.
  const auto sent = TakeLinkCommandRequests();
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0].command, kLinkSendFile);
  EXPECT_EQ(sent[0].argument, "varnett.ini");
  EXPECT_EQ(cloud::CloudLinkRunning.load(), 0u);
  EXPECT_EQ(cloud::CloudPushEnabled.load(), 0u);
}

TEST_F(CloudLinkDialogTest, QuitAsksAndCancelKeepsTheDialog) {
  ScriptedUi ui;
  ui.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  auto& d = Open();
  d.show();
  d.Quit();
  EXPECT_TRUE(d.isVisible());
  ASSERT_EQ(ui.Questions().size(), 1u);
  EXPECT_EQ(ui.Questions()[0].text, u"Changes will not be saved");
  // A save would have written "0" or "1" here, so the missing key shows that nothing was stored.
  EXPECT_EQ(Stored("pubnub", "enabled"), "<absent>");
}

}  // namespace
