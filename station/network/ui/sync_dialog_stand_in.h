// The peer synchronisation dialog, as the main window's command opens it.
#pragma once

#include "platform/win_types.h"

// Stand-in: the synchronisation dialog replaces this. Runs dialog 156 modally.
void RunSyncDialog(HWND owner);
