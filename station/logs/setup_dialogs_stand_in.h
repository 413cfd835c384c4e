// The CSV logging setup dialog that System Setup's menu opens, modal over the owner.
#pragma once

#include "platform/win_types.h"

// Stand-in: the CSV logging dialog (362) replaces this. The System Alarm
// Setup dialog is station/logs/ui/system_alarm_setup_dialog.h.
void RunCsvLoggingDialog(HWND owner);
