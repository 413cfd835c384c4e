#include "station/logs/setup_dialogs_stand_in.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the logs' setup dialogs replace these.
void RunSystemAlarmSetupDialog(HWND) { RecordStandInCall("RunSystemAlarmSetupDialog"); }
void RunCsvLoggingDialog(HWND) { RecordStandInCall("RunCsvLoggingDialog"); }
