// The RTU configuration windows that other modules notify by handle.
#pragma once

#include "platform/win_types.h"

// The RTU general-parameters window (dialog 13000) while it is open, else
// null; it reloads the RTU records on WM_USER+1. The window sets it when it
// opens and clears it when it closes. Any thread.
HWND GeneralParametersWindowHandle();
void SetGeneralParametersWindowHandle(HWND window);

// After the RTU data changed behind them: posts WM_USER+1 to each open RTU
// configuration window (general parameters, the Config dialog, the siren
// program window and the function-table window), so none keeps stale values
// it could save back. Each reloads on its own; the general-parameters window
// does not pass it on. Any thread.
void PostRtuConfigReload();
