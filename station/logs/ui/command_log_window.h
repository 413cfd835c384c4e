#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

// Shows the modeless Command Log window (dialog 315), or refills the open one
// and brings it to the top. UI thread.
void ShowCommandLogWindow();
// Runs the modal "RTU Last Communication Times" dialog 361 (LastCommDialogProc)
// over the main window; the RTU list's command 156 opens it. UI thread.
int32_t RunLastCommDialog(HWND owner);
