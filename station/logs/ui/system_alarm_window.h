#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

// Shows the modeless System Alarm window (dialog 364), or brings the open one
// to the front and refreshes it. UI thread.
void ShowSystemAlarmWindow(HWND parent);
