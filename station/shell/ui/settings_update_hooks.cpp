/*
 * Supplies the two callbacks that run when a settings record arrives: one copies its polling
 * fields into the shell's globals, the other messages the setup and map windows that are open.
 */
#include "station/shell/ui/settings_update_hooks.h"

#include "platform/messages.h"
#include "platform/text.h"
#include "station/core/base_record.h"
#include "station/core/ui/station_windows.h"
#include "station/network/remote_requests.h"
#include "station/shell/ui/housekeeping.h"
#include "station/shell/ui/site_map_window.h"

namespace {

// The field holds minutes: "15" gives 900.
int32_t IntervalSeconds(const char* text, size_t size) {
  return static_cast<int32_t>(platform::ParseInt(platform::FieldText(text, size)) * 60);
}

// Any non-zero flag byte is stored as 1. Both countdowns restart at the full new interval.
void TakePollingValues(const BaseRecord& record) {
  ContinuousPolling = record.continuousPolling != 0 ? 1 : 0;
  QuietTestPolling = record.quietTestPolling != 0 ? 1 : 0;
  RtuPollCountdown = IntervalSeconds(record.rtuPollIntervalText, sizeof record.rtuPollIntervalText);
  RepeaterPollCountdown = IntervalSeconds(record.repeaterPollIntervalText, sizeof record.repeaterPollIntervalText);
}

void RefreshSettingsWindows() {
  if (HWND setup = StationWindowHandle(StationWindow::kSystemSetup)) SendMessage(setup, WM_USER + 1, 0, 0);
  if (HWND map = StationWindowHandle(StationWindow::kSiteMap)) SendMessage(map, WM_COMMAND, kMapCmdReload, 0);
}

// Registration passes this object's address, so it has static storage and outlives every use.
const SettingsUpdateHooks kHooks{TakePollingValues, RefreshSettingsWindows};

}  // namespace

void RegisterSettingsUpdateHooks() { SetSettingsUpdateHooks(&kHooks); }
