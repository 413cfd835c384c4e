/*
 * Drives the Security Key dialog through its real controls and checks the fields, the stored
 * settings, the queued broadcast and the logs. Each test opens the dialog on a temporary station
 * whose install folder holds a test key and a guard value. Message boxes are answered by
 * ScriptedUi, so an answer has to be queued before the click that raises the question; the click
 * does not return until the box is answered. The texts asked are recorded and show which branch
 * was taken.
 */
#include "station/link/ui/security_key_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <cstdlib>
#include <optional>

#include "platform/folders.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/link/link_test_station.h"
#include "tests/support/scripted_ui.h"

namespace link_test {
namespace {

using namespace security_keys;
using testing_support::ScriptedUi;

// Any text that is not empty lets a broadcast go out; a test below empties the entry to block it.
constexpr char kThrowawayGuard[] = "4242";

class SecurityKeyDialogTest : public LinkStation {
 protected:
  // The program folder is switched before the base set-up, so the station starts with the
  // temporary one. The old value is kept, as the environment is shared by all tests of the
  // process.
  void SetUp() override {
    if (const char* old = std::getenv("OSSARY_PROGRAM_DIR")) savedProgram_ = old;
    ::setenv("OSSARY_PROGRAM_DIR", program_.path().c_str(), 1);
    LinkStation::SetUp();
    EnsureQtApplication();
    const std::string install = program_.File(kInstallSettingsFile);
    ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kDefaultKeyKey, TestKeyText().c_str(), install));
    ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kKeyBroadcastGuardKey, kThrowawayGuard, install));
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File("alarmlog.dat"), ""));
    ASSERT_TRUE(platform::WriteFileAtomic(
        data_.File("base.dat"), std::string(reinterpret_cast<const char*>(base_.get()), sizeof(BaseRecord))));
    // Comes last because the key and the guard value have to be in the settings file before they
    // can be protected.
    ProtectStoredSecrets();
  }
  // The dialog goes first, while the station it refers to still exists. The client flag is a
  // global and is reset for the next test.
  void TearDown() override {
    dialog_.reset();
    IsClientStation = 0;
    LinkStation::TearDown();
    if (savedProgram_) {
      ::setenv("OSSARY_PROGRAM_DIR", savedProgram_->c_str(), 1);
    } else {
      ::unsetenv("OSSARY_PROGRAM_DIR");
    }
  }
  SecurityKeyDialog& Open() {
    dialog_ = std::make_unique<SecurityKeyDialog>();
    return *dialog_;
  }
  template <typename T>
  T* C(int id) const {
    return dialog_->Control<T>(id);
  }
  std::string Text(int id) const { return C<QLineEdit>(id)->text().toStdString(); }
  // The texts are in the order they were asked, so back() is the latest box.
  std::vector<std::u16string> Asked() const {
    std::vector<std::u16string> out;
    for (const auto& q : ui_.Questions()) out.push_back(q.text);
    return out;
  }

  ScriptedUi ui_;
  std::unique_ptr<SecurityKeyDialog> dialog_;
  testing_support::TempFolder program_;
  std::optional<std::string> savedProgram_;
};

TEST_F(SecurityKeyDialogTest, CreateSaveAndUpdateTheRtus) {
  Open();
  EXPECT_EQ(dialog_->windowTitle(), QString("Security Keys"));
  // In legacy mode the field shows just the leading part of the longer stored key.
  EXPECT_EQ(Text(kActiveKey), TestKeyText().substr(0, kLegacyKeyTextLength));
  EXPECT_EQ(Text(kActiveCode), "4660");
  EXPECT_EQ(Text(kPreviousCode), "65535");
  EXPECT_TRUE(C<QRadioButton>(kActiveLegacy)->isChecked());

  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  C<QPushButton>(kCreateKey)->click();
  const std::string fresh = Text(kActiveKey);
  EXPECT_NE(fresh, TestKeyText().substr(0, kLegacyKeyTextLength));
  // Creating a key moves the former active key and its code, 4660, to the previous set, replacing
  // the code 65535 seen there before.
  EXPECT_EQ(Text(kPreviousKey), TestKeyText().substr(0, kLegacyKeyTextLength));
  EXPECT_EQ(Text(kPreviousCode), "4660");
  EXPECT_FALSE(C<QPushButton>(kCreateKey)->isEnabled());

  // The refusal comes before the confirmation, so no OK is queued for this click.
  C<QPushButton>(kUpdateRtus)->click();  // not saved yet
  EXPECT_EQ(Asked().back(), u"You must Save your changes before updating RTUs");

  // Raises toggled just as a click would, so ModeChosen runs and widens the key.
  C<QRadioButton>(kActiveAes)->setChecked(true);  // widened with groups 17 to 32 of the new key
  EXPECT_EQ(Text(kActiveKey).size(), kAesKeyTextLength);
  EXPECT_EQ(Text(kActiveKey).substr(0, kLegacyKeyTextLength), fresh);

  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  C<QPushButton>(kSave)->click();
  EXPECT_EQ(platform::IniString(kEncryptionSection, kModeKey, "", MainIniPath()), "aes");
  EXPECT_EQ(SystemLogTexts("Active keyset changed").size(), 1u);

  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  C<QPushButton>(kUpdateRtus)->click();
  EXPECT_EQ(Asked().back(), std::u16string(u_strings[1000]));
  // One entry in the send queue: the broadcast is a single frame and not one per RTU.
  EXPECT_EQ(Count(), 1u) << ErrorLog();
  EXPECT_EQ(Entry(0).kind, 14);
  EXPECT_TRUE(C<QPushButton>(kCreateKey)->isEnabled());
  EXPECT_EQ(SystemLogTexts("Active Keyset sent to all sites").size(), 1u);

  C<QPushButton>(kSave)->click();  // nothing changed since
  EXPECT_EQ(Asked().back(), u"No Changes Detected");
}

