// The intercom and text-to-speech settings dialogs, as the main window's
// commands open them.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Stand-in: the intercom dialog replaces this. Runs dialog 273 modally; 1 in
// its call-request form (a unit's call request), 0 in its ordinary form.
void RunIntercomDialog(HWND owner, int32_t callRequest);
// Stand-in: the text-to-speech settings dialog replaces this (dialog 402, modal).
void RunTtsSettingsDialog(HWND owner);
