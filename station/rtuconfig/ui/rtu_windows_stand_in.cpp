#include "station/rtuconfig/ui/rtu_windows_stand_in.h"

#include "station/core/stand_in_journal.h"

// Stand-in: the firmware update window replaces this.
void RunFirmwareUpdateDialog(HWND) { RecordStandInCall("RunFirmwareUpdateDialog"); }
