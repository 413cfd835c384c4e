/*
 * Drives the user setup dialog through its widgets and methods inside a temporary station, then
 * reads the account files back to see what really changed. Edits collect in a staging copy, and a
 * successful Save turns that copy into the users file, so several tests compare the bytes of the
 * users file before and after. Message boxes are answered by a script: where the choice matters,
 * the answer is queued before the call that asks. The fixture resets the global login state around
 * each test, because the dialog both reads and changes it.
 */
#include "station/shell/ui/user_setup_dialog.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTreeWidget>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/files.h"
#include "station/core/record_files.h"
#include "station/core/ui/widget_test_fixture.h"
#include "station/core/users_test_records.h"
#include "station/shell/ui/login_dialog.h"
#include "station/shell/ui/shell_test_station.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;
using Answer = ScriptedUi::Answer;
using users_testing::Account;
using users_testing::WriteUsers;
using Box = UserSetupDialog::Box;

// The tests share process-wide globals, so what one test sets must be undone before the next one
// runs. The members are built before SetUp and destroyed after TearDown, so the station exists
// during both.
class UserSetupTest : public ::testing::Test {
 protected:
  void SetUp() override {
    EnsureQtApplication();
    // Accounts built from here on hash their passwords with the smallest permitted iteration
    // count, which keeps the tests quick. TearDown puts the normal count back, since the variable
    // outlives the test.
    NewPasswordIterations = kMinPasswordIterations;
    ClearCurrentUser();
    // Save is expected to raise a bit in these words, so one left over from an earlier test would
    // make that check pass by itself.
    for (auto& word : ClientChangeWord) word.store(0);
  }
  void TearDown() override {
    ClearCurrentUser();
    NewPasswordIterations = kPasswordIterations;
  }

  // Whole files are compared instead of parsed records, so a difference in any byte counts,
  // including fields that no check names.
  std::string Bytes(UserFile file) const {
    std::string bytes;
    platform::ReadWholeFile(UserFilePath(file), bytes);
    return bytes;
  }
  bool StagingExists() const { return platform::FileExists(UserFilePath(UserFile::kStaging)); }
  // The questions add up over a test, so this is the latest box of the whole test and not
  // necessarily one from the last call. With no box so far it gives an empty text, as back() may
  // not be called on an empty list.
  std::u16string LastBox() const { return ui_.Questions().empty() ? u"" : ui_.Questions().back().text; }

  ScriptedUi ui_;
  shell_testing::TempShellStation station_;
};

// Ann comes first and is not an administrator, so the opening view shows single rights. Root
// follows to show how the same boxes look for an administrator.
TEST_F(UserSetupTest, OpeningStagesTheAccountsAndShowsTheFirstUser) {
  UserRecord ann = Account(u"Ann", u"pw");
  ann.rights[kUserToolsMenu] = 1;
  // The record counts seconds and the dialog minutes: 1200 / 60 gives the "20" expected below.
  ann.loginTimeLeft = 1200;
  // Hot keys count from 1 and the list rows from 0, so keys 3 and 40 must show as checked rows 2
  // and 39.
  SetHotKeyRight(ann, 3, true);
  SetHotKeyRight(ann, 40, true);
  ASSERT_TRUE(WriteUsers({ann, Account(u"Root", u"pw", true)}));
  UserSetupDialog dialog;
  EXPECT_EQ(UserSetupWindow, dialog.Handle());
  EXPECT_EQ(Bytes(UserFile::kStaging), Bytes(UserFile::kUsers));
  EXPECT_EQ(dialog.windowTitle(), "User Setup");
  ASSERT_EQ(dialog.UserList()->count(), 2);
  EXPECT_EQ(dialog.NameEdit()->text(), "Ann");
  EXPECT_TRUE(dialog.PasswordEdit()->text().isEmpty());  // a stored password is never shown
  EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
  EXPECT_EQ(dialog.MinutesEdit()->text(), "20");
  EXPECT_TRUE(dialog.CheckBox(Box::kToolsMenu)->isChecked());
  EXPECT_FALSE(dialog.CheckBox(Box::kConfiguration)->isChecked());
  // The record stores the opposite, hideOutOfService, so an account that does not hide them shows
  // this box checked.
  EXPECT_TRUE(dialog.CheckBox(Box::kShowOutOfService)->isChecked());
  EXPECT_EQ(dialog.CheckBox(Box::kConfiguration)->toolTip().toStdString(),
            "System Setup, RTU Configuration, Activation Hotkey Programming");
  ASSERT_EQ(dialog.HotKeyList()->topLevelItemCount(), 50);
  // The space at the end matters: without it "Hotkey-10" would match as well.
  EXPECT_TRUE(dialog.HotKeyList()->topLevelItem(0)->text(0).startsWith("Hotkey-1 "));
  EXPECT_EQ(dialog.HotKeyList()->topLevelItem(2)->checkState(0), Qt::Checked);
  EXPECT_EQ(dialog.HotKeyList()->topLevelItem(39)->checkState(0), Qt::Checked);
  EXPECT_EQ(dialog.HotKeyList()->topLevelItem(3)->checkState(0), Qt::Unchecked);
  // Neither account is the auto-login one, so it may still be added.
  EXPECT_TRUE(dialog.AddAutoLoginButton()->isEnabled());
  // An administrator: the rights boxes are cleared and greyed.
  dialog.UserList()->setCurrentRow(1);
  EXPECT_EQ(dialog.NameEdit()->text(), "Root");
  EXPECT_TRUE(dialog.CheckBox(Box::kGlobalAdministrator)->isChecked());
  EXPECT_FALSE(dialog.CheckBox(Box::kToolsMenu)->isEnabled());
  EXPECT_FALSE(dialog.CheckBox(Box::kShowOutOfService)->isChecked());
  // Unchecking Global Administrator makes them editable again.
  dialog.CheckBox(Box::kGlobalAdministrator)->click();
  EXPECT_TRUE(dialog.CheckBox(Box::kToolsMenu)->isEnabled());
  // A click on header 0 checks the whole list and one on header 1 clears it. The last row, hot key
  // 50, stands for the rest.
  dialog.HeaderClicked(0);
  EXPECT_EQ(dialog.HotKeyList()->topLevelItem(49)->checkState(0), Qt::Checked);
  dialog.HeaderClicked(1);
  EXPECT_EQ(dialog.HotKeyList()->topLevelItem(49)->checkState(0), Qt::Unchecked);
}

