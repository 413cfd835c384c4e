// The serial XML console, as the main window's timer 14 runs it.
#pragma once

#include "platform/messages.h"

// Stand-in: the serial XML console and link pings replace this. Timer 14
// (5 s at start, then 30 s).
void XmlConsoleTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
