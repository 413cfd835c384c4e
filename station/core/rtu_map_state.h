// The run-time map state of every RTU: colour class, blinking, communication
// failure and a waiting intercom call request. The table is not stored by
// itself; its persistent form is the map code of each RTU record, from which
// the start-up rebuilds it.
//
// The UI thread's receive path, queue and decoders write the table, and so do
// the commands that the control-station link's thread runs (MarkRtusPending):
// every write, and every read that needs a whole entry, holds RtuMapStateLock.
#pragma once

#include <cstdint>

#include "platform/sync.h"

inline constexpr uint32_t kMapStateEntries = 512;

// Colour classes of the map.
inline constexpr uint8_t kMapBlue = 0;
inline constexpr uint8_t kMapRed = 1;
inline constexpr uint8_t kMapGreen = 2;
inline constexpr uint8_t kMapYellow = 3;
inline constexpr uint8_t kMapViolet = 4;

struct RtuMapEntry {
  uint8_t colourClass;   // kMapBlue .. kMapViolet
  uint32_t blink;        // 1: the RTU's dot blinks
  uint32_t blinkPhase;   // 0 or 1; only the map window's blink timer changes it
  uint32_t commFail;     // 1 while in communication failure (drawn magenta)
  uint32_t callRequest;  // 1 after an intercom call request, until taken up
};

// Index = RTU number - 1; all zero at program start.
extern RtuMapEntry RtuMapState[kMapStateEntries];

// Guards RtuMapState. Nothing else is called while it is held, so it never
// waits behind another lock (a holder of CommandLock or RtuFileLock may take it).
extern platform::CriticalSection RtuMapStateLock;

// A copy of entry index (below kMapStateEntries), taken under the lock.
RtuMapEntry ReadRtuMapEntry(uint32_t index);

// Runs edit(entry) on entry index (below kMapStateEntries) under the lock and
// returns what it returns. edit only changes the entry.
template <typename Edit>
auto EditRtuMapEntry(uint32_t index, Edit&& edit) {
  platform::CriticalSectionLock lock(RtuMapStateLock);
  return edit(RtuMapState[index]);
}

// The whole table to zero (every RTU blue, not blinking).
void ClearRtuMapStates();

// Sets the colour class, blink flag and comm-fail flag of an entry from a
// record's map code (0 .. 6). A code outside that range leaves the entry as it
// was and returns false. On a table entry, call it inside EditRtuMapEntry.
bool ApplyMapCode(RtuMapEntry& entry, uint32_t mapCode);

// The map code that stores a colour class and blink flag (the inverse of
// ApplyMapCode): blue gives 0 with or without blinking, yellow 6, violet 1.
uint32_t MapCodeFor(uint8_t colourClass, uint32_t blink);
