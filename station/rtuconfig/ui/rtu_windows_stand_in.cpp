#include "station/rtuconfig/ui/rtu_windows_stand_in.h"

#include "station/core/stand_in_journal.h"

// Stand-in: the level test and firmware update windows replace these.
void ShowLevelTestWindow(HWND) { RecordStandInCall("ShowLevelTestWindow"); }
void RunFirmwareUpdateDialog(HWND) { RecordStandInCall("RunFirmwareUpdateDialog"); }
