#include "station/logs/ui/status_log_report.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the status log report window replaces this.
void ShowStatusLogReport(HWND) { RecordStandInCall("ShowStatusLogReport"); }
