// What the System Alarm window shows and does, without the window: one row
// per alarm with its sites and faults, and the operator's resets. UI thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The colour words of a row (one code per column): the alarm colour while
// active, else the normal one.
inline constexpr uint32_t kAlarmRowActive = 0x2222;
inline constexpr uint32_t kAlarmRowNormal = 0x3333;

struct SystemAlarmRow {
  std::u16string number;  // "%02d" of the alarm number
  std::u16string name;
  std::u16string sites;   // virtual site numbers of the selected RTUs in fault since the last reset
  std::u16string faults;  // their faults, the conditions and the activations
  uint32_t colours = kAlarmRowNormal;
};

// Reads every alarm below SystemAlarmCount into rows. A definition that
// cannot be read ends the list; a state that cannot be read shows as
// inactive. When no active alarm is audible the audible alarm stops. False,
// with rows empty, when a record file cannot be opened ("File error").
bool ReadSystemAlarmRows(std::vector<SystemAlarmRow>& rows);

// Resets the alarms of the given indexes in order (those at or above
// SystemAlarmCount are skipped), then refreshes the indicators.
void ResetSystemAlarmRows(const std::vector<uint32_t>& indexes);
// The same for every alarm.
void ResetAllSystemAlarmRows();
