#include "station/api/system_config_stand_in.h"

#include "station/core/stand_in_journal.h"

// Stand-in: the REST settings dialog replaces this.
void RunRestSettingsDialog(HWND) { RecordStandInCall("RunRestSettingsDialog"); }
