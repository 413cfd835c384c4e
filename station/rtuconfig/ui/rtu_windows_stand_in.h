// The level test window, as the main window's command opens it (the RTU
// list: rtu_list_window.h; the firmware update: firmware_update_dialog.h).
#pragma once

#include "platform/win_types.h"

// Stand-in: the level test window replaces this. Shows the modeless level test
// window (26006) or creates it; it closes on command 26001.
void ShowLevelTestWindow(HWND parent);
