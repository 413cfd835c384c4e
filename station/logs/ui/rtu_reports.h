#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

// Show the modeless RTU Parameters Report (dialog 101) and Current RTU Status
// Report (dialog 113) windows, or focus the open one. UI thread.
void ShowRtuParametersReport(HWND parent);
void ShowRtuStatusReport(HWND parent);