TEST_F(UserSetupTest, SaveWritesTheFieldsAndReplacesTheAccounts) {
  ASSERT_TRUE(WriteUsers({Account(u"Root", u"pw", true), Account(u"Ann", u"old")}));
  // Ann is logged in while her own account is edited, so the test can see whether Save also
  // updates the copy in memory.
  CurrentUser = Account(u"Ann", u"old");
  {
    UserSetupDialog dialog;
    dialog.UserList()->setCurrentRow(1);
    dialog.PasswordEdit()->setText("new password");
    // Five minutes are stored as 5 * 60 = 300 seconds.
    dialog.MinutesEdit()->setText("5");
    dialog.CheckBox(Box::kConfiguration)->setChecked(true);
    dialog.CheckBox(Box::kShowOutOfService)->setChecked(false);
    dialog.CheckBox(Box::kActivationPassword)->setChecked(true);
    // Row 34 is hot key 35.
    dialog.HotKeyList()->topLevelItem(34)->setCheckState(0, Qt::Checked);
    dialog.Save();
    EXPECT_EQ(dialog.result(), 1);
  }
  EXPECT_EQ(UserSetupWindow, nullptr);
  EXPECT_FALSE(StagingExists());
  // Only the users bit is tested, so other change bits may be set in the same word.
  EXPECT_EQ(ClientChangeWord[0].load() & kChangedUsers, kChangedUsers);
  UserRecord ann;
  // Index 1 is Ann's place from before the edit: Save keeps the order of the accounts.
  ASSERT_EQ(ReadUserRecord(ann, 1, UserFile::kUsers), 1);
  EXPECT_TRUE(UserPasswordMatches(ann, u"new password"));
  EXPECT_EQ(ann.loginTimeLeft, 300u);
  EXPECT_EQ(ann.rights[kUserConfiguration], 1);
  EXPECT_EQ(ann.hideOutOfService, 1);
  EXPECT_EQ(ann.flags & kUserActivationPassword, kUserActivationPassword);
  EXPECT_TRUE(HotKeyRight(ann, 35));
  // The logged-in user's new rights and time take effect at once.
  EXPECT_EQ(CurrentUser.rights[kUserConfiguration], 1);
  EXPECT_EQ(CurrentUser.loginTimeLeft, 300u);
}

