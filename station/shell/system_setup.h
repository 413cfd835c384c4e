// The System Setup dialog, as the main window's command opens it.
#pragma once

#include "platform/win_types.h"

// Gives the open System Setup dialog the focus, or creates it modeless.
void OpenSystemSetup(HWND parent);
