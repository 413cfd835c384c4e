// The intercom dialog, as the main window's commands open it.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Stand-in: the intercom dialog replaces this. Runs dialog 273 modally; 1 in
// its call-request form (a unit's call request), 0 in its ordinary form.
void RunIntercomDialog(HWND owner, int32_t callRequest);
