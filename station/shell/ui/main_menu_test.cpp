#include "station/shell/ui/main_menu.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QImage>
#include <QTimer>
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "platform/files.h"
#include "platform/folders.h"
#include "platform/messages.h"
#include "platform/text.h"
#include "station/activation/activate_record.h"
#include "station/audio/intercom.h"
#include "station/core/event_sounds.h"
#include "station/core/main_window_controls.h"
#include "station/core/mass_notification_request.h"
#include "station/core/station_globals.h"
#include "station/core/ui/station_icons.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui_strings.h"
#include "station/api/software_update.h"
#include "station/integrations/ui/update_dialog.h"
#include "tests/support/call_recorder.h"
#include "station/logs/system_alarm_records.h"
#include "station/logs/system_log.h"
#include "station/shell/ui/data_backup.h"
#include "station/shell/ui/desktop_launch.h"
#include "station/shell/ui/main_window.h"
#include "station/shell/ui/program_entry.h"
#include "station/shell/ui/shell_test_station.h"
#include "station/shell/ui/splash.h"
#include "station/shell/ui/window_openers.h"
#include "tests/support/fake_clock.h"
#include "tests/support/scripted_ui.h"
#include "tests/support/temp_folder.h"

namespace {

namespace fs = std::filesystem;
using testing_support::ScriptedUi;

// The current user's rights for the commands: a right or Global Administrator.
std::set<UserRight> g_held;
// Global Administrator stands for each right here, so a test that wants a refusal must leave it
// out of g_held.
bool HeldRight(UserRight right) { return g_held.count(right) != 0 || g_held.count(UserRight::kGlobalAdministrator) != 0; }

// Compares the whole text, including the argument in brackets: "RunUpdateDialog(1)" does not match
// a recorded "RunUpdateDialog(0)".
bool Called(const std::vector<std::string>& calls, const std::string& call) {
  return std::find(calls.begin(), calls.end(), call) != calls.end();
}

// The result of the read is not checked; a file that cannot be read is meant to show up in the
// caller's comparison.
std::string ReadFile(const fs::path& path) {
  std::string bytes;
  platform::ReadWholeFile(path.string(), bytes);
  return bytes;
}

// Creates missing parent folders first. A failed ASSERT_TRUE leaves only this helper, so the
// calling test records the failure and goes on.
void WriteFile(const fs::path& path, const std::string& bytes) {
  fs::create_directories(path.parent_path());
  ASSERT_TRUE(platform::WriteFileAtomic(path.string(), bytes));
}

// Joins the files of the log folder in no fixed order, so search it only for single phrases. With
// the error code given, a missing folder yields an empty text instead of an exception.
std::string ErrorLogText() {
  std::string text;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(LogFolder, ec)) text += ReadFile(entry.path());
  return text;
}

// A window that records the messages it gets.
struct RecordingWindow {
  struct Message {
    UINT msg;
    WPARAM wParam;
  };
  // The handler captures this, so the object must stay where it is while its handle exists; keep
  // these as plain locals.
  RecordingWindow() {
    hwnd = platform::CreateWindowHandle([this](HWND, UINT msg, WPARAM w, LPARAM) -> LRESULT {
      messages.push_back({msg, w});
      return 0;
    });
  }
  // Runs before the members are destroyed, so a message that arrives while the handle is being
  // destroyed still finds the vector alive.
  ~RecordingWindow() { platform::DestroyWindowHandle(hwnd); }
  HWND hwnd;
  std::vector<Message> messages;
};

// The shell's dialogs and the login, recorded instead of run.
const MainMenuDialogs kRecordedDialogs{
    [](HWND) { RecordTestCall("RunUserSetupDialog"); }, [](HWND) { RecordTestCall("OpenSystemSetup"); },
    [](HWND) { RecordTestCall("RunSiteMappingDialog"); }, [](HWND) { RecordTestCall("LogoutAndLogin"); },
    [](HWND) { RecordTestCall("RunTemplatesDialog"); },
    [](HWND, int32_t flavour) { RecordTestCall("RunUpdateDialog(" + std::to_string(flavour) + ")"); }};

// Gives each test a fresh station folder, a scripted user and the recorded dialogs, and shuts down
// a main window that the test left open.
class MainMenuTest : public ::testing::Test {
 protected:
  MainMenuTest() { shell_testing::EnsureQApplication(); }
  void SetUp() override {
    LoadIniSettings();
    WriteSoundDefaults();
    SetCommandRightCheck(&HeldRight);
    SetMainMenuDialogs(&kRecordedDialogs);
    // Starting as administrator keeps tests that are not about rights free of access-denied boxes.
    g_held = {UserRight::kGlobalAdministrator};
  }
  // The hooks are restored first, since they are globals and may point to lambdas or tables of the
  // finished test.
  void TearDown() override {
    SetCommandRightCheck(nullptr);
    SetMainMenuDialogs(nullptr);
    SetMassNotificationSessionRunner(nullptr);
    SetDesktopLauncher({});
    // A test may already have closed the window itself, as the restore test does; then there is
    // nothing to shut down.
    if (hwnd_ != nullptr && IsWindow(hwnd_)) SendMessage(hwnd_, kShutdownRequestMessage, 0, 0);
    // Handling one message can post another, so the queue is emptied in up to three rounds, with
    // an early end once a round finds nothing.
    for (int round = 0; round < 3 && platform::PumpMessages(); ++round) {
    }
    // Takes away a quit code left by the shutdown, so the next test does not find it.
    platform::TakeQuitCode();
    DeleteClosedMainWindow();
  }

