// The site map window's drag time-out, as the housekeeping second counts it.
#pragma once

#include <cstdint>

// Seconds until dragging of map sites ends again; 0 while dragging is off.
extern int32_t MapDragCountdown;

// Stand-in: the site map window replaces this. Ends dragging: the Drag menu
// shows Disabled checked and Enabled unchecked.
void EndMapDragging();
