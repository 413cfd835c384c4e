#include "station/logs/ui/system_alarm_window.h"

#include "station/link/stand_in_journal.h"

// Stand-in: the System Alarm window replaces this.
void ShowSystemAlarmWindow(HWND) { RecordStandInCall("ShowSystemAlarmWindow"); }
