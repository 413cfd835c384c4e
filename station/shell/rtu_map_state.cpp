/*
 * Restores the map's state from two files: the last-activation image first, then the map code of
 * each rtu.dat record, applied to the table entry of the same index.
 */
#include "station/shell/rtu_map_state.h"

#include <cstdio>
#include <memory>
#include <string>

#include "platform/files.h"
#include "platform/sync.h"
#include "station/core/record_files.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"
#include "station/link/command_log.h"

void LoadMapStates() {
  LoadLastActivationImage();  // a missing file leaves the image as it is

  const std::string path = platform::ResolveDataPath(DataFolder, "rtu.dat");
  platform::CriticalSectionLock lock(RtuFileLock);
  std::FILE* file = platform::FileExists(path) ? std::fopen(path.c_str(), "rb") : nullptr;
  if (file == nullptr) return;
  auto record = std::make_unique<RtuRecord>();
  // Capped at the table's size, so a larger RtuCount cannot index past its end.
  const uint32_t count = RtuCount < kMapStateEntries ? RtuCount : kMapStateEntries;
  for (uint32_t i = 0; i < count; ++i) {
    // A short read ends the loop before its partial record can reach the table.
    if (std::fread(record.get(), 1, kRtuRecordSize, file) != kRtuRecordSize) break;
    const uint32_t code = record->mapCode;
    EditRtuMapEntry(i, [code](RtuMapEntry& entry) { ApplyMapCode(entry, code); });  // a code outside 0 .. 6 changes nothing
  }
  std::fclose(file);
}
