/*
 * Holds the zone table and turns a zone's four-byte text slots into a list of RTU numbers.
 */
#include "station/core/zone_record.h"

#include <algorithm>

#include "platform/text.h"
#include "station/core/rtu_record.h"
#include "station/core/station_globals.h"

ZoneRecord ZoneTable[kZoneCount] = {};
platform::CriticalSection ZoneTableLock;

// The count is capped at kMaxRtus, then raised to at least 511, so a station with 40 RTUs still
// accepts members up to 511.
uint32_t HighestZoneMember() { return std::max<uint32_t>(511, std::min(RtuCount, kMaxRtus)); }

std::vector<uint32_t> ZoneMembers(uint32_t zone) {
  std::vector<uint32_t> members;
  if (zone < 1 || zone > kZoneCount) return members;
  const uint32_t highest = HighestZoneMember();
  platform::CriticalSectionLock lock(ZoneTableLock);
  for (const auto& slot : ZoneTable[zone - 1].members) {
    // The decimal value of the slot, as atoi reads it.
    const int64_t m = platform::ParseInt(platform::FieldText(slot, 4));
    // An empty slot reads as 0 and ends the list: slots "005", "012", "", "020" give 5 and 12.
    if (m < 1 || m > highest) break;
    members.push_back(static_cast<uint32_t>(m));
  }
  return members;
}