TEST_F(SecurityKeyDialogTest, UpdateWithoutTheGuardSaysNothingWasSent) {
  // Emptied after SetUp has stored it, so the guard value is all that this station lacks.
  ASSERT_TRUE(platform::WriteIniString(kEncryptionSection, kKeyBroadcastGuardKey, "",
                                       program_.File(kInstallSettingsFile)));
  Open();
  // The question is still asked and confirmed; the missing guard shows only when the broadcast is
  // tried.
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  C<QPushButton>(kUpdateRtus)->click();
  EXPECT_EQ(Count(), 0u);
  EXPECT_EQ(Asked().back(), u"No key was sent to the RTUs: see the error log.");
  EXPECT_TRUE(SystemLogTexts("Active Keyset sent to all sites").empty());
}

TEST_F(SecurityKeyDialogTest, KeyFieldKeepsItsFormAndQuitAsksOnlyWithChanges) {
  Open();
  QLineEdit* key = C<QLineEdit>(kActiveKey);
  key->setFocus();
  key->setCursorPosition(0);
  // insert raises textEdited as typing does, which setText would not, so KeyEdited runs and keeps
  // the length unchanged.
  key->insert("9");  // typed: overwrites the first digit
  const std::string typed = Text(kActiveKey);
  EXPECT_EQ(typed.size(), kLegacyKeyTextLength);
  EXPECT_EQ(typed[0], '9');
  ui_.Queue(ScriptedUi::Answer::Cancel());
  dialog_->Quit();  // changed: asked, and cancelled
  EXPECT_EQ(Asked().back(), u"Changes will not be saved");
  EXPECT_FALSE(dialog_->result() != 0);
  // SendMessage returns after the dialog has handled the message, so the field can be read at
  // once. The typed 9 is gone, and the next Quit finds no difference.
  SendMessage(dialog_->Handle(), kKeyDialogReloadMessage, 0, 0);  // the stored set again
  EXPECT_EQ(Text(kActiveKey), TestKeyText().substr(0, kLegacyKeyTextLength));
  const size_t asked = ui_.Questions().size();
  dialog_->Quit();
  EXPECT_EQ(ui_.Questions().size(), asked);  // nothing to lose: no question
}

TEST_F(SecurityKeyDialogTest, ClientCannotCreateOrBroadcast) {
  // Set before Open because the buttons are disabled while the dialog is being built.
  IsClientStation = 1;
  Open();
  EXPECT_FALSE(C<QPushButton>(kCreateKey)->isEnabled());
  EXPECT_FALSE(C<QPushButton>(kUpdateRtus)->isEnabled());
  EXPECT_TRUE(C<QPushButton>(kSave)->isEnabled());
}

TEST_F(SecurityKeyDialogTest, Screenshot) {
  Open();
  dialog_->show();
  // Lets Qt handle the pending layout and paint events before the picture is taken.
  QApplication::processEvents();
  const char* folder = std::getenv("OSSARY_SCREENSHOTS");
  // An empty variable counts as unset; the picture then goes to the temporary data folder.
  const std::string path = platform::JoinPath(folder != nullptr && *folder != '\0' ? folder : data_.path(),
                                              "security-keys.png");
  EXPECT_TRUE(dialog_->grab().save(QString::fromStdString(path)));
  dialog_->hide();
}

}  // namespace
}  // namespace link_test
