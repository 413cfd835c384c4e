#include "station/logs/setup_dialogs_stand_in.h"

#include "station/core/stand_in_journal.h"

// Stand-in: the CSV logging dialog replaces this.
void RunCsvLoggingDialog(HWND) { RecordStandInCall("RunCsvLoggingDialog"); }