// One dialog goes through the refusals in turn, so each step starts from the state the one before
// left behind. The users file must equal its first bytes throughout.
TEST_F(UserSetupTest, RefusalsLeaveTheDialogOpenAndTheAccountsUnchanged) {
  ASSERT_TRUE(WriteUsers({Account(u"Root", u"pw", true), users_testing::OlderAccount(u"Ann", u"old")}));
  const std::string before = Bytes(UserFile::kUsers);
  UserSetupDialog dialog;
  // 695: a name another user has.
  dialog.UserList()->setCurrentRow(1);
  dialog.NameEdit()->setText("Root");
  dialog.Save();
  EXPECT_EQ(LastBox(), u_strings[695]);
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(dialog.UserList()->currentRow(), 1);
  // Leaving a row first checks its fields. The duplicate name is still in the edit, so the list
  // must jump back to row 1.
  dialog.UserList()->setCurrentRow(0);  // the selection stays while it is refused
  EXPECT_EQ(dialog.UserList()->currentRow(), 1);
  dialog.NameEdit()->setText("Ann");
  // 693: under UL2572 a short typed password, or an empty edit over a short older one.
  dialog.CheckBox(Box::kUl2572)->click();
  EXPECT_EQ(LastBox(), u_strings[690]);
  dialog.PasswordEdit()->setText("short");
  dialog.Save();
  EXPECT_EQ(LastBox(), u_strings[693]);
  dialog.PasswordEdit()->clear();
  dialog.Save();
  EXPECT_EQ(LastBox(), u_strings[693]);  // the older record's "old" is too short
  // This password passes the check, so the row can be left, and leaving it stores the hash in the
  // staging copy.
  dialog.PasswordEdit()->setText("long enough now");
  // 691: no Global Administrator left; UL2572 is written all the same.
  dialog.UserList()->setCurrentRow(0);
  // Root was the only administrator, so clearing this box leaves the staged accounts without one.
  dialog.CheckBox(Box::kGlobalAdministrator)->click();
  dialog.UserList()->setCurrentRow(1);
  EXPECT_EQ(dialog.PasswordEdit()->text(), "");  // stored hashed, never shown
  dialog.Save();
  EXPECT_EQ(LastBox(), u_strings[691]);
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(dialog.UserList()->currentRow(), 1);  // shown again, as stored
  EXPECT_EQ(dialog.NameEdit()->text(), "Ann");
  EXPECT_TRUE(Ul2572Enabled());
  EXPECT_EQ(Bytes(UserFile::kUsers), before);
  // 692: no users: Cancel stays, and Quit drops the staging copy.
  ui_.Queue(Answer::Button(IDOK));
  dialog.DeleteAll();
  EXPECT_EQ(LastBox(), u_strings[700]);
  EXPECT_EQ(dialog.UserList()->count(), 0);
  EXPECT_FALSE(dialog.NameEdit()->isEnabled());
  // Cancel in this box means staying in the dialog, so the staging copy must survive.
  ui_.Queue(Answer::Button(IDCANCEL));
  dialog.Save();
  EXPECT_EQ(LastBox(), u_strings[692]);
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_TRUE(StagingExists());
  // Quit(false) asks before it drops the changes. Cancel keeps the dialog and its copy, and OK
  // below removes the copy.
  ui_.Queue(Answer::Button(IDCANCEL));
  dialog.Quit(false);
  EXPECT_EQ(LastBox(), u_strings[114]);
  EXPECT_TRUE(StagingExists());
  ui_.Queue(Answer::Button(IDOK));
  dialog.Quit(false);
  EXPECT_FALSE(StagingExists());
  EXPECT_EQ(Bytes(UserFile::kUsers), before);
}

// Starts from a station without accounts, where the first user added has to become the
// administrator because nobody else could be.
TEST_F(UserSetupTest, AddingTheFirstUserMakesAnAdministratorAndTheLoginFollows) {
  SetOpenAccess();
  UserSetupDialog dialog;
  EXPECT_FALSE(dialog.AddAutoLoginButton()->isEnabled());  // no user yet
  EXPECT_FALSE(dialog.NameEdit()->isEnabled());
  dialog.AddUser();
  ASSERT_EQ(dialog.UserList()->count(), 1);
  EXPECT_EQ(dialog.NameEdit()->text(), "New User");
  EXPECT_TRUE(dialog.CheckBox(Box::kGlobalAdministrator)->isChecked());
  EXPECT_FALSE(dialog.CheckBox(Box::kGlobalAdministrator)->isEnabled());  // the only user
  dialog.NameEdit()->setText("Root");
  // Adding a user also stores the one being edited, which is why row 0 already reads "Root" below.
  dialog.AddAutoLoginUser();
  ASSERT_EQ(dialog.UserList()->count(), 2);
  EXPECT_EQ(dialog.UserList()->item(0)->text(), "Root");
  EXPECT_FALSE(dialog.NameEdit()->isEnabled());
  EXPECT_EQ(dialog.NameEdit()->text(), "Auto-Login");
  EXPECT_FALSE(dialog.CheckBox(Box::kConfiguration)->isEnabled());
  EXPECT_FALSE(dialog.AddAutoLoginButton()->isEnabled());  // at most one
  dialog.AddUser();
  EXPECT_EQ(dialog.UserList()->count(), 3);
  UserRecord third;
  // Nothing has been saved yet, so the default file of this read is the staging copy.
  ASSERT_EQ(ReadUserRecord(third, 2), 1);
  EXPECT_EQ(third.rights[kUserGlobalAdministrator], 0);  // only the very first
  // The third user is still called "New User", so another one is refused and the count of 3 holds
  // up to the saved file.
  dialog.AddUser();  // a second "New User" is a duplicate
  EXPECT_EQ(LastBox(), u_strings[695]);
  dialog.Save();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(CountUsers(UserFile::kUsers), 3);
  EXPECT_EQ(CurrentUser.loginTimeLeft, 1u);  // it opened without users: the login follows
}