  HWND Start() {
    hwnd_ = CreateMainWindow();
    EXPECT_NE(hwnd_, nullptr);
    platform::PumpMessages();
    // Drops what the start-up itself recorded, so a test sees only the calls of its own commands.
    TakeTestCalls();
    return hwnd_;
  }

  // Runs the command and hands back what the stand-ins recorded.
  std::vector<std::string> Command(UINT command, LPARAM lParam = 0) {
    // Empties the record before the command, so the returned list belongs to this command alone.
    TakeTestCalls();
    // Calls the handler directly instead of sending a message, which is why it also works with a
    // null window.
    MainWindowCommand(hwnd_, command, lParam);
    // The SINAD window opens modeless: note it and close it.
    if (const HWND sinad = StationWindowHandle(StationWindow::kLevelTest)) {
      RecordTestCall("SINAD window opened");
      // Closes the window by its own command, so that the next command finds it closed and the
      // note is not repeated.
      SendMessage(sinad, WM_COMMAND, 26001, 0);
    }
    return TakeTestCalls();
  }

  // Counts since the start of the test, so a test with several commands compares the count before
  // and after. Text and caption must both match.
  size_t AccessDeniedBoxes() const {
    size_t n = 0;
    for (const auto& q : ui_.Questions()) {
      if (q.kind == ScriptedUi::Kind::kMessageBox && q.text == u_strings[31] && q.caption == u_strings[32]) ++n;
    }
    return n;
  }
  size_t FolderQuestions() const {
    size_t n = 0;
    for (const auto& q : ui_.Questions()) n += q.kind == ScriptedUi::Kind::kChooseFolder ? 1 : 0;
    return n;
  }

  // Members are built in this order and destroyed in reverse, after TearDown has closed the main
  // window that uses them.
  testing_support::FakeClock clock_;
  ScriptedUi ui_;
  shell_testing::TempShellStation station_;
  HWND hwnd_ = nullptr;
};

// Ties the layout table to what the bar shows, then follows the item states through a change of
// texts and of the station role.
TEST_F(MainMenuTest, TheMenuBarHasItsFourteenEntriesInOrderWithTheirItems) {
  Start();
  std::vector<std::u16string> expected;
  for (int slot : {0, 708, 9, 13, 14, 19, 20, 23, 22, 21, 24, 1197, 1219, 25}) expected.emplace_back(u_strings[slot]);
  EXPECT_EQ(MainMenuEntries(), expected);
  // Separators do not appear in the list: the eight rows of Help give these six commands.
  EXPECT_EQ(MainMenuDropDown(13), (std::vector<UINT>{102, 192, 214, 36159, 216, 110}));  // Help
  EXPECT_EQ(MainMenuDropDown(1), (std::vector<UINT>{20, 149}));
  EXPECT_EQ(MainMenuDropDown(2), (std::vector<UINT>{23, 24, 46}));
  EXPECT_FALSE(MainMenuItem(29).has_value());  // Print System Information has no action
  ASSERT_TRUE(MainMenuItem(42).has_value());
  EXPECT_TRUE(MainMenuItem(42)->hasPicture);
  EXPECT_TRUE(MainMenuItem(138)->hasPicture);
  EXPECT_EQ(MainMenuItem(163)->text, u_strings[706]);

  // A server station without channels or a mass-notification server.
  for (UINT command : {42u, 220u, 108u, 154u, 163u, 164u, 47u}) EXPECT_TRUE(MainMenuItem(command)->enabled) << command;
  // Each of these needs a channel or a server address that the fresh station lacks, so being a
  // server is not enough.
  for (UINT command : {174u, 161u, 112u, 90u, 138u}) EXPECT_FALSE(MainMenuItem(command)->enabled) << command;

  // A language file's texts reach the menu, and a client station greys its
  // user setup, backup and restore and takes the client's update text.
  std::u16string saved(u_strings[0]);
  // Ten units: the nine letters of the word and its terminating zero.
  std::copy_n(u"Werkzeuge", 10, u_strings[0]);
  IsClientStation = 1;
  // Needed because the menu holds copies of the texts; changing u_strings alone would leave the
  // old word on the bar.
  ApplyMenuStrings(hwnd_);
  SetMainMenuStates(hwnd_);
  EXPECT_EQ(MainMenuEntries()[0], u"Werkzeuge");
  EXPECT_EQ(MainMenuItem(36159)->text, u_strings[1236]);
  for (UINT command : {42u, 220u, 108u, 47u, 174u, 161u}) EXPECT_FALSE(MainMenuItem(command)->enabled) << command;
  // The role and the text are globals, so both go back before the test ends. The extra unit in the
  // copy is the terminating zero.
  IsClientStation = 0;
  std::copy_n(saved.c_str(), saved.size() + 1, u_strings[0]);

  // The link's menu requests reach the same items.
  EnableMainMenuCommand(90, true);
  // Command 90 was grey until now, first for want of a channel and then through the client role,
  // so only the request can have enabled it.
  EXPECT_TRUE(MainMenuItem(90)->enabled);
}

