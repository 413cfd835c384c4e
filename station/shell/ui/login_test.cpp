#include "station/shell/ui/login.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/text.h"
#include "station/activation/ui/alert_assist_wizard.h"
#include "station/core/link_command.h"
#include "station/core/main_window_controls.h"
#include "station/core/system_log_record.h"
#include "station/core/ui/widget_test_fixture.h"
#include "tests/support/call_recorder.h"
#include "station/core/users_test_records.h"
#include "station/shell/default_files.h"
#include "station/shell/ui/login_dialog.h"
#include "station/shell/ui/main_menu.h"
#include "station/shell/ui/main_window.h"
#include "station/shell/ui/shell_test_station.h"
#include "station/shell/ui/site_mapping_dialog.h"
#include "station/shell/ui/status_bar.h"
#include "tests/support/fake_clock.h"
#include "tests/support/link_command_recorder.h"
#include "tests/support/message_pump.h"
#include "tests/support/scripted_ui.h"

namespace {

using testing_support::ScriptedUi;
using users_testing::Account;
using users_testing::WriteUsers;

constexpr UINT kLoginCommand = 31207;

std::vector<std::u16string> SystemLogTexts() {
  std::string bytes;
  platform::ReadWholeFile(platform::JoinPath(DataFolder, "alarmlog.dat"), bytes);
  std::vector<std::u16string> texts;
  for (size_t at = 0; at + sizeof(SystemLogRecord) <= bytes.size(); at += sizeof(SystemLogRecord)) {
    SystemLogRecord rec;
    std::memcpy(&rec, bytes.data() + at, sizeof rec);
    texts.push_back(platform::FieldTextU16(rec.text, 50));
  }
  return texts;
}

// What a scripted login dialog does: signs a user in and gives a result.
UserRecord g_signIn{};
int g_result = 1;
int g_runs = 0;
int ScriptedLogin(HWND) {
  ++g_runs;
  if (g_result != 0) CurrentUser = g_signIn;
  return g_result;
}

// The next user, once the login dialog has signed them in: records how deep
// in event loops the login ran and saves whatever Site Number Mapping is
// still open.
int g_loopLevel = -1;
int NextUserUsesOpenDialogs(HWND) {
  ++g_runs;
  g_loopLevel = QThread::currentThread()->loopLevel();
  CurrentUser = g_signIn;
  for (QWidget* window : QApplication::topLevelWidgets()) {
    auto* mapping = dynamic_cast<SiteMappingDialog*>(window);
    if (mapping != nullptr && mapping->isVisible()) mapping->SaveButton()->click();
  }
  return 1;
}

class LoginTest : public MainWindowTest {
 protected:
  void SetUp() override {
    MainWindowTest::SetUp();
    NewPasswordIterations = kMinPasswordIterations;
    ClearCurrentUser();
    ASSERT_NE(CreateMainStatusBar(handle_), nullptr);
    CreateMainMenu(handle_);  // the login sets its Log and Reports drop-downs
    ASSERT_TRUE(platform::CreateEmptyFileIfMissing(platform::JoinPath(DataFolder, "alarmlog.dat")));
    TakeTestCalls();
    TakeLinkCommandRequests();
    g_runs = 0;
    g_result = 1;
  }
  void TearDown() override {
    KillTimer(handle_, 7);
    SetLoginDialogRunner(nullptr);
    DestroyMainStatusBar();
    DestroyMainMenu();
    ClearCurrentUser();
    NewPasswordIterations = kPasswordIterations;
    IsClientStation = 0;
    MainWindowTest::TearDown();
  }

  // The start-up login of the main window's creation, with the login timer.
  void StartLogin() {
    ClearCurrentUser();
    CurrentUser.loginTimeLeft = 5;
    SetTimer(handle_, 7, 1000, &LoginTimerProc);
    testing_support::AdvanceAndPump(clock_, 3000);  // the cleared user is left alone
    EXPECT_FALSE(LoginRequested());
    SetOpenAccess();
    CurrentUser.loginTimeLeft = 1;
  }
  bool LoginRequested() {
    return std::any_of(received_.begin(), received_.end(),
                       [](const Received& r) { return r.msg == WM_COMMAND && r.wParam == kLoginCommand; });
  }
  int Icon(int part) const { return static_cast<int>(SendMessage(MainStatusBar, SB_GETICON, part, 0)); }
  // The main window's command 31207, as its command table runs it.
  void OnMessage(UINT msg, WPARAM wParam, LPARAM) override {
    if (routeLogin_ && msg == WM_COMMAND && wParam == kLoginCommand) LogoutAndLogin(handle_);
  }

