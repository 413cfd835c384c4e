// The level test and firmware update windows, as the main window's commands
// open them (the RTU list: rtu_list_window.h).
#pragma once

#include "platform/win_types.h"

// Stand-in: the level test window replaces this. Shows the modeless level test
// window (26006) or creates it; it closes on command 26001.
void ShowLevelTestWindow(HWND parent);
// Stand-in: the firmware update dialog replaces this. Runs dialog 32199 modally.
void RunFirmwareUpdateDialog(HWND owner);
