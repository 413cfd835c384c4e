// The hand-over of a configuration read-back to its window: message 1027
// (kReadBackMessage), sent synchronously with lParam the table to the window's
// handle among the link's windows (kConfig, kProgram, kProgramEntry). The
// window copies the table before the call returns. A function table
// (kProgramEntry) carries the number of the RTU it is of in wParam, since
// the window open there edits one RTU and takes only that RTU's table; the
// other tables go with wParam 0.
#pragma once

#include <cstdint>

#include "station/link/neighbour_services.h"
#include "station/link/read_back_tables.h"

// Sends the table to the window when it is open; false (nothing sent) while
// it is closed or for a null table. UI thread.
bool SendReadBackTable(LinkWindow window, const void* table);
// Sends the function table (kProgramEntries entries) of RTU rtu to the open
// function-table window (kProgramEntry), wParam the RTU number; false
// (nothing sent) while it is closed or for a null table. UI thread.
bool SendFunctionTable(uint32_t rtu, const ProgramEntry* table);