TEST_F(UserSetupTest, DeletingTheLoggedInUserEndsItsLogin) {
  ASSERT_TRUE(WriteUsers({Account(u"Root", u"pw", true), Account(u"Ann", u"pw")}));
  CurrentUser = Account(u"Ann", u"pw");
  CurrentUser.loginTimeLeft = 900;
  UserSetupDialog dialog;
  // With Root gone, Ann moves up to row 0 and is the only user left, so the second delete removes
  // the logged-in account.
  dialog.DeleteSelected();  // row 0: Root
  ASSERT_EQ(dialog.UserList()->count(), 1);
  EXPECT_EQ(dialog.UserList()->currentRow(), 0);
  EXPECT_FALSE(dialog.CheckBox(Box::kGlobalAdministrator)->isEnabled());  // the only user
  dialog.DeleteSelected();
  EXPECT_EQ(dialog.UserList()->count(), 0);
  // With no row selected there is nothing to delete, and the dialog says so in a box.
  dialog.UserList()->setCurrentRow(-1);
  dialog.DeleteSelected();
  EXPECT_EQ(LastBox(), u_strings[696]);
  // Save refuses an empty list, so a new user is needed before the end of Ann's login can be seen.
  dialog.AddUser();
  dialog.Save();
  EXPECT_EQ(dialog.result(), 1);
  // The 900 seconds are cut to 1, which brings the end of the login forward.
  EXPECT_EQ(CurrentUser.loginTimeLeft, 1u);
}

// The auto-login account is never the station's administrator: left alone in
// the list it keeps its shape, and Save asks for another administrator; a
// record of the auto-login name that holds the right does not count either.
TEST_F(UserSetupTest, TheAutoLoginAccountNeverServesAsTheAdministrator) {
  // An auto-login record that carries the administrator right in its data, to show that the name
  // decides and not the right.
  UserRecord oldAutoLogin = Account(u"Auto-Login", u"");
  oldAutoLogin.rights[kUserGlobalAdministrator] = 1;
  const struct {
    const char* what;
    std::vector<UserRecord> users;
  } cases[] = {
      {"left alone", {Account(u"Root", u"pw", true), Account(u"Auto-Login", u"")}},
      {"holding the right", {Account(u"Ann", u"pw"), oldAutoLogin}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteUsers(c.users));
    const std::string before = Bytes(UserFile::kUsers);
    UserSetupDialog dialog;
    // Only the first case deletes Root. An ordinary user left alone would be made the
    // administrator, but the auto-login account must stay without the right.
    if (UserName(c.users[0]) == u"Root") {
      dialog.DeleteSelected();
      ASSERT_EQ(dialog.UserList()->count(), 1) << c.what;
      EXPECT_EQ(dialog.NameEdit()->text(), "Auto-Login") << c.what;
      EXPECT_FALSE(dialog.CheckBox(Box::kGlobalAdministrator)->isChecked()) << c.what;
      EXPECT_FALSE(dialog.CheckBox(Box::kGlobalAdministrator)->isEnabled()) << c.what;
    }
    dialog.Save();
    EXPECT_EQ(LastBox(), u_strings[691]) << c.what;
    EXPECT_EQ(dialog.result(), 0) << c.what;
    // Comparing to a plain bool keeps two binary files out of the failure message, which then
    // shows the name of the case.
    EXPECT_TRUE(Bytes(UserFile::kUsers) == before) << c.what;  // unchanged
    // Closes this round's dialog before the next round writes new accounts and opens another.
    dialog.Quit(true);
  }
  UserRecord autoLogin;
  ASSERT_TRUE(WriteUsers({Account(u"Root", u"pw", true), Account(u"Auto-Login", u"")}));
  UserSetupDialog dialog;
  dialog.DeleteSelected();
  dialog.AddUser();  // a second user: the administrator
  // A click toggles, so the successful Save also shows that the new user did not start as an
  // administrator here, unlike the first user of an empty station.
  dialog.CheckBox(Box::kGlobalAdministrator)->click();
  dialog.Save();
  EXPECT_EQ(dialog.result(), 1);
  ASSERT_EQ(ReadUserRecord(autoLogin, 0, UserFile::kUsers), 1);
  EXPECT_TRUE(IsAutoLoginRecord(autoLogin));
}

