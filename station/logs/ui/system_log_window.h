#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

// Shows the modeless System Log window (dialog 300), or brings the open one to
// the front and refreshes it. UI thread.
void ShowSystemLogWindow(HWND parent);