// Each guarded command with and without its right: a user with only another
// right gets the access-denied box and nothing else.
struct Guarded {
  UINT command;
  UserRight right;
  const char* call;  // the stand-in call when it runs; null: it asks for a folder
};
// Mirrors CommandRight by hand, all fifteen guarded commands. Nothing compares the two lists, so a
// newly guarded command has to get its row here.
const Guarded kGuarded[] = {
    {42, UserRight::kGlobalAdministrator, "RunUserSetupDialog"},
    {90, UserRight::kToolsMenu, "SINAD window opened"},
    {108, UserRight::kToolsMenu, nullptr},
    {112, UserRight::kToolsMenu, "Sync dialog opened"},
    {220, UserRight::kToolsMenu, nullptr},
    {701, UserRight::kToolsMenu, "RunSiteMappingDialog"},
    {138, UserRight::kSendPlexnote, "MassNotificationSession(2)"},
    {139, UserRight::kConfiguration, "OpenSystemSetup"},
    {172, UserRight::kConfiguration, "RunTemplatesDialog"},
    {174, UserRight::kConfiguration, "RunFirmwareUpdateDialog"},
    {194, UserRight::kConfiguration, "RunTtsSettingsDialog"},
    {211, UserRight::kConfiguration, "RunServerListDialog"},
    {154, UserRight::kEventMenu, "RunAlertAssist"},
    {160, UserRight::kManualActivation, "Manual Activation opened"},
    {161, UserRight::kPublicAddress, "Public address opened"},
};

// Tries each row with four users: no rights, every other right, just the needed right, and Global
// Administrator. That makes 60 runs, of which the 30 refused ones must each show one box and
// record nothing.
TEST_F(MainMenuTest, GuardedCommandsRunOnlyWithTheirRightOrGlobalAdministrator) {
  hwnd_ = nullptr;  // the commands need no window
  RegisterPublicAddressWindow();  // as the main window's start-up does
  // The administrator right is left out because HeldRight would accept it for any command and no
  // refusal could occur.
  const std::set<UserRight> everyRightButAdministrator = {
      UserRight::kConfiguration, UserRight::kToolsMenu,   UserRight::kManualActivation, UserRight::kPublicAddress,
      UserRight::kSendPlexnote,  UserRight::kTerminate,   UserRight::kEventMenu};
  // The compose command runs a session through the runner: noted here.
  SetMassNotificationSessionRunner([](HWND, MassNotificationRequest* r) -> int32_t {
    RecordTestCall("MassNotificationSession(" + std::to_string(r->op) + ")");
    return 0;
  });
  // Manual Activation and the sync dialog open modally: note them and close them.
  QTimer closer;
  // With interval 0 the timer fires whenever an event loop is running, including the one of a
  // modal dialog. That is how the dialog gets closed while Command is still waiting for it.
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [] {
    // Dialogs are told apart by object name. One without a branch of its own is recorded as Manual
    // Activation, so another command that opens modally needs its branch before that fallback.
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
      if (dialog->objectName() == "156") {
        RecordTestCall("Sync dialog opened");
        dialog->done(0);
        return;
      }
      if (dialog->objectName() == "32199") {
        RecordTestCall("RunFirmwareUpdateDialog");
        dialog->reject();
        return;
      }
      if (dialog->objectName() == "206") {
        RecordTestCall("Public address opened");
        dialog->reject();
        return;
      }
      // The wizard's first screen (a three-button screen, 35002) shows that it ran.
      if (dialog->objectName() == "35002") {
        RecordTestCall("RunAlertAssist");
        dialog->reject();
        return;
      }
      // The server list dialog (32216) and the text-to-speech settings (402) open modally too.
      RecordTestCall(dialog->objectName() == "32216"  ? "RunServerListDialog"
                        : dialog->objectName() == "402" ? "RunTtsSettingsDialog"
                                                        : "Manual Activation opened");
      dialog->reject();
    }
  });
  closer.start();
  // Gives the wizard a first screen of the three-button kind, which is the dialog 35002 the timer
  // looks for.
  WriteFile(fs::path(DataFolder) / "alertassist.ini", "[General]\r\nInitialScreen=Start 3ButtonScreen\r\n");
  for (const Guarded& c : kGuarded) {
    SCOPED_TRACE(c.command);
    struct UserCase {
      std::set<UserRight> rights;
      bool runs;
    };
    std::set<UserRight> others = everyRightButAdministrator;
    // For command 42 this removes nothing, since its right is the administrator's and is not in
    // the set; that user still holds seven rights and must be refused.
    others.erase(c.right);
    const UserCase cases[] = {
        {{}, false},
        {others, false},  // every other right but Global Administrator
        {{c.right}, true},
        {{UserRight::kGlobalAdministrator}, true},
    };
    for (const UserCase& u : cases) {
      g_held = u.rights;
      // Both counters run through the whole test, so each case takes its starting values first and
      // judges the difference.
      const size_t denied = AccessDeniedBoxes();
      const size_t folders = FolderQuestions();
      const std::vector<std::string> calls = Command(c.command);
      // Backup and restore have no recorded call; that they ran shows in one more folder question.
      const bool ran = c.call != nullptr ? Called(calls, c.call) : FolderQuestions() > folders;
      EXPECT_EQ(ran, u.runs) << u.rights.size();
      EXPECT_EQ(AccessDeniedBoxes() - denied, u.runs ? 0u : 1u);
      if (!u.runs) {
        EXPECT_TRUE(calls.empty());
      }
    }
  }
}

