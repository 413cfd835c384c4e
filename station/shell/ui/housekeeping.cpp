/*
 * Does one second of background work per call of HousekeepingTimerProc, as a fixed sequence of
 * small steps that keep their own countdowns. Where a step acts on finding its counter at 0 and
 * reloads it, the acting tick counts as well, so the period is one second longer than the loaded
 * value. The steps after the role check run on a server station only. Among them the automatic
 * polls and the last-activation notice share StandingPollRequest and both wait for an empty
 * outgoing queue.
 */
#include "station/shell/ui/housekeeping.h"

#include "platform/clock.h"
#include "platform/text.h"
#include "station/activation/alert_assist_config.h"
#include "station/core/push_event.h"
#include "station/core/push_transports.h"
#include "station/core/base_record.h"
#include "station/core/event_sounds.h"
#include "station/core/link_clients.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/ui/station_windows.h"
#include "station/core/ui_strings.h"
#include "station/core/cloud_link_table.h"
#include "station/integrations/tetra_radio.h"
#include "station/link/link_frame.h"
#include "station/link/outgoing_queue.h"
#include "station/link/polling.h"
#include "station/logs/system_alarm_actions.h"
#include "station/logs/system_alarm_evaluation.h"
#include "station/logs/system_alarm_records.h"
#include "station/logs/system_log.h"
#include "station/network/client_mode.h"
#include "station/network/ip_link.h"
#include "station/network/link_server.h"
#include "station/network/station_database.h"
#include "station/shell/ui/site_map.h"

int32_t WatchdogMinutes = 0;
int32_t WatchdogCountdown = 0;
uint8_t PollingDisabled = 0;
int32_t TetraInitCountdown = 2;
int32_t RtuPollCountdown = 0;
int32_t RepeaterPollCountdown = 0;
uint32_t ContinuousPolling = 0;
uint8_t QuietTestPolling = 0;

