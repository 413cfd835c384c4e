// Timer 11 of a server station (1 s): the daily automatic polls and the
// countdown and resend of an armed activation repeat, with the time to the
// next resend in the main window's title. UI thread.
#pragma once

#include <cstdint>

#include "platform/messages.h"

// The daily-poll entry the current tick examines (0..3), and per entry 1
// while its time window runs after it fired.
extern uint32_t DailyPollCursor;
extern uint32_t DailyPollFired[4];

void RepeatTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
