// The RTU configuration windows that other modules notify by handle.
#pragma once

#include "platform/win_types.h"

// The RTU general-parameters window (dialog 13000) while it is open, else
// null; it reloads the RTU records on WM_USER+1. The window sets it when it
// opens and clears it when it closes. Any thread.
HWND GeneralParametersWindowHandle();
void SetGeneralParametersWindowHandle(HWND window);
