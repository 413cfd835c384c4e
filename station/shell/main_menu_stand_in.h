// The main window's menu and its commands.
#pragma once

#include "platform/win_types.h"

// Stand-in: the main window's commands and menus replace this. Answers one
// WM_COMMAND of the main window; 0 for a command it does not know.
LRESULT MainWindowCommand(HWND mainWindow, WPARAM wParam, LPARAM lParam);
// Stand-in: the main window's commands and menus replace this. Sets the menu
// states that follow the station role and channels.
void SetMainMenuStates(HWND mainWindow);
// Stand-in: the main window's commands and menus replace this.
void EnableMainMenuItem(HWND mainWindow, UINT command, bool enable);
