#include "station/shell/ui/login.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QWidget>
#include <string>
#include <vector>

#include "platform/text.h"
#include "platform/ui_services.h"
#include "station/activation/ui/alert_assist_wizard.h"
#include "station/core/link_command.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/ui/qt_window_registry.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui_strings.h"
#include "station/core/users.h"
#include "station/logs/system_alarm_records.h"
#include "station/logs/system_log.h"
#include "station/shell/ui/login_dialog.h"
#include "station/shell/ui/main_window.h"
#include "station/shell/ui/qt_message_loop.h"
#include "station/shell/ui/user_setup_dialog.h"

namespace {

constexpr int kTextError = 32;
constexpr int kTextLocked = 37;
constexpr int kTextUnlimited = 38;
constexpr int kTextCreateUsersFirst = 39;
constexpr int kTextLogin = 40;
constexpr int kTextLogout = 41;
constexpr int kTextAutoLogin = 1071;
constexpr int kTextAutoLoginSignedIn = 1075;

constexpr UINT kLogoutLoginCommand = 31207;

// Commands that close the windows of a user.
constexpr WPARAM kCloseSystemLog = 179;
constexpr WPARAM kCloseStatusLogReport = 123;
constexpr WPARAM kCloseUserSetup = 1532;
constexpr WPARAM kCloseRtuList = 108;
constexpr WPARAM kCloseSiteMap = 1048;
constexpr WPARAM kCloseHotKeys = 1211;

// More windows than the station ever stacks: a bound for the closing loops.
constexpr int kMaxStackedWindows = 64;

LoginDialogRunner g_runner = nullptr;
// From the logout until the login has ended: a second logout meanwhile does nothing.
bool g_loginUnderway = false;

void SendCommand(HWND window, WPARAM command, LPARAM lParam = 0) {
  if (window != nullptr) SendMessage(window, WM_COMMAND, command, lParam);
}

void SendClose(HWND window) {
  if (window != nullptr) SendMessage(window, WM_CLOSE, 0, 0);
}

void LogUserEvent(int textSlot, int32_t linkCommand) {
  if (IsClientStation != 0) {
    LinkCommand(linkCommand, nullptr);
    return;
  }
  const std::u16string text = platform::FormatW(u"%s: %s", u_strings[textSlot], UserName(CurrentUser));
  WriteSystemLog(1, 0, text.c_str());
}

// Every other window the user left open: open menus, then the modal dialogs
// from the top down, rejected without their own Quit (no question, nothing
// written; each one's loop ends once control is back in it), then the
// modeless windows, each closing its own way. The main window stays.
void CloseOtherWindows(HWND mainWindow) {
  const QWidget* main = shell::WidgetForHandle(mainWindow);
  const QWidget* station = shell::WidgetForHandle(MainWindow);
  auto stays = [&](const QWidget* window) { return window == main || window == station; };
  for (int n = 0; n < kMaxStackedWindows; ++n) {
    QWidget* popup = QApplication::activePopupWidget();
    if (popup == nullptr || !popup->close()) break;
  }
  for (int n = 0; n < kMaxStackedWindows; ++n) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr || stays(modal)) break;
    if (auto* dialog = qobject_cast<QDialog*>(modal)) {
      dialog->done(QDialog::Rejected);
    } else {
      modal->close();
    }
    if (QApplication::activeModalWidget() == modal) break;  // it would not go
  }
  const QWidgetList windows = QApplication::topLevelWidgets();
  const std::vector<QPointer<QWidget>> open(windows.begin(), windows.end());
  for (const QPointer<QWidget>& window : open) {
    if (!window.isNull() && window->isVisible() && !stays(window)) window->close();
  }
}

