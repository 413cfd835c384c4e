// The firmware update window, as the main window's command opens it (the RTU
// list: rtu_list_window.h; the SINAD window: level_test_window.h).
#pragma once

#include "platform/win_types.h"

// Stand-in: the firmware update dialog replaces this. Runs dialog 32199 modally.
void RunFirmwareUpdateDialog(HWND owner);
