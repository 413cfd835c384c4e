/*
 * Checks the satellite settings dialog against the [skywave] section of the main ini. Keys are
 * written first, the dialog is opened so that its constructor loads them, and the controls are
 * then read or changed and the buttons clicked. Passwords are enciphered in the ini, so the cases
 * go through EncipherSecret and DecipherSecret instead of comparing stored text. ScriptedUi
 * answers and records the message boxes.
 */
#include "station/integrations/ui/satellite_settings_dialog.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QCoreApplication>
#include <QPushButton>

#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/files.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/stored_secrets.h"
#include "station/core/test_station.h"
#include "station/core/ui/widget_test_fixture.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace satellite_setup;
using testing_support::ScriptedUi;

class SatelliteSettingsDialogTest : public StationTest {
 protected:
  void SetUp() override {
    StationTest::SetUp();
    EnsureQtApplication();
    LoadDefaultStrings();
    platform::SetUiThread();
    // Comes before the cases, which encipher a password themselves or have Save store one; Save
    // has a separate failure result for a password that could not be protected.
    ProtectStoredSecrets();
  }
  void TearDown() override {
    // The dialog is destroyed while the station fixture is still up.
    dialog_.reset();
    StationTest::TearDown();
  }
  // A failed write ends only this helper; the case is marked as failed and goes on.
  void Ini(const char* key, const std::string& value) {
    ASSERT_TRUE(platform::WriteIniString("skywave", key, value.c_str(), MainIniPath()));
  }
  std::string Stored(const char* key) { return platform::IniString("skywave", key, "<none>", MainIniPath()); }
  // Open after the Ini calls: values written later do not appear in a dialog that already exists.
  SatelliteSettingsDialog& Open() {
    dialog_ = std::make_unique<SatelliteSettingsDialog>();
    return *dialog_;
  }
  // Needs Open first, and gives null if the identifier belongs to a control of another type.
  template <typename T>
  T* C(int id) const {
    return dialog_->Control<T>(id);
  }
  void Click(int id) { C<QPushButton>(id)->click(); }

  ScriptedUi ui_;
  std::unique_ptr<SatelliteSettingsDialog> dialog_;
};

TEST_F(SatelliteSettingsDialogTest, ControlsShowTheStoredSettings) {
  // EncipherSecret replaces the text in place, so the buffer is far larger than the six characters
  // of the password. A result above 0 is success.
  char password[256] = "secret";
  ASSERT_GT(EncipherSecret(password), 0);
  Ini("accessID", "station-7");
  Ini("password", password);
  Ini("group", "G-ALL");
  // One digit more than the field holds, so that the cut to "123" shows below.
  Ini("interval", "1234");
  Ini("loggingMode", "2");
  Ini("url", "https://gw.example/GLGW/2/RestMessages.svc");
  SatelliteSettingsDialog& d = Open();
  EXPECT_EQ(d.windowTitle(), "SkyWave Setup");
  const std::pair<int, const char*> labels[] = {{kAccessIdLabel, "Access ID"}, {kPasswordLabel, "Password"},
                                                {kGroupLabel, "Broadcast ID"}, {kIntervalLabel, "Receive Interval"},
                                                {kLoggingLabel, "Logging Mode"}, {kIntervalNote, "(1 - 255 seconds)"},
                                                {kUrlLabel, "Gateway URL"}};
  for (const auto& [id, text] : labels) {
    // Stops the case with the identifier in the message, instead of dereferencing null when a
    // label is missing.
    ASSERT_NE(C<QLabel>(id), nullptr) << id;
    EXPECT_EQ(C<QLabel>(id)->text(), text);
  }
  EXPECT_EQ(C<QGroupBox>(kGroupBox)->title(), "IDP");
  EXPECT_EQ(C<QPushButton>(kSave)->text(), "Save");
  EXPECT_EQ(C<QPushButton>(kQuit)->text(), "Quit");
  EXPECT_EQ(C<QLineEdit>(kAccessId)->text(), "station-7");
  EXPECT_EQ(C<QLineEdit>(kPassword)->text(), "secret");
  EXPECT_EQ(C<QLineEdit>(kPassword)->echoMode(), QLineEdit::Password);
  EXPECT_EQ(C<QLineEdit>(kPassword)->maxLength(), 20);
  EXPECT_EQ(C<QLineEdit>(kGroup)->text(), "G-ALL");
  EXPECT_EQ(C<QLineEdit>(kInterval)->text(), "123");
  EXPECT_EQ(C<QLineEdit>(kUrl)->text(), "https://gw.example/GLGW/2/RestMessages.svc");
  ASSERT_EQ(C<QComboBox>(kLogging)->count(), 3);
  EXPECT_EQ(C<QComboBox>(kLogging)->itemText(0), "Off");
  EXPECT_EQ(C<QComboBox>(kLogging)->itemText(1), "Error");
  EXPECT_EQ(C<QComboBox>(kLogging)->currentText(), "Full");
}

