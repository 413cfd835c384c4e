#include "station/network/ui/sync_dialog_stand_in.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the synchronisation dialog replaces this.
void RunSyncDialog(HWND) { RecordStandInCall("RunSyncDialog"); }
