/*
 * Exercises the two dialogs through their control identifiers, on a station whose settings live in
 * an ini file. The tests build dialogs directly, press buttons with click, and read the outcome
 * from stored keys, recorded message boxes and the dialog's result. Registration requests go to a
 * local HTTPS peer that hands out replies queued beforehand, so a reply must be queued before the
 * click that needs it. Answers come back through the Qt event loop, so a test that registers has
 * to run that loop until the dialog is idle.
 */
#include "station/api/ui/rest_settings_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QValidator>
#include <cstring>
#include <memory>
#include <string>

#include "platform/compression.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "station/activation/ui/modal_answers_test_support.h"
#include "station/api/api_documents_test_station.h"
#include "station/api/rest_client.h"
#include "station/api/rest_module.h"
#include "station/api/rest_server.h"
#include "station/core/stored_secrets.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/network/link_client.h"
#include "station/network/link_protocol.h"
#include "station/network/ui/screenshot_test_support.h"
#include "tests/support/https_test_peer.h"
#include "tests/support/link_command_recorder.h"
#include "tests/support/link_server_fake.h"
#include "tests/support/scripted_ui.h"

namespace {

using namespace rest_settings;
using testing_support::HttpsTestPeer;
using testing_support::ScriptedUi;
using Listener = HttpsTestPeer::Listener;

// Holds the dialog under test and the scripted answers to message boxes. ui_ is declared before
// dialog_ and so outlives it.
class RestSettingsDialogTest : public ApiStationTest {
 protected:
  void SetUp() override {
    ApiStationTest::SetUp();
    EnsureQtApplication();
    platform::SetUiThread();
    ProtectStoredSecrets();
    InstallLinkCommandRecorder();
    peer().Trust();
    peer().Clear();
    InitRestModule(1);
  }
  void TearDown() override {
    // The dialog goes first: its destructor waits for a request still running, which must end
    // before the module is shut down and the peer cleared.
    dialog_.reset();
    InitRestModule(0);
    StopRestServer();
    peer().Clear();
    // This variable is shared by the whole process; left at 1 it would disable Register in the
    // tests that follow.
    IsClientStation = 0;
    InstallLinkCommandRecorder();
    ApiStationTest::TearDown();
  }
  static HttpsTestPeer& peer() { return HttpsTestPeer::Shared(); }
  // "(none)" comes back for a key that is absent, which keeps it apart from a key stored empty.
  // After a refused port the security code reads "" while the port reads "(none)".
  static std::string Ini(const char* key) { return platform::IniString("rest", key, "(none)", MainIniPath()); }
  static void Set(const char* key, const std::string& value) {
    ASSERT_TRUE(platform::WriteIniString("rest", key, value.c_str(), MainIniPath().c_str()));
  }
  RestSettingsDialog& Open() {
    // The dialog is built but not executed, so the test keeps control and result() stays 0 until
    // done is called. Opening again replaces the earlier dialog with one filled from the settings
    // stored by then.
    dialog_ = std::make_unique<RestSettingsDialog>();
    return *dialog_;
  }
  template <typename T>
  T* C(int id) const {
    return dialog_->Control<T>(id);
  }
  void Type(int id, const std::string& text) const { C<QLineEdit>(id)->setText(QString::fromStdString(text)); }
  // click does nothing on a disabled button, so it can also show that a disabled Register sends no
  // request.
  void Click(int id) const { C<QPushButton>(id)->click(); }
  // Runs the event loop until the dialog's request has been answered.
  static bool WaitIdle(const RestDialog& d) {
    // The answer arrives as a queued call, so waiting without processing events would never see
    // Busy fall. A modal dialog opened by the answer runs inside processEvents, which returns
    // after that dialog has closed. With no answer after 20 seconds the loop gives up and the
    // result is false.
    QElapsedTimer timer;
    timer.start();
    while (d.Busy() && timer.elapsed() < 20'000) QApplication::processEvents(QEventLoop::AllEvents, 20);
    return !d.Busy();
  }
  // A client set up for registration with the peer.
  void Registrable() {
    // The request adds its own path to this base, so "/api" here becomes "/api/token" at the peer.
    Set("uri_client", peer().BaseUrl(Listener::kTrusted) + "/api");
    Set("username_client", "ops@example.org");
    Set("ossaryid", "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
    Set("securitycode", "111111");
    Set("port", std::to_string(testing_support::UnusedLoopbackPort()));
  }
  static HttpsTestPeer::Reply TokenReply(const std::string& status) {
    return HttpsTestPeer::Respond(status, "{\"access_token\":\"a-token-of-some-length\"}",
                                  "Content-Type: application/json\r\n");
  }
  // Empty when no box was shown, so a comparison fails instead of reading the end of an empty
  // list.
  std::u16string LastText() const { return ui_.Questions().empty() ? u"" : ui_.Questions().back().text; }

  ScriptedUi ui_;
  std::unique_ptr<RestSettingsDialog> dialog_;
};

TEST_F(RestSettingsDialogTest, ControlsLimitsTipsAndTheDefaults) {
  RestSettingsDialog& d = Open();
  EXPECT_EQ(d.windowTitle(), "Rest API");
  const std::pair<int, const char*> labels[] = {
      {kPortLabel, "Port Number"}, {kRouteLabel, "Route"},          {kUserLabel, "Username"},
      {kUrlLabel, "URL"},          {kOssaryIdLabel, "Ossary ID (GUID)"}, {kLoggingLabel, "Logging Mode"},
      {kCodeLabel, "Security Code"}};
  for (const auto& [id, text] : labels) {
    ASSERT_NE(C<QLabel>(id), nullptr) << id;
    EXPECT_EQ(C<QLabel>(id)->text(), text);
  }
  EXPECT_EQ(C<QCheckBox>(kServer)->text(), "Enable Server");
  EXPECT_EQ(C<QCheckBox>(kSsl)->text(), "Secure Sockets (HTTPS)");
  EXPECT_EQ(C<QRadioButton>(kTokenMode)->text(), "VarnettOne");
  EXPECT_EQ(C<QRadioButton>(kBasicMode)->text(), "Basic Authorization");
  EXPECT_EQ(C<QPushButton>(kRegister)->text(), "Register");
  const std::pair<int, int> limits[] = {{kPort, 5},  {kRoute, 255},    {kUser, 255},     {kUrl, 255},
                                        {kClientUser, 255}, {kOssaryId, 36}, {kCode, 6}};
  for (const auto& [id, limit] : limits) EXPECT_EQ(C<QLineEdit>(id)->maxLength(), limit) << id;
  const std::pair<int, const char*> tips[] = {{kServer, "Enable Server"},       {kClient, "Enable Client"},
                                              {kUser, "Server Username"},       {kPassword, "Server Password"},
                                              {kClientUser, "Client Username"}, {kClientPassword, "Client Password"},
                                              {kOssaryId, "VarnettOne Ossary ID (GUID)"}};
  for (const auto& [id, tip] : tips) EXPECT_EQ(C<QWidget>(id)->toolTip(), tip) << id;
  for (int id : {kPassword, kClientPassword}) EXPECT_EQ(C<QLineEdit>(id)->echoMode(), QLineEdit::Password);
  EXPECT_TRUE(C<QLineEdit>(kCode)->isHidden());
  EXPECT_TRUE(C<QLineEdit>(kCode)->isReadOnly());
  EXPECT_EQ(C<QLineEdit>(kUrl)->text(), "http://127.0.0.1:41288/api/varnettapi/genericpost");
  EXPECT_EQ(C<QLineEdit>(kPort)->text(), "51288");
  EXPECT_EQ(C<QLineEdit>(kRoute)->text(), "api/varnett");
  QComboBox* logging = C<QComboBox>(kLogging);
  ASSERT_EQ(logging->count(), 3);
  EXPECT_EQ(logging->itemText(0), "Off");
  EXPECT_EQ(logging->itemText(1), "Error");
  EXPECT_EQ(logging->itemText(2), "Full");
  EXPECT_TRUE(C<QRadioButton>(kTokenMode)->isChecked());
  EXPECT_TRUE(C<QPushButton>(kRegister)->isEnabled());
  // The mode buttons: Basic disables Register and the code's label.
  C<QRadioButton>(kBasicMode)->setChecked(true);
  EXPECT_FALSE(C<QPushButton>(kRegister)->isEnabled());
  EXPECT_FALSE(C<QLabel>(kCodeLabel)->isEnabled());
  Click(kRegister);
  EXPECT_TRUE(peer().Requests().empty());
  C<QRadioButton>(kTokenMode)->setChecked(true);
  EXPECT_TRUE(C<QPushButton>(kRegister)->isEnabled());
  QString typed = "5a8";
  int at = 0;
  EXPECT_EQ(C<QLineEdit>(kPort)->validator()->validate(typed, at), QValidator::Invalid);
}

TEST_F(RestSettingsDialogTest, StoredValuesFillTheControlsAndBasicModeDisablesRegister) {
  // "BA" selects the Basic button and "jwt", further down, the token button. "Enabled" with a
  // capital is accepted on reading, though a save writes the word in lower case.
  Set("client_mode", "BA");
  Set("loggingMode", "2");
  Set("server", "Enabled");
  char secret[256] = "stored pass";
  // EncipherSecret rewrites the buffer in place and returns a number above 0 on success, so the
  // file receives the enciphered text and the dialog has to decipher it.
  ASSERT_GT(EncipherSecret(secret), 0);
  Set("password_client", secret);
  Open();
  EXPECT_TRUE(C<QRadioButton>(kBasicMode)->isChecked());
  EXPECT_FALSE(C<QPushButton>(kRegister)->isEnabled());
  EXPECT_EQ(C<QComboBox>(kLogging)->currentIndex(), 2);
  EXPECT_TRUE(C<QCheckBox>(kServer)->isChecked());
  EXPECT_EQ(C<QLineEdit>(kClientPassword)->text(), "stored pass");  // deciphered, behind the password echo
  // A client station cannot register.
  IsClientStation = 1;
  Set("client_mode", "jwt");
  Open();
  // The token mode is selected here, so it is the kind of station that disables the button.
  EXPECT_FALSE(C<QPushButton>(kRegister)->isEnabled());
}

// Shows the order inside a save: the ID and the code are stored before the port is checked, and
// the port before the URL. Port 0 therefore leaves the new ID in the file but no port; port 8080
// with a bad URL leaves 8080 but no address.
TEST_F(RestSettingsDialogTest, SaveChecksStopTheSaveWithTheDialogOpen) {
  Open();
  Type(kOssaryId, "my-id");
  Type(kPort, "0");
  Click(kSave);
  EXPECT_EQ(LastText(), u"Port must be 1 - 65535!");
  EXPECT_EQ(ui_.Questions().back().caption, u"Error");
  EXPECT_EQ(ui_.Questions().back().flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
  EXPECT_TRUE(dialog_->SaveFailed());
  EXPECT_EQ(dialog_->result(), 0);
  EXPECT_EQ(Ini("ossaryid"), "my-id");
  EXPECT_EQ(Ini("securitycode"), "");
  EXPECT_EQ(Ini("port"), "(none)");
  // Five digits fit the field, but 70000 is above 65535.
  Type(kPort, "70000");
  Click(kSave);
  EXPECT_EQ(LastText(), u"Port must be 1 - 65535!");
  Type(kPort, "8080");
  Type(kUrl, "http://host:99999/x");
  Click(kSave);
  EXPECT_EQ(LastText(), u"Invalid URL!");
  EXPECT_EQ(Ini("port"), "8080");
  EXPECT_EQ(Ini("uri_client"), "(none)");
  EXPECT_EQ(dialog_->result(), 0);
  // Credentials in the clear to another computer: a warning, and the settings kept.
  Type(kUrl, "http://host/x");
  Type(kClientUser, "ops");
  const size_t asked = ui_.Questions().size();
  Click(kSave);
  // Exactly one box more than before: the warning, with no error beside it. The save still counts
  // and closes the dialog with 1.
  ASSERT_EQ(ui_.Questions().size(), asked + 1);
  EXPECT_EQ(ui_.Questions().back().caption, u"Warning");
  EXPECT_FALSE(dialog_->SaveFailed());
  EXPECT_EQ(dialog_->result(), 1);
  EXPECT_EQ(Ini("uri_client"), "http://host/x");
}

TEST_F(RestSettingsDialogTest, ServerClearedStopsTheRunningServer) {
  const uint16_t port = testing_support::UnusedLoopbackPort();
  Set("port", std::to_string(port));
  Open();
  C<QCheckBox>(kServer)->setChecked(true);
  Click(kSave);
  // Saving with the box ticked starts the server in this process, on the port just stored; 0 from
  // RestServerPort means that none is running.
  ASSERT_EQ(RestServerPort(), port);
  Open();
  C<QCheckBox>(kServer)->setChecked(false);
  Click(kSave);
  EXPECT_EQ(dialog_->result(), 1);
  EXPECT_EQ(RestServerPort(), 0);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  const sockaddr_in to = testing_support::LoopbackAddress(port);
  // Connecting from outside the module confirms that nothing listens on the port any more, beyond
  // what RestServerPort reports.
  EXPECT_NE(::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to), 0);
  ::close(fd);
}

TEST_F(RestSettingsDialogTest, AClientStationsSaveReachesTheServerStationAndStartsNothing) {
  testing_support::LinkServerFake server;
  IsClientStation = 1;
  std::strcpy(ClientServerName, "127.0.0.1");
  // Points the link at the fake's port. The call with 0 right after the save takes this back
  // before the checks, so a failing ASSERT cannot leave it behind.
  SetLinkClientPortForTest(server.Port());
  InstallLinkClient();
  server.ScriptRaw(57, "");
  Open();
  C<QCheckBox>(kServer)->setChecked(true);
  Click(kSave);
  SetLinkClientPortForTest(0);
  EXPECT_EQ(dialog_->result(), 1);
  EXPECT_EQ(RestServerPort(), 0);
  const auto requests = server.Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].head.command, static_cast<uint32_t>(kLinkSendFile));
  // The payload is compressed. Expanded, it starts with the file name closed by a zero byte,
  // followed by the contents: c_str() stops at that byte and yields the name, while find searches
  // the whole buffer for the setting.
  std::string expanded(4096, '\0');
  expanded.resize(platform::DecompressBuffer(requests[0].payload.data(), expanded.data(),
                                             static_cast<uint32_t>(requests[0].payload.size()), 4096));
  EXPECT_EQ(std::string(expanded.c_str()), "varnett.ini");
  EXPECT_NE(expanded.find("server=enabled"), std::string::npos);
}

TEST_F(RestSettingsDialogTest, RegisterSavesWithAnEmptyCodeAndRunsOffTheUiThread) {
  Registrable();
  peer().Queue(TokenReply("200 OK"));
  Open();
  Click(kRegister);
  // Certain to hold however fast the peer is, since the answer needs the event loop and nothing
  // has run it since the click.
  EXPECT_TRUE(dialog_->Busy());
  EXPECT_FALSE(C<QPushButton>(kRegister)->isEnabled());
  EXPECT_FALSE(C<QPushButton>(kSave)->isEnabled());
  ASSERT_TRUE(WaitIdle(*dialog_));
  EXPECT_EQ(LastText(), u"Registration with VarnettOne is completed");
  EXPECT_EQ(ui_.Questions().back().caption, u"Registration");
  EXPECT_EQ(ui_.Questions().back().flags, static_cast<UINT>(MB_OK | MB_ICONINFORMATION));
  EXPECT_EQ(Ini("securitycode"), "");
  EXPECT_EQ(dialog_->result(), 0);  // Register's Save does not close the dialog
  EXPECT_TRUE(C<QPushButton>(kRegister)->isEnabled());
  ASSERT_TRUE(peer().WaitForRequests(1));  // the peer reports a request after it has answered it
  const auto requests = peer().Requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].line, "POST /api/token HTTP/1.1\r\n");

  peer().Queue(HttpsTestPeer::Respond("401 Unauthorized"));
  Click(kRegister);
  ASSERT_TRUE(WaitIdle(*dialog_));
  EXPECT_EQ(LastText(),
            u"Registration Failed! Invalid credentials or VarnettOne is not responding. Contact your system "
            u"administrator");
  EXPECT_EQ(ui_.Questions().back().flags, static_cast<UINT>(MB_OK | MB_ICONERROR));
}

