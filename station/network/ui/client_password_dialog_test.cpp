/*
 * Drives the client password dialog through its real widgets and checks what ends up on screen, in
 * the message boxes and on disk. A test writes an access list into a temporary data folder, opens
 * the dialog, presses buttons by control identifier and compares the staging file with the list
 * itself. The fixture points the global folders at temporary ones, and a scripted UI records the
 * message boxes and supplies queued answers. The list has to be written before the dialog is
 * opened, because the rows are expected to be there straight after construction.
 */
#include "station/network/ui/client_password_dialog.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <cstdlib>
#include <memory>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/ini.h"
#include "platform/messages.h"
#include "station/core/station_globals.h"
#include "station/core/ui/skinned_buttons.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/ui_strings.h"
#include "station/network/client_access.h"
#include "station/network/ui/screenshot_test_support.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace client_passwords;
using testing_support::ScriptedUi;

class ClientPasswordDialogTest : public ::testing::Test {
 protected:
  // The folders, strings and station flag are globals shared with the code under test, so they are
  // set before a test constructs the dialog.
  void SetUp() override {
    EnsureQtApplication();
    LoadDefaultStrings();
    platform::SetUiThread();
    DataFolder = data_.path();
    TemplatesFolder = templates_.path();
    IsClientStation = 0;
    // The one template written to the folder. The first test expects all six add and remove
    // buttons to have a template with just this file present.
    ASSERT_TRUE(platform::WriteFileAtomic(templates_.File("add.3bt"), "face=3060A0\ntext=FFFFFF\n"));
  }
  // The dialog goes first, while the folder globals still hold their paths. Clearing them
  // afterwards keeps a later test from seeing folders that vanish with this fixture.
  void TearDown() override {
    dialog_.reset();
    DataFolder.clear();
    TemplatesFolder.clear();
  }
  void WriteList(const std::string& text) const {
    ASSERT_TRUE(platform::WriteFileAtomic(data_.File(kClientAccessFile), text));
  }
  // The fixture owns the dialog, and the control helpers below dereference it, so a test calls
  // this before it touches a control.
  ClientPasswordDialog& Open() {
    dialog_ = std::make_unique<ClientPasswordDialog>();
    return *dialog_;
  }
  // The lookup gives null when the identifier exists under another widget type, so T has to match
  // the control.
  template <typename T>
  T* C(int id) const {
    return dialog_->Control<T>(id);
  }
  void Click(int id) const { C<QPushButton>(id)->click(); }
  QTableWidget* Addresses() const { return C<QTableWidget>(kAddressList); }
  QTableWidget* Passwords() const { return C<QTableWidget>(kPasswordList); }
  std::string Staging() const { return data_.File(kClientAccessStagingFile); }
  std::string List() const {
    std::string text;
    platform::ReadWholeFile(data_.File(kClientAccessFile), text);
    return text;
  }

  // Members are destroyed in reverse order, so a dialog that still exists would go before the
  // scripted UI and the folders.
  testing_support::TempFolder data_, templates_;
  ScriptedUi ui_;
  std::unique_ptr<ClientPasswordDialog> dialog_;
};

TEST_F(ClientPasswordDialogTest, OpensOnAStagingCopyWithSkinnedButtonsAndMaskedPasswords) {
  // One address with a protected password and the literal None, and one without any password keys,
  // so the two rows give different password lists.
  WriteList("[ip1]\nip=10.0.0.5\npassword1=" + ProtectClientPassword("alpha") + "\npassword2=None\n[ip2]\nip=10.0.0.6\n");
  ClientPasswordDialog& d = Open();
  EXPECT_EQ(d.windowTitle(), "Client Password Setup");
  EXPECT_TRUE(platform::FileExists(Staging()));
  EXPECT_EQ(Addresses()->rowCount(), 2);
  EXPECT_EQ(Addresses()->item(1, 0)->text(), "10.0.0.6");
  EXPECT_EQ(Addresses()->horizontalHeaderItem(0)->text(), "IP Address");
  EXPECT_TRUE(Addresses()->showGrid());
  EXPECT_EQ(Passwords()->horizontalHeaderItem(0)->text(), "Password");
  EXPECT_EQ(C<QLineEdit>(kPasswordEdit)->maxLength(), 19);
  EXPECT_EQ(C<QLineEdit>(kPasswordEdit)->echoMode(), QLineEdit::Password);
  for (int id : {kAddAddress, kRemoveAddress, kRemoveAllAddresses, kAddPassword, kRemovePassword, kRemoveAllPasswords}) {
    EXPECT_TRUE(skin::HasTemplate(C<QPushButton>(id))) << id;
  }
  EXPECT_EQ(C<QPushButton>(kRemoveAddress)->text(), "Remove Selected");
  EXPECT_EQ(C<QPushButton>(kSave)->text(), "Save");

  Addresses()->selectRow(0);
  ASSERT_EQ(Passwords()->rowCount(), 2);
  // Both rows show the same eight asterisks, for the stored "alpha" as well as for None, so the
  // mask does not give away the length.
  for (int row = 0; row < 2; ++row) {
    EXPECT_EQ(Passwords()->item(row, 0)->text(), "********") << "stored values are never shown";
  }
  // Changing the selection has to replace the password list: [ip2] has no passwords, so the two
  // rows of [ip1] must disappear.
  Addresses()->selectRow(1);
  EXPECT_EQ(Passwords()->rowCount(), 0);
}

