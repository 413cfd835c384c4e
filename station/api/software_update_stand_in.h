// The software update check, as the start-up runs it.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Stand-in: the software update replaces this. Compares update.dat with the
// program's version and shows the update toolbar button (36160) when a newer
// version is known, hiding it otherwise; 1 when one is known. The stand-in
// knows of none unless a test says so.
uint32_t CheckForUpdate();
// Goes with the stand-in: whether a newer version is known (tests).
void SetStandInUpdateAvailable(bool available);
// The software-update dialog while it is open (it reloads update.dat on
// WM_USER+1), else null. Stand-in: the dialog sets it when it opens.
HWND SoftwareUpdateWindowHandle();
void SetSoftwareUpdateWindowHandle(HWND window);
