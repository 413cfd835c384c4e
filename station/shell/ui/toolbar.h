// The main window's toolbar: eleven large buttons, each after a 15-pixel gap.
// A button sends WM_COMMAND (its command, the toolbar's handle) to the window
// that owns the toolbar. ShowToolbarButton and TB_HIDEBUTTON are in
// station/core/main_window_controls.h.
#pragma once

#include <QIcon>
#include <vector>

#include "station/core/main_window_controls.h"

// The toolbar's images, 32 x 32, in the order of the buttons.
struct ToolbarImages {
  std::vector<QIcon> images;
};
// Owned by the main window; DestroyMainToolbar frees it.
extern ToolbarImages* ToolbarImageList;

// Creates the toolbar as a child of the parent window (a registered QMainWindow
// or QWidget) after destroying any earlier one; returns its handle, or null
// when it cannot be created (no image list is then made either). The caller
// stores the handle in MainToolbar.
HWND CreateMainToolbar(HWND parent);

// Destroys the toolbar of MainToolbar and ToolbarImageList when they exist and
// sets both to null.
void DestroyMainToolbar();
