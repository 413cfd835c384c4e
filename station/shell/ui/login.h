// Logging out and in, the login timer, and the User Setup dialog, as the main
// window's commands and timers reach them.
#pragma once

#include "platform/messages.h"
#include "platform/win_types.h"

// Logout and login (command 31207): logs the logout, closes every window the
// user left open but the main window (a modal dialog is rejected), shows
// "Locked" in the status bar, then runs the login dialog (with accounts) or
// keeps open access (without), and logs the login. Given inside a modal
// dialog's loop, the login waits until the closed dialogs' loops have ended.
// A logout while a login is under way does nothing. An abandoned login (a
// client station's closed dialog) shuts the station down.
void LogoutAndLogin(HWND mainWindow);
// Runs the User Setup dialog modally over the owner window.
void RunUserSetupDialog(HWND owner);

// Timer 7 (1 s): shows the current user and the time left in status-bar part 0
// and ends the login when its time runs out. Nothing while nobody has a name.
void LoginTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

// Runs the login dialog modally over the owner: 1 logged in, 2 the auto-login
// account signed in at once, 0 abandoned. Tests put their own in its place
// (nullptr puts the dialog back).
using LoginDialogRunner = int (*)(HWND owner);
void SetLoginDialogRunner(LoginDialogRunner runner);
