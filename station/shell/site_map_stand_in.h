// The site map window as the main window opens it, and its drag time-out as
// the housekeeping second counts it.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Seconds until dragging of map sites ends again; 0 while dragging is off.
extern int32_t MapDragCountdown;

// Stand-in: the site map window replaces this. Ends dragging: the Drag menu
// shows Disabled checked and Enabled unchecked.
void EndMapDragging();
// Stand-in: the site map window replaces this. Restores the window when it
// exists, else creates it modeless (dialog 18000) and keeps its handle.
void OpenMapWindow(HWND parent);
