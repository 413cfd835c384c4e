#include "station/logs/ui/rtu_reports.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the RTU report windows replace these.
void ShowRtuParametersReport(HWND) { RecordStandInCall("ShowRtuParametersReport"); }
void ShowRtuStatusReport(HWND) { RecordStandInCall("ShowRtuStatusReport"); }
