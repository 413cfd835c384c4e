// The timers of the main window: each has its identifier, period and
// procedure. Which are armed at creation depends on the station role; the
// shutdown kills them in the same groups.
#pragma once

#include <cstdint>
#include <span>

#include "platform/messages.h"

struct MainWindowTimer {
  UINT_PTR id;
  UINT periodMs;
  TIMERPROC proc;
};

// Timers 1, 2, 3, 9, 11, 14 and 15: the link ticks, the audio pacing, the
// scheduled alarms, the repeats and the serial XML console (server station).
std::span<const MainWindowTimer> ServerTimers();
// Timers 4, 6 and 7: housekeeping, the mass-notification ring and the login
// timer (both roles).
std::span<const MainWindowTimer> CommonTimers();
// Timer 16: the serial START/STOP link, armed with the station features.
const MainWindowTimer& StartStopTimer();

inline constexpr UINT_PTR kClientPollTimer = 12;
inline constexpr UINT_PTR kIoBoardTimer = 13;

void ArmTimers(HWND hwnd, std::span<const MainWindowTimer> timers);
void KillTimers(HWND hwnd, std::span<const MainWindowTimer> timers);
// Timer 12 of a client station: refreshSeconds x 1000 / 5 ms.
void ArmClientPollTimer(HWND hwnd, uint32_t refreshSeconds);
// The timers shutdown kills on both roles besides the common ones: the I/O
// board's input poll (13, armed by its module) and the START/STOP link (16).
void KillCommonShutdownTimers(HWND hwnd);
