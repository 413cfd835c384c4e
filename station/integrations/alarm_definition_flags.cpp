/*
 * Copies one flag per system alarm between a caller's vector and the definition records on disk; a
 * getter and setter pair says which flag. The exchange holds SystemAlarmLock from the file check
 * to the last record. It tells no other station of a change: the announcement is a separate call
 * for the caller to make.
 */
#include "station/integrations/alarm_definition_flags.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/sync.h"
#include "station/core/error_log.h"
#include "station/core/link_clients.h"
#include "station/core/link_command.h"
#include "station/core/record_files.h"
#include "station/core/station_globals.h"
#include "station/logs/system_alarm_records.h"

namespace {

// Whether the path is a file that opens for reading (and writing).
bool Openable(const std::string& path, bool write) {
  const int fd = ::open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st{};
  // A directory also opens for reading, so a successful open is not enough.
  const bool file = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
  ::close(fd);
  return file;
}

}  // namespace

bool ExchangeAlarmDefinitionFlags(std::vector<bool>& flags, bool write, bool create, const AlarmDefinitionFlag& flag,
                                  const char* module) {
  platform::CriticalSectionLock hold(SystemAlarmLock);
  const std::string path = SystemAlarmDefinitionsPath();
  if (create && !platform::CreateEmptyFileIfMissing(path)) return false;
  if (!Openable(path, write)) return false;
  auto def = std::make_unique<SystemAlarmDefinition>();
  const uint32_t count = SystemAlarmCount.load();
  if (!write) flags.clear();
  for (uint32_t i = 0; i < count; ++i) {
    // A vector shorter than the alarm count leaves the remaining records as they are.
    if (write && i >= flags.size()) break;
    if (!ReadAlarmRecord(path, i, def.get(), kSystemAlarmDefinitionSize)) break;
    const bool before = flag.get(*def);
    if (!write) {
      flags.push_back(before);
      continue;
    }
    // Only a differing flag costs a write: with 1, 0, 1 on disk and 1, 1, 1 wanted, record 1 alone
    // is rewritten, its other fields as just read.
    if (before == flags[i]) continue;
    flag.set(*def, flags[i]);
    if (!WriteAlarmRecord(path, i, def.get(), kSystemAlarmDefinitionSize)) {
      LogError("File error", __LINE__, module);
      break;
    }
  }
  // True says that the file could be opened, not that every record was reached: a short read or a
  // failed write also ends here.
  return true;
}

void AnnounceSystemAlarmsChanged() {
  if (IsClientStation) {
    LinkCommand(kLinkSendFile, "SystemAlarm.dat");
  } else {
    MarkFileChanged(kChangedSystemAlarms);
  }
}
