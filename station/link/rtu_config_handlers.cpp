/*
 * Keeps one process-wide table of function pointers, through which the link code calls up into the
 * RTU configuration without depending on it. The entries begin as functions that only log, so a
 * caller can call through the table without a null check. Registration lays handlers over them,
 * and a reset puts the logging functions back.
 */
#include "station/link/rtu_config_handlers.h"

#include <atomic>

#include "station/core/error_log.h"
#include "station/core/missing_service.h"

namespace {

std::atomic<bool> g_levelTestLogged{false};

// Without the configuration a level reply has nowhere to go: dropped, and
// the gap logged once rather than for every reply.
void MissingLevelTestReply(DecodedLinkFrame*) {
  // exchange returns the previous value, so only the first call after a reset sees false and logs.
  if (!g_levelTestLogged.exchange(true)) LOG_ERROR("No RTU configuration handler registered for levelTestReply");
}

void UnregisteredFirmwareVersion(uint32_t, const uint8_t*, RtuRecord*) { LogMissingService("RecordFirmwareVersion"); }

void UnregisteredFirmwareProgressLine(uint32_t, const char16_t*) { LogMissingService("AddFirmwareProgressLine"); }

RtuConfigReplyHandlers Unregistered() {
  RtuConfigReplyHandlers t;
  t.levelTestReply = MissingLevelTestReply;
  t.recordFirmwareVersion = UnregisteredFirmwareVersion;
  t.addFirmwareProgressLine = UnregisteredFirmwareProgressLine;
  return t;
}

RtuConfigReplyHandlers g_handlers = Unregistered();

}  // namespace

const RtuConfigReplyHandlers& RtuConfigReplies() { return g_handlers; }

void RegisterRtuConfigReplyHandlers(const RtuConfigReplyHandlers& handlers) {
  // A null entry leaves the present one in place, so handlers may be registered in several partial
  // calls.
  if (handlers.levelTestReply != nullptr) g_handlers.levelTestReply = handlers.levelTestReply;
  if (handlers.recordFirmwareVersion != nullptr) g_handlers.recordFirmwareVersion = handlers.recordFirmwareVersion;
  if (handlers.addFirmwareProgressLine != nullptr) g_handlers.addFirmwareProgressLine = handlers.addFirmwareProgressLine;
}

void ResetRtuConfigReplyHandlers() {
  g_handlers = Unregistered();
  g_levelTestLogged.store(false);
}
