#include "station/link/start_stop_link_stand_in.h"

#include "station/core/stand_in_journal.h"

// Stand-in: the serial START/STOP activation link replaces this.
void StartStopTimerProc(HWND, UINT, UINT_PTR, DWORD) { RecordStandInCall("StartStopTimerProc"); }