void CloseUserWindows(HWND mainWindow) {
  // The wizard's run ends with its screen: the initial screen would open again.
  CloseAlertAssist();
  SendCommand(SystemLogWindow.load(), kCloseSystemLog);
  SendCommand(StationWindowHandle(StationWindow::kStatusLogReport), kCloseStatusLogReport);
  // System Setup has no close command: the close message ends it without asking or writing.
  SendClose(StationWindowHandle(StationWindow::kSystemSetup));
  SendCommand(StationWindowHandle(StationWindow::kRtuList), kCloseRtuList);
  SendCommand(StationWindowHandle(StationWindow::kSiteMap), kCloseSiteMap);
  SendCommand(StationWindowHandle(StationWindow::kHotKeys), kCloseHotKeys);
  SendCommand(UserSetupWindow, kCloseUserSetup, static_cast<LPARAM>(-1));
  SendClose(SystemAlarmWindow.load());
  SendClose(StationWindowHandle(StationWindow::kRemoteStationList));
  CloseOtherWindows(mainWindow);
}

// The login proper: the login dialog with accounts, open access without.
void RunLogin(HWND mainWindow) {
  if (CountUsers(UserFile::kUsers) == 0) {
    platform::MessageBoxU16(mainWindow, u_strings[kTextCreateUsersFirst], u_strings[kTextError],
                            MB_OK | MB_ICONEXCLAMATION);
    ClearCurrentUser();
    SetOpenAccess();
  } else {
    const int result = g_runner != nullptr ? g_runner(mainWindow) : RunLoginDialog(mainWindow);
    if (result == 0) {
      PostMessage(mainWindow, kShutdownRequestMessage, 0, 0);
      return;
    }
    if (result == 2 && CurrentUser.loginTimeLeft != 0) {
      platform::MessageBoxU16(mainWindow, u_strings[kTextAutoLoginSignedIn], u_strings[kTextAutoLogin],
                              MB_OK | MB_ICONINFORMATION);
    }
  }
  LogUserEvent(kTextLogin, kLinkLogIn);
}

// The login dialog opens only once the loops of the dialogs just closed have
// ended: run inside one of them, it would keep that dialog's caller waiting
// under the next user. Until then it waits its turn in Qt's queue, closing
// again whatever the unwinding opened.
void LoginOnceUnwound(HWND mainWindow) {
  if (shell::InNestedEventLoop() && QCoreApplication::instance() != nullptr) {
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [mainWindow] {
          CloseUserWindows(mainWindow);
          LoginOnceUnwound(mainWindow);
        },
        Qt::QueuedConnection);
    return;
  }
  RunLogin(mainWindow);
  g_loginUnderway = false;
}

}  // namespace

void SetLoginDialogRunner(LoginDialogRunner runner) { g_runner = runner; }

void LoginTimerProc(HWND hwnd, UINT, UINT_PTR, DWORD) {
  if (CurrentUser.name[0] == u'\0') return;  // nobody, or the start-up's cleared user
  const uint32_t left = CurrentUser.loginTimeLeft;
  if (left == 0) {
    SetStatusBarText(0, platform::FormatW(u"%s: %s", UserName(CurrentUser), u_strings[kTextUnlimited]));
    SetStatusBarIcon(0, kIconUser);
  } else if (left == 1) {
    CurrentUser.loginTimeLeft = 0;
    if (CountUsers(UserFile::kUsers) > 0) {
      PostMessage(hwnd, WM_COMMAND, kLogoutLoginCommand, 0);
    } else {
      SetOpenAccess();
    }
  } else {
    const uint32_t hours = left / 3600;
    const uint32_t minutes = left / 60 - hours * 60;
    const uint32_t seconds = left % 60;
    SetStatusBarText(0, platform::FormatW(u"%s  %02hu:%02hu:%02hu", UserName(CurrentUser), hours, minutes, seconds));
    SetStatusBarIcon(0, kIconUser);
    CurrentUser.loginTimeLeft = left - 1;
  }
}

void LogoutAndLogin(HWND mainWindow) {
  if (g_loginUnderway) return;  // one login at a time
  g_loginUnderway = true;
  LogUserEvent(kTextLogout, kLinkLogOut);
  CloseUserWindows(mainWindow);
  SetStatusBarText(0, u_strings[kTextLocked]);
  SetStatusBarIcon(0, kIconLocked);
  LoginOnceUnwound(mainWindow);
}

void RunUserSetupDialog(HWND owner) { RunUserSetupDialogModal(owner); }
