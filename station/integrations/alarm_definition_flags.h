// One flag of every system alarm's definition in SystemAlarm.dat, as the
// notification setup dialogs show and store it (the e-mail flag, the
// membership of a mass-notification group).
#pragma once

#include <functional>
#include <vector>

struct SystemAlarmDefinition;

struct AlarmDefinitionFlag {
  std::function<bool(const SystemAlarmDefinition&)> get;
  std::function<void(SystemAlarmDefinition&, bool)> set;
};

// Reads (write false: flags replaced, one per alarm) or writes (write true:
// each record whose flag changes is written back in its place) the flag of
// SystemAlarmCount records in file order, a short read ending the loop, under
// SystemAlarmLock. create: a missing file is created first. False when the
// file cannot be opened; a failed write is logged as "File error" under module.
bool ExchangeAlarmDefinitionFlags(std::vector<bool>& flags, bool write, bool create, const AlarmDefinitionFlag& flag,
                                  const char* module);

// Announces a changed SystemAlarm.dat as System Alarm Setup's Quit does: a
// client station sends it to the server station, a server marks it changed.
void AnnounceSystemAlarmsChanged();
