// The scheduled alarms, as the start-up loads them and timer 9 runs them.
#pragma once

#include <cstdint>

#include "platform/messages.h"

// Stand-in: the scheduled alarms replace this. Mode 1 reads alarms.dat into
// the alarm table; any other mode does nothing.
void LoadAlarms(int32_t mode);
// Stand-in: the scheduled alarms replace this. The day of the sun times and of
// the alarms' fired flags; 0 makes the next tick recompute the sun times and
// start a new day (System Setup's Save sets it).
extern int32_t SunDay;
// Stand-in: the scheduled-alarm dialog (120) replaces this: runs it modally over owner.
void RunScheduledAlarmDialog(HWND owner);
// Stand-in: the scheduled alarms replace this. Timer 9 (25 ms).
void AlarmTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
