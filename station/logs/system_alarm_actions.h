// What raising and resetting a system alarm does: the active flag, the Timed
// countdown, the audible flag, the relays, the system-log entry, the notices
// by mass notification and e-mail, the push events, and the indicators
// (relays and status bar) that reflect all alarms together. UI thread.
#pragma once

#include <cstdint>
#include <string>

#include "station/logs/system_alarm_records.h"

// Marks the alarm active and performs its actions; the caller writes the
// status back and publishes the change.
void RaiseSystemAlarm(const SystemAlarmDefinition& def, SystemAlarmStatus& status, uint32_t index);

// Resets one alarm: notices and publication when it was active, then its
// conditions, activations and per-RTU entries are cleared. With def or status
// null it reads both records itself and writes the status back.
void ResetSystemAlarm(uint32_t index, const SystemAlarmDefinition* def, SystemAlarmStatus* status);

// Once a second: counts down the Timed resets and resets the alarms whose
// countdown ends.
void TickSystemAlarms();

// The notices of a raise (reset 0) or a reset (reset 1).
void SendSystemAlarmMassNotification(const SystemAlarmDefinition& def, const SystemAlarmStatus& status,
                                     uint32_t index, uint32_t reset);
void SendSystemAlarmEmail(const SystemAlarmDefinition& def, const SystemAlarmStatus& status, uint32_t index,
                          uint32_t reset);

// Sets the alarm relays of an open I/O board and status-bar part 2 from all
// alarms; a client station then sends its status file to the server station.
void RefreshSystemAlarmIndicators();

// The parts of a notice, also shown by the System Alarm window.
struct SystemAlarmNotice {
  std::string sites;    // virtual site numbers of the selected RTUs in fault, joined by ","
  std::string faults;   // the fault list of their faults, 8-bit
  std::string subject;  // the alarm name, with "-RESET" for a reset
  std::string text;
};
SystemAlarmNotice BuildSystemAlarmNotice(const SystemAlarmDefinition& def, const SystemAlarmStatus& status,
                                         uint32_t index, bool reset);
