// The Site Number Mapping dialog, as the main window's command opens it.
#pragma once

#include "platform/win_types.h"

// Runs the Site Number Mapping dialog modally over the owner window.
void RunSiteMappingDialog(HWND owner);
