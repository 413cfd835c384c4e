// The client side of the control-station link, as a client station's start-up
// and its timer 12 use it.
#pragma once

#include <atomic>
#include <cstdint>

#include "platform/messages.h"

// Stand-in: the client station's login and refresh replace this. Runs the
// login (dialog, downloads of the server station's files into the mirrors);
// 1 when logged in, 0 when not (the station then quits).
int32_t ClientLogin(HWND mainWindow);
// Stand-in: the client station's login and refresh replace this. Timer 12.
void ClientPollTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
// The refresh rate (seconds) entered at login; timer 12 runs five steps per period.
extern uint32_t ClientRefreshSeconds;
// 1 while a client station has lost its server station.
extern std::atomic<uint8_t> ClientDisconnected;
