#include "station/link/stand_in_journal.h"
#include "station/shell/system_setup.h"

// Stand-in: the System Setup dialog replaces this.
void OpenSystemSetup(HWND) { RecordStandInCall("OpenSystemSetup"); }
