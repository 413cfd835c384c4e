// The serial XML console, as the main window's timer 14 runs it.
#pragma once

#include <cstdint>

#include "platform/messages.h"

// Stand-in: the serial XML console and link pings replace this. Timer 14
// (5 s at start, then 30 s).
void XmlConsoleTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);

// Stand-in: the serial XML console replaces this. Its station state table:
// 100 entries of 8 bytes, which a client station takes from its server.
inline constexpr uint32_t kXmlStationStateBytes = 800;
extern uint8_t XmlStationStates[kXmlStationStateBytes];
// Stand-in: the serial XML console replaces this. Copies its station state
// table (100 entries of 8 bytes) into out. Any thread.
void CopyXmlConsoleStates(uint8_t out[kXmlStationStateBytes]);
