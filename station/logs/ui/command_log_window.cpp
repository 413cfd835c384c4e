#include "station/logs/ui/command_log_window.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the Command Log and Last Communication Times windows replace these.
void ShowCommandLogWindow() { RecordStandInCall("ShowCommandLogWindow"); }
int32_t RunLastCommDialog(HWND) {
  RecordStandInCall("RunLastCommDialog");
  return 0;
}
