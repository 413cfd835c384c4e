// The hot-keys window, Manual Activation and the templates dialog, as the main
// window's commands open them.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/activation/ui/hot_keys_window.h"
#include "station/activation/ui/templates_dialog.h"

// Stand-in: Manual Activation replaces this. Opens dialog 146 modally over the
// parent, or restores the one that exists.
void ShowManualActivation(HWND parent);
