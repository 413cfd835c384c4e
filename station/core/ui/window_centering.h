// Centring of the station's windows over the main window or their parent.
// UI thread.
#pragma once

#include "platform/win_types.h"

class QWidget;

// Moves a top-level window so that its centre lies on the centre of the main
// window's client area, lowered by verticalOffset pixels. The size is kept.
void CenterOnMainWindow(HWND window, int verticalOffset);
void CenterOnMainWindow(QWidget* window, int verticalOffset);
// The same for a child window within its parent's client area.
void CenterOnParent(HWND window, int verticalOffset);
void CenterOnParent(QWidget* window, int verticalOffset);
