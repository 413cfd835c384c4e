// The status windows of the IP units (Orvalent-NX/PA, Orvalent-NXBRU, and the
// Orvalent-NX400/NX35 and LN300 detail window), as OpenStatusWindow opens
// them: each creates or focuses its family's window over the parent; 1 when
// the window exists afterwards. UI thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Stand-in: the IP unit status windows replace these two (the Orvalent-NXBRU
// window is station/speakers/ui/nxbru_status_window.h).
int32_t ShowOrvalentStatusWindow(HWND parent);
int32_t ShowNx400DetailWindow(HWND parent);
