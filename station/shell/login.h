// Logging out and in, and the User Setup dialog, as the main window's commands
// reach them.
#pragma once

#include "platform/win_types.h"

// Logout and login (command 31207): logs the logout, closes the user's
// windows and runs the login.
void LogoutAndLogin(HWND mainWindow);
// Runs the User Setup dialog modally over the owner window.
void RunUserSetupDialog(HWND owner);
