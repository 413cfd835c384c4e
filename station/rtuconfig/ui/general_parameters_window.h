#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

// Shows the modeless "Configure RTU General Parameters" window (dialog 13000)
// for SelectedRtu, or focuses the open one; true when it exists afterwards.
// The caller sets SelectedRtu first. UI thread.
bool ShowGeneralParametersWindow(HWND parent);
