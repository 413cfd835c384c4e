// The hand-over of a configuration read-back to its window: message 1027
// (kReadBackMessage), sent synchronously with wParam 0 and lParam the table,
// to the window's handle among the link's windows (kConfig, kProgram,
// kProgramEntry). The window copies the table before the call returns.
#pragma once

#include "station/link/neighbour_stand_ins.h"
#include "station/rtuconfig/read_back_tables.h"

// Sends the table to the window when it is open; false (nothing sent) while
// it is closed or for a null table. UI thread.
bool SendReadBackTable(LinkWindow window, const void* table);
