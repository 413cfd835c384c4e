/*
 * Lets callers of the window openers link and run without any window: each function passes its own
 * name to RecordStandInCall and returns, leaving the parent handle unused.
 */
#include "station/logs/ui/log_windows_stand_in.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the log and report windows replace these.
void ShowSystemLogWindow(HWND) { RecordStandInCall("ShowSystemLogWindow"); }
void ShowStatusLogReport(HWND) { RecordStandInCall("ShowStatusLogReport"); }
void ShowRtuParametersReport(HWND) { RecordStandInCall("ShowRtuParametersReport"); }
void ShowRtuStatusReport(HWND) { RecordStandInCall("ShowRtuStatusReport"); }
void ShowCommandLogWindow() { RecordStandInCall("ShowCommandLogWindow"); }
void ShowSystemAlarmWindow(HWND) { RecordStandInCall("ShowSystemAlarmWindow"); }