// One right does not imply another: Tools opens backup and restore, but neither System Setup nor
// User Setup.
TEST_F(MainMenuTest, AUserWithToolsButNotConfigurationBacksUpButCannotOpenSystemSetup) {
  g_held = {UserRight::kToolsMenu};
  EXPECT_FALSE(Called(Command(139), "OpenSystemSetup"));
  EXPECT_EQ(AccessDeniedBoxes(), 1u);
  Command(220);
  Command(108);
  // One folder question for each of the two commands, while the box count stays at the 1 from
  // System Setup.
  EXPECT_EQ(FolderQuestions(), 2u);
  EXPECT_EQ(AccessDeniedBoxes(), 1u);
  EXPECT_FALSE(Called(Command(42), "RunUserSetupDialog"));  // User Setup is Global Administrator's alone
}

// The user holds no right at all, and the single check at the end covers every command before it.
TEST_F(MainMenuTest, CommandsForAnyoneStayUnguarded) {
  g_held = {};
  SetDesktopLauncher([](DesktopLaunch, const std::string&) { return true; });
  Command(20);
  EXPECT_NE(SystemLogWindow.load(), nullptr);  // the System Log window opened
  // 179 is the log window's own close command, sent so that the window does not stay open into the
  // next step.
  SendMessage(SystemLogWindow.load(), WM_COMMAND, 179, 0);
  Command(30);
  EXPECT_NE(StationWindowHandle(StationWindow::kSiteMap), nullptr);  // the site map window opened
  for (int command : {140, 120}) {  // the RTU menu entry and the command other windows send
    // Set to something other than 0 beforehand, so the 0 checked below can only come from the
    // command.
    SelectedRtu = 7;
    Command(command);
    const HWND list = StationWindowHandle(StationWindow::kRtuList);
    EXPECT_NE(list, nullptr) << command;  // the RTU list opened on the first RTU
    EXPECT_EQ(SelectedRtu, 0u) << command;
    // Here 108 is the close command of the list window; in the main window the same number
    // restores data files.
    SendMessage(list, WM_COMMAND, 108, 0);
    EXPECT_EQ(StationWindowHandle(StationWindow::kRtuList), nullptr) << command;
  }
  Command(202);  // the remote station list opens modeless
  const HWND stations = StationWindowHandle(StationWindow::kRemoteStationList);
  EXPECT_NE(stations, nullptr);
  SendMessage(stations, WM_CLOSE, 0, 0);
  EXPECT_EQ(StationWindowHandle(StationWindow::kRemoteStationList), nullptr);
  EXPECT_TRUE(Called(Command(31207), "LogoutAndLogin"));
  Command(31198);  // Poll All
  EXPECT_EQ(AccessDeniedBoxes(), 0u);
}

// Pins the rule that only lParam 1 gives the call-request form: 1 yields 1, while 0 and 2 yield 0.
TEST_F(MainMenuTest, TheIntercomOpensInItsCallRequestFormOnlyForParameterOne) {
  // The intercom opens modally: note its call-request form and close it.
  QTimer closer;
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [] {
    if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()); dialog != nullptr &&
                                                                                  dialog->objectName() == "273") {
      // The flag is read while the dialog is still open, before reject ends it.
      RecordTestCall("Intercom(" + std::to_string(Intercom.callRequestAlert) + ")");
      dialog->reject();
    }
  });
  closer.start();
  EXPECT_TRUE(Called(Command(47, 1), "Intercom(1)"));
  EXPECT_TRUE(Called(Command(47, 0), "Intercom(0)"));
  EXPECT_TRUE(Called(Command(47, 2), "Intercom(0)"));
  // After three dialogs the global handle must be clear again.
  EXPECT_EQ(IntercomWindow, nullptr);
}

