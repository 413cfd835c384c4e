#include "station/logs/ui/system_log_window.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the System Log window replaces this.
void ShowSystemLogWindow(HWND) { RecordStandInCall("ShowSystemLogWindow"); }
