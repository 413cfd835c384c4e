// The software update dialog, as the main window's commands open it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/win_types.h"

// The open software update dialog, or null; the main window sends it
// WM_USER+1 after an update check that the client link asked for.
extern std::atomic<HWND> UpdateDialogWindow;
// Stand-in: the software update dialog replaces this. Runs dialog 23000
// modally, given 0 (update the station) or 1 (download the IP server package).
void RunUpdateDialog(HWND owner, int32_t mode);