  bool routeLogin_ = false;
  testing_support::FakeClock clock_;
  ScriptedUi ui_;
  shell_testing::TempShellStation station_;
};

TEST_F(LoginTest, WithAccountsTheStationStartsWithoutRightsAndAsksForTheLoginAfterASecond) {
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"pw")}));
  SetLoginDialogRunner(&ScriptedLogin);
  g_signIn = Account(u"Ann", u"pw");
  routeLogin_ = true;
  StartLogin();
  EXPECT_EQ(UserName(CurrentUser), u"Open");
  EXPECT_FALSE(CurrentUserHasRight(UserRight::kTerminate));
  testing_support::AdvanceAndPump(clock_, 999);
  EXPECT_FALSE(LoginRequested());
  EXPECT_EQ(g_runs, 0);
  testing_support::AdvanceAndPump(clock_, 1);
  EXPECT_TRUE(LoginRequested());
  EXPECT_EQ(g_runs, 1);  // the login dialog, one second after the start
  EXPECT_EQ(UserName(CurrentUser), u"Ann");
}

TEST_F(LoginTest, WithoutAccountsOpenAccessStaysWithEveryRight) {
  StartLogin();
  testing_support::AdvanceAndPump(clock_, 2000);
  EXPECT_FALSE(LoginRequested());
  EXPECT_TRUE(CurrentUserHasRight(UserRight::kTerminate));
  EXPECT_EQ(StatusBarText(0), u"Open: Unlimited");
  EXPECT_EQ(Icon(0), kIconUser);
}

TEST_F(LoginTest, PaneZeroCountsTheLoginDownAndItsEndAsksForTheLogin) {
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"pw")}));
  CurrentUser = Account(u"Ann", u"pw");
  CurrentUser.loginTimeLeft = 3725;
  LoginTimerProc(handle_, WM_TIMER, 7, 0);
  EXPECT_EQ(StatusBarText(0), u"Ann  01:02:05");  // the time before the step
  EXPECT_EQ(Icon(0), kIconUser);
  EXPECT_EQ(CurrentUser.loginTimeLeft, 3724u);
  CurrentUser.loginTimeLeft = 2;
  SetTimer(handle_, 7, 1000, &LoginTimerProc);
  testing_support::AdvanceAndPump(clock_, 1000);
  EXPECT_EQ(StatusBarText(0), u"Ann  00:00:02");
  EXPECT_FALSE(LoginRequested());
  testing_support::AdvanceAndPump(clock_, 1000);
  EXPECT_TRUE(LoginRequested());
}

TEST_F(LoginTest, LogoutWithoutAccountsSaysSoAndKeepsOpenAccess) {
  SetOpenAccess();
  SetLoginDialogRunner(&ScriptedLogin);
  LogoutAndLogin(handle_);
  EXPECT_EQ(g_runs, 0);
  const auto q = ui_.Questions();
  ASSERT_EQ(q.size(), 1u);
  EXPECT_EQ(q[0].text, u_strings[39]);
  EXPECT_EQ(q[0].caption, u_strings[32]);
  EXPECT_TRUE(CurrentUserHasRight(UserRight::kConfiguration));
  EXPECT_EQ(StatusBarText(0), u_strings[37]);  // "Locked" until the next tick
  EXPECT_EQ(Icon(0), kIconLocked);
  const auto texts = SystemLogTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"LOGOUT: Open"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"LOGIN: Open"), texts.end());
}

TEST_F(LoginTest, LogoutRunsTheLoginDialogAndItsResults) {
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"pw"), Account(u"Auto-Login", u"")}));
  SetLoginDialogRunner(&ScriptedLogin);
  CurrentUser = Account(u"Bob", u"x");
  g_signIn = Account(u"Ann", u"pw");
  LogoutAndLogin(handle_);
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(UserName(CurrentUser), u"Ann");
  const auto texts = SystemLogTexts();
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"LOGOUT: Bob"), texts.end());
  EXPECT_NE(std::find(texts.begin(), texts.end(), u"LOGIN: Ann"), texts.end());
  EXPECT_TRUE(ui_.Questions().empty());

  // The auto-login account signed in at once, with a time limit: it says how to log in.
  g_signIn = Account(u"Auto-Login", u"");
  g_signIn.loginTimeLeft = 600;
  g_result = 2;
  LogoutAndLogin(handle_);
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u_strings[1075]);
  EXPECT_EQ(ui_.Questions()[0].caption, u_strings[1071]);

  // An abandoned login shuts the station down.
  g_result = 0;
  received_.clear();
  LogoutAndLogin(handle_);
  platform::PumpMessages();
  EXPECT_TRUE(std::any_of(received_.begin(), received_.end(),
                          [](const Received& r) { return r.msg == kShutdownRequestMessage; }));
}

