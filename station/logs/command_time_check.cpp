/*
 * Keeps one atomic function pointer through which received frames are passed to the registered
 * check.
 */
#include "station/logs/command_time_check.h"

#include <atomic>

namespace {
std::atomic<CommandTimeCheck> g_check{nullptr};
}  // namespace

void SetCommandTimeCheck(CommandTimeCheck check) { g_check.store(check, std::memory_order_release); }

int32_t CheckReceivedCommandTime(const DecodedLinkFrame* frame, uint8_t utc, SYSTEMTIME* stamp) {
  // Read once: the null test and the call must see the same pointer.
  const CommandTimeCheck check = g_check.load(std::memory_order_acquire);
  if (check != nullptr) return check(frame, utc, stamp);
  if (stamp != nullptr) *stamp = SYSTEMTIME{};
  return 0;
}
