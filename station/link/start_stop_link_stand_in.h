// The serial START/STOP activation link, as the main window's timer 16 runs it.
#pragma once

#include "platform/messages.h"

// Stand-in: the serial START/STOP activation link replaces this. Timer 16 (100 ms).
void StartStopTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