TEST_F(ClientPasswordDialogTest, RefusalsGiveTheirMessagesAndChangeNothing) {
  WriteList("[ip1]\nip=10.0.0.5\npassword1=" + ProtectClientPassword("alpha") + "\n");
  Open();
  // The duplicate password case enters plain "alpha" while the file holds its protected form, so a
  // comparison of the raw texts would not be enough.
  const struct {
    const char* name;
    const char* address;
    const char* password;
    int select;  // address row selected first, -1 none
    int button;
    const char16_t* text;
  } cases[] = {
      {"empty address", "", "", -1, kAddAddress, u"Nothing Entered"},
      {"0.0.0.0", "0.0.0.0", "", -1, kAddAddress, u"Nothing Entered"},
      {"duplicate address", "10.0.0.5", "", -1, kAddAddress, u"Duplicate Entry"},
      {"remove no address", "", "", -1, kRemoveAddress, u"Nothing Selected!"},
      {"password without address", "", "beta", -1, kAddPassword, u"Nothing Selected!"},
      {"empty password", "", "", 0, kAddPassword, u"Nothing Entered"},
      {"duplicate password", "", "alpha", 0, kAddPassword, u"Duplicate Entry"},
      {"remove no password", "", "", 0, kRemovePassword, u"Nothing Selected!"},
      {"remove all without address", "", "", -1, kRemoveAllPasswords, u"Nothing Selected!"},
  };
  // The baseline is taken from the staging file after opening, since that is the file a wrongly
  // accepted edit would change.
  std::string before;
  ASSERT_TRUE(platform::ReadWholeFile(Staging(), before));
  // The cases share one dialog. Selection and both fields are set anew in each round so that
  // nothing is left over from the case before.
  for (const auto& c : cases) {
    Addresses()->clearSelection();
    if (c.select >= 0) Addresses()->selectRow(c.select);
    C<QLineEdit>(kAddressEdit)->setText(c.address);
    C<QLineEdit>(kPasswordEdit)->setText(c.password);
    Click(c.button);
    const auto questions = ui_.Questions();
    ASSERT_FALSE(questions.empty()) << c.name;
    EXPECT_EQ(questions.back().text, c.text) << c.name;
    EXPECT_EQ(questions.back().caption, u"Error") << c.name;
    // The mask 0xF0 keeps the icon bits of the message box flags and drops the button bits, which
    // this test leaves open.
    EXPECT_EQ(questions.back().flags & 0xF0, MB_ICONSTOP) << c.name;
    std::string now;
    platform::ReadWholeFile(Staging(), now);
    EXPECT_EQ(now, before) << c.name;
  }
  // The record is not cleared between rounds, so nine cases must leave nine boxes. A second box in
  // one round would show up here.
  EXPECT_EQ(ui_.Questions().size(), std::size(cases));
}