// Runs the real window with its toolbar, because the command asks whether the button is shown.
TEST_F(MainMenuTest, TheUpdateButtonsCommandDoesNothingWhileTheButtonIsHidden) {
  Start();
  // The update dialog opens modally: note its flavour and close it once its
  // opening download (no storage here: it fails at once) has ended.
  QTimer closer;
  closer.setInterval(0);
  QObject::connect(&closer, &QTimer::timeout, [] {
    // Cast to the real type instead of compared by name, since Busy, Flavour and Quit are needed.
    auto* dialog = dynamic_cast<UpdateDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) return;
    // Delivers waiting messages so that the download can report its end. While the dialog is still
    // busy the function returns and the next tick tries again.
    platform::PumpMessages();
    if (dialog->Busy()) return;
    RecordTestCall("RunUpdateDialog(" + std::to_string(dialog->Flavour()) + ")");
    dialog->Quit();
  });
  closer.start();
  EXPECT_FALSE(IsToolbarButtonShown(MainToolbar, 36160));
  EXPECT_TRUE(Command(36160).empty());
  // The menu's own update item opens flavour 0 although the button is still hidden, so the
  // condition belongs to 36160 alone.
  EXPECT_TRUE(Called(Command(36159), "RunUpdateDialog(0)"));
  // A last argument of 0 shows the button; from here on the same command opens the dialog.
  ShowToolbarButton(MainToolbar, 36160, 0);
  platform::PumpMessages();
  EXPECT_TRUE(Called(Command(36160), "RunUpdateDialog(0)"));
  EXPECT_TRUE(Called(Command(216), "RunUpdateDialog(1)"));
}

// Goes round in full: back up, change the live file, restore, and find the first content again.
TEST_F(MainMenuTest, BackupThenRestoreInRealFolders) {
  Start();
  testing_support::TempFolder target;
  WriteFile(fs::path(DataFolder) / "zone.dat", "zones-1");
  WriteFile(fs::path(TemplatesFolder) / "buttons" / "a.3bt", "button-1");

  // The answers are used in order, one per question: the target folder, the confirmation, and the
  // closing message. They match questions 0, 1 and 2 below.
  ui_.Queue(ScriptedUi::Answer::Path(target.path()));
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  Command(220);
  const auto questions = ui_.Questions();
  ASSERT_GE(questions.size(), 3u);
  EXPECT_EQ(questions[1].text, platform::FormatW(u"%s %s", u_strings[33], platform::Utf8ToU16(target.path())));
  EXPECT_EQ(questions[1].flags, MB_OKCANCEL | MB_SYSTEMMODAL);
  EXPECT_EQ(questions[2].text, u_strings[1205]);
  EXPECT_EQ(ReadFile(fs::path(target.path()) / "data" / "zone.dat"), "zones-1");
  EXPECT_EQ(ReadFile(fs::path(target.path()) / "templates" / "buttons" / "a.3bt"), "button-1");

  // The live file is changed so that the restore can be seen: it must go from zones-2 back to
  // zones-1.
  WriteFile(fs::path(DataFolder) / "zone.dat", "zones-2");
  ui_.Queue(ScriptedUi::Answer::Path(target.path()));
  ui_.Queue(ScriptedUi::Answer::Button(IDOK));
  Command(108);
  EXPECT_EQ(ReadFile(fs::path(DataFolder) / "zone.dat"), "zones-1");
  EXPECT_EQ(ui_.Questions().back().flags, MB_OKCANCEL | MB_ICONWARNING | MB_SYSTEMMODAL);
  // The station shuts down so that the next start reads the restored files.
  for (int round = 0; round < 3 && platform::PumpMessages(); ++round) {
  }
  // Takes the code that the shutdown left. The window is gone as well, so TearDown sends no
  // further shutdown request.
  EXPECT_EQ(platform::TakeQuitCode(), 0);
  EXPECT_FALSE(IsWindow(hwnd_));
}

