// The openers of the RTU families' status windows, as the activation's
// OpenStatusWindow reaches them. The windows live above this folder, so the
// windows' layer fills the table at start-up (RegisterStatusWindows) and the
// activation calls through it. UI thread.
#pragma once

#include <cstdint>

#include "platform/win_types.h"
#include "station/link/status_windows.h"

// An opener: creates the family's window over the parent, or focuses and
// refreshes the open one; 1 when the window exists afterwards.
using StatusWindowOpener = int32_t (*)(HWND parent);

// Sets (or, with null, empties) a family's opener.
void SetFamilyStatusWindowOpener(StatusFamily family, StatusWindowOpener opener);
StatusWindowOpener FamilyStatusWindowOpener(StatusFamily family);
// Empties the whole table (tests).
void ClearFamilyStatusWindowOpeners();

// Calls the family's opener with the parent: its result, or 0 (logged) when
// the family has no opener (no window can be shown).
int32_t OpenFamilyStatusWindow(StatusFamily family, HWND parent);
