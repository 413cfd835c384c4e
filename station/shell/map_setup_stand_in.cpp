#include "station/shell/map_setup_stand_in.h"

#include "station/link/stand_in_journal.h"

// Stand-in: Map Setup replaces this.
void RunMapSetupDialog(HWND) { RecordStandInCall("RunMapSetupDialog"); }
