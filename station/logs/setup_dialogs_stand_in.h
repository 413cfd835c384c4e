// The logs' setup dialogs that System Setup's menu opens, modal over the owner.
#pragma once

#include "platform/win_types.h"

// Stand-in: the system-alarm setup (148) and CSV logging (362) dialogs replace these.
void RunSystemAlarmSetupDialog(HWND owner);
void RunCsvLoggingDialog(HWND owner);
