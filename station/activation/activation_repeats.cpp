#include "station/activation/activation_repeats.h"

#include <cstring>
#include <memory>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/ini.h"
#include "platform/text.h"
#include "station/activation/activate_record.h"
#include "station/activation/side_output_services.h"
#include "station/activation/time_due.h"
#include "station/core/base_record.h"
#include "station/core/main_window_controls.h"
#include "station/core/station_globals.h"
#include "station/core/ui_strings.h"
#include "station/link/polling.h"
#include "station/link/rtu_commands.h"

uint32_t DailyPollCursor = 0;
uint32_t DailyPollFired[4] = {};

namespace {

// varnett.ini [system] "DisablePolling" "true" stops the whole procedure. The
// value is read where System Setup and the start-up keep it, so a change
// takes effect on the next second.
bool PollingDisabledSetting() {
  const std::string path = platform::ResolveDataPath(DataFolder, "varnett.ini");
  return platform::EqualsNoCase(platform::IniString("system", "DisablePolling", "false", path), "true");
}

void CheckDailyPoll() {
  DailyPollCursor = (DailyPollCursor + 1) % 4;
  SYSTEMTIME now{};
  GetLocalTime(&now);
  if (ActiveSettings == nullptr) return;
  const AutoPollTime& entry = ActiveSettings->autoPollTimes[DailyPollCursor];
  if (entry.enabled == 0) return;
  if (!IsTimeDue(now, entry.time)) {
    DailyPollFired[DailyPollCursor] = 0;
    return;
  }
  if (DailyPollFired[DailyPollCursor] != 0) return;
  DailyPollFired[DailyPollCursor] = 1;
  if (ActiveSettings->quietTestPolling) {
    SendQuietTestAll();
  } else {
    QuietTestFollowUp = 1;  // a poll of all RTUs within the next second
  }
}

}  // namespace

void RepeatTimerProc(HWND, UINT, UINT_PTR, DWORD) {
  if (PollingDisabledSetting()) return;
  CheckDailyPoll();
  if (RepeatActivation.secondsLeft == 0) {
    std::memset(&RepeatActivation, 0, sizeof RepeatActivation);
    SetMainWindowTitle(MainWindowNormalTitle());
    return;
  }
  RepeatActivation.secondsLeft -= 1;
  SetMainWindowTitle(platform::FormatW(u"%s,                             ********** %s %d seconds **********",
                                       MainWindowNormalTitle(), u_strings[1065], RepeatActivation.secondsToNext));
  RepeatActivation.secondsToNext -= 1;
  if (RepeatActivation.secondsToNext == 0) {
    RepeatActivation.secondsToNext = RepeatActivation.interval;
    // A copy: the resend may run timers that change the repeat record.
    auto record = std::make_unique<ActivationRecord>(RepeatActivation.record);
    ActivateRecord(nullptr, *record, kActivateResend);
  }
}
