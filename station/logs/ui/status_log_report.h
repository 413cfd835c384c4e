#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

// Shows the modeless status log report window (dialog 550), or focuses the
// open one. UI thread.
void ShowStatusLogReport(HWND parent);