// The backup holds only a data folder. The restore must fail before it copies anything, so the
// live file keeps its content and no quit follows.
TEST_F(MainMenuTest, ARestoreWithoutTemplatesCopiesNothingAndTheStationKeepsRunning) {
  Start();
  testing_support::TempFolder backup;
  WriteFile(fs::path(backup.path()) / "data" / "zone.dat", "restored");
  WriteFile(fs::path(DataFolder) / "zone.dat", "current");
  ui_.Queue(ScriptedUi::Answer::Path(backup.path()));
  // One answer for every later question, because this test does not depend on how many there are.
  ui_.SetDefault(ScriptedUi::Answer::Button(IDOK));
  Command(108);
  EXPECT_EQ(ReadFile(fs::path(DataFolder) / "zone.dat"), "current");
  const auto last = ui_.Questions().back();
  EXPECT_EQ(last.text, u_strings[2]);
  EXPECT_EQ(last.caption, u_strings[32]);
  EXPECT_NE(ErrorLogText().find("Error restoring templates folder"), std::string::npos);
  for (int round = 0; round < 3 && platform::PumpMessages(); ++round) {
  }
  EXPECT_TRUE(IsWindow(hwnd_));
}

// Three cases: a target inside the source and a missing source both fail, while a sibling folder
// gets the file.
TEST_F(MainMenuTest, AFolderCannotBeCopiedIntoItself) {
  testing_support::TempFolder folder;
  WriteFile(fs::path(folder.path()) / "data" / "a", "x");
  EXPECT_FALSE(CopyFolderInto((fs::path(folder.path()) / "data").string(),
                              (fs::path(folder.path()) / "data" / "inner").string()));
  EXPECT_FALSE(CopyFolderInto((fs::path(folder.path()) / "missing").string(), folder.path()));
  EXPECT_TRUE(CopyFolderInto((fs::path(folder.path()) / "data").string(), (fs::path(folder.path()) / "copy").string()));
  EXPECT_EQ(ReadFile(fs::path(folder.path()) / "copy" / "a"), "x");
}

TEST_F(MainMenuTest, MinimisingClosesTheModelessWindowsAndRestoringDoesNotReopenThem) {
  Start();
  // These stand in for the real windows, so the test sees exactly which message each one gets when
  // the main window is minimised.
  RecordingWindow systemLog, report, rtuList, map, levelTest, hotKeys, alarms, stations, setup;
  // The system log and system alarm windows have globals of their own; the other seven are entered
  // in the window registry.
  SystemLogWindow = systemLog.hwnd;
  SystemAlarmWindow = alarms.hwnd;
  SetStationWindowHandle(StationWindow::kStatusLogReport, report.hwnd);
  SetStationWindowHandle(StationWindow::kRtuList, rtuList.hwnd);
  SetStationWindowHandle(StationWindow::kSiteMap, map.hwnd);
  SetStationWindowHandle(StationWindow::kLevelTest, levelTest.hwnd);
  SetStationWindowHandle(StationWindow::kHotKeys, hotKeys.hwnd);
  SetStationWindowHandle(StationWindow::kRemoteStationList, stations.hwnd);
  SetStationWindowHandle(StationWindow::kSystemSetup, setup.hwnd);

  SendMessage(hwnd_, WM_SIZE, kSizeMinimized, 800);
  // Searches the whole list, so neither the order nor additional messages matter. System Setup is
  // checked more strictly below, for exactly one message.
  const auto got = [](const RecordingWindow& w, UINT msg, WPARAM wParam) {
    return std::any_of(w.messages.begin(), w.messages.end(),
                       [&](const RecordingWindow::Message& m) { return m.msg == msg && m.wParam == wParam; });
  };
  EXPECT_TRUE(got(systemLog, WM_COMMAND, 179));
  EXPECT_TRUE(got(report, WM_COMMAND, 123));
  EXPECT_TRUE(got(rtuList, WM_COMMAND, 108));
  EXPECT_TRUE(got(rtuList, WM_DESTROY, 0));  // it is still there after its close command
  EXPECT_TRUE(got(map, WM_COMMAND, 1048));
  EXPECT_TRUE(got(levelTest, WM_COMMAND, 26001));
  EXPECT_TRUE(got(hotKeys, WM_CLOSE, 0));
  EXPECT_TRUE(got(alarms, WM_CLOSE, 0));
  EXPECT_TRUE(got(stations, WM_CLOSE, 0));
  // System Setup goes without its Quit question.
  ASSERT_EQ(setup.messages.size(), 1u);
  EXPECT_EQ(setup.messages[0].msg, WM_DESTROY);

  for (RecordingWindow* w : {&systemLog, &report, &rtuList, &map, &levelTest, &hotKeys, &alarms, &stations, &setup}) {
    // Emptied so that only messages caused by the restore can fail the next check.
    w->messages.clear();
  }
  SendMessage(hwnd_, WM_SIZE, kSizeRestored, 800);
  for (RecordingWindow* w : {&systemLog, &report, &rtuList, &map, &levelTest, &hotKeys, &alarms, &stations, &setup}) {
    EXPECT_TRUE(w->messages.empty());
  }
  // The handles must be cleared here: the recording windows end with this function, and TearDown
  // shuts the main window down after that.
  SystemLogWindow = nullptr;
  SystemAlarmWindow = nullptr;
  for (StationWindow w : {StationWindow::kStatusLogReport, StationWindow::kRtuList, StationWindow::kSiteMap,
                          StationWindow::kLevelTest, StationWindow::kHotKeys, StationWindow::kRemoteStationList,
                          StationWindow::kSystemSetup}) {
    SetStationWindowHandle(w, nullptr);
  }
}