TEST_F(LoginTest, AClientStationLogsThroughItsServer) {
  IsClientStation = 1;
  SetOpenAccess();
  LogoutAndLogin(handle_);
  const auto requests = TakeLinkCommandRequests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].command, 50);
  EXPECT_EQ(requests[1].command, 48);
}

// An auto-logout while Site Number Mapping (with its number prompt over it)
// is open: both go without a question and without writing, and the login
// dialog opens once their loops have ended, so that the next user finds
// neither.
TEST_F(LoginTest, AnAutoLogoutEndsTheOpenDialogsBeforeTheNextLogin) {
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"pw", true), Account(u"Bob", u"pw")}));
  std::string mapping = DefaultMappingContents();
  mapping.replace(0, 3, "100");
  const std::string mappingFile = platform::ResolveDataPath(DataFolder, "mapping.dat");
  ASSERT_TRUE(platform::WriteFileAtomic(mappingFile, mapping));
  CurrentUser = Account(u"Ann", u"pw", true);
  CurrentUser.loginTimeLeft = 2;
  g_signIn = Account(u"Bob", u"pw");
  g_loopLevel = -1;
  SetLoginDialogRunner(&NextUserUsesOpenDialogs);
  routeLogin_ = true;
  SetTimer(handle_, 7, 1000, &LoginTimerProc);
  SiteMappingDialog dialog(window_, handle_);
  ASSERT_TRUE(dialog.Loaded());
  QTimer::singleShot(0, &dialog, [&] {
    dialog.LoadDefault();  // not saved
    QTimer::singleShot(0, [&] {
      testing_support::AdvanceAndPump(clock_, 2000);  // Ann's time runs out
      // Whatever is still open then ends, so that the test always finishes.
      QTimer::singleShot(0, [] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
          if (auto* open = dynamic_cast<QDialog*>(window); open != nullptr && open->isVisible()) open->done(0);
        }
      });
    });
    dialog.EditRow(4);  // the prompt's own loop
  });
  dialog.exec();
  for (int pass = 0; pass < 5 && g_runs == 0; ++pass) QCoreApplication::processEvents();
  EXPECT_EQ(g_runs, 1);
  EXPECT_EQ(g_loopLevel, 0);
  EXPECT_EQ(UserName(CurrentUser), u"Bob");
  EXPECT_TRUE(ui_.Questions().empty());
  std::string after;
  ASSERT_TRUE(platform::ReadWholeFile(mappingFile, after));
  EXPECT_TRUE(after == mapping);  // unchanged
}

// Modeless windows and a modal dialog without a loop of its own close too;
// the main window stays.
TEST_F(LoginTest, LogoutClosesEveryWindowButTheMainWindow) {
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"pw")}));
  SetLoginDialogRunner(&ScriptedLogin);
  g_signIn = Account(u"Ann", u"pw");
  window_->show();
  QWidget modeless;
  modeless.show();
  QDialog sheet(window_);
  sheet.open();
  LogoutAndLogin(handle_);
  EXPECT_EQ(g_runs, 1);
  EXPECT_FALSE(modeless.isVisible());
  EXPECT_FALSE(sheet.isVisible());
  EXPECT_EQ(sheet.result(), QDialog::Rejected);
  EXPECT_TRUE(window_->isVisible());
}

