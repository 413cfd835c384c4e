// The status windows of the siren controller families, as OpenStatusWindow
// opens them: each opener creates its family's window over the parent, or
// focuses and refreshes the open one (message 1025), and returns 1 when the
// window exists afterwards. The shell's RegisterStatusWindows puts them into
// the activation's table. UI thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

class QWidget;

// Siren controllers (dialog 127).
int32_t ShowControllerStatusWindow(HWND parent);
// Voice sirens and speaker arrays (dialog 112).
int32_t ShowDunmericStatusWindow(HWND parent);
// Base units (dialog 128).
int32_t ShowBaseStatusWindow(HWND parent);
// Repeaters (dialog 363).
int32_t ShowRepeaterStatusWindow(HWND parent);
// DIV-800 satellite terminals (dialog 350).
int32_t ShowSatelliteTerminalStatusWindow(HWND parent);
