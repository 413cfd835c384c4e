// The system-log, report and system-alarm windows, as the main window's
// commands open them.
#pragma once

#include "platform/win_types.h"

// Stand-in: the log and report windows replace these. Each opens its modeless
// window, or brings the open one to the front and refreshes it, and returns at
// once: the system log (dialog 300), the status-log report selections (550),
// the RTU parameters report (101), the current RTU status report (113), the
// command log (315) and the System Alarm window (364).
void ShowSystemLogWindow(HWND parent);
void ShowStatusLogReport(HWND parent);
void ShowRtuParametersReport(HWND parent);
void ShowRtuStatusReport(HWND parent);
void ShowCommandLogWindow();
void ShowSystemAlarmWindow(HWND parent);
