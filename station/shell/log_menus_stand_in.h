// The Log and Reports drop-downs of the main menu, as the login sets them.
#pragma once

#include "platform/win_types.h"

// Stand-in: the main window's menus replace this. Enables or greys the main
// menu's drop-downs at positions 1 (Log) and 2 (Reports) and redraws the menu bar.
void EnableLogMenus(HWND mainWindow, bool enable);