TEST_F(RestSettingsDialogTest, A202OpensTheCodeDialogWhoseValidatePostsTheCodeAndCloses) {
  Registrable();
  peer().Queue(TokenReply("202 Accepted"));
  peer().Queue(HttpsTestPeer::Respond("200 OK"));
  // The mark lasts for the life of the process, so an earlier run of this test in it may have set
  // it already. The part that expects the question is then left out.
  const bool validatedBefore = RestRegistrationValidated();
  bool opened = false;
  // Arranged before the click, because the dialog opens and closes inside WaitIdle, in an exec of
  // its own. The callback presses Validate and returns; the answer to that request then closes the
  // dialog.
  activation_test::WhenModalOpen<SecurityCodeDialog>([&](SecurityCodeDialog& code) {
    opened = true;
    EXPECT_EQ(code.windowTitle(), "VarnettOne Registration");
    auto* message = code.Control<QLabel>(kMessage);
    EXPECT_EQ(message->palette().color(QPalette::WindowText), QColor(255, 0, 0));
    EXPECT_EQ(message->font().family(), "Arial");
    EXPECT_FALSE(message->autoFillBackground());
    auto* field = code.Control<QLineEdit>(kCode);
    EXPECT_EQ(field->text(), "");
    EXPECT_EQ(field->maxLength(), 6);
    QString typed = "12a";
    int at = 0;
    EXPECT_EQ(field->validator()->validate(typed, at), QValidator::Invalid);
    if (!validatedBefore) {  // closing before any Validate of the run asks
      ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
      code.Control<QPushButton>(kQuit)->click();
      EXPECT_EQ(LastText(),
                u"Registration not completed! You must enter and verify your 6-digit security code to complete "
                u"the registration process");
      EXPECT_EQ(ui_.Questions().back().flags, static_cast<UINT>(MB_OKCANCEL | MB_ICONERROR));
      EXPECT_TRUE(code.isVisible());
    }
    field->setText("654321");
    code.Control<QPushButton>(kValidate)->click();
    EXPECT_TRUE(code.Busy());
  });
  Open();
  Click(kRegister);
  ASSERT_TRUE(WaitIdle(*dialog_));
  // Had the dialog not opened, the expectations inside the callback would not have run and could
  // not have failed.
  EXPECT_TRUE(opened);
  EXPECT_TRUE(RestRegistrationValidated());
  EXPECT_EQ(LastText(), u"Registration with VarnettOne is completed");
  EXPECT_EQ(ui_.Questions().back().caption, u"VarnettOne Registration");
  EXPECT_EQ(Ini("securitycode"), "654321");
  ASSERT_TRUE(peer().WaitForRequests(2));
  const auto requests = peer().Requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].line, "POST /api/accounts/verifycode HTTP/1.1\r\n");
  EXPECT_EQ(requests[1].body, "{\r\n\"securitycode\":\"654321\",\r\n\"deviceID\":\"" + RestDeviceId() + "\"\r\n}");
  // Once validated in this run, Quit closes without asking.
  SecurityCodeDialog again;
  const size_t asked = ui_.Questions().size();
  again.Quit();
  EXPECT_EQ(ui_.Questions().size(), asked);
}

