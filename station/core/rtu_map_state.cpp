#include "station/core/rtu_map_state.h"

#include <iterator>

RtuMapEntry RtuMapState[kMapStateEntries] = {};
platform::CriticalSection RtuMapStateLock;

namespace {

struct MapCodeState {
  uint8_t colourClass;
  uint32_t blink;
  uint32_t commFail;
};

// Index = map code.
constexpr MapCodeState kMapCodes[] = {
    {kMapBlue, 0, 0},    // reset, poll for status
    {kMapViolet, 0, 1},  // communication failure
    {kMapGreen, 0, 0},   // standby, no faults
    {kMapRed, 0, 0},     // standby, faults
    {kMapGreen, 1, 0},   // sounding, no faults
    {kMapRed, 1, 0},     // sounding, faults
    {kMapYellow, 1, 0},  // local activation or false alarm
};

}  // namespace

void ClearRtuMapStates() {
  platform::CriticalSectionLock lock(RtuMapStateLock);
  for (RtuMapEntry& entry : RtuMapState) entry = RtuMapEntry{};
}

RtuMapEntry ReadRtuMapEntry(uint32_t index) {
  platform::CriticalSectionLock lock(RtuMapStateLock);
  return RtuMapState[index];
}

bool ApplyMapCode(RtuMapEntry& entry, uint32_t mapCode) {
  if (mapCode >= std::size(kMapCodes)) return false;
  const MapCodeState& state = kMapCodes[mapCode];
  entry.colourClass = state.colourClass;
  entry.blink = state.blink;
  entry.commFail = state.commFail;
  return true;
}

uint32_t MapCodeFor(uint8_t colourClass, uint32_t blink) {
  switch (colourClass) {
    case kMapRed: return blink != 0 ? 5 : 3;
    case kMapGreen: return blink != 0 ? 4 : 2;
    case kMapYellow: return 6;
    case kMapViolet: return 1;
    default: return 0;  // blue: reset, poll for status
  }
}
