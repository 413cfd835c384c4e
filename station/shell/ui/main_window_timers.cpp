/*
 * Keeps the main window's timers as constant tables and arms or kills them a table at a time
 * through SetTimer and KillTimer. The identifier ties the two operations together, so one row
 * serves both. Timers 12 and 13 have no row: the first takes its period from a setting, the second
 * is armed elsewhere.
 */
#include "station/shell/ui/main_window_timers.h"

#include "station/activation/activation_repeats.h"
#include "station/activation/scheduled_alarms.h"
#include "station/integrations/mass_notification_queue.h"
#include "station/link/outgoing_queue.h"
#include "station/link/receive_tick.h"
#include "station/link/start_stop_link.h"
#include "station/link/xml_console.h"
#include "station/network/client_mode.h"
#include "station/network/audio_stream.h"
#include "station/shell/ui/housekeeping.h"
#include "station/shell/ui/login.h"

namespace {

constexpr MainWindowTimer kServerTimers[] = {
    {1, 25, &IncomingTimerProc},   {2, 25, &OutgoingTimerProc},     {3, 60, &AudioStreamTimerProc},
    {9, 25, &AlarmTimerProc},      {11, 1000, &RepeatTimerProc},    {14, 5000, &XmlConsoleTimerProc},
    {15, 50, &AudioPortTimerProc},
};

constexpr MainWindowTimer kCommonTimers[] = {
    {4, 1000, &HousekeepingTimerProc},
    {6, 1000, &MassNotificationTimerProc},
    {7, 1000, &LoginTimerProc},
};

constexpr MainWindowTimer kStartStopTimer = {16, 100, &StartStopTimerProc};

}  // namespace

std::span<const MainWindowTimer> ServerTimers() { return kServerTimers; }
std::span<const MainWindowTimer> CommonTimers() { return kCommonTimers; }
const MainWindowTimer& StartStopTimer() { return kStartStopTimer; }

void ArmTimers(HWND hwnd, std::span<const MainWindowTimer> timers) {
  // Arming an identifier the window already has replaces that timer and restarts its period, so a
  // repeated call adds no second timer.
  for (const MainWindowTimer& t : timers) SetTimer(hwnd, t.id, t.periodMs, t.proc);
}

void KillTimers(HWND hwnd, std::span<const MainWindowTimer> timers) {
  for (const MainWindowTimer& t : timers) KillTimer(hwnd, t.id);
}

void ArmClientPollTimer(HWND hwnd, uint32_t refreshSeconds) {
  // A refresh of 5 seconds gives 5 x 1000 / 5 = 1000 ms between polls.
  SetTimer(hwnd, kClientPollTimer, ClientPollPeriodMs(refreshSeconds), &ClientPollTimerProc);
}

void KillCommonShutdownTimers(HWND hwnd) {
  // KillTimer on a timer that was not armed just returns FALSE, so a role without the I/O board or
  // the link can call this too.
  KillTimer(hwnd, kIoBoardTimer);
  KillTimer(hwnd, kStartStopTimer.id);
}
