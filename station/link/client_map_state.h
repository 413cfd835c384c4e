// A client station's map dots follow the map codes of the RTU records that
// come from its server station.
#pragma once

#include <cstdint>

// Sets the RtuMapState entry of RTU index (RTU number - 1) from the map code
// of its record in the RTU mirror (0..6; any other code leaves the entry as
// it was), then posts WM_COMMAND 18009 with lParam = RTU number to the site
// map window and WM_USER+2 with wParam = RTU number to the intercom window,
// each when open. An index past the mirror does nothing. UI thread.
void ApplyRtuMapState(uint32_t index);
