// "Copy from another RTU" of the RTU Configuration dialog: the whole
// configuration of one RTU (its record but for the identity fields, its
// rtu.ini and rtu_config.ini settings, its input options) onto the selected
// RTU, onto every RTU of the source's unit type, or onto every RTU. UI thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"

// Copy scopes: the checked radio button of the dialog.
inline constexpr int32_t kCopyNoScope = 0;
inline constexpr int32_t kCopyThisRtu = 1;
inline constexpr int32_t kCopySameType = 2;
inline constexpr int32_t kCopyAllRtus = 3;

// Copies from the RTU whose virtual number is the first three characters of
// sourceText, after the operator confirms. The destination is SelectedRtu
// (scope 1) or every other RTU (scope 3) or every other RTU whose unit type
// equals the source's (scope 2); the source is never a destination. Every
// destination keeps its number, name, address, position, channel 1 address
// and terminal identifier. rtu.ini and rtu_config.ini are each rewritten once.
// Returns 1 when the copy ran to its end (also for scope 0, which copies
// nothing), 0 when the operator cancelled, the source number was refused,
// rtu.dat could not be opened, or on a client station (refused with a message).
int32_t CopyRtuConfiguration(HWND owner, const char* sourceText, int32_t scope);
