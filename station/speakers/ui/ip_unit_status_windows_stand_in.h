// The status windows of the IP units (Orvalent-NXBRU, and the
// Orvalent-NX400/NX35 and LN300 detail window), as OpenStatusWindow opens
// them: each creates or focuses its family's window over the parent; 1 when
// the window exists afterwards. UI thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Stand-in: the IP unit status windows replace these two.
int32_t ShowNxbruStatusWindow(HWND parent);
// The NX400 family's window (station/speakers/ui/nx400_status_window.cpp).
int32_t ShowNx400DetailWindow(HWND parent);