// A logout on the wizard's second screen ends the run: the initial screen
// does not open again for the next user.
TEST_F(LoginTest, ALogoutMidWizardEndsTheRun) {
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"pw")}));
  SetLoginDialogRunner(&ScriptedLogin);
  g_signIn = Account(u"Ann", u"pw");
  std::string ini = "[General]\r\nInitialScreen=Start 4ButtonScreen\r\n[Start 4ButtonScreen]\r\n";
  ini += "ButtonName1=Go\r\nButtonNextScreen1=Next 4ButtonScreen\r\n[Next 4ButtonScreen]\r\n";
  ASSERT_TRUE(platform::WriteFileAtomic(platform::JoinPath(DataFolder, "alertassist.ini"), ini));
  window_->show();
  int screens = 0;
  QTimer driver;
  driver.setInterval(0);
  HWND last = nullptr;  // a new screen has a new handle
  QObject::connect(&driver, &QTimer::timeout, [&] {
    alert_assist_ui::AlertAssistScreen* screen = alert_assist_ui::OpenScreen();
    if (screen == nullptr || screen->Handle() == last) return;
    last = screen->Handle();
    if (++screens == 1) {
      SendMessage(screen->Handle(), WM_COMMAND, alert_assist_ui::kFirstButtonId + 1, 0);
    } else if (screens == 2) {
      LogoutAndLogin(handle_);
    } else {
      SendMessage(screen->Handle(), WM_COMMAND, alert_assist_ui::kCloseCommand, 0);  // the fault: opened again
    }
  });
  // Every screen shown, also one closed again before the driver sees it.
  struct ShowCounter : QObject {
    int shown = 0;
    bool eventFilter(QObject* o, QEvent* e) override {
      if (e->type() == QEvent::Show && dynamic_cast<alert_assist_ui::AlertAssistScreen*>(o) != nullptr) ++shown;
      return false;
    }
  } counter;
  qApp->installEventFilter(&counter);
  driver.start();
  RunAlertAssist();
  driver.stop();
  qApp->removeEventFilter(&counter);
  EXPECT_EQ(counter.shown, 2);
  EXPECT_EQ(screens, 2);
  EXPECT_FALSE(AlertAssistRunning());
  QApplication::processEvents();  // the login, once the wizard's loops have ended
  EXPECT_EQ(g_runs, 1);
}

// ---- the dialog ----

TEST_F(LoginTest, TheDialogClearsTheUserUntilALoginSucceeds) {
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"pw")}));
  SetOpenAccess();
  LoginDialog dialog;
  EXPECT_FALSE(dialog.SignedInAtOnce());
  EXPECT_EQ(CurrentUser.name[0], u'\0');  // no rights while it is open
  EXPECT_EQ(dialog.windowTitle(), "Login");
  EXPECT_EQ(dialog.PasswordEdit()->echoMode(), QLineEdit::Password);
  dialog.NameEdit()->setText("Ann");
  dialog.PasswordEdit()->setText("wrong");
  dialog.LogIn();
  ASSERT_EQ(ui_.Questions().size(), 1u);
  EXPECT_EQ(ui_.Questions()[0].text, u_strings[704]);
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(CurrentUser.name[0], u'\0');
  dialog.PasswordEdit()->setText("pw");
  dialog.LogIn();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(UserName(CurrentUser), u"Ann");
  // Ann may not view logs.
  EXPECT_FALSE(MainMenuEntryEnabled(1));
  EXPECT_FALSE(MainMenuEntryEnabled(2));
  // Closing without an auto-login account: a server station keeps the dialog open.
  LoginDialog again;
  again.reject();
  EXPECT_EQ(again.result(), 0);
  EXPECT_EQ(CurrentUser.name[0], u'\0');
  IsClientStation = 1;
  LoginDialog client;
  bool finished = false;
  QObject::connect(&client, &QDialog::finished, [&](int r) { finished = r == 0; });
  client.reject();
  EXPECT_TRUE(finished);
}

// A language file that gives UI text 1071 an administrator's name signs
// nobody in without a password, neither at once nor when the dialog closes.
TEST_F(LoginTest, TheAutoLoginNameOnAnAdministratorSignsNobodyIn) {
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"pw", true)}));
  platform::CopyU16(u_strings[1071], sizeof u_strings[1071], u"Ann");
  SetOpenAccess();
  LoginDialog dialog;
  EXPECT_FALSE(dialog.SignedInAtOnce());
  dialog.reject();
  EXPECT_EQ(dialog.result(), 0);
  EXPECT_EQ(CurrentUser.name[0], u'\0');
  EXPECT_FALSE(CurrentUserHasRight(UserRight::kConfiguration));
  LoadDefaultStrings();
}

TEST_F(LoginTest, TheAutoLoginAccountSignsInAtOnceAndWhenTheDialogCloses) {
  UserRecord autoLogin = Account(u"Auto-Login", u"");
  autoLogin.rights[kUserViewLogs] = 1;
  ASSERT_TRUE(WriteUsers({Account(u"Ann", u"pw"), autoLogin}));
  SetOpenAccess();
  EXPECT_EQ(RunLoginDialog(handle_), 2);
  EXPECT_EQ(UserName(CurrentUser), u"Auto-Login");
  EXPECT_TRUE(MainMenuEntryEnabled(1));
  EXPECT_TRUE(MainMenuEntryEnabled(2));
  // Logging out as the auto-login account opens the dialog for a real login;
  // closing it signs the auto-login account in again.
  LoginDialog dialog;
  EXPECT_FALSE(dialog.SignedInAtOnce());
  dialog.reject();
  EXPECT_EQ(dialog.result(), 1);
  EXPECT_EQ(UserName(CurrentUser), u"Auto-Login");
}

}  // namespace
