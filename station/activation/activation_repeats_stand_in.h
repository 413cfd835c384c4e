// Activation repeats and daily polls, as timer 11 runs them.
#pragma once

#include "platform/messages.h"

// Stand-in: activation repeats and daily polls replace this. Timer 11 (1 s).
void RepeatTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
