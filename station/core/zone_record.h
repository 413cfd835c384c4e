// The zone record of zone.dat and the zone table every subsystem reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sync.h"

#pragma pack(push, 1)
// One zone: a name and up to 256 member RTUs (actual numbers "%03u"; the first
// empty slot ends the list), activated together through the group address
// GroupAddressBase + zone.
struct ZoneRecord {
  char16_t name[128];
  char members[256][4];
  uint8_t group;  // 1 group A, 0 group B
};
#pragma pack(pop)
static_assert(sizeof(ZoneRecord) == 1281);
static_assert(offsetof(ZoneRecord, name) == 0);
static_assert(offsetof(ZoneRecord, members) == 256);
static_assert(offsetof(ZoneRecord, group) == 1280);

inline constexpr uint32_t kZoneCount = 99;

// zone.dat in memory: zone z (1..99) at index z - 1. Written on the UI thread
// under ZoneTableLock; other threads read it only under that lock (a leaf lock).
extern ZoneRecord ZoneTable[kZoneCount];
extern platform::CriticalSection ZoneTableLock;

// The highest RTU number a zone member may carry: 511, or the RTU count when
// that is 512.
uint32_t HighestZoneMember();
// The member RTUs of zone z in slot order, up to the first slot that does not
// hold a number from 1 to HighestZoneMember(); empty for a zone outside 1..99.
// The activation and the link's zone readers all go through it.
std::vector<uint32_t> ZoneMembers(uint32_t zone);
