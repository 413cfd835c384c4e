#pragma once

#include <cstdint>
#include <string>

#include "platform/win_types.h"

// Runs the "RTU Configuration" dialog (dialog 500, ConfigDialogProc) modally
// for SelectedRtu; it always ends with 0. UI thread.
int32_t RunConfigDialog(HWND owner);