// Checks two of the effects of CancelAll, the cleared repeat and the command to the open hot-keys
// window, for a user without rights.
TEST_F(MainMenuTest, CancelAllStopsTheRepeatAndTellsTheHotKeysWindow) {
  Start();
  RecordingWindow hotKeys;
  SetStationWindowHandle(StationWindow::kHotKeys, hotKeys.hwnd);
  // Both values start above zero, so finding 0 afterwards proves that the record was cleared.
  RepeatActivation.interval = 60;
  RepeatActivation.secondsLeft = 600;
  g_held = {};  // Cancel All is anyone's
  ui_.SetDefault(ScriptedUi::Answer::Button(IDOK));
  Command(31197);
  // Unregistered before the first ASSERT, so a failing check cannot leave a dead handle behind.
  SetStationWindowHandle(StationWindow::kHotKeys, nullptr);
  ASSERT_FALSE(hotKeys.messages.empty());
  EXPECT_EQ(hotKeys.messages[0].msg, WM_COMMAND);
  EXPECT_EQ(hotKeys.messages[0].wParam, 1441u);
  EXPECT_EQ(RepeatActivation.interval, 0u);
  EXPECT_EQ(RepeatActivation.secondsLeft, 0);
  EXPECT_EQ(AccessDeniedBoxes(), 0u);
}

// Sends the same click twice; only the text of the status bar part differs, so the text alone
// decides whether the window opens.
TEST_F(MainMenuTest, AClickOnTheSystemAlarmPartOpensItsWindowOnlyWhileItShowsText) {
  Start();
  // The last value is the clicked part, the same part 2 whose text is set below.
  const StatusBarNotify click{MainStatusBar, kStatusBarId, NM_CLICK, 2};
  // Both alarm files exist but are empty, and they are removed again at the end.
  WriteFile(fs::path(DataFolder) / "SystemAlarm.dat", "");
  WriteFile(fs::path(DataFolder) / "SystemAlarmStatus.dat", "");
  SetStatusBarText(2, u"");
  SendMessage(hwnd_, WM_NOTIFY, kStatusBarId, reinterpret_cast<LPARAM>(&click));
  EXPECT_EQ(SystemAlarmWindow.load(), nullptr);
  SetStatusBarText(2, u"System Alarm: Normal");
  SendMessage(hwnd_, WM_NOTIFY, kStatusBarId, reinterpret_cast<LPARAM>(&click));
  const HWND window = SystemAlarmWindow.load();
  ASSERT_NE(window, nullptr);
  SendMessage(window, WM_CLOSE, 0, 0);
  EXPECT_EQ(SystemAlarmWindow.load(), nullptr);
  fs::remove(fs::path(DataFolder) / "SystemAlarm.dat");
  fs::remove(fs::path(DataFolder) / "SystemAlarmStatus.dat");
}

// An arrival must leave the dialog alone, and only the removal closes it, though both messages are
// answered with 1.
TEST_F(MainMenuTest, ARemovedDeviceClosesThePublicAddressDialog) {
  Start();
  RecordingWindow pa;
  SetStationWindowHandle(StationWindow::kPublicAddress, pa.hwnd);
  EXPECT_EQ(SendMessage(hwnd_, WM_DEVICECHANGE, 0x8000, 0), 1);  // an arrival
  // Delivers posted messages before the check, so that a close waiting in the queue would not go
  // unnoticed.
  platform::PumpMessages();
  EXPECT_TRUE(pa.messages.empty());
  EXPECT_EQ(SendMessage(hwnd_, WM_DEVICECHANGE, 0x8004, 0), 1);  // a removal
  platform::PumpMessages();
  // Cleared before the ASSERT that may end the test early, while the recording window still
  // exists.
  SetStationWindowHandle(StationWindow::kPublicAddress, nullptr);
  ASSERT_EQ(pa.messages.size(), 1u);
  EXPECT_EQ(pa.messages[0].msg, WM_CLOSE);
}

// Source and target are the same folders here, which must end in the same error text as a failed
// restore, without a shutdown.
TEST_F(MainMenuTest, RestoringTheStationsOwnFoldersCopiesNothingAndKeepsItRunning) {
  Start();
  ui_.Queue(ScriptedUi::Answer::Path(StationFolder));
  ui_.SetDefault(ScriptedUi::Answer::Button(IDOK));
  Command(108);
  EXPECT_EQ(ui_.Questions().back().text, u_strings[2]);
  for (int round = 0; round < 3 && platform::PumpMessages(); ++round) {
  }
  EXPECT_TRUE(IsWindow(hwnd_));
}

