/*
 * Each function here only journals its name, LoadAlarms with its mode as well; no alarm fires and
 * nothing here changes SunDay.
 */
#include "station/activation/scheduled_alarms_stand_in.h"

#include <string>

#include "station/link/stand_in_journal.h"

// Stand-in: the scheduled alarms replace these.
int32_t SunDay = 0;
void RunScheduledAlarmDialog(HWND) { RecordStandInCall("RunScheduledAlarmDialog"); }
void LoadAlarms(int32_t mode) { RecordStandInCall("LoadAlarms(" + std::to_string(mode) + ")"); }
void AlarmTimerProc(HWND, UINT, UINT_PTR, DWORD) { RecordStandInCall("AlarmTimerProc"); }
