// The housekeeping second: timer 4 of the main window, on both roles. It
// drives the communication watchdog, the automatic polls and their
// countdowns, the audible alarm, a few window refreshes and the once-a-second
// ticks of other modules. UI thread only, like its state.
#pragma once

#include <cstdint>

#include "platform/messages.h"

// varnett.ini [system] "Watchdog" (whole minutes; 0 or less = off) and the
// seconds left before the watchdog fires.
extern int32_t WatchdogMinutes;
extern int32_t WatchdogCountdown;
// [system] "DisablePolling": 1 starts no automatic polls.
extern uint8_t PollingDisabled;
// Seconds to the next TETRA radio set-up; 2 at program start.
extern int32_t TetraInitCountdown;
// Seconds to the next automatic poll of all RTUs and of the base and
// repeater units; set at creation from the poll intervals (minutes x 60).
extern int32_t RtuPollCountdown;
extern int32_t RepeaterPollCountdown;

// Start-up values of the settings record (taken while the main window is created);
// the system log's audible alarm, AudibleAlarmOption, is in station/logs/system_log.h.
extern uint32_t ContinuousPolling;   // "Continuous" automatic polling
extern uint8_t QuietTestPolling;     // "Quiet Test" automatic polling

// Reloads the watchdog: a time poll addressed to this station, a keep-alive of
// the START/STOP link and a Save of System Setup call it.
void ReloadWatchdog();

// Puts every counter and pause of the procedure back to its program-start value.
void ResetHousekeepingState();

void HousekeepingTimerProc(HWND hwnd, UINT msg, UINT_PTR id, DWORD time);