// Two stages: without the right the box appears and the window stays; with Terminate the question
// comes, and Cancel keeps the window open.
TEST_F(MainMenuTest, CloseNeedsTerminateOrGlobalAdministrator) {
  Start();
  g_held = {UserRight::kConfiguration};
  SendMessage(hwnd_, WM_CLOSE, 0, 0);
  EXPECT_EQ(AccessDeniedBoxes(), 1u);
  EXPECT_TRUE(IsWindow(hwnd_));
  g_held = {UserRight::kTerminate};
  ui_.Queue(ScriptedUi::Answer::Button(IDCANCEL));
  SendMessage(hwnd_, WM_CLOSE, 0, 0);
  EXPECT_EQ(ui_.Questions().back().text, u_strings[47]);
  EXPECT_TRUE(IsWindow(hwnd_));
}

TEST_F(MainMenuTest, NotePadStartsTheFirstEditorOnThePathWithoutAShell) {
  testing_support::TempFolder bin;
  const std::string editor = (fs::path(bin.path()) / "mousepad").string();
  WriteFile(editor, "#!/bin/sh\n");
  // Makes the file executable, so that it counts as a program on the path.
  fs::permissions(editor, fs::perms::owner_all);
  std::vector<std::pair<DesktopLaunch, std::string>> launched;
  // Records what would be launched and starts nothing. It refers to a local list, and TearDown
  // takes the launcher out again.
  SetDesktopLauncher([&](DesktopLaunch kind, const std::string& target) {
    launched.emplace_back(kind, target);
    return true;
  });
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath != nullptr ? oldPath : "";
  // The path now holds only the temporary folder, so editors installed on the machine cannot be
  // picked.
  setenv("PATH", bin.path().c_str(), 1);
  Command(35);
  // Points to a folder that does not exist: the second attempt finds no editor and must show one
  // more question instead of launching.
  setenv("PATH", (bin.path() + "/none").c_str(), 1);
  const size_t boxes = ui_.Questions().size();
  Command(35);
  setenv("PATH", saved.c_str(), 1);
  // Checked after PATH has been put back, so a failing ASSERT leaves the environment as it was.
  ASSERT_EQ(launched.size(), 1u);
  EXPECT_EQ(launched[0].first, DesktopLaunch::kProgram);
  EXPECT_EQ(launched[0].second, editor);
  EXPECT_EQ(ui_.Questions().size(), boxes + 1);  // no editor: a clear error

  // A manual of the program folder opens; a missing one gives the error box.
  testing_support::TempFolder program;
  WriteFile(fs::path(program.path()) / "VarnettReference.pdf", "%PDF");
  const char* oldProgram = std::getenv("OSSARY_PROGRAM_DIR");
  const std::string savedProgram = oldProgram != nullptr ? oldProgram : "";
  setenv("OSSARY_PROGRAM_DIR", program.path().c_str(), 1);
  Command(102);
  // This manual was not written to the folder, so only the document before it is launched and the
  // list grows from 1 to 2.
  Command(192);
  setenv("OSSARY_PROGRAM_DIR", savedProgram.c_str(), 1);
  ASSERT_EQ(launched.size(), 2u);
  EXPECT_EQ(launched[1].first, DesktopLaunch::kDocument);
  EXPECT_EQ(launched[1].second, (fs::path(program.path()) / "VarnettReference.pdf").string());
  EXPECT_EQ(ui_.Questions().back().caption, u_strings[32]);
}

// Covers the order of choice: without a picture in the program folder the mode picks 229 or 393,
// and with one the mode no longer matters.
TEST_F(MainMenuTest, TheSplashIsTheProgramFoldersPictureElseTheBuiltInOneOfTheMode) {
  testing_support::TempFolder program;
  const char* oldProgram = std::getenv("OSSARY_PROGRAM_DIR");
  const std::string savedProgram = oldProgram != nullptr ? oldProgram : "";
  setenv("OSSARY_PROGRAM_DIR", program.path().c_str(), 1);
  DemoMode.store(0);
  EXPECT_EQ(SplashPicture(), StationBitmap(229).toImage());
  DemoMode.store(1);
  EXPECT_EQ(SplashPicture(), StationBitmap(393).toImage());
  // The odd size of 40 by 30 identifies the file's picture; the last check compares the size, not
  // the pixels.
  QImage own(40, 30, QImage::Format_RGB32);
  own.fill(Qt::darkCyan);
  ASSERT_TRUE(own.save(QString::fromStdString((fs::path(program.path()) / "pellidor_splash.bmp").string()), "BMP"));
  EXPECT_EQ(SplashPicture().size(), own.size());
  DemoMode.store(0);
  setenv("OSSARY_PROGRAM_DIR", savedProgram.c_str(), 1);
}

}  // namespace
