/*
 * Turns the definition and status files into display rows and passes the operator's resets on to
 * ResetSystemAlarm. Both files are read with the same index, which pairs each definition with its
 * state, and BuildSystemAlarmNotice makes the site and fault texts from that pair. The indicators
 * are refreshed once, after the last reset.
 */
#include "station/logs/system_alarm_list.h"

#include <cstring>
#include <memory>

#include "platform/files.h"
#include "platform/text.h"
#include "station/core/error_log.h"
#include "station/logs/system_alarm_actions.h"
#include "station/logs/system_alarm_records.h"

namespace {

constexpr const char* kModule = "systemalarm";

}  // namespace

bool ReadSystemAlarmRows(std::vector<SystemAlarmRow>& rows) {
  rows.clear();
  // Held over the whole loop, so that an alarm appended under the same lock cannot slip in between
  // the reads.
  platform::CriticalSectionLock hold(SystemAlarmLock);
  const std::string defPath = SystemAlarmDefinitionsPath();
  const std::string statusPath = SystemAlarmStatusPath();
  if (!platform::FileExists(defPath) || !platform::FileExists(statusPath)) {
    LogError("File error", __LINE__, kModule);
    return false;
  }
  auto def = std::make_unique<SystemAlarmDefinition>();
  auto status = std::make_unique<SystemAlarmStatus>();
  bool audible = false;
  const uint32_t count = SystemAlarmCount.load();
  for (uint32_t i = 0; i < count; ++i) {
    if (!ReadAlarmRecord(defPath, i, def.get(), kSystemAlarmDefinitionSize)) {
      LogError("File error", __LINE__, kModule);
      break;
    }
    if (!ReadAlarmRecord(statusPath, i, status.get(), kSystemAlarmStatusSize)) {
      LogError("File error", __LINE__, kModule);
      // The buffer is reused for each alarm, so without clearing it a failed read could show the
      // previous alarm's state.
      std::memset(status.get(), 0, sizeof *status);
    }
    const bool active = (status->stateFlags & kStateActive) != 0;
    if (active && (def->options & kOptionAudible) != 0) audible = true;
    const SystemAlarmNotice notice = BuildSystemAlarmNotice(*def, *status, i, false);
    SystemAlarmRow row;
    row.number = platform::FormatW(u"%02d", i + 1);
    row.name = platform::FieldTextU16(def->name, 128);
    row.sites = platform::Cp1252ToU16(notice.sites);
    row.faults = platform::Cp1252ToU16(notice.faults);
    row.colours = active ? kAlarmRowActive : kAlarmRowNormal;
    rows.push_back(std::move(row));
  }
  // An empty list leaves audible false as well, so the sound stops when there are no alarms.
  if (!audible) SystemAlarmAudible = 0;
  return true;
}

void ResetSystemAlarmRows(const std::vector<uint32_t>& indexes) {
  for (uint32_t index : indexes) {
    if (index < SystemAlarmCount.load()) ResetSystemAlarm(index, nullptr, nullptr);
  }
  RefreshSystemAlarmIndicators();
}

void ResetAllSystemAlarmRows() {
  const uint32_t count = SystemAlarmCount.load();
  for (uint32_t i = 0; i < count; ++i) ResetSystemAlarm(i, nullptr, nullptr);
  RefreshSystemAlarmIndicators();
}