TEST_F(RestSettingsDialogTest, QuitAsksFirst) {
  Open();
  // Cancel first, then OK: the second click shows that a cancelled Quit leaves the dialog able to
  // ask again.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  Click(kQuit);
  EXPECT_EQ(LastText(), u"Changes will not be saved");
  EXPECT_EQ(ui_.Questions().back().flags, static_cast<UINT>(MB_OKCANCEL | MB_ICONEXCLAMATION));
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  Click(kQuit);
  EXPECT_FALSE(dialog_->isVisible());
  EXPECT_EQ(Ini("port"), "(none)");
}

TEST_F(RestSettingsDialogTest, Screenshots) {
  Set("uri_client", "https://cloud.example.org/api");
  Set("username_client", "ops@example.org");
  Set("ossaryid", "1b4e28ba-2fa1-11d2-883f-0016d3cca427");
  Set("server", "enabled");
  Set("loggingMode", "1");
  // The keys set above give the picture filled fields; the code dialog below is built on its own,
  // with no registration behind it.
  EXPECT_TRUE(SaveWindowScreenshot(Open(), "rest_settings.png"));
  SecurityCodeDialog code;
  code.Control<QLineEdit>(kCode)->setText("123");
  EXPECT_TRUE(SaveWindowScreenshot(code, "rest_registration.png"));
}

}  // namespace