// A Save whose u2008 cannot be replaced keeps the dialog open and the login
// as it was: neither the edited rights nor the login's end take effect.
TEST_F(UserSetupTest, AFailedReplacementLeavesTheCurrentUserAsItWas) {
  ASSERT_TRUE(WriteUsers({Account(u"Root", u"pw", true), Account(u"Ann", u"pw")}));
  CurrentUser = Account(u"Ann", u"pw");
  CurrentUser.loginTimeLeft = 900;
  const UserRecord before = CurrentUser;
  UserSetupDialog dialog;
  dialog.UserList()->setCurrentRow(1);
  dialog.CheckBox(Box::kConfiguration)->setChecked(true);
  const std::string users = UserFilePath(UserFile::kUsers);
  // The dialog has already made its staging copy, so the file can go. A directory of the same name
  // then blocks the replacement.
  ASSERT_TRUE(platform::DeleteFile(users));
  ASSERT_TRUE(std::filesystem::create_directory(users));  // u2008 cannot be written
  dialog.Save();
  EXPECT_EQ(UserSetupWindow, dialog.Handle());  // still open
  // Comparing every byte of the record also catches a change in a field that nobody thought to
  // list.
  EXPECT_EQ(std::memcmp(&CurrentUser, &before, sizeof before), 0);
  // Deleting the logged-in user: its login does not end either.
  dialog.DeleteSelected();
  dialog.Save();
  EXPECT_EQ(CurrentUser.loginTimeLeft, 900u);
  // The directory is empty, so a plain remove is enough to take it away.
  std::filesystem::remove(users);
}

TEST_F(UserSetupTest, TheLoginSequenceClosesTheDialogWithoutAsking) {
  ASSERT_TRUE(WriteUsers({Account(u"Root", u"pw", true)}));
  UserSetupDialog dialog;
  // An unsaved edit gives the dialog something it could ask about.
  dialog.NameEdit()->setText("Changed");
  const size_t asked = ui_.Questions().size();
  // SendMessage returns only after the window has handled the command, so the results can be
  // checked at once. The -1 goes with the command that must close without a question.
  SendMessage(UserSetupWindow, WM_COMMAND, 1532, static_cast<LPARAM>(-1));
  EXPECT_EQ(ui_.Questions().size(), asked);
  EXPECT_FALSE(StagingExists());
  EXPECT_EQ(UserSetupWindow, nullptr);
  UserRecord root;
  ASSERT_EQ(ReadUserRecord(root, 0, UserFile::kUsers), 1);
  EXPECT_EQ(UserName(root), u"Root");
}

// The pictures of the documentation: OSSARY_DOC_SCREENSHOTS names a folder.
TEST_F(UserSetupTest, DialogsDrawOffscreen) {
  UserRecord ann = Account(u"Ann", u"pw");
  ann.rights[kUserManualActivation] = 1;
  ann.rights[kUserViewLogs] = 1;
  ann.loginTimeLeft = 900;
  ASSERT_TRUE(WriteUsers({Account(u"Supervisor", u"pw", true), ann}));
  // Without the variable the test still draws both dialogs and only skips writing the files.
  const char* folder = std::getenv("OSSARY_DOC_SCREENSHOTS");
  UserSetupDialog setup;
  setup.UserList()->setCurrentRow(1);
  // grab draws the widget into a picture without showing it, so no visible window is needed.
  const QPixmap setupPicture = setup.grab();
  EXPECT_FALSE(setupPicture.isNull());
  setup.Quit(true);
  LoginDialog login;
  login.NameEdit()->setText("Ann");
  login.PasswordEdit()->setText("password");
  login.resize(320, 130);
  const QPixmap loginPicture = login.grab();
  EXPECT_FALSE(loginPicture.isNull());
  if (folder != nullptr) {
    EXPECT_TRUE(setupPicture.save(QString::fromUtf8(folder) + "/user_setup.png"));
    EXPECT_TRUE(loginPicture.save(QString::fromUtf8(folder) + "/login.png"));
  }
}

}  // namespace
