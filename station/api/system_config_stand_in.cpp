#include "station/api/system_config_stand_in.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the remote API replaces these.
void PublishSystemConfig() { RecordStandInCall("PublishSystemConfig"); }
void RunRestSettingsDialog(HWND) { RecordStandInCall("RunRestSettingsDialog"); }
