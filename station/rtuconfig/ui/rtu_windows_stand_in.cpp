#include "station/rtuconfig/ui/rtu_windows_stand_in.h"

#include "station/core/stand_in_journal.h"

// Stand-in: the level test window replaces this.
void ShowLevelTestWindow(HWND) { RecordStandInCall("ShowLevelTestWindow"); }
