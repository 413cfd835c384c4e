/*
 * Keeps the pending event identifier behind ApiLock; readers get their own copy of the string,
 * never a reference to the shared one.
 */
#include "station/api/api_state.h"

platform::CriticalSection ApiLock;

namespace {
std::string g_pendingEventId;
}  // namespace

void InitApiModule(int32_t) {}

std::string PendingEventId() {
  platform::CriticalSectionLock lock(ApiLock);
  return g_pendingEventId;
}

void SetPendingEventId(const std::string& id) {
  platform::CriticalSectionLock lock(ApiLock);
  g_pendingEventId = id.substr(0, 39);
}

void ClearPendingEventId() {
  platform::CriticalSectionLock lock(ApiLock);
  g_pendingEventId.clear();
}