TEST_F(ClientPasswordDialogTest, EditsStayInTheStagingFileUntilSave) {
  // The file starts with conversion=1 and one None password, which lets the end of the test see
  // both the raised conversion number and the copied entry.
  WriteList("[varnettgate]\nconversion=1\n[ip1]\nip=255.255.255.255\npassword1=None\n");
  ClientPasswordDialog& d = Open();
  const std::string original = List();
  C<QLineEdit>(kAddressEdit)->setText("192.168.1.20");
  Click(kAddAddress);
  ASSERT_EQ(Addresses()->rowCount(), 2);
  EXPECT_EQ(d.SelectedAddress(), 1) << "the new last entry is selected";
  EXPECT_EQ(Passwords()->rowCount(), 1) << "with a copy of [ip1]'s passwords";
  C<QLineEdit>(kPasswordEdit)->setText("gamma");
  Click(kAddPassword);
  // The None copied from [ip1] keeps its place as password1, so "gamma" becomes password2 of
  // [ip2], the key read back after Save.
  EXPECT_EQ(Passwords()->rowCount(), 2);
  EXPECT_TRUE(C<QLineEdit>(kPasswordEdit)->text().isEmpty());
  EXPECT_EQ(List(), original) << "nothing reaches the list before Save";

  // Quit asks; Cancel keeps the dialog and its edits.
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  Click(kQuit);
  EXPECT_EQ(ui_.Questions().back().text, u"Changes will not be saved");
  EXPECT_EQ(ui_.Questions().back().caption, u"Warning");
  EXPECT_EQ(ui_.Questions().back().flags, MB_OKCANCEL | MB_ICONEXCLAMATION);
  EXPECT_EQ(Addresses()->rowCount(), 2);

  Click(kSave);
  EXPECT_EQ(d.result(), 1);
  EXPECT_FALSE(platform::FileExists(Staging()));
  const std::string path = data_.File(kClientAccessFile);
  EXPECT_EQ(platform::IniString("varnettgate", "conversion", "", path), "2");
  EXPECT_EQ(LoadClientAddresses(path), (std::vector<std::string>{"255.255.255.255", "192.168.1.20"}));
  EXPECT_TRUE(IsProtectedClientPassword(platform::IniString("ip2", "password2", "", path)));
  // Together with the check of password2 above, this shows that the password was stored, but not
  // as plain text.
  EXPECT_EQ(List().find("gamma"), std::string::npos);
}

TEST_F(ClientPasswordDialogTest, QuitWithOkLeavesTheListAsItWas) {
  WriteList("[ip1]\nip=10.0.0.5\npassword1=None\n");
  ClientPasswordDialog& d = Open();
  Addresses()->selectRow(0);
  Click(kRemoveAllPasswords);
  EXPECT_EQ(Passwords()->rowCount(), 0);
  // No new selection is made here: the address must still be selected after its passwords were
  // removed.
  Click(kRemoveAddress);
  EXPECT_EQ(Addresses()->rowCount(), 0);
  // The answer is queued first because SendMessage returns only after the close, including its
  // question, has been handled.
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  SendMessage(d.Handle(), WM_CLOSE, 0, 0);
  EXPECT_EQ(d.result(), 0);
  EXPECT_EQ(List(), "[ip1]\nip=10.0.0.5\npassword1=None\n");
}

TEST_F(ClientPasswordDialogTest, WithoutAListTheDialogStartsEmptyAndSaveCreatesIt) {
  Open();
  EXPECT_EQ(Addresses()->rowCount(), 0);
  C<QLineEdit>(kAddressEdit)->setText("10.0.0.7");
  Click(kAddAddress);
  Click(kSave);
  EXPECT_EQ(LoadClientAddresses(data_.File(kClientAccessFile)), std::vector<std::string>{"10.0.0.7"});
}

// Renders the dialog into $OSSARY_SCREENSHOTS/client_passwords.png when set,
// else into a temporary folder.
TEST_F(ClientPasswordDialogTest, Screenshot) {
  std::string list = "[varnettgate]\nconversion=2\n";
  const char* addresses[] = {"255.255.255.255", "192.168.10.21", "192.168.10.22", "10.40.3.7"};
  for (int n = 1; n <= 4; ++n) {
    list += "[ip" + std::to_string(n) + "]\nip=" + addresses[n - 1] + "\n";
    // The first address gets one password and the other three get three each, so the picture of
    // row 1 shows a list with several entries.
    for (int k = 1; k <= (n == 1 ? 1 : 3); ++k) {
      list += "password" + std::to_string(k) + "=" + ProtectClientPassword("pw" + std::to_string(k)) + "\n";
    }
  }
  WriteList(list);
  ClientPasswordDialog& d = Open();
  Addresses()->selectRow(1);
  C<QLineEdit>(kAddressEdit)->setText("192.168.10.30");
  d.resize(760, 360);
  EXPECT_TRUE(SaveWindowScreenshot(d, "client_passwords.png"));
}

}  // namespace
