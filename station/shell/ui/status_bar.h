// The main window's status bar of seven parts, each with a text and an icon.
// It answers the SB_* requests of station/core/main_window_controls.h on its
// handle; a click on a part goes to the parent as WM_NOTIFY NM_CLICK.
#pragma once

#include <cstdint>

#include "station/core/main_window_controls.h"

// Creates the status bar along the bottom of the parent window, with the
// initial text UI text 38 "Unlimited", seven parts for the parent's current
// width and icons 188 (part 0) and 237 (part 1). Stores the handle in
// MainStatusBar (destroying an earlier status bar) and returns it; null when
// the parent is not a registered window.
HWND CreateMainStatusBar(HWND parent);

// Destroys the status bar of MainStatusBar and sets it to null.
void DestroyMainStatusBar();

// The size step of the main window: sets the seven parts for the new client
// width (the low 16 bits of the size message).
void SetStatusBarParts(HWND statusBar, uint16_t clientWidth);