// Three values are stored differently from how they were typed: the interval 5 is raised to 10,
// the URL loses its outer blanks and the password is enciphered.
TEST_F(SatelliteSettingsDialogTest, SaveStoresThePasswordProtectedAndAtLeastTenSeconds) {
  Open();
  C<QLineEdit>(kAccessId)->setText("id");
  C<QLineEdit>(kPassword)->setText("pw");
  C<QLineEdit>(kGroup)->setText("G");
  C<QLineEdit>(kInterval)->setText("5");
  C<QLineEdit>(kUrl)->setText(" https://gw.example/GLGW/2/RestMessages.svc ");
  C<QComboBox>(kLogging)->setCurrentIndex(1);
  Click(kSave);
  EXPECT_EQ(dialog_->result(), 1);
  EXPECT_EQ(Stored("accessID"), "id");
  EXPECT_EQ(Stored("group"), "G");
  EXPECT_EQ(Stored("interval"), "10");
  EXPECT_EQ(Stored("loggingMode"), "1");
  EXPECT_EQ(Stored("url"), "https://gw.example/GLGW/2/RestMessages.svc");
  const std::string stored = Stored("password");
  EXPECT_NE(stored, "pw");
  // Deciphering also works in place, so the stored text is copied into a writable buffer first.
  char plain[256] = {};
  platform::CopyToField(plain, sizeof plain, stored);
  ASSERT_GT(DecipherSecret(plain), 0);
  EXPECT_STREQ(plain, "pw");
  // A successful save shows neither an error box nor the question that Quit asks.
  EXPECT_TRUE(ui_.Questions().empty());
}

// Leaves twice: first by the button, answered with Cancel, then by closing the window, answered
// with OK. Both ways must ask, so the count of questions goes from 1 to 2, and "changed" never
// reaches the ini.
TEST_F(SatelliteSettingsDialogTest, QuitAsksAndCancelKeepsTheDialog) {
  Ini("accessID", "kept");
  Open();
  C<QLineEdit>(kAccessId)->setText("changed");
  // Queued before the click because the box is answered while click() is still running.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  Click(kQuit);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u"Changes will not be saved");
  EXPECT_EQ(ui_.Questions()[0].caption, u"Warning");
  EXPECT_EQ(ui_.Questions()[0].flags, static_cast<UINT>(MB_OKCANCEL | MB_ICONWARNING));
  // Result 0 is also the value of a dialog that was never finished, so this shows only that
  // nothing was saved.
  EXPECT_EQ(dialog_->result(), 0);
  EXPECT_TRUE(dialog_->findChild<QLineEdit*>(QString::number(kAccessId)) != nullptr);
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  dialog_->close();
  EXPECT_EQ(ui_.Questions().size(), 2u);
  EXPECT_EQ(Stored("accessID"), "kept");
}

// The picture of the documentation: into $OSSARY_SCREENSHOTS when set
// (docs/screenshots/skywave_setup_dialog.png), else a temporary folder.
TEST_F(SatelliteSettingsDialogTest, RendersTheDialog) {
  Ini("accessID", "70000123");
  Ini("group", "G-ALL-NORTH");
  Ini("interval", "30");
  Ini("loggingMode", "1");
  Ini("url", "https://gateway.north.example/GLGW/2/RestMessages.svc");
  SatelliteSettingsDialog& d = Open();
  // Typed into the field rather than stored, so no enciphered value is needed; the picture shows
  // only masked characters.
  C<QLineEdit>(kPassword)->setText("password");
  d.show();
  // Setting the text leaves the cursor at its end, which can scroll a long URL; moving it to 0
  // brings the beginning into the picture.
  C<QLineEdit>(kUrl)->setCursorPosition(0);
  QCoreApplication::processEvents();
  const char* env = std::getenv("OSSARY_SCREENSHOTS");
  testing_support::TempFolder out;
  // A variable that is set but empty is treated as unset, so the picture does not end up in the
  // root folder.
  const std::string folder = env != nullptr && *env != '\0' ? std::string(env) : out.path();
  const std::string png = folder + "/skywave_setup_dialog.png";
  ASSERT_TRUE(d.grab().save(QString::fromStdString(png)));
  EXPECT_GT(platform::FileSize(png), 0);
  d.hide();
}

}  // namespace