namespace {

constexpr int kTextDemoMode = 65;
constexpr int kWatchdogEvent = 54;
constexpr int32_t kTetraInitPeriod = 600;
// A value of 5 gives a sound every 6 seconds: one tick plays, five count down.
constexpr uint8_t kAudibleAlarmPause = 5;
constexpr uint8_t kLogStatePause = 30;

uint32_t g_demoShown = 0;       // 1 while status-bar part 1 shows "Demo Mode"
uint8_t g_audiblePause = 0;     // seconds until "alarm" may play again
uint8_t g_logStatePause = 0;    // seconds until the log state may be reloaded again

// A countdown of 0 means "not loaded", so the first tick only loads it. With 1 minute, tick 1
// loads 60, ticks 2 to 61 count down and tick 61 fires; tick 62 loads again and tick 122 fires.
void TickWatchdog() {
  if (WatchdogMinutes <= 0) return;
  if (WatchdogCountdown == 0) {
    WatchdogCountdown = WatchdogMinutes * 60;
    return;
  }
  if (--WatchdogCountdown == 0) {
    LogSystemEvent(kWatchdogEvent, OwnStationNumberValue(), 0, nullptr, 0, 0, nullptr);
    CheckSystemAlarms(nullptr, kAlarmEventWatchdogLost);
  }
}

void TickTetra() {
  if (TetraInitCountdown == 0) {
    TetraInitCountdown = kTetraInitPeriod;
    InitTetraRadios();
  } else {
    --TetraInitCountdown;
  }
}

void BlinkDemoMode() {
  if (ClientDisconnected.load() != 0) return;  // part 1 shows the server link instead
  if (DemoMode.load() != 0) {
    g_demoShown = g_demoShown ? 0 : 1;
    SetStatusBarText(1, g_demoShown ? std::u16string_view(u_strings[kTextDemoMode]) : std::u16string_view());
  } else if (g_demoShown) {
    g_demoShown = 0;
    SetStatusBarText(1, u"");
  }
}

void TickMapDrag() {
  // A counter already at 0 is not decremented, so dragging is ended once, on the step from 1 to 0.
  if (MapDragCountdown != 0 && --MapDragCountdown == 0) EndMapDragging();
}

void TickWindows() {
  for (StationWindow w : {StationWindow::kRtuList, StationWindow::kHotKeys, StationWindow::kManualActivation}) {
    if (HWND hwnd = StationWindowHandle(w)) PostMessage(hwnd, WM_TIMER, 0, 0);
  }
}

void TickAudibleAlarm() {
  const bool sounding =
      (AudibleAlarmOption != 0 && UnackedEventPending.load() != 0) || SystemAlarmAudible.load() != 0;
  if (!sounding) {
    g_audiblePause = 0;  // a new alarm condition sounds at once
    return;
  }
  if (g_audiblePause == 0) {
    PlayEventSound("alarm");
    g_audiblePause = kAudibleAlarmPause;
  } else {
    --g_audiblePause;
  }
}

void TickLogState() {
  if (g_logStatePause != 0) {
    --g_logStatePause;
  } else if (AlarmLogChanged.exchange(0) != 0) {
    g_logStatePause = kLogStatePause;
    LoadAlarmLogState();
  }
}

void PollAll(uint32_t mode) {
  StandingPollRequest.mode = mode;
  PollRtus(&StandingPollRequest);
}

// One interval of the automatic polls: waits for an empty queue once due.
void TickInterval(const char* intervalText, size_t size, int32_t& countdown, uint32_t mode) {
  const int64_t minutes = platform::ParseInt(platform::FieldText(intervalText, size));
  if (minutes == 0) return;
  if (countdown != 0) {
    --countdown;
  } else if (OutgoingQueueCount() == 0) {
    countdown = static_cast<int32_t>(minutes * 60);
    PollAll(mode);
  }
}

void TickAutomaticPolls() {
  if (PollingDisabled != 0 || ActiveSettings == nullptr) return;
  if (ContinuousPolling != 0) {
    // Continuous polling replaces both intervals; their countdowns stand still meanwhile.
    if (OutgoingQueueCount() == 0) PollAll(0);
    return;
  }
  TickInterval(ActiveSettings->rtuPollIntervalText, sizeof ActiveSettings->rtuPollIntervalText, RtuPollCountdown,
               0);
  // The queue is counted afresh here, so anything the RTU poll has just queued holds this poll
  // back until a later tick.
  TickInterval(ActiveSettings->repeaterPollIntervalText, sizeof ActiveSettings->repeaterPollIntervalText,
               RepeaterPollCountdown, 2);
}


void PublishLastActivation() {
  if (StandingPollRequest.followUpSeconds != 0 || StandingPollRequest.publishPending == 0) return;
  if (OutgoingQueueCount() != 0 || PollCycleStart != 0) return;
  // Cleared before the notices go out, so one activation is published once.
  StandingPollRequest.publishPending = 0;
  // Static storage keeps the pointer valid after the return; the assignment below clears what the
  // previous notice left in it.
  static PushEvent event;
  event = PushEvent{};
  event.type = kPushLastActivation;
  NotifyRestClient(&event);
  QueueCloudPush(&event);
  PublishPresenceState(1);
}

}  // namespace

void ReloadWatchdog() { WatchdogCountdown = WatchdogMinutes * 60; }

// The settings, such as WatchdogMinutes and ContinuousPolling, stay as they are. A watchdog
// countdown of 0 is loaded by the next tick and does not fire.
void ResetHousekeepingState() {
  WatchdogCountdown = 0;
  TetraInitCountdown = 2;
  RtuPollCountdown = 0;
  RepeaterPollCountdown = 0;
  g_demoShown = 0;
  g_audiblePause = 0;
  g_logStatePause = 0;
}

void HousekeepingTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  PurgeIpClientLogDaily();
  TickCloudLink();
  WatchAlertAssistIni();
  TickWatchdog();
  TickTetra();
  BlinkDemoMode();
  TickMapDrag();
  TickWindows();
  TickAudibleAlarm();
  TickSystemAlarms();
  if (IsClientStation != 0) return;
  SuperviseIpLinks();
  TickLogState();
  CountDownFollowUpPolls();
  TickAutomaticPolls();
  ExpireLinkClients(UnixTimeNow());
  // Comes after the automatic polls, so a poll that has just filled the queue postpones the
  // notice.
  PublishLastActivation();
}
